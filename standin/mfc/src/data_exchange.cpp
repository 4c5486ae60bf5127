// Dialog data exchange and validation between controls and member variables.
#include "thread_state.h"

#include <string>

namespace {

// The refusal of DDV_MaxChars: string 0xF113 when the program has it, else
// the framework's own English text. %1 is the limit.
const UINT kIdpParseStringSize = 0xF113;
const wchar_t kParseStringSize[] = L"Please enter no more than %1 characters.";

// Falls back to the built-in pattern when the program has no such string or it is empty. The limit
// is inserted as decimal text, so 20 gives "...no more than 20 characters." If formatting fails,
// the pattern is returned as it stands.
CString max_chars_text(int nChars) {
  CString pattern;
  if (!pattern.LoadString(kIdpParseStringSize) || pattern.GetLength() == 0)
    pattern = kParseStringSize;
  std::wstring limit = std::to_wstring(nChars);
  // ARGUMENT_ARRAY makes FormatMessage read this array as the insert values instead of a va_list.
  // limit must stay alive until the call returns.
  const DWORD_PTR args[] = {reinterpret_cast<DWORD_PTR>(limit.c_str())};
  LPWSTR out = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      static_cast<LPCWSTR>(pattern), 0, 0, reinterpret_cast<LPWSTR>(&out), 0,
      reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(args)));
  CString text = n != 0 && out != nullptr ? CString(out) : pattern;
  if (out != nullptr) ::LocalFree(out);
  return text;
}

bool is_radio_button(HWND hWnd) {
  // A control is recognised by the dialog code it reports, not by its class name.
  return (::SendMessageW(hWnd, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) != 0;
}

}  // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

// Throws when the dialog has no child with this id. Otherwise it records the control so Fail can
// return focus to it, and clears the edit flag set by a previous PrepareEditCtrl.
HWND CDataExchange::PrepareCtrl(int nIDC) {
  HWND hWndCtrl = ::GetDlgItem(m_pDlgWnd->GetSafeHwnd(), nIDC);
  if (hWndCtrl == nullptr) AfxThrowInvalidArgException();
  m_idLastControl = hWndCtrl;
  m_bEditLastControl = FALSE;
  return hWndCtrl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND hWndCtrl = PrepareCtrl(nIDC);
  // The flag is set after PrepareCtrl, which clears it.
  m_bEditLastControl = TRUE;
  return hWndCtrl;
}

void CDataExchange::Fail() {
  // Point the user at the refused control.
  if (m_bSaveAndValidate && m_idLastControl != nullptr) {
    ::SetFocus(m_idLastControl);
    // For an edit control, selecting the whole text lets the user retype the refused value. The
    // user exception is thrown in every case, ending the exchange.
    if (m_bEditLastControl) ::SendMessageW(m_idLastControl, EM_SETSEL, 0, -1);
  }
  AfxThrowUserException();
}

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
  // Runs at every UpdateData: only the first call subclasses.
  if (rControl.m_hWnd != nullptr) return;
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  // A failed subclass throws rather than leaving the member unattached.
  if (!rControl.SubclassWindow(hWndCtrl)) AfxThrowInvalidArgException();
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  HWND hWndCtrl = pDX->PrepareEditCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    // The buffer is sized for the reported length plus the terminator. ReleaseBuffer uses the
    // count actually read, which may be smaller.
    int length = ::GetWindowTextLengthW(hWndCtrl);
    LPWSTR buffer = value.GetBuffer(length + 1);
    int got = ::GetWindowTextW(hWndCtrl, buffer, length + 1);
    value.ReleaseBuffer(got);
  } else {
    // Unchanged texts are not set again (no flicker, caret kept).
    int length = ::GetWindowTextLengthW(hWndCtrl);
    std::wstring current(static_cast<size_t>(length) + 1, L'\0');
    // The string is cut to the number of characters actually read.
    current.resize(static_cast<size_t>(::GetWindowTextW(hWndCtrl, current.data(), length + 1)));
    if (current != static_cast<LPCWSTR>(value)) ::SetWindowTextW(hWndCtrl, value);
  }
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = static_cast<int>(::SendMessageW(hWndCtrl, BM_GETCHECK, 0, 0));
  } else {
    // Values outside 0 to 2 are written as unchecked, so 5 clears the box.
    int state = value < 0 || value > 2 ? 0 : value;
    ::SendMessageW(hWndCtrl, BM_SETCHECK, static_cast<WPARAM>(state), 0);
  }
}

void DDX_Radio(CDataExchange* pDX, int nIDC, int& value) {
  // nIDC is the group's first button; the group runs to the next WS_GROUP.
  HWND hWndCtrl = pDX->PrepareCtrl(nIDC);
  // On save, the value stays -1 unless a checked button is found; the first checked button wins.
  // Only radio buttons are counted, so other controls in the group do not shift the indexes.
  if (pDX->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND h = hWndCtrl; h != nullptr;) {
    if (is_radio_button(h)) {
      if (pDX->m_bSaveAndValidate) {
        if (value == -1 && ::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
      } else {
        ::SendMessageW(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      ++index;
    }
    h = ::GetWindow(h, GW_HWNDNEXT);
    // WS_GROUP is tested on the window after the step, so the first button's own WS_GROUP does not
    // end the walk.
    if (h != nullptr && (::GetWindowLongW(h, GWL_STYLE) & WS_GROUP) != 0) break;
  }
}

// Must follow the DDX call for the same control, since it uses the control that call recorded. On
// load it caps typing in an edit control at nChars. On save, a longer value shows the message and
// fails the exchange.
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
  if (!pDX->m_bSaveAndValidate) {
    if (pDX->m_idLastControl != nullptr && pDX->m_bEditLastControl)
      ::SendMessageW(pDX->m_idLastControl, EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
    return;
  }
  if (value.GetLength() > nChars) {
    AfxMessageBox(max_chars_text(nChars), MB_ICONEXCLAMATION);
    pDX->Fail();
  }
}

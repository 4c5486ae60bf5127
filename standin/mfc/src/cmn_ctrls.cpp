// Combo boxes, trackbars and up-down controls.
#include <afxcmn.h>

// Each wrapper is registered with CWnd as its base, so runtime kind-of checks treat these objects
// as windows.
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CSliderCtrl, CWnd)
IMPLEMENT_DYNAMIC(CSpinButtonCtrl, CWnd)

namespace {
// Every wrapper below goes through this helper. It sends the message synchronously to the wrapped
// window and casts the LRESULT to R. R is int by default, so callers that need a BOOL, UINT or
// pointer-sized result name the type explicitly.
template <class R = int>
R send(const CWnd* w, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  return static_cast<R>(::SendMessageW(w->GetSafeHwnd(), msg, wp, lp));
}
}  // namespace

// ---------------------------------------------------------------- CComboBox

BOOL CComboBox::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  // No window text is passed. The style bits decide whether this is a simple, drop-down or
  // drop-down-list combo box.
  return CWnd::Create(WC_COMBOBOXW, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CComboBox::GetCount() const { return send(this, CB_GETCOUNT); }
// CB_GETCURSEL yields CB_ERR (-1) when nothing is selected.
int CComboBox::GetCurSel() const { return send(this, CB_GETCURSEL); }
// Passing -1 clears the selection. The control then returns CB_ERR, the same value it returns for
// an index out of range.
int CComboBox::SetCurSel(int nSelect) {
  return send(this, CB_SETCURSEL, static_cast<WPARAM>(nSelect));
}

// In a box with CBS_SORT, the returned zero-based index is where sorting placed the item, not
// necessarily the end.
int CComboBox::AddString(LPCTSTR lpszString) {
  return send(this, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString));
}

// Index -1 appends. Unlike AddString, the item is placed at the given index even when the box is
// sorted.
int CComboBox::InsertString(int nIndex, LPCTSTR lpszString) {
  return send(this, CB_INSERTSTRING, static_cast<WPARAM>(nIndex),
              reinterpret_cast<LPARAM>(lpszString));
}

// On success the control returns the number of items left, and CB_ERR for a bad index.
int CComboBox::DeleteString(UINT nIndex) { return send(this, CB_DELETESTRING, nIndex); }
void CComboBox::ResetContent() { send(this, CB_RESETCONTENT); }

// The search starts after nIndexStart and wraps around; -1 searches the whole list from the top.
// Matching ignores case.
int CComboBox::FindStringExact(int nIndexStart, LPCTSTR lpszFind) const {
  return send(this, CB_FINDSTRINGEXACT, static_cast<WPARAM>(nIndexStart),
              reinterpret_cast<LPARAM>(lpszFind));
}

// Selects the first item whose text begins with lpszString. When nothing matches, it returns
// CB_ERR and leaves the selection as it was.
int CComboBox::SelectString(int nStartAfter, LPCTSTR lpszString) {
  return send(this, CB_SELECTSTRING, static_cast<WPARAM>(nStartAfter),
              reinterpret_cast<LPARAM>(lpszString));
}

int CComboBox::GetLBTextLen(int nIndex) const {
  return send(this, CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex));
}

// The length is queried first so the buffer can hold the text plus its terminator. For example,
// "Red" gives length 3 and a 4-character buffer. ReleaseBuffer(3) then trims the string back to
// the three characters.
void CComboBox::GetLBText(int nIndex, CString& rString) const {
  const int length = GetLBTextLen(nIndex);
  // CB_ERR from a bad index would otherwise size the buffer from a negative length.
  if (length < 0) {
    rString.Empty();
    return;
  }
  send(this, CB_GETLBTEXT, static_cast<WPARAM>(nIndex),
       reinterpret_cast<LPARAM>(rString.GetBuffer(length + 1)));
  rString.ReleaseBuffer(length);
}

DWORD_PTR CComboBox::GetItemData(int nIndex) const {
  // The result is read at full pointer width; going through int would cut item data in half on
  // 64-bit builds.
  return send<DWORD_PTR>(this, CB_GETITEMDATA, static_cast<WPARAM>(nIndex));
}

int CComboBox::SetItemData(int nIndex, DWORD_PTR dwItemData) {
  return send(this, CB_SETITEMDATA, static_cast<WPARAM>(nIndex), static_cast<LPARAM>(dwItemData));
}

BOOL CComboBox::GetDroppedState() const { return send<BOOL>(this, CB_GETDROPPEDSTATE); }
void CComboBox::ShowDropDown(BOOL bShowIt) { send(this, CB_SHOWDROPDOWN, bShowIt); }

// The rectangle comes back in screen coordinates.
void CComboBox::GetDroppedControlRect(LPRECT lprect) const {
  send(this, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(lprect));
}

// Both positions are packed into 16-bit halves, so each must fit a word. Start -1 removes the
// selection, and end -1 selects to the end of the text.
BOOL CComboBox::SetEditSel(int nStartChar, int nEndChar) {
  return send<BOOL>(this, CB_SETEDITSEL, 0, MAKELPARAM(nStartChar, nEndChar));
}

// Start is in the low word and end in the high word.
DWORD CComboBox::GetEditSel() const { return send<DWORD>(this, CB_GETEDITSEL); }

// Index -1 addresses the selection field instead of the list items.
int CComboBox::SetItemHeight(int nIndex, UINT cyItemHeight) {
  return send(this, CB_SETITEMHEIGHT, static_cast<WPARAM>(nIndex),
              static_cast<LPARAM>(cyItemHeight));
}

int CComboBox::GetItemHeight(int nIndex) const {
  return send(this, CB_GETITEMHEIGHT, static_cast<WPARAM>(nIndex));
}
// Sets the minimum pixel width of the drop-down list. The control returns the resulting width, or
// CB_ERR on failure.
int CComboBox::SetDroppedWidth(UINT nWidth) { return send(this, CB_SETDROPPEDWIDTH, nWidth); }
BOOL CComboBox::LimitText(int nMaxChars) {
  return send<BOOL>(this, CB_LIMITTEXT, static_cast<WPARAM>(nMaxChars));
}

// ---------------------------------------------------------------- CSliderCtrl

BOOL CSliderCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  // Trackbar orientation and tick marks come from the style bits passed in.
  return CWnd::Create(TRACKBAR_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
}

int CSliderCtrl::GetPos() const { return send(this, TBM_GETPOS); }
// A TRUE wParam repaints the thumb. The trackbar clamps a position outside its range to the
// nearest end.
void CSliderCtrl::SetPos(int nPos) { send(this, TBM_SETPOS, TRUE, nPos); }

// There is no single 32-bit range query, so each end is fetched with its own message.
void CSliderCtrl::GetRange(int& nMin, int& nMax) const {
  nMin = GetRangeMin();
  nMax = GetRangeMax();
}

int CSliderCtrl::GetRangeMin() const { return send(this, TBM_GETRANGEMIN); }
int CSliderCtrl::GetRangeMax() const { return send(this, TBM_GETRANGEMAX); }

// TBM_SETRANGE packs both ends into 16 bits each; the 32-bit ends need the
// separate messages.
void CSliderCtrl::SetRange(int nMin, int nMax, BOOL bRedraw) {
  // The first end is set without redrawing, so the control repaints at most once, after the second
  // end is in place, and only if bRedraw asks for it.
  send(this, TBM_SETRANGEMIN, FALSE, nMin);
  send(this, TBM_SETRANGEMAX, bRedraw, nMax);
}

void CSliderCtrl::SetRangeMin(int nMin, BOOL bRedraw) {
  send(this, TBM_SETRANGEMIN, bRedraw, nMin);
}
void CSliderCtrl::SetRangeMax(int nMax, BOOL bRedraw) {
  send(this, TBM_SETRANGEMAX, bRedraw, nMax);
}
// The line size is the step for arrow keys, and the page size below is the step for Page Up/Page
// Down. Each setter returns the previous value.
int CSliderCtrl::GetLineSize() const { return send(this, TBM_GETLINESIZE); }
int CSliderCtrl::SetLineSize(int nSize) { return send(this, TBM_SETLINESIZE, 0, nSize); }
int CSliderCtrl::GetPageSize() const { return send(this, TBM_GETPAGESIZE); }
int CSliderCtrl::SetPageSize(int nSize) { return send(this, TBM_SETPAGESIZE, 0, nSize); }
// Tick marks at this interval appear only when the control has the TBS_AUTOTICKS style.
void CSliderCtrl::SetTicFreq(int nFreq) { send(this, TBM_SETTICFREQ, static_cast<WPARAM>(nFreq)); }

// Both rectangles are in the trackbar's client coordinates.
void CSliderCtrl::GetChannelRect(LPRECT lprc) const {
  send(this, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(lprc));
}

void CSliderCtrl::GetThumbRect(LPRECT lprc) const {
  send(this, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(lprc));
}

// ---------------------------------------------------------------- CSpinButtonCtrl

BOOL CSpinButtonCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  // Whether the control attaches to a buddy and shows its position there depends on the UDS_ style
  // bits.
  return CWnd::Create(UPDOWN_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
}

// The control returns the previous buddy's handle, which is turned back into a CWnd. It is null
// when there was no previous buddy.
CWnd* CSpinButtonCtrl::SetBuddy(CWnd* pWndBuddy) {
  return CWnd::FromHandle(reinterpret_cast<HWND>(
      send<LRESULT>(this, UDM_SETBUDDY, reinterpret_cast<WPARAM>(pWndBuddy->GetSafeHwnd()))));
}

CWnd* CSpinButtonCtrl::GetBuddy() const {
  return CWnd::FromHandle(reinterpret_cast<HWND>(send<LRESULT>(this, UDM_GETBUDDY)));
}

// UDM_SETRANGE expects the upper end in the low word and the lower end in the high word, hence the
// swapped arguments. SetRange(0, 10) packs 10 low and 0 high.
void CSpinButtonCtrl::SetRange(short nLower, short nUpper) {
  send(this, UDM_SETRANGE, 0, MAKELPARAM(nUpper, nLower));
}

// The full 32-bit ends travel separately: lower in wParam, upper in lParam.
void CSpinButtonCtrl::SetRange32(int nLower, int nUpper) {
  send(this, UDM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper);
}

void CSpinButtonCtrl::GetRange32(int& nLower, int& nUpper) const {
  // The control writes both ends through the pointers.
  send(this, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&nLower), reinterpret_cast<LPARAM>(&nUpper));
}

// The previous position is returned.
int CSpinButtonCtrl::SetPos32(int nPos) { return send(this, UDM_SETPOS32, 0, nPos); }

// When pbError is given, it receives nonzero if the buddy's text could not be read as a position.
int CSpinButtonCtrl::GetPos32(BOOL* pbError) const {
  return send(this, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(pbError));
}

// Base 10 shows decimal and 16 hexadecimal. The previous base is returned, or 0 for an unsupported
// value.
UINT CSpinButtonCtrl::SetBase(int nBase) {
  return send<UINT>(this, UDM_SETBASE, static_cast<WPARAM>(nBase));
}

// pAccel points at nAccel entries, each giving a delay in seconds and the step to use once it has
// passed.
BOOL CSpinButtonCtrl::SetAccel(int nAccel, UDACCEL* pAccel) {
  return send<BOOL>(this, UDM_SETACCEL, static_cast<WPARAM>(nAccel),
                    reinterpret_cast<LPARAM>(pAccel));
}

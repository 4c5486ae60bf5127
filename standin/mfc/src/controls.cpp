// Control wrappers: statics, buttons, edits, progress bars, extended combo
// boxes and image lists.
#include "thread_state.h"

using mfc::details::current_thread_state;

// CImageList derives from CObject rather than CWnd because it wraps an image-list handle, not a
// window.
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CComboBoxEx, CWnd)
IMPLEMENT_DYNAMIC(CImageList, CObject)

// ---------------------------------------------------------------- CStatic

BOOL CStatic::Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                     UINT nID) {
  // The initial text is passed through as the window text; an icon or bitmap static still takes
  // its picture from the setters below.
  return CWnd::Create(L"STATIC", lpszText, dwStyle, rect, pParentWnd, nID);
}

// The previous icon's handle is returned, or null if there was none.
HICON CStatic::SetIcon(HICON hIcon) {
  return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(hIcon), 0));
}

HICON CStatic::GetIcon() const { return reinterpret_cast<HICON>(SendMessage(STM_GETICON, 0, 0)); }

// The image shows only when the control has the SS_BITMAP style. The previously set bitmap's
// handle is returned.
HBITMAP CStatic::SetBitmap(HBITMAP hBitmap) {
  return reinterpret_cast<HBITMAP>(
      SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
}

// ---------------------------------------------------------------- CButton

BOOL CButton::Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
                     UINT nID) {
  return CWnd::Create(L"BUTTON", lpszCaption, dwStyle, rect, pParentWnd, nID);
}

// The result is BST_UNCHECKED (0), BST_CHECKED (1) or BST_INDETERMINATE (2); SetCheck takes the
// same values.
int CButton::GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK, 0, 0)); }
void CButton::SetCheck(int nCheck) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(nCheck), 0); }
// GetState returns bit flags such as checked, highlighted and focused. SetState highlights the
// button as if it were held down.
UINT CButton::GetState() const { return static_cast<UINT>(SendMessage(BM_GETSTATE, 0, 0)); }
void CButton::SetState(BOOL bHighlight) { SendMessage(BM_SETSTATE, bHighlight, 0); }

// The new style goes in wParam; bRedraw in lParam asks for a repaint.
void CButton::SetButtonStyle(UINT nStyle, BOOL bRedraw) {
  SendMessage(BM_SETSTYLE, nStyle, bRedraw);
}

// ---------------------------------------------------------------- CEdit

BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  return CWnd::Create(L"EDIT", nullptr, dwStyle, rect, pParentWnd, nID);
}

// Start 0 with end -1 selects everything, and start -1 removes the selection. The caret is
// scrolled into view unless bNoScroll is set.
void CEdit::SetSel(int nStartChar, int nEndChar, BOOL bNoScroll) {
  SendMessage(EM_SETSEL, static_cast<WPARAM>(nStartChar), nEndChar);
  if (!bNoScroll) SendMessage(EM_SCROLLCARET, 0, 0);
}

// Each half is sign-extended through short, so 0xFFFF becomes -1 rather than 65535 and keeps its
// all/none meaning. For example, MAKELONG(0, 0xFFFF) gives start 0 and end -1, which selects the
// whole text.
void CEdit::SetSel(DWORD dwSelection, BOOL bNoScroll) {
  SetSel(static_cast<int>(static_cast<short>(LOWORD(dwSelection))),
         static_cast<int>(static_cast<short>(HIWORD(dwSelection))), bNoScroll);
}

// The packed form holds each end in 16 bits. The overload below reads full-width positions through
// pointers.
DWORD CEdit::GetSel() const { return static_cast<DWORD>(SendMessage(EM_GETSEL, 0, 0)); }

void CEdit::GetSel(int& nStartChar, int& nEndChar) const {
  DWORD start = 0, end = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  nStartChar = static_cast<int>(start);
  nEndChar = static_cast<int>(end);
}

// The text replaces the selection, or is inserted at the caret when nothing is selected. bCanUndo
// in wParam decides whether the change can be undone.
void CEdit::ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo) {
  SendMessage(EM_REPLACESEL, bCanUndo, reinterpret_cast<LPARAM>(lpszNewText));
}

// The four clipboard messages act on the current selection. Clear deletes it without copying.
void CEdit::Clear() { SendMessage(WM_CLEAR, 0, 0); }
void CEdit::Copy() { SendMessage(WM_COPY, 0, 0); }
void CEdit::Cut() { SendMessage(WM_CUT, 0, 0); }
void CEdit::Paste() { SendMessage(WM_PASTE, 0, 0); }
BOOL CEdit::Undo() { return static_cast<BOOL>(SendMessage(EM_UNDO, 0, 0)); }

// Both margins are set together: left in the low word, right in the high word. GetMargins returns
// them in the same layout.
void CEdit::SetMargins(UINT nLeft, UINT nRight) {
  SendMessage(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELONG(nLeft, nRight));
}

DWORD CEdit::GetMargins() const { return static_cast<DWORD>(SendMessage(EM_GETMARGINS, 0, 0)); }
// A limit of 0 lets the control apply its own maximum. SetLimitText sets the same limit without
// narrowing the count to int.
void CEdit::LimitText(int nChars) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0); }
void CEdit::SetLimitText(UINT nMax) { SendMessage(EM_SETLIMITTEXT, nMax, 0); }
UINT CEdit::GetLimitText() const { return static_cast<UINT>(SendMessage(EM_GETLIMITTEXT, 0, 0)); }

// The control returns nonzero on success.
BOOL CEdit::SetReadOnly(BOOL bReadOnly) {
  return static_cast<BOOL>(SendMessage(EM_SETREADONLY, bReadOnly, 0));
}

// An empty control still reports one line.
int CEdit::GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT, 0, 0)); }

int CEdit::GetFirstVisibleLine() const {
  return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE, 0, 0));
}

void CEdit::LineScroll(int nLines, int nChars) {
  // EM_LINESCROLL takes horizontal characters in wParam and vertical lines in lParam, the reverse
  // of this method's parameter order.
  SendMessage(EM_LINESCROLL, static_cast<WPARAM>(nChars), nLines);
}

// Line -1 means the line holding the caret. The result is the character index of the line's first
// character, or -1 when the line does not exist.
int CEdit::LineIndex(int nLine) const {
  return static_cast<int>(SendMessage(EM_LINEINDEX, static_cast<WPARAM>(nLine), 0));
}

// EM_LINELENGTH reads wParam as a character index and measures the line that contains it. To
// measure line n, pass LineIndex(n).
int CEdit::LineLength(int nLine) const {
  return static_cast<int>(SendMessage(EM_LINELENGTH, static_cast<WPARAM>(nLine), 0));
}

// The control sets the modified flag when the user edits the text. SetModify(FALSE) clears it, for
// example after saving.
BOOL CEdit::GetModify() const { return static_cast<BOOL>(SendMessage(EM_GETMODIFY, 0, 0)); }
void CEdit::SetModify(BOOL bModified) { SendMessage(EM_SETMODIFY, bModified, 0); }
void CEdit::EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER, 0, 0); }

// ---------------------------------------------------------------- CProgressCtrl

BOOL CProgressCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  return CWnd::Create(PROGRESS_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
}

// Unlike the up-down control, the lower end goes in the low word and the upper end in the high
// word, each limited to 16 bits.
void CProgressCtrl::SetRange(short nLower, short nUpper) {
  SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper));
}

void CProgressCtrl::SetRange32(int nLower, int nUpper) {
  // SetRange32 passes the 32-bit ends in separate parameters: lower in wParam, upper in lParam.
  SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper);
}

void CProgressCtrl::GetRange(int& nLower, int& nUpper) const {
  // The range is zeroed first, so both ends read 0 if nothing fills it in. With a FALSE wParam the
  // control fills the structure, and its return value is ignored.
  PBRANGE range{0, 0};
  SendMessage(PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  nLower = range.iLow;
  nUpper = range.iHigh;
}

// SetPos returns the previous position.
int CProgressCtrl::SetPos(int nPos) {
  return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos), 0));
}

int CProgressCtrl::GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS, 0, 0)); }

int CProgressCtrl::OffsetPos(int nPos) {
  // The delta is added to the current position, and the old position is returned. At 30,
  // OffsetPos(5) moves to 35 and returns 30.
  return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(nPos), 0));
}

int CProgressCtrl::SetStep(int nStep) {
  // SetStep returns the previous step. StepIt advances by the step, starts over from the bottom
  // once the maximum is passed, and returns the position it had before.
  return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep), 0));
}

int CProgressCtrl::StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT, 0, 0)); }

// ---------------------------------------------------------------- CComboBoxEx

BOOL CComboBoxEx::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  // ComboBoxEx shows an image beside each item. The extended combo box creates its own inner combo
  // box child.
  return CWnd::Create(WC_COMBOBOXEXW, nullptr, dwStyle, rect, pParentWnd, nID);
}

// The list is passed by handle, and the control returns the previous list's handle. That handle is
// resolved through FromHandle, so it yields null when there was none, and otherwise this thread's
// permanent wrapper or a temporary one.
CImageList* CComboBoxEx::SetImageList(CImageList* pImageList) {
  auto old = reinterpret_cast<HIMAGELIST>(
      SendMessage(CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(pImageList->GetSafeHandle())));
  return CImageList::FromHandle(old);
}

// The returned handle is the inner combo box created by the extended control.
HWND CComboBoxEx::GetComboBoxCtrlHandle() const {
  return reinterpret_cast<HWND>(SendMessage(CBEM_GETCOMBOCONTROL, 0, 0));
}

// These CB_ messages go to the outer window, which forwards them to its inner combo box.
int CComboBoxEx::GetCount() const { return static_cast<int>(SendMessage(CB_GETCOUNT, 0, 0)); }
int CComboBoxEx::GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL, 0, 0)); }

int CComboBoxEx::SetCurSel(int nSelect) {
  return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(nSelect), 0));
}

// ---------------------------------------------------------------- CImageList

CImageList::~CImageList() { DeleteImageList(); }

// Attach fails, changing nothing, for a null handle, when this object already wraps a list, or
// when this thread's permanent map already has an owner for the handle. Each handle therefore maps
// to at most one permanent object per thread.
BOOL CImageList::Attach(HIMAGELIST hImageList) {
  if (hImageList == nullptr || m_hImageList != nullptr) return FALSE;
  // The map belongs to the calling thread, so attach and detach must happen on the same thread.
  auto& map = current_thread_state().image_lists.permanent;
  if (map.count(hImageList) != 0) return FALSE;
  map[hImageList] = this;
  m_hImageList = hImageList;
  return TRUE;
}

// Detach returns the handle to the caller and leaves this object empty.
HIMAGELIST CImageList::Detach() {
  HIMAGELIST h = m_hImageList;
  if (h != nullptr) {
    auto& map = current_thread_state().image_lists.permanent;
    // The entry is erased only when it points at this object, so a temporary wrapper for the same
    // handle cannot remove another object's permanent entry.
    if (auto it = map.find(h); it != map.end() && it->second == this) map.erase(it);
  }
  m_hImageList = nullptr;
  return h;
}

// The handle is detached first, so the permanent map no longer refers to it once the list is
// destroyed. An empty object returns FALSE.
BOOL CImageList::DeleteImageList() {
  if (m_hImageList == nullptr) return FALSE;
  return ::ImageList_Destroy(Detach());
}

BOOL CImageList::Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow) {
  // A failed ImageList_Create yields a null handle, which Attach turns into FALSE.
  return Attach(::ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
}

// A permanent object wins. Otherwise one temporary wrapper is created per handle and returned
// again on later lookups for as long as the temporary map keeps it.
CImageList* CImageList::FromHandle(HIMAGELIST hImageList) {
  if (hImageList == nullptr) return nullptr;
  auto& maps = current_thread_state().image_lists;
  if (auto it = maps.permanent.find(hImageList); it != maps.permanent.end()) return it->second;
  // operator[] inserts an empty slot on the first lookup, which the next step fills.
  auto& slot = maps.temporary[hImageList];
  if (!slot) {
    slot = std::make_unique<CImageList>();
    // The handle is set directly rather than through Attach, which keeps the temporary out of the
    // permanent map.
    slot->m_hImageList = hImageList;
  }
  return slot.get();
}

int CImageList::GetImageCount() const { return ::ImageList_GetImageCount(m_hImageList); }
// Index -1 makes ReplaceIcon append a copy of the icon. The new index is returned, or -1 on
// failure.
int CImageList::Add(HICON hIcon) { return ::ImageList_ReplaceIcon(m_hImageList, -1, hIcon); }

int CImageList::Add(CBitmap* pbmImage, COLORREF crMask) {
  // Pixels of crMask colour become transparent. A bitmap wider than one image adds several images
  // side by side, and the index of the first is returned.
  return ::ImageList_AddMasked(m_hImageList, static_cast<HBITMAP>(pbmImage->GetSafeHandle()),
                               crMask);
}

int CImageList::Replace(int nImage, HICON hIcon) {
  return ::ImageList_ReplaceIcon(m_hImageList, nImage, hIcon);
}

// Index -1 removes every image.
BOOL CImageList::Remove(int nImage) { return ::ImageList_Remove(m_hImageList, nImage); }
HICON CImageList::ExtractIcon(int nImage) {
  // The returned icon is a new handle that the caller must destroy with DestroyIcon.
  return ::ImageList_GetIcon(m_hImageList, nImage, ILD_NORMAL);
}

BOOL CImageList::Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle) {
  // nStyle takes the ILD_ drawing flags; pt is the top-left corner in the DC's coordinates.
  return ::ImageList_Draw(m_hImageList, nImage, pDC->GetSafeHdc(), pt.x, pt.y, nStyle);
}

BOOL CImageList::GetIconSize(int& cx, int& cy) const {
  return ::ImageList_GetIconSize(m_hImageList, &cx, &cy);
}

// The edit-box toolbar button, its edit controls and their shared
// accelerator table.
#include <MvToolBarEditBoxButton.h>

#include <algorithm>

#include "tb_common.hpp"

// Registers the button for dynamic creation and archiving at schema 1. The versionable flag lets a
// load meet a different schema number without MFC throwing.
IMPLEMENT_SERIAL(CMvToolBarEditBoxButton, CMFCToolBarEditBoxButton, VERSIONABLE_SCHEMA | 1)

namespace mfc::details {

namespace {

// The toolbar edit keys, shared by every edit while one exists.
struct accelerator_table {
  // Counts the live tb_edit_ctrl_ex objects. The handle is non-null only while that count is above
  // zero and creation succeeded.
  int users = 0;
  HACCEL handle = nullptr;

  // Runs at program exit and frees a table that some edit still held then.
  ~accelerator_table() {
    if (handle != nullptr) ::DestroyAcceleratorTable(handle);
  }

  // Only the user that takes the count from 0 to 1 builds the table. A second edit takes the count
  // from 1 to 2 and returns at once, so every edit shares one handle.
  void acquire() {
    if (users++ != 0) return;
    ACCEL keys[] = {
        {FVIRTKEY | FNOINVERT, VK_RETURN, ID_TBEDIT_RETURN},
        {FVIRTKEY | FNOINVERT | FCONTROL, VK_RETURN, ID_TBEDIT_RETURN},
        {FVIRTKEY | FNOINVERT | FSHIFT, VK_RETURN, ID_TBEDIT_RETURN},
        {FVIRTKEY | FNOINVERT, VK_ESCAPE, ID_TBEDIT_ESCAPE},
        {FVIRTKEY | FNOINVERT, VK_TAB, ID_TBEDIT_NEXT},
        {FVIRTKEY | FNOINVERT | FCONTROL, VK_TAB, ID_TBEDIT_NEXT},
        {FVIRTKEY | FNOINVERT | FSHIFT, VK_TAB, ID_TBEDIT_PREV},
        {FVIRTKEY | FNOINVERT | FCONTROL | FSHIFT, VK_TAB, ID_TBEDIT_PREV},
        {FVIRTKEY | FNOINVERT | FCONTROL, 'C', ID_TBEDIT_COPY},
        {FVIRTKEY | FNOINVERT | FCONTROL, VK_INSERT, ID_TBEDIT_COPY},
        {FVIRTKEY | FNOINVERT | FCONTROL, 'X', ID_TBEDIT_CUT},
        {FVIRTKEY | FNOINVERT | FSHIFT, VK_DELETE, ID_TBEDIT_CUT},
        {FVIRTKEY | FNOINVERT | FCONTROL, 'V', ID_TBEDIT_PASTE},
        {FVIRTKEY | FNOINVERT | FSHIFT, VK_INSERT, ID_TBEDIT_PASTE},
        {FVIRTKEY | FNOINVERT | FCONTROL, VK_DELETE, ID_TBEDIT_CLEAR},
        {FVIRTKEY | FNOINVERT | FCONTROL, 'Z', ID_TBEDIT_UNDO},
        {FVIRTKEY | FNOINVERT | FALT, VK_BACK, ID_TBEDIT_UNDO},
        {FVIRTKEY | FNOINVERT | FCONTROL, 'A', ID_TBEDIT_SELECT_ALL},
    };
    // Drops any handle that is still there before a new one is made, so only one table is ever
    // alive.
    if (handle != nullptr) ::DestroyAcceleratorTable(handle);
    // On failure the handle stays null. PreTranslateMessage then passes every key straight on with
    // no accelerators.
    handle = ::CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));
  }

  void release() {
    // Only the last user, taking the count from 1 to 0, frees the table. Earlier releases only
    // count down.
    if (--users != 0) return;
    // The member is cleared before the destroy call, so it never holds a handle that has already
    // been freed.
    HACCEL old = handle;
    handle = nullptr;
    if (old != nullptr) ::DestroyAcceleratorTable(old);
  }
};

// A function-local static, built on first use. Its destructor runs at exit.
accelerator_table& shared_accelerators() {
  static accelerator_table table;
  return table;
}

}  // namespace

// ---------------------------------------------------------------- tb_edit_ctrl

BEGIN_MESSAGE_MAP(tb_edit_ctrl, CMFCToolBarEditCtrl)
  ON_MESSAGE(WM_SETTEXT, &tb_edit_ctrl::OnSetText)
  ON_WM_CANCELMODE()
END_MESSAGE_MAP()

LRESULT tb_edit_ctrl::OnSetText(WPARAM, LPARAM) {
  // Default runs first so the new text is in place before it is selected.
  const LRESULT result = Default();
  // With the focus in the edit, the whole new text is selected and the caret scrolled into view.
  // Without the focus, the selection is left alone.
  if (::GetFocus() == m_hWnd) {
    SendMessage(EM_SETSEL, 0, -1);
    SendMessage(EM_SCROLLCARET);
  }
  return result;
}

// The base handler runs first. Any capture held for the button is given up, but only while the
// window is enabled.
void tb_edit_ctrl::OnCancelMode() {
  CMFCToolBarEditCtrl::OnCancelMode();
  if (m_bIsButtonCaptured && IsWindowEnabled()) ::ReleaseCapture();
  // All three button flags are cleared so no pressed or highlighted look survives a cancelled
  // mode.
  m_bIsButtonPressed = FALSE;
  m_bIsButtonHighlighted = FALSE;
  m_bIsButtonCaptured = FALSE;
  // RDW_FRAME takes the non-client area into the repaint as well as the client area.
  RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

// ---------------------------------------------------------------- tb_edit_ctrl_ex

BEGIN_MESSAGE_MAP(tb_edit_ctrl_ex, tb_edit_ctrl)
  ON_COMMAND_RANGE(0xD600, 0xD6FF, &tb_edit_ctrl_ex::OnEditCommand)
END_MESSAGE_MAP()

tb_edit_ctrl_ex::tb_edit_ctrl_ex(CMFCToolBarEditBoxButton& button) : tb_edit_ctrl(button) {
  // Each constructor is matched by one release in the destructor. The shared count therefore
  // equals the number of live edits.
  shared_accelerators().acquire();
}

tb_edit_ctrl_ex::~tb_edit_ctrl_ex() { shared_accelerators().release(); }

// Null while no edit exists, or when building the table failed.
HACCEL tb_edit_ctrl_ex::accelerators() { return shared_accelerators().handle; }

int tb_edit_ctrl_ex::accelerator_users() { return shared_accelerators().users; }

// Only key messages aimed at this edit while it has the focus are taken over. All other messages
// go down the ordinary window path.
BOOL tb_edit_ctrl_ex::PreTranslateMessage(MSG* pMsg) {
  if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && pMsg->hwnd == m_hWnd &&
      ::GetFocus() == m_hWnd) {
    HACCEL table = shared_accelerators().handle;
    // A matched key becomes a WM_COMMAND sent to this edit, which OnEditCommand receives through
    // its command range. Any other key is translated and dispatched here.
    if (table == nullptr || !::TranslateAcceleratorW(m_hWnd, table, pMsg)) {
      ::TranslateMessage(pMsg);
      ::DispatchMessageW(pMsg);
    }
    // TRUE tells the message loop the message is done, so it is not translated and dispatched a
    // second time.
    return TRUE;
  }
  // The toolbar edit's own pre-translation is skipped on purpose.
  return CWnd::PreTranslateMessage(pMsg);
}

// The toolbar's owner is asked first, with the button's id and the command id. A nonzero reply
// means the owner handled it and the default below is skipped. For example, Ctrl+C gives
// ID_TBEDIT_COPY; if the owner replies 0, the edit gets WM_COPY.
void tb_edit_ctrl_ex::OnEditCommand(UINT nID) {
  CMFCToolBarEditBoxButton& button = m_buttonEdit;
  CWnd* owner = toolbar_owner(button.GetParentWnd());
  if (owner != nullptr && owner->SendMessage(WM_TBEDIT_COMMAND, button.m_nID, nID) != 0) return;
  switch (nID) {
    // Escape gives the focus back to the owner window, so typing leaves the edit.
    case ID_TBEDIT_ESCAPE:
      if (owner != nullptr) owner->SetFocus();
      break;
    case ID_TBEDIT_COPY:
      SendMessage(WM_COPY);
      break;
    case ID_TBEDIT_CUT:
      SendMessage(WM_CUT);
      break;
    case ID_TBEDIT_PASTE:
      SendMessage(WM_PASTE);
      break;
    case ID_TBEDIT_CLEAR:
      SendMessage(WM_CLEAR);
      break;
    case ID_TBEDIT_UNDO:
      SendMessage(EM_UNDO);
      break;
    case ID_TBEDIT_SELECT_ALL:
      SendMessage(EM_SETSEL, 0, -1);
      SendMessage(EM_SCROLLCARET);
      break;
    // Return, Next and Previous have no default action. They do something only when the owner
    // handles WM_TBEDIT_COMMAND.
    default:
      break;
  }
}

}  // namespace mfc::details

using mfc::details::tb_spin;

// ---------------------------------------------------------------- button

CMvToolBarEditBoxButton::CMvToolBarEditBoxButton() = default;

// Passes the id, image, style and edit width straight to the base button.
CMvToolBarEditBoxButton::CMvToolBarEditBoxButton(UINT uiID, int iImage, DWORD dwStyle, int iWidth)
    : CMFCToolBarEditBoxButton(uiID, iImage, dwStyle, iWidth) {}

CMvToolBarEditBoxButton::~CMvToolBarEditBoxButton() { RemoveSpin(); }

// Makes the spin holder on first use and stores only the range. The range reaches a spin control
// when CreateEdit builds one.
void CMvToolBarEditBoxButton::SetSpinRange(int nMin, int nMax) {
  if (m_pSpin == nullptr) m_pSpin = new tb_spin;
  m_pSpin->range_min = nMin;
  m_pSpin->range_max = nMax;
}

// Does nothing when there is no spin. Otherwise it destroys the control window, if one exists,
// before freeing the holder.
void CMvToolBarEditBoxButton::RemoveSpin() {
  if (m_pSpin == nullptr) return;
  if (m_pSpin->ctrl.GetSafeHwnd() != nullptr) m_pSpin->ctrl.DestroyWindow();
  delete m_pSpin;
  m_pSpin = nullptr;
}

// The base data comes first. Then come the label id as an int, the label text, a one-byte spin
// flag, and the two range bounds only when that flag is 1. Loading reads the same order.
void CMvToolBarEditBoxButton::Serialize(CArchive& ar) {
  CMFCToolBarEditBoxButton::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<int>(m_nLabelID) << m_strLabel;
    ar << static_cast<BYTE>(m_pSpin != nullptr ? 1 : 0);
    if (m_pSpin != nullptr) ar << m_pSpin->range_min << m_pSpin->range_max;
    return;
  }
  // Everything is read before anything changes, so a short archive leaves
  // the button as it was.
  int labelID = 0;
  CString label;
  BYTE hasSpin = 0;
  int rangeMin = INT_MIN;
  int rangeMax = INT_MAX;
  ar >> labelID >> label >> hasSpin;
  if (hasSpin != 0) ar >> rangeMin >> rangeMax;
  // Assignment starts only here, after every read has succeeded.
  m_nLabelID = static_cast<UINT>(labelID);
  m_strLabel = label;
  // Any old spin and its window go before the loaded spin, if there is one, gets a fresh holder
  // with no window.
  RemoveSpin();
  if (hasSpin != 0) {
    m_pSpin = new tb_spin;
    m_pSpin->range_min = rangeMin;
    m_pSpin->range_max = rangeMax;
  }
  // The label may have changed, so the cached size is made stale and the edit's contents are
  // cleared.
  ResetLabelSize();
  SetContents(CString());
}

// The button may be dropped anywhere except onto a popup menu bar.
BOOL CMvToolBarEditBoxButton::CanBeDropped(CMFCToolBar* pToolbar) {
  return !mfc::details::is_popup_menu_bar(pToolbar);
}

// Label fields come over only from another button of this class. The spin gets a new holder with
// the same range but no window; CreateEdit makes the window.
void CMvToolBarEditBoxButton::CopyFrom(const CMFCToolBarButton& src) {
  CMFCToolBarEditBoxButton::CopyFrom(src);
  if (!src.IsKindOf(RUNTIME_CLASS(CMvToolBarEditBoxButton))) return;
  const auto& s = static_cast<const CMvToolBarEditBoxButton&>(src);
  m_nLabelID = s.m_nLabelID;
  m_strLabel = s.m_strLabel;
  m_sizeLabel = s.m_sizeLabel;
  RemoveSpin();
  if (s.m_pSpin != nullptr) {
    m_pSpin = new tb_spin;
    m_pSpin->range_min = s.m_pSpin->range_min;
    m_pSpin->range_max = s.m_pSpin->range_max;
  }
}

// A nonzero id means the text comes from the string resource, and the stored text is not used.
CString CMvToolBarEditBoxButton::GetLabel() const {
  return mfc::details::label_text(m_nLabelID, m_strLabel);
}

// A negative width marks the cache stale for GetLabelSize.
void CMvToolBarEditBoxButton::ResetLabelSize() { m_sizeLabel = CSize(-1, -1); }

CSize CMvToolBarEditBoxButton::GetLabelSize() {
  // Measured lazily, then cached until the next reset. A button with no label measures 0 by 0.
  // That result is cached too and is not measured again.
  if (m_sizeLabel.cx < 0) m_sizeLabel = mfc::details::toolbar_label_size(m_nLabelID, m_strLabel);
  return m_sizeLabel;
}

CSize CMvToolBarEditBoxButton::CalcTextSize(CDC* pDC, const CSize& sizeDefault) {
  // Text shown below the button wraps at the edit width plus the label width.
  return mfc::details::calc_text_size(pDC, m_strText, m_iWidth + GetLabelSize().cx, sizeDefault.cy);
}

// The cached size was measured in the old toolbar font, so it is cleared when global fonts change.
void CMvToolBarEditBoxButton::OnGlobalFontsChanged() {
  ResetLabelSize();
  CMFCToolBarEditBoxButton::OnGlobalFontsChanged();
}

// True only when the edit window exists and has WS_VISIBLE set.
bool CMvToolBarEditBoxButton::edit_shown() const {
  return m_pWndEdit->GetSafeHwnd() != nullptr && (m_pWndEdit->GetStyle() & WS_VISIBLE) != 0;
}

// Hidden or vertical buttons keep the base size. Horizontal ones are as wide as the edit plus the
// label. For example, width 150 and label 40 give 190. The height is the larger of the text height
// and the default height, plus the height of any text below.
SIZE CMvToolBarEditBoxButton::OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) {
  const CSize base = CMFCToolBarEditBoxButton::OnCalculateSize(pDC, sizeDefault, bHorz);
  if (!IsVisible() || !bHorz) return base;
  if (m_bTextBelow && !m_strText.IsEmpty()) m_sizeText = CalcTextSize(pDC, sizeDefault);
  // m_sizeText is recalculated above only when text is shown below the button. Otherwise it keeps
  // its earlier value.
  const int width = m_iWidth + GetLabelSize().cx;
  const int height =
      std::max<int>(GetGlobalData()->GetTextHeight(TRUE), sizeDefault.cy) + m_sizeText.cy;
  return CSize(width, height);
}

// Places the edit right of the label, with 3 pixels on each side, one text line high. It is
// centred in the area above any text below. For example, top 0, bottom 30, no text below and a
// text height of 16 give d = 7, so y = 7.
void CMvToolBarEditBoxButton::OnMove() {
  if (!edit_shown()) return;
  const int label = GetLabelSize().cx;
  const int text = GetGlobalData()->GetTextHeight(TRUE);
  const int d = (m_rect.bottom - m_sizeText.cy - m_rect.top - text) / 2;
  const int y = d > 0 ? m_rect.top + d : m_rect.top;
  m_pWndEdit->SetWindowPos(nullptr, m_rect.left + label + 3, y, m_rect.Width() - label - 6, text,
                           SWP_NOZORDER | SWP_NOACTIVATE);
  // A start of -1 clears the selection, and the caret is then scrolled into view.
  m_pWndEdit->SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), 0);
  m_pWndEdit->SendMessage(EM_SCROLLCARET);
  // Setting the buddy again makes the right-aligned spin take up its place beside the edit's new
  // position.
  if (m_pSpin != nullptr && m_pSpin->ctrl.GetSafeHwnd() != nullptr)
    m_pSpin->ctrl.SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(m_pWndEdit->GetSafeHwnd()));
}

// Returns the strip just left of the edit border, as wide as the label and as tall as the border.
// For example, a border starting at x = 43 with a label 40 wide gives 3 to 43.
CRect CMvToolBarEditBoxButton::label_strip() {
  CRect strip;
  GetEditBorder(strip);
  strip.right = strip.left;
  strip.left -= GetLabelSize().cx;
  return strip;
}

void CMvToolBarEditBoxButton::OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages,
                                     BOOL bHorz, BOOL bCustomizeMode, BOOL bHighlight,
                                     BOOL bDrawBorder, BOOL bGrayDisabledButtons) {
  CMFCToolBarEditBoxButton::OnDraw(pDC, rect, pImages, bHorz, bCustomizeMode, bHighlight,
                                   bDrawBorder, bGrayDisabledButtons);
  // The label is drawn only over a visible edit and only when it has width.
  if (pDC == nullptr || !edit_shown()) return;
  const CSize label = GetLabelSize();
  if (label.cx <= 0) return;
  CRect strip = label_strip();
  // A strip taller than the text is moved down one pixel.
  if (strip.Height() > label.cy) strip.top += 1;
  mfc::details::draw_toolbar_label(pDC, m_nLabelID, m_strLabel, strip);
}

// With no label, the base rectangle is used. When text is shown below in horizontal layout, the
// whole button is used. Otherwise only the label strip is invalidated. The const_cast is needed
// because label_strip may fill the size cache.
const CRect CMvToolBarEditBoxButton::GetInvalidateRect() const {
  if (!has_label()) return CMFCToolBarEditBoxButton::GetInvalidateRect();
  if (m_bTextBelow && m_bHorz && !m_strText.IsEmpty()) return m_rect;
  return const_cast<CMvToolBarEditBoxButton*>(this)->label_strip();
}

BOOL CMvToolBarEditBoxButton::NotifyCommand(int iNotifyCode) {
  const BOOL result = CMFCToolBarEditBoxButton::NotifyCommand(iNotifyCode);
  // OnEditUpdate runs only for edits the user makes, not while the program is setting the text.
  if (iNotifyCode == EN_UPDATE && !m_bChangingText) OnEditUpdate();
  return result;
}

void CMvToolBarEditBoxButton::SetStyle(UINT nStyle) {
  // The focus leaves the edit before the disabled style takes effect.
  if ((nStyle & TBBS_DISABLED) != 0)
    mfc::details::move_focus_off(m_pWndEdit->GetSafeHwnd(), m_pWndParent);
  CMFCToolBarEditBoxButton::SetStyle(nStyle);
}

BOOL CMvToolBarEditBoxButton::OnUpdateToolTip(CWnd* pWndParent, int iButtonIndex,
                                              CToolTipCtrl& wndToolTip, CString&) {
  // The edit and the spin each get callback tooltips. The label strip is added as an area of the
  // toolbar, using the button's index plus one as the tool id.
  if (m_pWndEdit->GetSafeHwnd() != nullptr) wndToolTip.AddTool(m_pWndEdit, LPSTR_TEXTCALLBACK);
  if (m_pSpin != nullptr && m_pSpin->ctrl.GetSafeHwnd() != nullptr)
    wndToolTip.AddTool(&m_pSpin->ctrl, LPSTR_TEXTCALLBACK);
  const CRect strip = label_strip();
  wndToolTip.AddTool(pWndParent, LPSTR_TEXTCALLBACK, &strip,
                     static_cast<UINT_PTR>(iButtonIndex + 1));
  return TRUE;
}

// On a failed Create the new control is deleted and null is returned, with no spin made.
CEdit* CMvToolBarEditBoxButton::CreateEdit(CWnd* pWndParent, const CRect& rect) {
  auto* edit = new mfc::details::tb_edit_ctrl_ex(*this);
  // The edit style may be a stored one: the edit is always a child.
  if (!edit->Create(mfc::details::child_control_style(m_dwStyle), rect, pWndParent, m_nID)) {
    delete edit;
    return nullptr;
  }
  if (m_pSpin != nullptr) {
    // A spin left from an earlier parent goes with the edit it belonged to.
    if (m_pSpin->ctrl.GetSafeHwnd() != nullptr) m_pSpin->ctrl.DestroyWindow();
    constexpr DWORD spin_style =
        WS_CHILD | WS_VISIBLE | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
    // The spin is created over the edit's rectangle. Becoming the edit's buddy moves it to the
    // edit's right edge, and UDM_SETRANGE32 then applies the stored bounds.
    if (m_pSpin->ctrl.Create(spin_style, rect, pWndParent, m_nID)) {
      m_pSpin->ctrl.SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit->GetSafeHwnd()));
      m_pSpin->ctrl.SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(m_pSpin->range_min),
                                m_pSpin->range_max);
    }
  }
  return edit;
}

// Before the edit exists, the base border is used.
void CMvToolBarEditBoxButton::GetEditBorder(CRect& rectBorder) {
  if (m_pWndEdit->GetSafeHwnd() == nullptr) {
    CMFCToolBarEditBoxButton::GetEditBorder(rectBorder);
    return;
  }
  // The screen rectangle is mapped into the client coordinates of the edit's parent. The count of
  // 2 converts both corners.
  m_pWndEdit->GetWindowRect(rectBorder);
  HWND parent = ::GetParent(m_pWndEdit->m_hWnd);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&rectBorder), 2);
  if (m_pSpin != nullptr && m_pSpin->ctrl.GetSafeHwnd() != nullptr) {
    CRect spin;
    m_pSpin->ctrl.GetWindowRect(spin);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<LPPOINT>(&spin), 2);
    // A spin widens the border to its own right edge, so the border wraps both controls.
    rectBorder.right = spin.right;
  }
  // The border grows by one pixel on every side.
  rectBorder.InflateRect(1, 1);
}

// The spin follows the edit's visibility and is shown without being activated.
void CMvToolBarEditBoxButton::OnShowEditbox(BOOL bShow) {
  if (m_pSpin != nullptr && m_pSpin->ctrl.GetSafeHwnd() != nullptr)
    m_pSpin->ctrl.ShowWindow(bShow ? SW_SHOWNOACTIVATE : SW_HIDE);
}

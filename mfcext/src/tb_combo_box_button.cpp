// The combo-box toolbar button with its label and wheel selection.
#include <MvToolBarComboBoxButton.h>

#include <mv/subclass.hpp>

#include <algorithm>

#include "tb_common.hpp"

using mv::details::subclass_manager;

// The schema number lets Serialize be matched against stored toolbars.
IMPLEMENT_SERIAL(CMvToolBarComboBoxButton, CMFCToolBarComboBoxButton, VERSIONABLE_SCHEMA | 1)

CMvToolBarComboBoxButton::CMvToolBarComboBoxButton() = default;

CMvToolBarComboBoxButton::CMvToolBarComboBoxButton(UINT uiID, int iImage, DWORD dwStyle, int iWidth)
    : CMFCToolBarComboBoxButton(uiID, iImage, dwStyle, iWidth) {}

CMvToolBarComboBoxButton::~CMvToolBarComboBoxButton() {
  // The combo goes while this object is whole: its WM_DESTROY hook clears
  // the wheel hook of this button.
  DestroyCombo();
  remove_wheel_hook();
}

// Safe to call repeatedly; an id of zero means no hook is installed.
void CMvToolBarComboBoxButton::remove_wheel_hook() {
  if (m_nWheelHookID != 0) {
    subclass_manager::remove(m_nWheelHookID);
    m_nWheelHookID = 0;
  }
}

void CMvToolBarComboBoxButton::Serialize(CArchive& ar) {
  // The label fields follow the base data. Loading reads them in the same order, so these two
  // sequences must change together.
  CMFCToolBarComboBoxButton::Serialize(ar);
  if (ar.IsStoring()) {
    ar << static_cast<int>(m_nLabelID) << m_strLabel;
    return;
  }
  int labelID = 0;
  CString label;
  ar >> labelID >> label;
  m_nLabelID = static_cast<UINT>(labelID);
  m_strLabel = label;
  // The cached size belongs to the old label, so it is measured again on next use.
  ResetLabelSize();
}

BOOL CMvToolBarComboBoxButton::CanBeDropped(CMFCToolBar* pToolbar) {
  // Such a button may go on any toolbar except a popup menu bar.
  return !mfc::details::is_popup_menu_bar(pToolbar);
}

void CMvToolBarComboBoxButton::CopyFrom(const CMFCToolBarButton& src) {
  CMFCToolBarComboBoxButton::CopyFrom(src);
  // A source of another class gives only the base fields; the label and wheel mode stay as they
  // were.
  if (!src.IsKindOf(RUNTIME_CLASS(CMvToolBarComboBoxButton))) return;
  const auto& s = static_cast<const CMvToolBarComboBoxButton&>(src);
  m_nLabelID = s.m_nLabelID;
  m_strLabel = s.m_strLabel;
  m_sizeLabel = s.m_sizeLabel;
  m_nWheelMode = s.m_nWheelMode;
}

CString CMvToolBarComboBoxButton::GetLabel() const {
  return mfc::details::label_text(m_nLabelID, m_strLabel);
}

void CMvToolBarComboBoxButton::ResetLabelSize() { m_sizeLabel = CSize(-1, -1); }

CSize CMvToolBarComboBoxButton::GetLabelSize() {
  // (-1, -1) from ResetLabelSize marks the size as not measured; the first call computes and
  // caches it.
  if (m_sizeLabel.cx < 0) m_sizeLabel = mfc::details::toolbar_label_size(m_nLabelID, m_strLabel);
  return m_sizeLabel;
}

CSize CMvToolBarComboBoxButton::CalcTextSize(CDC* pDC, const CSize& sizeDefault) {
  return mfc::details::calc_text_size(pDC, m_strText, m_iWidth + GetLabelSize().cx, sizeDefault.cy);
}

void CMvToolBarComboBoxButton::OnGlobalFontsChanged() {
  ResetLabelSize();
  CMFCToolBarComboBoxButton::OnGlobalFontsChanged();
}

SIZE CMvToolBarComboBoxButton::OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) {
  const CSize base = CMFCToolBarComboBoxButton::OnCalculateSize(pDC, sizeDefault, bHorz);
  // Vertical layout and hidden buttons keep the base size and get no label room.
  if (!IsVisible() || !bHorz) return base;
  const int below0 = m_sizeText.cy;
  int below = below0;
  if (m_bTextBelow && !m_strText.IsEmpty()) {
    m_sizeText = CalcTextSize(pDC, sizeDefault);
    below = m_sizeText.cy;
  }
  // The base height without its old text part competes with the text height and the default
  // height. For example, base 30, old text 10, text height 16 and default 22 give max(16, 20, 22)
  // = 22. With new text 12, the result is 34 high.
  const int height =
      std::max({GetGlobalData()->GetTextHeight(TRUE), static_cast<int>(base.cy) - below0,
                static_cast<int>(sizeDefault.cy)});
  return CSize(m_iWidth + GetLabelSize().cx, below + height);
}

void CMvToolBarComboBoxButton::LayoutCombo() {
  const CRect r = m_rect;
  if (m_pWndCombo->GetSafeHwnd() == nullptr || r.IsRectEmpty() || !m_bHorz) {
    m_rectCombo.SetRectEmpty();
    m_rectButton.SetRectEmpty();
    return;
  }
  const int label = GetLabelSize().cx;
  CRect window;
  m_pWndCombo->GetWindowRect(window);
  // Centres the combo in the height above the text strip. For example, a 40-high button, no text
  // and a 24-high combo give y = top + 8.
  const int d = (r.bottom - m_sizeText.cy - r.top - window.Height()) / 2;
  const int y = d > 0 ? r.top + d : r.top;
  m_pWndCombo->SetWindowPos(nullptr, r.left + label + 1, y, r.Width() - label - 2,
                            m_nDropDownHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  m_pWndCombo->SendMessage(CB_SETEDITSEL, 0, 0x0000FFFF);
  m_pWndCombo->GetWindowRect(m_rectCombo);
  ::MapWindowPoints(nullptr, ::GetParent(m_pWndCombo->m_hWnd),
                    reinterpret_cast<LPPOINT>(&m_rectCombo), 2);
  if (!m_bFlat) {
    m_rectButton.SetRectEmpty();
    return;
  }
  // A flat combo draws its own drop-down button: two menu-image widths at the right, inset by 2.
  m_rectButton = m_rectCombo;
  m_rectButton.left = m_rectButton.right - 2 * CMenuImages::Size().cx;
  m_rectButton.DeflateRect(2, 2);
  if (m_pWndEdit->GetSafeHwnd() != nullptr) {
    const CRect& c = m_rectCombo;
    const CRect& b = m_rectButton;
    // The edit sits 3 pixels inside the combo and stops short of the button strip.
    m_pWndEdit->SetWindowPos(nullptr, c.left + 3, c.top + 3,
                             (b.left - c.left - 6) + (c.right - b.right), c.Height() - 6,
                             SWP_NOZORDER | SWP_NOACTIVATE);
    // A start of -1 removes the selection; the caret is then scrolled into view.
    m_pWndEdit->SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), 0);
    m_pWndEdit->SendMessage(EM_SCROLLCARET);
  }
}

void CMvToolBarComboBoxButton::OnChangeParentWnd(CWnd* pWndParent) {
  // The wheel hook belongs to the old parent, so it is removed before the base moves the combo.
  remove_wheel_hook();
  CMFCToolBarComboBoxButton::OnChangeParentWnd(pWndParent);
  LayoutCombo();
  if (m_nWheelMode != wheel_off) subclass_mouse_wheel();
}

void CMvToolBarComboBoxButton::OnMove() {
  if (m_pWndCombo->GetSafeHwnd() != nullptr) LayoutCombo();
}

void CMvToolBarComboBoxButton::OnSize(int iSize) {
  m_iWidth = iSize;
  // The rect follows the new width before layout, because LayoutCombo sizes the combo from m_rect.
  m_rect.right = m_rect.left + iSize;
  if (m_pWndCombo->GetSafeHwnd() != nullptr) LayoutCombo();
}

CRect CMvToolBarComboBoxButton::label_strip() {
  CRect strip = m_rectCombo;
  strip.InflateRect(1, 0);
  strip.right = strip.left;
  strip.left -= GetLabelSize().cx;
  return strip;
}

void CMvToolBarComboBoxButton::OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages,
                                      BOOL bHorz, BOOL bCustomizeMode, BOOL bHighlight,
                                      BOOL bDrawBorder, BOOL bGrayDisabledButtons) {
  CMFCToolBarComboBoxButton::OnDraw(pDC, rect, pImages, bHorz, bCustomizeMode, bHighlight,
                                    bDrawBorder, bGrayDisabledButtons);
  if (pDC == nullptr || m_pWndCombo->GetSafeHwnd() == nullptr || !bHorz) return;
  const CSize label = GetLabelSize();
  if (label.cx <= 0) return;
  CRect strip = label_strip();
  // The label is centred vertically when the strip is taller than the text.
  if (strip.Height() > label.cy) strip.top += (strip.Height() - label.cy) / 2;
  mfc::details::draw_toolbar_label(pDC, m_nLabelID, m_strLabel, strip);
}

BOOL CMvToolBarComboBoxButton::OnUpdateToolTip(CWnd* pWndParent, int iButtonIndex,
                                               CToolTipCtrl& wndToolTip, CString&) {
  // Tool ids start at 1 for button 0.
  const auto tool_id = static_cast<UINT_PTR>(iButtonIndex + 1);
  const bool drop_down = (m_dwStyle & 0x3) == CBS_DROPDOWN;
  // A flat button without a combo, or one that is not CBS_DROPDOWN, gets one tool over its whole
  // rect.
  if (m_bFlat && (m_pWndCombo == nullptr || !drop_down)) {
    wndToolTip.AddTool(pWndParent, LPSTR_TEXTCALLBACK, &m_rect, tool_id);
    return TRUE;
  }
  // Otherwise the edit (flat) or the combo gets the tool, and the label strip gets a second tool
  // on the toolbar.
  CWnd* tool = m_bFlat ? static_cast<CWnd*>(m_pWndEdit) : m_pWndCombo;
  if (tool->GetSafeHwnd() != nullptr) wndToolTip.AddTool(tool, LPSTR_TEXTCALLBACK);
  const CRect strip = label_strip();
  wndToolTip.AddTool(pWndParent, LPSTR_TEXTCALLBACK, &strip, tool_id);
  return TRUE;
}

void CMvToolBarComboBoxButton::SetStyle(UINT nStyle) {
  // Focus moves to the owner before disabling, so focus is not left in a disabled combo.
  if ((nStyle & TBBS_DISABLED) != 0 && HasFocus()) {
    if (CWnd* owner = mfc::details::toolbar_owner(m_pWndParent)) owner->SetFocus();
  }
  CMFCToolBarComboBoxButton::SetStyle(nStyle);
}

INT_PTR CMvToolBarComboBoxButton::AddItem(LPCTSTR lpszItem, DWORD_PTR dwData) {
  const INT_PTR index = CMFCToolBarComboBoxButton::AddItem(lpszItem, dwData);
  // A flat combo is painted by the toolbar, so the toolbar redraws its area to show the new list.
  if (m_bFlat && m_pWndCombo->GetSafeHwnd() != nullptr)
    if (HWND parent = ::GetParent(m_pWndCombo->m_hWnd))
      ::InvalidateRect(parent, &m_rectCombo, TRUE);
  return index;
}

INT_PTR CMvToolBarComboBoxButton::AddSortedItem(LPCTSTR lpszItem, DWORD_PTR dwData) {
  const INT_PTR index = CMFCToolBarComboBoxButton::AddSortedItem(lpszItem, dwData);
  if (m_bFlat && m_pWndCombo->GetSafeHwnd() != nullptr)
    if (HWND parent = ::GetParent(m_pWndCombo->m_hWnd))
      ::InvalidateRect(parent, &m_rectCombo, TRUE);
  return index;
}

CComboBox* CMvToolBarComboBoxButton::CreateCombo(CWnd* pWndParent, const CRect& rect) {
  CComboBox* combo = CMFCToolBarComboBoxButton::CreateCombo(pWndParent, rect);
  if (m_nWheelMode != wheel_off) subclass_mouse_wheel();
  return combo;
}

void CMvToolBarComboBoxButton::subclass_mouse_wheel() {
  if (m_pWndCombo->GetSafeHwnd() == nullptr) return;
  remove_wheel_hook();
  HWND combo = m_pWndCombo->m_hWnd;
  // The wheel arrives at the toolbar, so the hook goes on the combo's parent.
  m_nWheelHookID = subclass_manager::add_hook<mv::msg_traits<WM_MOUSEWHEEL>>(
      ::GetParent(combo), [this](subclass_manager::message& m) { on_wheel(m.wparam, m.lparam); });
  if (m_nWheelHookID == 0) return;
  // Once the combo is destroyed, its hook removes the wheel hook, so the lambda holding this is
  // not left on the toolbar. It is added only after the wheel hook succeeds.
  subclass_manager::add_hook<mv::msg_traits<WM_DESTROY>>(
      combo, [this](subclass_manager::message&) { remove_wheel_hook(); });
}

void CMvToolBarComboBoxButton::on_wheel(WPARAM wParam, LPARAM lParam) {
  CComboBox* combo = m_pWndCombo;
  // Turns with a key or mouse button held, shown in LOWORD(wParam), are ignored, as are turns on a
  // disabled button.
  if (combo->GetSafeHwnd() == nullptr || LOWORD(wParam) != 0 || (m_nStyle & TBBS_DISABLED) != 0)
    return;
  const int count = combo->GetCount();
  if (count < 2) return;
  POINT pt{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  HWND toolbar = ::GetParent(combo->m_hWnd);
  ::ScreenToClient(toolbar, &pt);
  // Acts only over the combo while its list is closed and an item is selected.
  if (!m_rectCombo.PtInRect(pt) || combo->GetDroppedState()) return;
  if (m_iSelIndex < 0) return;
  int index = 0;
  // A negative delta moves to the next item. At the ends, only wheel_wrap wraps. For example, with
  // 3 items and index 2, it goes to 0, and otherwise nothing happens.
  if (static_cast<short>(HIWORD(wParam)) < 0) {
    index = m_iSelIndex + 1;
    if (index >= count) {
      if (m_nWheelMode != wheel_wrap) return;
      index = 0;
    }
  } else {
    index = m_iSelIndex - 1;
    if (index < 0) {
      if (m_nWheelMode != wheel_wrap) return;
      index = count - 1;
    }
  }
  SelectItem(index, TRUE);
  if (m_bFlat) ::InvalidateRect(toolbar, &m_rectCombo, TRUE);
  // Posts CBN_SELENDOK so handlers run as for a selection made with the mouse.
  if (m_pWndParent->GetSafeHwnd() != nullptr)
    m_pWndParent->PostMessage(WM_COMMAND, MAKEWPARAM(m_nID, CBN_SELENDOK),
                              reinterpret_cast<LPARAM>(combo->m_hWnd));
}

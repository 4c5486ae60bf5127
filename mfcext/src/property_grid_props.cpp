// The library's property classes as the grid sees them.
#include "property_grid.hpp"

#include <mv/ui_hooks.hpp>

// The DYNAMIC_DOWNCAST checks in the grid depend on these bases. The group and colour classes are
// not CMvPropertyGridProperty, so they need their own checks.
IMPLEMENT_DYNAMIC(CMvPropertyGridProperty, CMFCPropertyGridProperty)
IMPLEMENT_DYNAMIC(CMvPropertyGridGroupProperty, CMFCPropertyGridProperty)
IMPLEMENT_DYNAMIC(CMvPropertyGridColorProperty, CMFCPropertyGridColorProperty)
IMPLEMENT_DYNAMIC(CMvPropertyGridButtonProperty, CMvPropertyGridProperty)
IMPLEMENT_DYNAMIC(prop_list_base, CMvPropertyGridProperty)
IMPLEMENT_DYNAMIC(CMvPropertyGridListProperty, prop_list_base)
IMPLEMENT_DYNAMIC(CMvPropertyGridBoolProperty, prop_list_base)

// ---------------------------------------------------------------- property

CMvPropertyGridProperty::CMvPropertyGridProperty(const CString& strGroupName, DWORD_PTR dwData,
                                                 BOOL bIsValueList)
    : CMFCPropertyGridProperty(strGroupName, dwData, bIsValueList) {}

CMvPropertyGridProperty::CMvPropertyGridProperty(const CString& strName,
                                                 const COleVariant& varValue, LPCTSTR lpszDescr,
                                                 DWORD_PTR dwData)
    : CMFCPropertyGridProperty(strName, varValue, lpszDescr, dwData) {}

// Routes measuring through the grid's routine, which also walks this property's expanded children.
void CMvPropertyGridProperty::GetNameWidth(CDC* pDC, int& nWidth) {
  CMvPropertyGridCtrl::GetNameWidth(pDC, this, nWidth);
}

// By default, a button press acts as a click at that point.
void CMvPropertyGridProperty::DoButtonAction(int x, int y) { OnClickButton(CPoint(x, y)); }

// No spin handling by default; false tells the caller nothing changed.
bool CMvPropertyGridProperty::OnSpinDelta(int) { return false; }

BOOL CMvPropertyGridProperty::OnActivateByTab() {
  return CMFCPropertyGridProperty::OnActivateByTab();
}

// Invalidates every rect that can show this value: its own row, a value-list parent that shows the
// combined value, and a value list's children. UpdateWindow then paints them at once rather than
// on a later WM_PAINT. It does nothing while the grid has no window.
void CMvPropertyGridProperty::RedrawNow() {
  CMFCPropertyGridCtrl* grid = m_pWndList;
  if (grid == nullptr || grid->GetSafeHwnd() == nullptr) return;
  if (!m_Rect.IsRectEmpty()) grid->InvalidateRect(m_Rect);
  if (m_pParent != nullptr && m_pParent->IsValueList() && !m_pParent->m_Rect.IsRectEmpty())
    grid->InvalidateRect(m_pParent->m_Rect);
  if (IsValueList()) {
    for (auto* sub : m_lstSubItems)
      if (!sub->m_Rect.IsRectEmpty()) grid->InvalidateRect(sub->m_Rect);
  }
  grid->UpdateWindow();
}

void CMvPropertyGridProperty::OnEditButton(int x, int y) {
  {
    // The block ends acting's lifetime, so the first RedrawNow and the action run within it, and
    // the second RedrawNow runs after it.
    const flag_scope acting(m_dwExFlags, mv::property_flags::in_button_action);
    RedrawNow();
    DoButtonAction(x, y);
  }
  RedrawNow();
  // Focus goes back to the in-place editor if one exists, otherwise to the grid, so the keyboard
  // is not left on the button.
  if (m_pWndInPlace != nullptr && m_pWndInPlace->GetSafeHwnd() != nullptr)
    m_pWndInPlace->SetFocus();
  else if (m_pWndList != nullptr && m_pWndList->GetSafeHwnd() != nullptr)
    m_pWndList->SetFocus();
}

// ---------------------------------------------------------------- group

namespace {

// The colour every child shares; false when a child has none, children
// differ, a child is of another class, or there is no child.
bool common_color(const CMFCPropertyGridProperty& group, COLORREF& color) {
  // A group with no child has no common colour.
  if (group.m_lstSubItems.empty()) return false;
  bool first = true;
  COLORREF shared = static_cast<COLORREF>(-1);
  for (CMFCPropertyGridProperty* child : group.m_lstSubItems) {
    COLORREF c;
    if (auto* prop = DYNAMIC_DOWNCAST(CMvPropertyGridProperty, child)) {
      c = prop->m_clrRow;
    } else if (auto* colour = DYNAMIC_DOWNCAST(CMvPropertyGridColorProperty, child)) {
      c = colour->m_clrRow;
    } else if (auto* sub = DYNAMIC_DOWNCAST(CMvPropertyGridGroupProperty, child)) {
      // A nested group counts as one colour only if its own children agree. For example, children
      // red and a subgroup of all-red children give red, while red next to a subgroup with no
      // colour gives false.
      if (!common_color(*sub, c)) return false;
    } else {
      return false;
    }
    if (c == static_cast<COLORREF>(-1)) return false;
    // The first child sets the colour, and any later mismatch ends the walk.
    if (!first && c != shared) return false;
    shared = c;
    first = false;
  }
  color = shared;
  return true;
}

}  // namespace

CMvPropertyGridGroupProperty::CMvPropertyGridGroupProperty(const CString& strGroupName,
                                                           DWORD_PTR dwData, BOOL bIsValueList)
    : CMFCPropertyGridProperty(strGroupName, dwData, bIsValueList) {}

bool CMvPropertyGridGroupProperty::HasCommonColor() const {
  COLORREF c;
  return common_color(*this, c);
}

COLORREF CMvPropertyGridGroupProperty::GetCommonColor() const {
  COLORREF c;
  // The missing value matches the grid's kNone, so GetPropertyColor treats such a group as
  // uncoloured.
  return common_color(*this, c) ? c : static_cast<COLORREF>(-1);
}

// A group takes no Tab of its own: the walk stops on it.
BOOL CMvPropertyGridGroupProperty::OnActivateByTab() {
  // A value-list group behaves like an editable property here.
  return IsValueList() ? CMFCPropertyGridProperty::OnActivateByTab() : FALSE;
}

// ---------------------------------------------------------------- colour

CMvPropertyGridColorProperty::CMvPropertyGridColorProperty(const CString& strName, COLORREF color,
                                                           LPCTSTR lpszDescr, DWORD_PTR dwData)
    : CMFCPropertyGridColorProperty(strName, color, nullptr, lpszDescr, dwData) {}

BOOL CMvPropertyGridColorProperty::OnActivateByTab() {
  return CMFCPropertyGridColorProperty::OnActivateByTab();
}

// Has effect only while ApplyColor is notifying, that is, when it is called from an
// OnPropertyChanged handler. bReportSuccess makes the rolled-back apply still return true, and a
// null message means no balloon.
void CMvPropertyGridColorProperty::RefuseColor(LPCTSTR lpszMessage, bool bReportSuccess) {
  if ((m_dwApplyState & apply_running) == 0) return;
  m_dwApplyState |= apply_refused;
  if (bReportSuccess) m_dwApplyState |= refusal_is_ok;
  m_strRejectMessage = lpszMessage != nullptr ? lpszMessage : L"";
}

bool CMvPropertyGridColorProperty::ApplyColor(COLORREF color) {
  // An unchanged colour is accepted without notifying, unless apply_always forces a notification.
  if ((m_dwApplyState & apply_always) == 0 && color == m_Color) return true;
  m_dwApplyState |= apply_running;
  const COLORREF oldColor = m_Color;
  const COleVariant oldValue(m_varValue);
  const bool always = (m_dwApplyState & apply_always) != 0;

  m_Color = color;
  m_varValue = static_cast<long>(color);
  // apply_always is used once. It is cleared before the notification and put back only when the
  // change is refused, so a retry notifies again.
  m_dwApplyState &= ~apply_always;
  if (m_pWndList != nullptr) m_pWndList->OnPropertyChanged(this);

  // Rolls the colour and variant back to their old values. Then the modified flag is reset from
  // the restored value, and the reason is shown on the editor.
  if ((m_dwApplyState & apply_refused) != 0) {
    m_dwApplyState &= ~apply_refused;
    m_Color = oldColor;
    m_varValue = oldValue;
    if (always) m_dwApplyState |= apply_always;
    SetModifiedFlag();
    if (!m_strRejectMessage.IsEmpty() && m_pWndInPlace != nullptr &&
        m_pWndInPlace->GetSafeHwnd() != nullptr) {
      HWND editor = m_pWndInPlace->m_hWnd;
      if (::GetFocus() != editor) ::SetFocus(editor);
      // Only an Edit window takes EM_SHOWBALLOONTIP; any other editor just gets focus.
      if (mv::is_window_class(editor, L"Edit")) {
        EDITBALLOONTIP tip{};
        tip.cbStruct = sizeof tip;
        tip.pszTitle = nullptr;
        tip.pszText = m_strRejectMessage.GetString();
        tip.ttiIcon = TTI_NONE;
        ::SendMessageW(editor, EM_SHOWBALLOONTIP, 0, reinterpret_cast<LPARAM>(&tip));
      }
    }
    m_strRejectMessage.Empty();
    m_dwApplyState &= ~apply_running;
    Redraw();
    if ((m_dwApplyState & refusal_is_ok) != 0) {
      m_dwApplyState &= ~refusal_is_ok;
      return true;
    }
    return false;
  }
  m_dwApplyState &= ~apply_running;
  // The new colour is pushed through SetColor.
  SetColor(m_Color);
  return true;
}

// ---------------------------------------------------------------- button and lists

CMvPropertyGridButtonProperty::CMvPropertyGridButtonProperty(const CString& strName,
                                                             const COleVariant& varValue,
                                                             LPCTSTR lpszDescr, DWORD_PTR dwData)
    : CMvPropertyGridProperty(strName, varValue, lpszDescr, dwData) {
  // Shows the row's button; presses arrive through OnEditButton.
  SetButton(TRUE);
}

prop_list_base::prop_list_base(const CString& strName, const COleVariant& varValue,
                               LPCTSTR lpszDescr, DWORD_PTR dwData)
    : CMvPropertyGridProperty(strName, varValue, lpszDescr, dwData) {
  // Values are only picked from the list, never typed.
  AllowEdit(FALSE);
}

CMvPropertyGridListProperty::CMvPropertyGridListProperty(const CString& strName,
                                                         const CString& strValue, LPCTSTR lpszDescr,
                                                         DWORD_PTR dwData)
    : prop_list_base(strName, COleVariant(strValue), lpszDescr, dwData) {
  // Makes the value column open a drop-down of the added options.
  m_dwFlags |= AFX_PROP_HAS_LIST;
}

CMvPropertyGridBoolProperty::CMvPropertyGridBoolProperty(const CString& strName, bool bValue,
                                                         LPCTSTR lpszDescr, DWORD_PTR dwData)
    : prop_list_base(strName, COleVariant(static_cast<short>(bValue ? 1 : 0), VT_BOOL), lpszDescr,
                     dwData) {
  // The options are added in this order, True first.
  AddOption(L"True");
  AddOption(L"False");
}

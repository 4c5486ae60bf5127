// Properties of the property grid: tree, values, in-place editors, drawing.
#include <afxpropertygridctrl.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <cwctype>

// Implements the items of a property grid: a tree of properties, each holding a variant value and
// the original it started with, that format the value as text, open in-place edit, combo and spin
// child windows on the owning grid control, parse the edited text back into the variant, and draw
// their name, value, expand box and button. A parent owns its sub-items, and AddSubItem passes the
// grid pointer down the tree. Editing runs in order: OnEdit creates the windows, OnUpdateValue
// turns their text into a new value and tells the grid, and OnEndEdit destroys them. The colour
// subclass keeps a COLORREF in step with the variant and edits it as six hex digits.
IMPLEMENT_DYNAMIC(CMFCPropertyGridProperty, CObject)
IMPLEMENT_DYNAMIC(CMFCPropertyGridColorProperty, CMFCPropertyGridProperty)

namespace {

// Parses the whole text as a number; FALSE for anything else.
bool parse_long(const CString& text, long& value) {
  // Skips leading blanks, rejects empty or all-blank text, parses base 10 and allows trailing
  // blanks: " 42 " gives 42 and true, while "42x" gives false.
  const wchar_t* begin = text.GetString();
  while (std::iswspace(*begin)) ++begin;
  if (*begin == 0) return false;
  wchar_t* end = nullptr;
  // errno is cleared first because wcstol only sets it on error, such as ERANGE for a value that
  // does not fit in long.
  errno = 0;
  value = std::wcstol(begin, &end, 10);
  while (end != nullptr && std::iswspace(*end)) ++end;
  return errno == 0 && end != nullptr && *end == 0;
}

// Uses the same whitespace rules as parse_long but with wcstod, so "1.5e3" gives 1500 and true;
// any text left unconsumed gives false.
bool parse_double(const CString& text, double& value) {
  const wchar_t* begin = text.GetString();
  while (std::iswspace(*begin)) ++begin;
  if (*begin == 0) return false;
  wchar_t* end = nullptr;
  value = std::wcstod(begin, &end);
  while (end != nullptr && std::iswspace(*end)) ++end;
  return end != nullptr && *end == 0;
}

// Counts the chain of parents: a top-level property gives 0, and a child of a top-level group
// gives 1. HitTest uses this count to find the indent of the expand box.
int ancestors_of(const CMFCPropertyGridProperty* prop) {
  int n = 0;
  for (auto* p = prop->GetParent(); p != nullptr; p = p->GetParent()) ++n;
  return n;
}

}  // namespace

// Group constructor. A value-list group shows its sub-items' values joined in its value column and
// can be edited; a plain group has no value.
CMFCPropertyGridProperty::CMFCPropertyGridProperty(const CString& strGroupName, DWORD_PTR dwData,
                                                   BOOL bIsValueList)
    : m_strName(strGroupName), m_dwData(dwData), m_bGroup(TRUE), m_bIsValueList(bIsValueList) {}

// The current and original values start equal, so the property counts as unmodified until its
// value changes. A null description becomes empty.
CMFCPropertyGridProperty::CMFCPropertyGridProperty(const CString& strName,
                                                   const COleVariant& varValue, LPCTSTR lpszDescr,
                                                   DWORD_PTR dwData)
    : m_strName(strName),
      m_strDescr(lpszDescr != nullptr ? lpszDescr : L""),
      m_varValue(varValue),
      m_varValueOrig(varValue),
      m_dwData(dwData) {}

// Editor windows go first, then every sub-item is deleted, because a parent owns its children.
CMFCPropertyGridProperty::~CMFCPropertyGridProperty() {
  DestroyInPlaceWindows();
  for (auto* sub : m_lstSubItems) delete sub;
}

// Rejects null and any property that already has a parent, so a property sits in one tree only.
// The child, and all of its own children, take this property's grid.
BOOL CMFCPropertyGridProperty::AddSubItem(CMFCPropertyGridProperty* pProp) {
  if (pProp == nullptr || pProp->m_pParent != nullptr) return FALSE;
  pProp->m_pParent = this;
  pProp->SetOwnerList(m_pWndList);
  m_lstSubItems.push_back(pProp);
  return TRUE;
}

CMFCPropertyGridProperty* CMFCPropertyGridProperty::GetSubItem(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetSubItemsCount()) return nullptr;
  return m_lstSubItems[static_cast<size_t>(nIndex)];
}

// Counts the rows shown beneath this one: each child counts 1 plus its own expanded rows. Example:
// two children, one of them expanded with three children, gives 2 + 3 = 5. A collapsed property
// gives 0.
int CMFCPropertyGridProperty::GetExpandedSubItems(BOOL bIncludeHidden) const {
  if (!m_bExpanded) return 0;
  int n = 0;
  for (auto* sub : m_lstSubItems) {
    if (!bIncludeHidden && !sub->m_bIsVisible) continue;
    n += 1 + sub->GetExpandedSubItems(bIncludeHidden);
  }
  return n;
}

// TRUE only when every ancestor is expanded; a top-level property gives TRUE.
BOOL CMFCPropertyGridProperty::IsParentExpanded() const {
  for (auto* p = m_pParent; p != nullptr; p = p->m_pParent)
    if (!p->m_bExpanded) return FALSE;
  return TRUE;
}

BOOL CMFCPropertyGridProperty::IsSelected() const {
  return m_pWndList != nullptr && m_pWndList->m_pSel == this;
}

void CMFCPropertyGridProperty::SetOwnerList(CMFCPropertyGridCtrl* pWndList) {
  m_pWndList = pWndList;
  for (auto* sub : m_lstSubItems) sub->SetOwnerList(pWndList);
}

// Tests this property's own rectangle first, then the children of an expanded property. The expand
// box is one row wide and ends at left + row * (depth + 1). Example: row 20, depth 1 and left 0
// give a box covering x 20 to 39. Alphabetic mode ignores depth. A plain group always reports the
// name area.
CMFCPropertyGridProperty* CMFCPropertyGridProperty::HitTest(CPoint point, ClickArea* pnArea) {
  if (m_bIsVisible && m_Rect.PtInRect(point)) {
    if (pnArea != nullptr) {
      // Without a grid the row is 0, which leaves the expand-box band empty, and the divider falls
      // at the right edge, so every hit counts as the name.
      const int row = m_pWndList != nullptr ? m_pWndList->m_nRowHeight : 0;
      const int divider = m_pWndList != nullptr
                              ? m_pWndList->m_rectList.left + m_pWndList->m_nLeftColumnWidth
                              : m_Rect.right;
      const bool alpha = m_pWndList != nullptr && m_pWndList->m_bAlphabeticMode;
      const int box_right = m_Rect.left + row * ((alpha ? 0 : ancestors_of(this)) + 1);
      if (!m_lstSubItems.empty() && point.x < box_right && point.x >= box_right - row)
        *pnArea = ClickExpandBox;
      else if (point.x < divider || (m_bGroup && !m_bIsValueList))
        *pnArea = ClickName;
      else
        *pnArea = ClickValue;
    }
    return this;
  }
  // Only expanded children are searched, because collapsed rows are not on screen.
  if (m_bExpanded) {
    for (auto* sub : m_lstSubItems)
      if (auto* hit = sub->HitTest(point, pnArea)) return hit;
  }
  return nullptr;
}

void CMFCPropertyGridProperty::SetName(LPCTSTR lpszName, BOOL bRedraw) {
  m_strName = lpszName != nullptr ? lpszName : L"";
  if (bRedraw) Redraw();
}

// Also refreshes an open editor's text. The original value stays as it is, so the modified flag
// reflects the difference from it.
void CMFCPropertyGridProperty::SetValue(const COleVariant& varValue) {
  m_varValue = varValue;
  if (m_pWndInPlace != nullptr) m_pWndInPlace->SetWindowText(FormatProperty());
  SetModifiedFlag();
  Redraw();
}

// Returns the previous enabled state.
BOOL CMFCPropertyGridProperty::Enable(BOOL bEnable) {
  const BOOL old = m_bEnabled;
  m_bEnabled = bEnable;
  Redraw();
  return old;
}

// Lays the grid out again only when asked and when its window exists.
void CMFCPropertyGridProperty::Show(BOOL bShow, BOOL bAdjustLayout) {
  m_bIsVisible = bShow;
  if (bAdjustLayout && m_pWndList != nullptr && m_pWndList->GetSafeHwnd() != nullptr)
    m_pWndList->AdjustLayout();
}

// When the state does not change, or there are no children, only the flag is stored and no layout
// is done.
void CMFCPropertyGridProperty::Expand(BOOL bExpand) {
  if (m_bExpanded == bExpand || m_lstSubItems.empty()) {
    m_bExpanded = bExpand;
    return;
  }
  m_bExpanded = bExpand;
  if (m_pWndList != nullptr && m_pWndList->GetSafeHwnd() != nullptr) {
    m_pWndList->AdjustLayout();
    m_pWndList->Invalidate();
  }
}

// The uniqueness test ignores case. Any added option sets AFX_PROP_HAS_LIST, which makes OnEdit
// build a combo instead of an edit box.
BOOL CMFCPropertyGridProperty::AddOption(LPCTSTR lpszOption, BOOL bInsertUnique) {
  if (lpszOption == nullptr) return FALSE;
  if (bInsertUnique) {
    for (const auto& o : m_lstOptions)
      if (o.CompareNoCase(lpszOption) == 0) return FALSE;
  }
  m_lstOptions.emplace_back(lpszOption);
  m_dwFlags |= AFX_PROP_HAS_LIST;
  return TRUE;
}

// Clearing the options also clears the list flag, so editing goes back to an edit box.
void CMFCPropertyGridProperty::RemoveAllOptions() {
  m_lstOptions.clear();
  m_dwFlags &= ~static_cast<DWORD>(AFX_PROP_HAS_LIST);
}

LPCTSTR CMFCPropertyGridProperty::GetOption(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetOptionCount()) return nullptr;
  return m_lstOptions[static_cast<size_t>(nIndex)].GetString();
}

void CMFCPropertyGridProperty::SetButton(BOOL bHasButton) {
  if (bHasButton)
    m_dwFlags |= AFX_PROP_HAS_BUTTON;
  else
    m_dwFlags &= ~static_cast<DWORD>(AFX_PROP_HAS_BUTTON);
}

// The bounds are stored only when enabling. CreateSpinControl uses them, and OnUpdateValue clamps
// to them.
void CMFCPropertyGridProperty::EnableSpinControl(BOOL bEnable, int nMin, int nMax) {
  if (bEnable) {
    m_dwFlags |= AFX_PROP_HAS_SPIN;
    m_nMinValue = nMin;
    m_nMaxValue = nMax;
  } else {
    m_dwFlags &= ~static_cast<DWORD>(AFX_PROP_HAS_SPIN);
  }
}

void CMFCPropertyGridProperty::SetModifiedFlag() { m_bModified = m_varValue != m_varValueOrig; }

// Invalidates this row, the parent's row when the parent is a value list (its joined text
// changes), and the children's rows when this is a value list. Does nothing before the grid window
// exists.
void CMFCPropertyGridProperty::Redraw() {
  if (m_pWndList == nullptr || m_pWndList->GetSafeHwnd() == nullptr) return;
  CRect rect = m_Rect;
  if (m_pParent != nullptr && m_pParent->m_bIsValueList) rect |= m_pParent->m_Rect;
  if (m_bIsValueList) {
    for (auto* sub : m_lstSubItems) rect |= sub->m_Rect;
  }
  if (!rect.IsRectEmpty()) m_pWndList->InvalidateRect(rect);
}

// A value list joins its sub-items' texts with ", ", so children holding 3 and 4 give "3, 4".
// Variant types not listed below give empty text.
CString CMFCPropertyGridProperty::FormatProperty() {
  if (m_bIsValueList) {
    // A value list shows its sub-items' values.
    CString text;
    for (auto* sub : m_lstSubItems) {
      if (!text.IsEmpty()) text += L", ";
      text += sub->FormatProperty();
    }
    return text;
  }
  CString text;
  switch (m_varValue.vt) {
    case VT_BSTR:
      text = m_varValue.bstrVal != nullptr ? m_varValue.bstrVal : L"";
      break;
    case VT_I2:
      text.Format(L"%d", static_cast<int>(m_varValue.iVal));
      break;
    case VT_I4:
    case VT_INT:
      text.Format(L"%ld", static_cast<long>(m_varValue.lVal));
      break;
    case VT_UI4:
    case VT_UINT:
      text.Format(L"%lu", static_cast<unsigned long>(m_varValue.ulVal));
      break;
    case VT_R4:
      text.Format(L"%g", static_cast<double>(m_varValue.fltVal));
      break;
    case VT_R8:
      text.Format(L"%g", m_varValue.dblVal);
      break;
    case VT_BOOL:
      // The words "True" and "False" match the only text OnUpdateValue accepts for VT_BOOL.
      text = m_varValue.boolVal != VARIANT_FALSE ? L"True" : L"False";
      break;
    default:
      break;
  }
  return text;
}

// The value area starts one pixel right of the divider and one pixel below the row top, which
// keeps it off the grid lines.
CRect CMFCPropertyGridProperty::GetValueRect() const {
  CRect rect = m_Rect;
  if (m_pWndList != nullptr)
    rect.left = m_pWndList->m_rectList.left + m_pWndList->m_nLeftColumnWidth + 1;
  rect.top += 1;
  return rect;
}

// Needs a live grid window; plain groups cannot be edited, and a second call while editing returns
// TRUE without new windows. A button takes the rightmost row-high square: a value area from 100 to
// 300 with a row of 20 gives a button from 280 to 300 and an editor from 100 to 280.
BOOL CMFCPropertyGridProperty::OnEdit(LPPOINT) {
  if (m_pWndList == nullptr || m_pWndList->GetSafeHwnd() == nullptr) return FALSE;
  if (m_bGroup && !m_bIsValueList) return FALSE;
  if (m_bInPlaceEdit) return TRUE;
  CRect rect = GetValueRect();
  if (rect.IsRectEmpty()) return FALSE;
  m_rectButton.SetRectEmpty();
  if (HasButton()) {
    m_rectButton = rect;
    m_rectButton.left = std::max(rect.left, rect.right - m_pWndList->m_nRowHeight);
    rect.right = m_rectButton.left;
  }
  if ((m_dwFlags & AFX_PROP_HAS_LIST) != 0) {
    m_pWndCombo = CreateCombo(m_pWndList, rect);
    if (m_pWndCombo == nullptr) return FALSE;
    for (const auto& option : m_lstOptions)
      m_pWndCombo->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(option.GetString()));
    // When the current text is not one of the options, CB_SELECTSTRING fails and the text is typed
    // into the combo instead.
    const CString current = FormatProperty();
    if (m_pWndCombo->SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(current.GetString())) == CB_ERR)
      m_pWndCombo->SetWindowText(current);
    // The combo is also the in-place window, so OnUpdateValue reads its text like an edit box's.
    m_pWndInPlace = m_pWndCombo;
  } else {
    BOOL bDefaultFormat = TRUE;
    m_pWndInPlace = CreateInPlaceEdit(rect, bDefaultFormat);
    if (m_pWndInPlace == nullptr) return FALSE;
    if (bDefaultFormat) m_pWndInPlace->SetWindowText(FormatProperty());
    // The spin is made after m_pWndInPlace is set, because CreateSpinControl makes that window its
    // buddy.
    if ((m_dwFlags & AFX_PROP_HAS_SPIN) != 0) m_pWndSpin = CreateSpinControl(rect);
  }
  m_bInPlaceEdit = TRUE;
  m_bButtonIsFocused = FALSE;
  m_pWndInPlace->SetFocus();
  return TRUE;
}

// Read-only when the property is disabled or editing is not allowed. The returned window is a
// child of the grid, and DestroyInPlaceWindows later deletes it.
CWnd* CMFCPropertyGridProperty::CreateInPlaceEdit(CRect rectEdit, BOOL& bDefaultFormat) {
  auto* edit = new CEdit;
  DWORD style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
  if (!m_bEnabled || !m_bAllowEdit) style |= ES_READONLY;
  if (!edit->Create(style, rectEdit, m_pWndList, AFX_PROPLIST_ID_INPLACE)) {
    delete edit;
    return nullptr;
  }
  ::SendMessageW(edit->m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_pWndList->GetGridFont()),
                 FALSE);
  bDefaultFormat = TRUE;
  return edit;
}

CWnd* CMFCPropertyGridProperty::CreateCombo(CWnd* pWndParent, CRect rect) {
  auto* combo = new CWnd;
  // The height of 200 is the space given for the drop-down list.
  rect.bottom = rect.top + 200;
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL |
                      (m_bAllowEdit ? CBS_DROPDOWN | CBS_AUTOHSCROLL : CBS_DROPDOWNLIST);
  if (!combo->CreateEx(0, L"COMBOBOX", L"", style, rect, pWndParent, AFX_PROPLIST_ID_INPLACE)) {
    delete combo;
    return nullptr;
  }
  ::SendMessageW(combo->m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(m_pWndList->GetGridFont()),
                 FALSE);
  return combo;
}

CWnd* CMFCPropertyGridProperty::CreateSpinControl(CRect rectSpin) {
  auto* spin = new CWnd;
  const DWORD style = WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
  // The spin takes the rightmost row-wide part of the editor rectangle.
  rectSpin.left = rectSpin.right - m_pWndList->m_nRowHeight;
  if (!spin->CreateEx(0, UPDOWN_CLASSW, L"", style, rectSpin, m_pWndList,
                      AFX_PROPLIST_ID_INPLACE)) {
    delete spin;
    return nullptr;
  }
  spin->SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(m_pWndInPlace->GetSafeHwnd()), 0);
  // UDM_SETRANGE32 takes the minimum in wParam and the maximum in lParam.
  spin->SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(m_nMinValue), m_nMaxValue);
  return spin;
}

// Converts the editor text according to the variant's current type. FALSE means the text was
// rejected and the value is unchanged. Integer text is parsed as a long, clamped and converted
// back to the original type. Example: spin range 0 to 10 and text "15" give 10. The grid is told
// only about a real change.
BOOL CMFCPropertyGridProperty::OnUpdateValue() {
  if (m_pWndInPlace == nullptr) return TRUE;
  CString text;
  m_pWndInPlace->GetWindowText(text);
  COleVariant value;
  switch (m_varValue.vt) {
    case VT_BSTR:
      value = text.GetString();
      break;
    case VT_I2:
    case VT_I4:
    case VT_INT:
    case VT_UI4:
    case VT_UINT: {
      long n = 0;
      if (!parse_long(text, n)) return FALSE;
      // The clamp applies only when the minimum is below the maximum; equal bounds skip it.
      if ((m_dwFlags & AFX_PROP_HAS_SPIN) != 0 && m_nMinValue < m_nMaxValue)
        n = std::clamp(n, static_cast<long>(m_nMinValue), static_cast<long>(m_nMaxValue));
      value = COleVariant(n);
      value.ChangeType(m_varValue.vt);
      break;
    }
    case VT_R4:
    case VT_R8: {
      double d = 0;
      if (!parse_double(text, d)) return FALSE;
      value = COleVariant(d);
      value.ChangeType(m_varValue.vt);
      break;
    }
    case VT_BOOL:
      if (text.CompareNoCase(L"True") == 0)
        value = COleVariant(static_cast<short>(1), VT_BOOL);
      else if (text.CompareNoCase(L"False") == 0)
        value = COleVariant(static_cast<short>(0), VT_BOOL);
      else
        return FALSE;
      break;
    default:
      return TRUE;  // a value list or an empty value: nothing to take
  }
  if (value != m_varValue) {
    m_varValue = value;
    SetModifiedFlag();
    if (m_pWndList != nullptr) m_pWndList->OnPropertyChanged(this);
  }
  return TRUE;
}

// The pointers are cleared before deleting, so code that runs during the teardown sees no editor.
// m_pWndCombo is the same window as m_pWndInPlace, so only two windows are deleted.
void CMFCPropertyGridProperty::DestroyInPlaceWindows() {
  CWnd* windows[] = {m_pWndSpin, m_pWndInPlace};
  m_pWndSpin = nullptr;
  m_pWndInPlace = nullptr;
  m_pWndCombo = nullptr;
  // Focus leaves the editor first, so its loss of focus finds no editing.
  if (m_pWndList != nullptr && m_pWndList->GetSafeHwnd() != nullptr) {
    HWND focus = ::GetFocus();
    for (CWnd* w : windows) {
      if (w != nullptr && w->m_hWnd != nullptr &&
          (focus == w->m_hWnd || ::IsChild(w->m_hWnd, focus))) {
        ::SetFocus(m_pWndList->m_hWnd);
        break;
      }
    }
  }
  // Deletion happens only after focus has left the editor windows.
  for (CWnd* w : windows) delete w;
}

// Always returns TRUE after it clears the editing state and the button area.
BOOL CMFCPropertyGridProperty::OnEndEdit() {
  m_bInPlaceEdit = FALSE;
  m_bButtonIsFocused = FALSE;
  m_rectButton.SetRectEmpty();
  DestroyInPlaceWindows();
  return TRUE;
}

void CMFCPropertyGridProperty::OnClickButton(CPoint) {
  // A list property's button is its drop-down arrow.
  if (m_pWndCombo != nullptr && m_pWndCombo->m_hWnd != nullptr) {
    m_pWndCombo->SetFocus();
    // Opens the drop-down when it is closed (a dropped state of 0 makes wParam TRUE) and closes it
    // when it is open.
    m_pWndCombo->SendMessage(CB_SHOWDROPDOWN, m_pWndCombo->SendMessage(CB_GETDROPPEDSTATE) == 0);
  }
}

// Maps the click into the editor's client coordinates and replays it there. A button-down is
// followed by a matching button-up, so the editor receives a complete click.
BOOL CMFCPropertyGridProperty::OnClickValue(UINT uiMsg, CPoint point) {
  if (m_pWndInPlace == nullptr) return FALSE;
  // The click that opened the editor places its caret.
  CPoint local = point;
  ::MapWindowPoints(m_pWndList->m_hWnd, m_pWndInPlace->m_hWnd, &local, 1);
  m_pWndInPlace->SendMessage(uiMsg, MK_LBUTTON, MAKELPARAM(local.x, local.y));
  if (uiMsg == WM_LBUTTONDOWN)
    m_pWndInPlace->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(local.x, local.y));
  return TRUE;
}

BOOL CMFCPropertyGridProperty::OnDblClk(CPoint) { return FALSE; }

// While editing, Tab moves focus between the editor and the button, and returns FALSE when there
// is no button. Otherwise it asks the grid to start editing and selects all the text of an edit
// box; combos are left as they are.
BOOL CMFCPropertyGridProperty::OnActivateByTab() {
  if (m_bInPlaceEdit) {
    if (!HasButton()) return FALSE;
    m_bButtonIsFocused = !m_bButtonIsFocused;
    m_pWndList->RedrawWindow(m_rectButton, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return TRUE;
  }
  if (!m_bEnabled || m_pWndList == nullptr || !m_pWndList->EditItem(this)) return FALSE;
  if (m_pWndInPlace != nullptr && m_pWndCombo == nullptr) {
    m_pWndInPlace->SendMessage(EM_SETSEL, 0, -1);
    m_pWndInPlace->SendMessage(EM_SCROLLCARET);
  }
  return TRUE;
}

HBRUSH CMFCPropertyGridProperty::OnCtlColor(CDC*, UINT) { return nullptr; }

// Copies the chosen list item into the combo's text, so that OnUpdateValue, which reads the window
// text, sees the chosen option.
void CMFCPropertyGridProperty::OnSelectCombo() {
  if (m_pWndCombo == nullptr) return;
  const LRESULT index = m_pWndCombo->SendMessage(CB_GETCURSEL);
  if (index == CB_ERR) return;
  const auto length = m_pWndCombo->SendMessage(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  CString text;
  m_pWndCombo->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(index),
                           reinterpret_cast<LPARAM>(text.GetBuffer(static_cast<int>(length) + 1)));
  text.ReleaseBuffer();
  m_pWndCombo->SetWindowText(text);
  OnUpdateValue();
}

// ---------------------------------------------------------------- drawing

void CMFCPropertyGridProperty::OnDrawName(CDC* pDC, CRect rect) {
  rect.DeflateRect(3, 0);
  const CString& name = m_strName;
  // Records whether the full name is wider than the space, in which case DrawText ends it with an
  // ellipsis.
  m_bNameIsTruncated = pDC->GetTextExtent(name).cx > rect.Width();
  pDC->DrawText(name, rect, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void CMFCPropertyGridProperty::OnDrawValue(CDC* pDC, CRect rect) {
  rect.DeflateRect(3, 0);
  const CString text = FormatProperty();
  m_bValueIsTruncated = pDC->GetTextExtent(text).cx > rect.Width();
  pDC->DrawText(text, rect, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

void CMFCPropertyGridProperty::OnDrawExpandBox(CDC* pDC, CRect rectExpand) {
  // Half the smaller side, forced odd by |1 so the centre line is symmetric: a 20 by 16 area gives
  // 8|1 = 9, a box from c - 4 to c + 5.
  const int size = std::min(rectExpand.Width(), rectExpand.Height()) / 2 | 1;
  CPoint c = rectExpand.CenterPoint();
  CRect box(c.x - size / 2, c.y - size / 2, c.x + size / 2 + 1, c.y + size / 2 + 1);
  pDC->Draw3dRect(box, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNSHADOW));
  pDC->MoveTo(box.left + 2, c.y);
  pDC->LineTo(box.right - 2, c.y);
  // The vertical stroke is drawn only when collapsed, which shows a plus; an expanded property
  // shows a minus.
  if (!m_bExpanded) {
    pDC->MoveTo(c.x, box.top + 2);
    pDC->LineTo(c.x, box.bottom - 2);
  }
}

void CMFCPropertyGridProperty::OnDrawButton(CDC* pDC, CRect rectButton) {
  pDC->FillSolidRect(rectButton, ::GetSysColor(COLOR_BTNFACE));
  // The edge is drawn sunken while the button is pressed.
  pDC->DrawEdge(rectButton, m_bButtonIsDown ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
  pDC->DrawText(L"...", 3, rectButton, DT_CENTER | DT_SINGLELINE | DT_VCENTER);
  if (m_bButtonIsFocused) {
    CRect focus = rectButton;
    focus.DeflateRect(2, 2);
    pDC->DrawFocusRect(focus);
  }
}

// ---------------------------------------------------------------- colour property

CMFCPropertyGridColorProperty::CMFCPropertyGridColorProperty(const CString& strName,
                                                             const COLORREF& color, CPalette*,
                                                             LPCTSTR lpszDescr, DWORD_PTR dwData)
    : CMFCPropertyGridProperty(strName, COleVariant(static_cast<long>(color)), lpszDescr, dwData),
      m_Color(color),
      m_ColorOrig(color) {
  // A colour property always has a button.
  m_dwFlags |= AFX_PROP_HAS_BUTTON;
}

// Keeps the COLORREF and the variant in step, as the base SetValue does for the variant alone.
void CMFCPropertyGridColorProperty::SetColor(COLORREF color) {
  m_Color = color;
  m_varValue = static_cast<long>(color);
  if (m_pWndInPlace != nullptr) m_pWndInPlace->SetWindowText(FormatProperty());
  SetModifiedFlag();
  Redraw();
}

// Formats the colour as RRGGBB: RGB(255,128,0) gives "FF8000". The variant is not read here.
CString CMFCPropertyGridColorProperty::FormatProperty() {
  CString text;
  text.Format(L"%02X%02X%02X", GetRValue(m_Color), GetGValue(m_Color), GetBValue(m_Color));
  return text;
}

// Accepts exactly six hex digits in RRGGBB order and rebuilds the COLORREF from them: "FF8000"
// gives red 255, green 128 and blue 0.
BOOL CMFCPropertyGridColorProperty::OnUpdateValue() {
  if (m_pWndInPlace == nullptr) return TRUE;
  CString text;
  m_pWndInPlace->GetWindowText(text);
  if (text.GetLength() != 6) return FALSE;
  wchar_t* end = nullptr;
  const unsigned long rgb = std::wcstoul(text.GetString(), &end, 16);
  if (end == nullptr || *end != 0) return FALSE;
  const COLORREF color = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  if (color != m_Color) {
    m_Color = color;
    m_varValue = static_cast<long>(color);
    SetModifiedFlag();
    if (m_pWndList != nullptr) m_pWndList->OnPropertyChanged(this);
  }
  return TRUE;
}

// Compares the colours rather than the variants.
void CMFCPropertyGridColorProperty::SetModifiedFlag() { m_bModified = m_Color != m_ColorOrig; }

void CMFCPropertyGridColorProperty::OnClickButton(CPoint) {}

// Draws a square swatch as tall as the row, less the margins, at the left, then draws the hex text
// 2 pixels after it; when the swatch would have no width, only the text is drawn.
void CMFCPropertyGridColorProperty::OnDrawValue(CDC* pDC, CRect rect) {
  CRect swatch = rect;
  swatch.DeflateRect(2, 2);
  swatch.right = swatch.left + swatch.Height();
  if (swatch.Width() > 0) {
    pDC->FillSolidRect(swatch, m_Color);
    pDC->Draw3dRect(swatch, 0, 0);
    rect.left = swatch.right + 2;
  }
  CMFCPropertyGridProperty::OnDrawValue(pDC, rect);
}

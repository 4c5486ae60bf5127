// Combo-box toolbar buttons.
#include "afxtoolbarcomboboxbutton.h"

#include <algorithm>

IMPLEMENT_SERIAL(CMFCToolBarComboBoxButton, CMFCToolBarButton, VERSIONABLE_SCHEMA | 1)

BOOL CMFCToolBarComboBoxButton::m_bFlat = FALSE;

namespace {
constexpr DWORD kWindowStyles = WS_CHILD | WS_VISIBLE | WS_VSCROLL;
constexpr int kDefaultWidth = 150;

bool is_drop_down(DWORD style) { return (style & 0x3) == CBS_DROPDOWN; }
}  // namespace

CMFCToolBarComboBoxButton::CMFCToolBarComboBoxButton() = default;

CMFCToolBarComboBoxButton::CMFCToolBarComboBoxButton(UINT uiID, int iImage, DWORD dwStyle,
                                                     int iWidth)
    : CMFCToolBarButton(uiID, iImage),
      m_iWidth(iWidth == 0 ? kDefaultWidth : iWidth),
      m_dwStyle(dwStyle | kWindowStyles) {}

CMFCToolBarComboBoxButton::~CMFCToolBarComboBoxButton() { DestroyCombo(); }

void CMFCToolBarComboBoxButton::DestroyCombo() {
  for (CWnd** w : {reinterpret_cast<CWnd**>(&m_pWndEdit), reinterpret_cast<CWnd**>(&m_pWndCombo)}) {
    if (*w == nullptr) continue;
    if ((*w)->GetSafeHwnd() != nullptr) (*w)->DestroyWindow();
    delete *w;
    *w = nullptr;
  }
}

size_t mfc::details::take_combo_items(CArchive& ar, size_t count) {
  const size_t taken =
      std::min(count, static_cast<size_t>(max_stored_combo_items) - ar.m_nComboItems);
  ar.m_nComboItems += taken;
  return taken;
}

void CMFCToolBarComboBoxButton::Serialize(CArchive& ar) {
  CMFCToolBarButton::Serialize(ar);
  if (ar.IsStoring()) {
    // The items beyond those the layout may still hold stay out of it, so
    // that the layout loads; the selection of one of them loads as none.
    const size_t count = mfc::details::take_combo_items(ar, m_lstItems.size());
    ar << static_cast<int>(count);
    for (size_t i = 0; i < count; ++i) ar << m_lstItems[i] << static_cast<DWORD>(m_lstItemData[i]);
    ar << m_iWidth << m_dwStyle << m_iSelIndex << m_nDropDownHeight;
    return;
  }
  // Read everything first: a short archive leaves the button unchanged.
  int count = 0;
  ar >> count;
  if (count < 0 ||
      mfc::details::take_combo_items(ar, static_cast<size_t>(count)) < static_cast<size_t>(count))
    AfxThrowArchiveException(CArchiveException::genericException);
  std::vector<CString> items;
  std::vector<DWORD_PTR> data;
  for (int i = 0; i < count; ++i) {
    CString text;
    DWORD value = 0;
    ar >> text >> value;
    items.push_back(text);
    data.push_back(value);
  }
  int width = 0, selection = -1, height = 0;
  DWORD style = 0;
  ar >> width >> style >> selection >> height;
  m_lstItems = std::move(items);
  m_lstItemData = std::move(data);
  m_iWidth = width;
  m_dwStyle = style;
  m_nDropDownHeight = height;
  m_iSelIndex = selection >= 0 && selection < count ? selection : -1;
  if (m_pWndCombo->GetSafeHwnd() != nullptr) {
    m_pWndCombo->ResetContent();
    for (size_t i = 0; i < m_lstItems.size(); ++i)
      m_pWndCombo->SetItemData(m_pWndCombo->AddString(m_lstItems[i]), m_lstItemData[i]);
    m_pWndCombo->SetCurSel(m_iSelIndex);
  }
}

void CMFCToolBarComboBoxButton::CopyFrom(const CMFCToolBarButton& src) {
  CMFCToolBarButton::CopyFrom(src);
  if (!src.IsKindOf(RUNTIME_CLASS(CMFCToolBarComboBoxButton))) return;
  const auto& s = static_cast<const CMFCToolBarComboBoxButton&>(src);
  m_lstItems = s.m_lstItems;
  m_lstItemData = s.m_lstItemData;
  m_iWidth = s.m_iWidth;
  m_dwStyle = s.m_dwStyle;
  m_nDropDownHeight = s.m_nDropDownHeight;
  m_iSelIndex = s.m_iSelIndex;
  m_strEdit = s.m_strEdit;
}

CComboBox* CMFCToolBarComboBoxButton::CreateCombo(CWnd* pWndParent, const CRect& rect) {
  auto* combo = new CComboBox;
  if (!combo->Create(mfc::details::child_control_style(m_dwStyle), rect, pWndParent, m_nID)) {
    delete combo;
    return nullptr;
  }
  return combo;
}

void CMFCToolBarComboBoxButton::OnChangeParentWnd(CWnd* pWndParent) {
  CMFCToolBarButton::OnChangeParentWnd(pWndParent);
  if (m_pWndCombo != nullptr) {
    if (m_pWndCombo->GetSafeHwnd() != nullptr && pWndParent != nullptr &&
        ::GetParent(m_pWndCombo->m_hWnd) == pWndParent->GetSafeHwnd())
      return;
    DestroyCombo();
  }
  if (pWndParent == nullptr || pWndParent->GetSafeHwnd() == nullptr) return;
  CRect rect(0, 0, m_iWidth, m_nDropDownHeight);
  CComboBox* combo = CreateCombo(pWndParent, rect);
  if (combo == nullptr) return;
  combo->SetFont(&GetGlobalData()->fontRegular, FALSE);
  for (size_t i = 0; i < m_lstItems.size(); ++i)
    combo->SetItemData(combo->AddString(m_lstItems[i]), m_lstItemData[i]);
  combo->SetCurSel(m_iSelIndex);
  if (m_bFlat && is_drop_down(m_dwStyle)) {
    auto* edit = new CEdit;
    if (edit->Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, CRect(0, 0, 0, 0), pWndParent,
                     m_nID)) {
      edit->SetFont(&GetGlobalData()->fontRegular, FALSE);
      edit->SetWindowText(m_iSelIndex >= 0 ? m_lstItems[m_iSelIndex] : m_strEdit);
      m_pWndEdit = edit;
    } else {
      delete edit;
    }
  }
  m_pWndCombo = combo;
}

SIZE CMFCToolBarComboBoxButton::OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) {
  m_bHorz = bHorz;
  const bool has_combo = m_pWndCombo->GetSafeHwnd() != nullptr;
  if (!IsVisible() || !bHorz) {
    if (has_combo) m_pWndCombo->ShowWindow(SW_HIDE);
    if (m_pWndEdit->GetSafeHwnd() != nullptr) m_pWndEdit->ShowWindow(SW_HIDE);
    if (!IsVisible()) return CSize(0, 0);
    return CMFCToolBarButton::OnCalculateSize(pDC, sizeDefault, bHorz);
  }
  if (has_combo && !IsHidden()) {
    m_pWndCombo->ShowWindow(SW_SHOWNOACTIVATE);
    if (m_pWndEdit->GetSafeHwnd() != nullptr) m_pWndEdit->ShowWindow(SW_SHOWNOACTIVATE);
  }
  m_sizeText = CSize(0, 0);
  return CSize(m_iWidth, sizeDefault.cy);
}

void CMFCToolBarComboBoxButton::OnMove() {
  if (m_pWndCombo->GetSafeHwnd() == nullptr) return;
  if (m_rect.IsRectEmpty() || !m_bHorz) {
    m_rectCombo.SetRectEmpty();
    m_rectButton.SetRectEmpty();
    return;
  }
  CRect window;
  m_pWndCombo->GetWindowRect(window);
  const int d = (m_rect.Height() - m_sizeText.cy - window.Height()) / 2;
  m_pWndCombo->SetWindowPos(nullptr, m_rect.left + 1, m_rect.top + (d > 0 ? d : 0),
                            m_rect.Width() - 2, m_nDropDownHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  m_pWndCombo->GetWindowRect(m_rectCombo);
  ::MapWindowPoints(nullptr, ::GetParent(m_pWndCombo->m_hWnd),
                    reinterpret_cast<LPPOINT>(&m_rectCombo), 2);
  m_rectButton.SetRectEmpty();
  if (m_bFlat) {
    m_rectButton = m_rectCombo;
    m_rectButton.left = m_rectButton.right - 2 * CMenuImages::Size().cx;
    m_rectButton.DeflateRect(2, 2);
    if (m_pWndEdit->GetSafeHwnd() != nullptr)
      m_pWndEdit->SetWindowPos(nullptr, m_rectCombo.left + 3, m_rectCombo.top + 3,
                               m_rectButton.left - m_rectCombo.left - 6, m_rectCombo.Height() - 6,
                               SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CMFCToolBarComboBoxButton::OnSize(int iSize) {
  m_iWidth = iSize;
  m_rect.right = m_rect.left + m_iWidth;
  OnMove();
}

HWND CMFCToolBarComboBoxButton::GetHwnd() { return m_pWndCombo->GetSafeHwnd(); }

void CMFCToolBarComboBoxButton::OnGlobalFontsChanged() {
  CMFCToolBarButton::OnGlobalFontsChanged();
  if (m_pWndCombo->GetSafeHwnd() != nullptr) m_pWndCombo->SetFont(&GetGlobalData()->fontRegular);
  if (m_pWndEdit->GetSafeHwnd() != nullptr) m_pWndEdit->SetFont(&GetGlobalData()->fontRegular);
}

void CMFCToolBarComboBoxButton::OnShow(BOOL bShow) {
  const int cmd = bShow && m_bHorz ? SW_SHOWNOACTIVATE : SW_HIDE;
  if (m_pWndCombo->GetSafeHwnd() != nullptr) m_pWndCombo->ShowWindow(cmd);
  if (m_pWndEdit->GetSafeHwnd() != nullptr) m_pWndEdit->ShowWindow(cmd);
  if (cmd != SW_HIDE) OnMove();
}

void CMFCToolBarComboBoxButton::SetStyle(UINT nStyle) {
  CMFCToolBarButton::SetStyle(nStyle);
  const BOOL enable = (nStyle & TBBS_DISABLED) == 0;
  if (m_pWndCombo->GetSafeHwnd() != nullptr) m_pWndCombo->EnableWindow(enable);
  if (m_pWndEdit->GetSafeHwnd() != nullptr) m_pWndEdit->EnableWindow(enable);
}

BOOL CMFCToolBarComboBoxButton::OnUpdateToolTip(CWnd*, int, CToolTipCtrl& wndToolTip, CString&) {
  if (m_pWndCombo->GetSafeHwnd() == nullptr) return FALSE;
  wndToolTip.AddTool(m_pWndCombo, LPSTR_TEXTCALLBACK);
  return TRUE;
}

void CMFCToolBarComboBoxButton::OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages,
                                       BOOL bHorz, BOOL bCustomizeMode, BOOL bHighlight,
                                       BOOL bDrawBorder, BOOL bGrayDisabledButtons) {
  // A shown combo draws itself.
  if (m_pWndCombo->GetSafeHwnd() != nullptr && (m_pWndCombo->GetStyle() & WS_VISIBLE) != 0) return;
  CMFCToolBarButton::OnDraw(pDC, rect, pImages, bHorz, bCustomizeMode, bHighlight, bDrawBorder,
                            bGrayDisabledButtons);
}

BOOL CMFCToolBarComboBoxButton::NotifyCommand(int iNotifyCode) {
  if (m_pWndCombo->GetSafeHwnd() == nullptr) return FALSE;
  switch (iNotifyCode) {
    case CBN_SELENDOK: {
      m_iSelIndex = m_pWndCombo->GetCurSel();
      if (m_iSelIndex >= 0 && m_iSelIndex < GetCount()) m_strEdit = m_lstItems[m_iSelIndex];
      CObList buttons;
      CMFCToolBar::GetCommandButtons(m_nID, buttons);
      for (POSITION pos = buttons.GetHeadPosition(); pos != nullptr;) {
        CObject* object = buttons.GetNext(pos);
        if (object != this && object->IsKindOf(RUNTIME_CLASS(CMFCToolBarComboBoxButton)))
          static_cast<CMFCToolBarComboBoxButton*>(object)->SelectItem(m_iSelIndex, FALSE);
      }
      return TRUE;
    }
    case CBN_SELCHANGE:
      m_iSelIndex = m_pWndCombo->GetCurSel();
      return FALSE;
    case CBN_EDITCHANGE:
      m_pWndCombo->GetWindowText(m_strEdit);
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL CMFCToolBarComboBoxButton::HasFocus() const {
  HWND focus = ::GetFocus();
  if (focus == nullptr) return FALSE;
  if (m_pWndEdit->GetSafeHwnd() == focus) return TRUE;
  HWND combo = m_pWndCombo->GetSafeHwnd();
  return combo != nullptr && (combo == focus || ::IsChild(combo, focus));
}

INT_PTR CMFCToolBarComboBoxButton::AddItem(LPCTSTR lpszItem, DWORD_PTR dwData) {
  m_lstItems.emplace_back(lpszItem);
  m_lstItemData.push_back(dwData);
  if (m_pWndCombo->GetSafeHwnd() != nullptr)
    m_pWndCombo->SetItemData(m_pWndCombo->InsertString(-1, lpszItem), dwData);
  return GetCount() - 1;
}

INT_PTR CMFCToolBarComboBoxButton::AddSortedItem(LPCTSTR lpszItem, DWORD_PTR dwData) {
  const CString item(lpszItem);
  const auto at = std::find_if(m_lstItems.begin(), m_lstItems.end(),
                               [&](const CString& s) { return s.CompareNoCase(item) > 0; });
  const auto index = static_cast<int>(at - m_lstItems.begin());
  m_lstItems.insert(at, item);
  m_lstItemData.insert(m_lstItemData.begin() + index, dwData);
  if (m_iSelIndex >= index) ++m_iSelIndex;
  if (m_pWndCombo->GetSafeHwnd() != nullptr)
    m_pWndCombo->SetItemData(m_pWndCombo->InsertString(index, lpszItem), dwData);
  return index;
}

LPCTSTR CMFCToolBarComboBoxButton::GetItem(int iIndex) const {
  if (iIndex == -1) iIndex = m_iSelIndex;
  if (iIndex < 0 || iIndex >= GetCount()) return nullptr;
  return m_lstItems[static_cast<size_t>(iIndex)];
}

DWORD_PTR CMFCToolBarComboBoxButton::GetItemData(int iIndex) const {
  if (iIndex == -1) iIndex = m_iSelIndex;
  if (iIndex < 0 || iIndex >= GetCount()) return 0;
  return m_lstItemData[static_cast<size_t>(iIndex)];
}

BOOL CMFCToolBarComboBoxButton::SelectItem(int iIndex, BOOL) {
  if (iIndex >= GetCount()) return FALSE;
  m_iSelIndex = iIndex < 0 ? -1 : iIndex;
  m_strEdit = m_iSelIndex >= 0 ? m_lstItems[m_iSelIndex] : CString();
  if (m_pWndCombo->GetSafeHwnd() != nullptr) m_pWndCombo->SetCurSel(m_iSelIndex);
  if (m_pWndEdit->GetSafeHwnd() != nullptr) m_pWndEdit->SetWindowText(m_strEdit);
  return TRUE;
}

BOOL CMFCToolBarComboBoxButton::SelectItem(LPCTSTR lpszText) {
  for (size_t i = 0; i < m_lstItems.size(); ++i)
    if (m_lstItems[i] == lpszText) return SelectItem(static_cast<int>(i));
  return FALSE;
}

void CMFCToolBarComboBoxButton::RemoveAllItems() {
  m_lstItems.clear();
  m_lstItemData.clear();
  m_iSelIndex = -1;
  m_strEdit.Empty();
  if (m_pWndCombo->GetSafeHwnd() != nullptr) m_pWndCombo->ResetContent();
}

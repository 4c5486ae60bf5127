// The property grid window: layout, selection, editing, keys, scrolling,
// tooltips and drawing.
#include <afxpropertygridctrl.h>

#include <algorithm>
#include <cstdlib>

// The id is registered by name, so every window using the same string gets the same message.
// OnPropertyChanged sends it to the grid's owner.
UINT AFX_WM_PROPERTY_CHANGED = ::RegisterWindowMessageW(L"AFX_WM_PROPERTY_CHANGED");

IMPLEMENT_DYNAMIC(CMFCPropertyGridToolTipCtrl, CWnd)
IMPLEMENT_DYNAMIC(CMFCPropertyGridCtrl, CWnd)

namespace {

// Child-window ids for the scroll bar and the header that Init creates.
constexpr UINT kScrollId = 1;
constexpr UINT kHeaderId = 2;

// These are the key and button messages that are relayed to the tooltip control and that hide the
// in-place tooltip in PreTranslateMessage.
bool is_key_or_mouse_button(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
      return true;
    default:
      return false;
  }
}

// A top-level property has depth 0; each parent above adds one.
int ancestors_of(const CMFCPropertyGridProperty* prop) {
  int n = 0;
  for (auto* p = prop->GetParent(); p != nullptr; p = p->GetParent()) ++n;
  return n;
}

// Groups that are not value lists are descended. Every other property, including a value list with
// subitems, is collected as one terminal entry.
void collect_values(CMFCPropertyGridProperty* prop, std::vector<CMFCPropertyGridProperty*>& out) {
  if (prop->IsGroup() && !prop->IsValueList()) {
    for (auto* sub : prop->m_lstSubItems) collect_values(sub, out);
  } else {
    out.push_back(prop);
  }
}

// The whole subtree is cleared, so collapsed or hidden rows keep an empty rect. Drawing skips rows
// with an empty rect.
void clear_rects(CMFCPropertyGridProperty* prop) {
  prop->m_Rect.SetRectEmpty();
  for (auto* sub : prop->m_lstSubItems) clear_rects(sub);
}

}  // namespace

// ---------------------------------------------------------------- in-place tooltip

BEGIN_MESSAGE_MAP(CMFCPropertyGridToolTipCtrl, CWnd)
  ON_WM_PAINT()
  ON_MESSAGE(WM_SETFONT, &CMFCPropertyGridToolTipCtrl::OnSetFontMsg)
  ON_MESSAGE(WM_GETFONT, &CMFCPropertyGridToolTipCtrl::OnGetFontMsg)
END_MESSAGE_MAP()

BOOL CMFCPropertyGridToolTipCtrl::Create(CWnd* pWndParent) {
  // A borderless-owner popup that never takes activation, owned by the grid window.
  return CreateEx(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, nullptr, L"", WS_POPUP | WS_BORDER, 0, 0, 0,
                  0, pWndParent->GetSafeHwnd(), nullptr);
}

// Nothing happens when the same rect and text are already showing. The tooltip is only ever
// widened, never narrowed: with a rect 80 wide, text 100 wide and a margin of 3, the width becomes
// 100 + 6 + 2 = 108.
void CMFCPropertyGridToolTipCtrl::Track(CRect rect, const CString& strText) {
  if (m_hWnd == nullptr) return;
  if (strText.IsEmpty()) {
    Hide();
    return;
  }
  if (rect == m_rectLast && strText == m_strText && IsWindowVisible()) return;
  m_rectLast = rect;
  m_strText = strText;
  // Wide enough for the whole text.
  CClientDC dc(this);
  HFONT font =
      m_hFont != nullptr ? m_hFont : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  HGDIOBJ old = ::SelectObject(dc.m_hDC, font);
  const int width = dc.GetTextExtent(strText).cx + 2 * m_nTextMargin + 2;
  ::SelectObject(dc.m_hDC, old);
  CRect shown = rect;
  shown.right = std::max(shown.right, shown.left + width);
  SetWindowText(strText);
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, shown.left, shown.top, shown.Width(), shown.Height(),
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
  Invalidate();
}

void CMFCPropertyGridToolTipCtrl::Hide() {
  if (m_hWnd != nullptr && IsWindowVisible()) ShowWindow(SW_HIDE);
  m_strText.Empty();
}

void CMFCPropertyGridToolTipCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect rect;
  GetClientRect(rect);
  dc.FillSolidRect(rect, ::GetSysColor(COLOR_INFOBK));
  HFONT font =
      m_hFont != nullptr ? m_hFont : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  HGDIOBJ old = ::SelectObject(dc.m_hDC, font);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(::GetSysColor(COLOR_INFOTEXT));
  rect.left += m_nTextMargin;
  dc.DrawText(m_strText, rect, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  ::SelectObject(dc.m_hDC, old);
}

// As WM_SETFONT specifies, a nonzero lParam asks for a redraw.
LRESULT CMFCPropertyGridToolTipCtrl::OnSetFontMsg(WPARAM wParam, LPARAM lParam) {
  m_hFont = reinterpret_cast<HFONT>(wParam);
  if (lParam != 0) Invalidate();
  return 0;
}

LRESULT CMFCPropertyGridToolTipCtrl::OnGetFontMsg(WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>(m_hFont);
}

// ---------------------------------------------------------------- grid

BEGIN_MESSAGE_MAP(CMFCPropertyGridCtrl, CWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_NCDESTROY()
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_MOUSEMOVE()
  ON_WM_CANCELMODE()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_WM_CTLCOLOR()
  ON_MESSAGE(WM_KEYDOWN, &CMFCPropertyGridCtrl::OnKeyDownMsg)
  ON_MESSAGE(WM_GETDLGCODE, &CMFCPropertyGridCtrl::OnGetDlgCodeMsg)
  ON_MESSAGE(WM_VSCROLL, &CMFCPropertyGridCtrl::OnVScrollMsg)
  ON_MESSAGE(WM_MOUSEWHEEL, &CMFCPropertyGridCtrl::OnMouseWheelMsg)
  ON_MESSAGE(WM_SETFONT, &CMFCPropertyGridCtrl::OnSetFontMsg)
  ON_MESSAGE(WM_GETFONT, &CMFCPropertyGridCtrl::OnGetFontMsg)
  ON_MESSAGE(WM_PRINTCLIENT, &CMFCPropertyGridCtrl::OnPrintClientMsg)
  ON_MESSAGE(AFX_WM_PROPGRID_UPDATE_SPIN, &CMFCPropertyGridCtrl::OnUpdateSpin)
  ON_EN_KILLFOCUS(AFX_PROPLIST_ID_INPLACE, &CMFCPropertyGridCtrl::OnEditKillFocus)
  ON_CBN_KILLFOCUS(AFX_PROPLIST_ID_INPLACE, &CMFCPropertyGridCtrl::OnComboKillFocus)
  ON_CBN_SELENDOK(AFX_PROPLIST_ID_INPLACE, &CMFCPropertyGridCtrl::OnSelectCombo)
  ON_CONTROL(CBN_CLOSEUP, AFX_PROPLIST_ID_INPLACE, &CMFCPropertyGridCtrl::OnCloseCombo)
  ON_NOTIFY(UDN_DELTAPOS, AFX_PROPLIST_ID_INPLACE, &CMFCPropertyGridCtrl::OnSpinDeltaPos)
END_MESSAGE_MAP()

CMFCPropertyGridCtrl::CMFCPropertyGridCtrl() : m_clrGray(::GetSysColor(COLOR_3DFACE)) {}

// Only the top-level list owns properties. The terminal list holds pointers into the same trees,
// so it is only cleared.
CMFCPropertyGridCtrl::~CMFCPropertyGridCtrl() {
  m_pSel = nullptr;
  for (auto* prop : m_lstProps) delete prop;
  m_lstProps.clear();
  m_lstTerminalProps.clear();
}

BOOL CMFCPropertyGridCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
  return CWnd::Create(nullptr, L"", dwStyle | WS_CHILD | WS_CLIPCHILDREN, rect, pParentWnd, nID);
}

// ---- properties

int CMFCPropertyGridCtrl::AddProperty(CMFCPropertyGridProperty* pProp, BOOL bRedraw,
                                      BOOL bAdjustLayout) {
  // A property that is null, that is a child of another property, or that is already in the list
  // is refused with -1. Otherwise the result is the new top-level index.
  if (pProp == nullptr || pProp->m_pParent != nullptr) return -1;
  if (std::find(m_lstProps.begin(), m_lstProps.end(), pProp) != m_lstProps.end()) return -1;
  pProp->SetOwnerList(this);
  m_lstProps.push_back(pProp);
  RebuildTerminalList();
  if (bAdjustLayout && m_hWnd != nullptr) AdjustLayout();
  if (bRedraw && m_hWnd != nullptr) Invalidate();
  return static_cast<int>(m_lstProps.size()) - 1;
}

// Only top-level properties can be deleted. If the selection is this property or lies under it,
// the edit is discarded and the selection cleared before the tree is freed. The caller's pointer
// is set to null.
BOOL CMFCPropertyGridCtrl::DeleteProperty(CMFCPropertyGridProperty*& pProp, BOOL bRedraw,
                                          BOOL bAdjustLayout) {
  auto it = std::find(m_lstProps.begin(), m_lstProps.end(), pProp);
  if (it == m_lstProps.end()) return FALSE;
  for (auto* p = m_pSel; p != nullptr; p = p->m_pParent) {
    if (p == pProp) {
      EndEditItem(FALSE);
      SetCurSel(nullptr, FALSE);
      break;
    }
  }
  m_lstProps.erase(it);
  RebuildTerminalList();
  delete pProp;
  pProp = nullptr;
  if (bAdjustLayout && m_hWnd != nullptr) AdjustLayout();
  if (bRedraw && m_hWnd != nullptr) Invalidate();
  return TRUE;
}

void CMFCPropertyGridCtrl::RemoveAll() {
  EndEditItem(FALSE);
  SetCurSel(nullptr, FALSE);
  for (auto* prop : m_lstProps) delete prop;
  m_lstProps.clear();
  m_lstTerminalProps.clear();
  m_pAccProp = nullptr;
  m_nVertScrollOffset = 0;
  if (m_hWnd != nullptr) AdjustLayout();
}

CMFCPropertyGridProperty* CMFCPropertyGridCtrl::GetProperty(int nIndex) const {
  if (nIndex < 0 || nIndex >= GetPropertyCount()) return nullptr;
  return m_lstProps[static_cast<size_t>(nIndex)];
}

// The terminal list is sorted by name, ignoring case. Because the sort is stable, equal names keep
// their tree order.
void CMFCPropertyGridCtrl::RebuildTerminalList() {
  m_lstTerminalProps.clear();
  for (auto* prop : m_lstProps) collect_values(prop, m_lstTerminalProps);
  std::stable_sort(m_lstTerminalProps.begin(), m_lstTerminalProps.end(),
                   [](auto* a, auto* b) { return a->GetName().CompareNoCase(b->GetName()) < 0; });
}

// The old edit is committed if possible and discarded otherwise, so a selection change never
// leaves an editor open. The accessible property follows the selection.
void CMFCPropertyGridCtrl::SetCurSel(CMFCPropertyGridProperty* pProp, BOOL bRedraw) {
  CMFCPropertyGridProperty* old = m_pSel;
  if (old == pProp) return;
  if (old != nullptr && old->m_bInPlaceEdit && !EndEditItem(TRUE)) EndEditItem(FALSE);
  m_pSel = pProp;
  m_pAccProp = pProp;
  OnChangeSelection(pProp, old);
  if (bRedraw && m_hWnd != nullptr) {
    if (old != nullptr && !old->m_Rect.IsRectEmpty()) InvalidateRect(old->m_Rect);
    if (pProp != nullptr && !pProp->m_Rect.IsRectEmpty()) InvalidateRect(pProp->m_Rect);
  }
}

// Rows are listed in display order, starting from the terminal list in alphabetic mode. A hidden
// property hides its whole subtree, and a collapsed one hides its children. Row positions, keys
// and scrolling all index into this order.
void CMFCPropertyGridCtrl::CollectShown(std::vector<CMFCPropertyGridProperty*>& out) const {
  struct walker {
    static void add(CMFCPropertyGridProperty* p, std::vector<CMFCPropertyGridProperty*>& out) {
      if (!p->m_bIsVisible) return;
      out.push_back(p);
      if (p->m_bExpanded)
        for (auto* sub : p->m_lstSubItems) add(sub, out);
    }
  };
  for (auto* p : m_bAlphabeticMode ? m_lstTerminalProps : m_lstProps) walker::add(p, out);
}

// Offsets count rows, not pixels. With a page of 10 rows and offset 0, row 14 gives offset 5,
// making it the last visible row. A row above the offset becomes the first. A row that still is
// not shown, such as one under a collapsed parent when parents are not expanded, changes nothing.
void CMFCPropertyGridCtrl::EnsureVisible(CMFCPropertyGridProperty* pProp, BOOL bExpandParents) {
  if (pProp == nullptr || m_hWnd == nullptr) return;
  if (bExpandParents) {
    bool changed = false;
    for (auto* p = pProp->m_pParent; p != nullptr; p = p->m_pParent) {
      if (!p->m_bExpanded) {
        p->m_bExpanded = TRUE;
        changed = true;
      }
    }
    if (changed) AdjustLayout();
  }
  std::vector<CMFCPropertyGridProperty*> shown;
  CollectShown(shown);
  auto it = std::find(shown.begin(), shown.end(), pProp);
  if (it == shown.end()) return;
  const int index = static_cast<int>(it - shown.begin());
  int offset = m_nVertScrollOffset;
  if (index < offset)
    offset = index;
  else if (m_nVertScrollPage > 0 && index >= offset + m_nVertScrollPage)
    offset = index - m_nVertScrollPage + 1;
  if (offset != m_nVertScrollOffset) {
    m_nVertScrollOffset = offset;
    SetScrollBar();
    ReposProperties();
    Invalidate();
  }
}

// Only properties with children change; leaves keep their flag.
void CMFCPropertyGridCtrl::ExpandAll(BOOL bExpand) {
  struct walker {
    static void set(CMFCPropertyGridProperty* p, BOOL e) {
      if (!p->m_lstSubItems.empty()) p->m_bExpanded = e;
      for (auto* sub : p->m_lstSubItems) set(sub, e);
    }
  };
  for (auto* p : m_lstProps) walker::set(p, bExpand);
  if (m_hWnd != nullptr) {
    AdjustLayout();
    Invalidate();
  }
}

CMFCPropertyGridProperty* CMFCPropertyGridCtrl::HitTest(CPoint pt,
                                                        CMFCPropertyGridProperty::ClickArea* pnArea,
                                                        BOOL) const {
  // Points outside the list area, such as over the scroll bar, hit nothing. Inside it, the first
  // root or terminal property that reports a hit wins.
  if (!m_rectList.PtInRect(pt)) return nullptr;
  for (auto* p : m_bAlphabeticMode ? m_lstTerminalProps : m_lstProps)
    if (auto* hit = p->HitTest(pt, pnArea)) return hit;
  return nullptr;
}

// ---- look

void CMFCPropertyGridCtrl::SetVSDotNetLook(BOOL bSet) {
  m_bVSDotNetLook = bSet;
  if (m_hWnd != nullptr) {
    AdjustLayout();
    Invalidate();
  }
}

void CMFCPropertyGridCtrl::SetGroupNameFullWidth(BOOL bGroupNameFullWidth, BOOL bRedraw) {
  m_bGroupNameFullWidth = bGroupNameFullWidth;
  if (bRedraw && m_hWnd != nullptr) Invalidate();
}

// The edit is committed without checking the result, and the view returns to the top because row
// order changes.
void CMFCPropertyGridCtrl::SetAlphabeticMode(BOOL bSet) {
  if (m_bAlphabeticMode == bSet) return;
  EndEditItem(TRUE);
  m_bAlphabeticMode = bSet;
  m_nVertScrollOffset = 0;
  if (m_hWnd != nullptr) {
    AdjustLayout();
    Invalidate();
  }
}

void CMFCPropertyGridCtrl::MarkModifiedProperties(BOOL bMark, BOOL bRedraw) {
  m_bMarkModifiedProperties = bMark;
  if (bRedraw && m_hWnd != nullptr) Invalidate();
}

// A colour of (COLORREF)-1 means the system colour is used. A background brush exists only when a
// background colour is set.
void CMFCPropertyGridCtrl::SetCustomColors(COLORREF clrBackground, COLORREF clrText,
                                           COLORREF clrGroupBackground, COLORREF clrGroupText,
                                           COLORREF clrDescriptionBackground,
                                           COLORREF clrDescriptionText, COLORREF clrLine) {
  m_clrBackground = clrBackground;
  m_clrText = clrText;
  m_clrGroupBackground = clrGroupBackground;
  m_clrGroupText = clrGroupText;
  m_clrDescriptionBackground = clrDescriptionBackground;
  m_clrDescriptionText = clrDescriptionText;
  m_clrLine = clrLine;
  m_brBackground.DeleteObject();
  if (m_clrBackground != static_cast<COLORREF>(-1))
    m_brBackground.CreateSolidBrush(m_clrBackground);
  if (m_hWnd != nullptr) Invalidate();
}

void CMFCPropertyGridCtrl::GetCustomColors(COLORREF& clrBackground, COLORREF& clrText,
                                           COLORREF& clrGroupBackground, COLORREF& clrGroupText,
                                           COLORREF& clrDescriptionBackground,
                                           COLORREF& clrDescriptionText, COLORREF& clrLine) const {
  clrBackground = m_clrBackground;
  clrText = m_clrText;
  clrGroupBackground = m_clrGroupBackground;
  clrGroupText = m_clrGroupText;
  clrDescriptionBackground = m_clrDescriptionBackground;
  clrDescriptionText = m_clrDescriptionText;
  clrLine = m_clrLine;
}

HFONT CMFCPropertyGridCtrl::GetGridFont() const {
  return m_hFont != nullptr ? m_hFont : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
}

// The gray fallback is refreshed from the visual manager on every paint.
COLORREF CMFCPropertyGridCtrl::GroupColor() const {
  return m_clrGroupBackground != static_cast<COLORREF>(-1) ? m_clrGroupBackground : m_clrGray;
}

// ---- layout

void CMFCPropertyGridCtrl::Init() {
  // Each child window is created only once, so Init can run again safely. The bold font is made
  // here if WM_SETFONT never arrived.
  if (m_ToolTip.m_hWnd == nullptr)
    m_ToolTip.CreateEx(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                       0, 0, m_hWnd, nullptr);
  if (m_IPToolTip.m_hWnd == nullptr) m_IPToolTip.Create(this);
  if (m_wndHeader.m_hWnd == nullptr)
    m_wndHeader.CreateEx(0, WC_HEADERW, nullptr, WS_CHILD | HDS_HORZ, CRect(0, 0, 0, 0), this,
                         kHeaderId);
  if (m_wndScrollVert.m_hWnd == nullptr)
    m_wndScrollVert.CreateEx(0, L"SCROLLBAR", nullptr, WS_CHILD | SBS_VERT, CRect(0, 0, 0, 0), this,
                             kScrollId);
  if (m_fontBold.m_hObject == nullptr) OnSetFontMsg(reinterpret_cast<WPARAM>(m_hFont), FALSE);
  AdjustLayout();
}

// The row height is the font height plus 4. With a list 200 pixels high and 20-pixel rows, the
// page is 10 rows. With 25 rows shown, the scroll bar appears and the offset is clamped to 0..15.
void CMFCPropertyGridCtrl::AdjustLayout() {
  if (m_hWnd == nullptr) return;
  {
    CClientDC dc(this);
    HGDIOBJ old = ::SelectObject(dc.m_hDC, GetGridFont());
    TEXTMETRICW tm{};
    ::GetTextMetricsW(dc.m_hDC, &tm);
    ::SelectObject(dc.m_hDC, old);
    m_nRowHeight = tm.tmHeight + 4;
  }
  CRect client;
  GetClientRect(client);
  m_rectList = client;
  std::vector<CMFCPropertyGridProperty*> shown;
  CollectShown(shown);
  m_nVertScrollTotal = static_cast<int>(shown.size());
  m_nVertScrollPage = m_nRowHeight > 0 ? m_rectList.Height() / m_nRowHeight : 0;
  // The scroll bar takes its width from the list only when the rows do not fit.
  const bool scroll = m_nVertScrollTotal > m_nVertScrollPage && m_rectList.Height() > 0;
  if (scroll) m_rectList.right -= ::GetSystemMetrics(SM_CXVSCROLL);
  m_nVertScrollOffset =
      std::clamp(m_nVertScrollOffset, 0, std::max(0, m_nVertScrollTotal - m_nVertScrollPage));
  if (m_wndScrollVert.m_hWnd != nullptr) {
    if (scroll)
      ::SetWindowPos(m_wndScrollVert.m_hWnd, nullptr, m_rectList.right, client.top,
                     client.right - m_rectList.right, client.Height(),
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    else
      m_wndScrollVert.ShowWindow(SW_HIDE);
  }
  SetScrollBar();
  ReposProperties();
  // An open editor is moved to the selection's new value cell. A drop button takes a square of row
  // height at the right. A combo box gets 200 pixels of height for its drop-down list.
  if (m_pSel != nullptr && m_pSel->m_bInPlaceEdit && m_pSel->m_pWndInPlace != nullptr) {
    CRect rect = m_pSel->GetValueRect();
    if (!m_pSel->m_rectButton.IsRectEmpty()) {
      m_pSel->m_rectButton = rect;
      m_pSel->m_rectButton.left = std::max(rect.left, rect.right - m_nRowHeight);
      rect.right = m_pSel->m_rectButton.left;
    }
    if (m_pSel->m_pWndCombo != nullptr) rect.bottom = rect.top + 200;
    m_pSel->m_pWndInPlace->MoveWindow(rect);
  }
  Invalidate();
}

void CMFCPropertyGridCtrl::SetScrollBar() {
  if (m_wndScrollVert.m_hWnd == nullptr) return;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  // With a range of 0..total-1 and a page of m_nVertScrollPage, the highest position the bar
  // allows is total minus page, the same bound AdjustLayout clamps to.
  si.nMax = std::max(0, m_nVertScrollTotal - 1);
  si.nPage = static_cast<UINT>(std::max(0, m_nVertScrollPage));
  si.nPos = m_nVertScrollOffset;
  ::SetScrollInfo(m_wndScrollVert.m_hWnd, SB_CTL, &si, TRUE);
}

void CMFCPropertyGridCtrl::ReposProperties() {
  for (auto* p : m_lstProps) clear_rects(p);
  std::vector<CMFCPropertyGridProperty*> shown;
  CollectShown(shown);
  // Rows above the view get negative y, so the first row on screen starts at the top of the list.
  int y = m_rectList.top - m_nVertScrollOffset * m_nRowHeight;
  for (auto* p : shown) {
    const CRect old = p->m_Rect;
    p->m_Rect = CRect(m_rectList.left, y, m_rectList.right, y + m_nRowHeight);
    // Properties are told only when their row actually moved or resized.
    if (old != p->m_Rect) p->OnPosSizeChanged(old);
    y += m_nRowHeight;
  }
}

// ---- editing

BOOL CMFCPropertyGridCtrl::EditItem(CMFCPropertyGridProperty* pProp, LPPOINT lptClick) {
  if (pProp == nullptr) return FALSE;
  if (!EndEditItem(TRUE)) return FALSE;
  if (pProp->m_bGroup && !pProp->m_bIsValueList) return FALSE;
  if (pProp->OnEdit(lptClick)) {
    pProp->Redraw();
    SetCurSel(pProp, TRUE);
    SetCapture();
  }
  return TRUE;
}

void CMFCPropertyGridCtrl::OnClickButton(CPoint point) {
  if (m_pSel != nullptr) m_pSel->OnClickButton(point);
}

BOOL CMFCPropertyGridCtrl::EndEditItem(BOOL bUpdateData) {
  // With nothing being edited, this counts as success.
  if (m_pSel == nullptr || !m_pSel->m_bInPlaceEdit) return TRUE;
  // When updating, both the grid's validation and the property's own update must pass. Otherwise
  // the editor stays open and FALSE is returned.
  if (bUpdateData && (!ValidateItemData(m_pSel) || !m_pSel->OnUpdateValue())) return FALSE;
  if (!m_pSel->OnEndEdit()) return FALSE;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  m_pSel->Redraw();
  return TRUE;
}

void CMFCPropertyGridCtrl::OnPropertyChanged(CMFCPropertyGridProperty* pProp) const {
  pProp->SetModifiedFlag();
  CWnd* owner = GetOwner();
  // The message carries the grid's control id and the changed property, and is sent only when the
  // owner has a window.
  if (owner != nullptr && owner->m_hWnd != nullptr)
    owner->SendMessage(AFX_WM_PROPERTY_CHANGED, static_cast<WPARAM>(GetDlgCtrlID()),
                       reinterpret_cast<LPARAM>(pProp));
}

void CMFCPropertyGridCtrl::UpdateColor(COLORREF color) {
  // Only a selected colour property is changed, and the owner is told only when the colour
  // differs.
  auto* prop = DYNAMIC_DOWNCAST(CMFCPropertyGridColorProperty, m_pSel);
  if (prop == nullptr) return;
  const COLORREF old = prop->GetColor();
  prop->SetColor(color);
  if (old != color) OnPropertyChanged(prop);
}

// ---- drawing

void CMFCPropertyGridCtrl::OnFillBackground(CDC* pDC, CRect rectClient) {
  if (m_brBackground.m_hObject != nullptr)
    pDC->FillRect(rectClient, &m_brBackground);
  else
    pDC->FillSolidRect(rectClient, ::GetSysColor(COLOR_WINDOW));
}

void CMFCPropertyGridCtrl::OnDrawList(CDC* pDC) {
  // SaveDC and RestoreDC undo the font and the clip region set for the list.
  m_clrGray = CMFCVisualManager::GetInstance()->GetPropertyGridGroupColor(this);
  const int saved = pDC->SaveDC();
  ::SelectObject(pDC->m_hDC, GetGridFont());
  pDC->IntersectClipRect(m_rectList);
  pDC->SetBkMode(TRANSPARENT);
  for (auto* p : m_bAlphabeticMode ? m_lstTerminalProps : m_lstProps) {
    if (p->m_bIsVisible) OnDrawProperty(pDC, p);
  }
  pDC->RestoreDC(saved);
}

// The row is drawn first, then its expanded children, each call checking its own rect. The result
// says only whether this row itself touched the list area.
int CMFCPropertyGridCtrl::OnDrawProperty(CDC* pDC, CMFCPropertyGridProperty* pProp) const {
  if (pProp == nullptr || !pProp->m_bIsVisible || pProp->m_Rect.IsRectEmpty()) return FALSE;
  CRect row = pProp->m_Rect;
  CRect visible;
  const bool drawn = visible.IntersectRect(row, &m_rectList) != FALSE;
  if (drawn) {
    const COLORREF group = GroupColor();
    const COLORREF line = m_clrLine != static_cast<COLORREF>(-1) ? m_clrLine : group;
    const bool is_group = pProp->m_bGroup && !pProp->m_bIsValueList;
    const int level = m_bAlphabeticMode ? 0 : ancestors_of(pProp);
    // Each level indents by one row height, and the expand box sits in the last indent cell. For
    // level 1 with 20-pixel rows, the indent is 40 and the box spans 20..40.
    const int indent = m_nRowHeight * (level + 1);
    const int divider = m_rectList.left + m_nLeftColumnWidth;
    HGDIOBJ oldFont = nullptr;
    if (is_group) {
      pDC->FillSolidRect(row, group);
      oldFont = ::SelectObject(
          pDC->m_hDC, m_fontBold.m_hObject != nullptr ? m_fontBold.m_hObject : GetGridFont());
    } else if (m_bVSDotNetLook) {
      // In this look, non-group rows get a group-coloured left margin one row height wide.
      pDC->FillSolidRect(CRect(row.left, row.top, row.left + m_nRowHeight, row.bottom), group);
    }
    if (!pProp->m_lstSubItems.empty())
      pProp->OnDrawExpandBox(
          pDC, CRect(row.left + indent - m_nRowHeight, row.top, row.left + indent, row.bottom));
    // Name cell (the selection is highlighted).
    CRect name(row.left + indent, row.top, is_group && m_bGroupNameFullWidth ? row.right : divider,
               row.bottom);
    COLORREF text =
        m_clrText != static_cast<COLORREF>(-1) ? m_clrText : ::GetSysColor(COLOR_WINDOWTEXT);
    if (is_group)
      text = m_clrGroupText != static_cast<COLORREF>(-1)
                 ? m_clrGroupText
                 : CMFCVisualManager::GetInstance()->GetPropertyGridGroupTextColor(
                       const_cast<CMFCPropertyGridCtrl*>(this));
    // Only the name cell of a non-group row is highlighted. It uses the highlight colours while
    // the grid has focus and button face otherwise.
    if (pProp == m_pSel && !is_group) {
      CRect sel = name;
      sel.top += 1;
      pDC->FillSolidRect(sel, ::GetSysColor(m_bFocused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
      if (m_bFocused) text = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    if (!pProp->m_bEnabled) text = ::GetSysColor(COLOR_GRAYTEXT);
    pDC->SetBkMode(TRANSPARENT);
    pDC->SetTextColor(text);
    pProp->OnDrawName(pDC, name);
    if (oldFont != nullptr) ::SelectObject(pDC->m_hDC, oldFont);
    if (!is_group) {
      CRect value(divider + 1, row.top + 1, row.right, row.bottom);
      // While editing, the editor window covers the value, so only the drop button is painted
      // under it.
      if (!pProp->m_bInPlaceEdit) {
        HGDIOBJ oldValueFont = nullptr;
        if (pProp->m_bModified && m_bMarkModifiedProperties && m_fontBold.m_hObject != nullptr)
          oldValueFont = ::SelectObject(pDC->m_hDC, m_fontBold.m_hObject);
        pDC->SetTextColor(pProp->m_bEnabled ? (m_clrText != static_cast<COLORREF>(-1)
                                                   ? m_clrText
                                                   : ::GetSysColor(COLOR_WINDOWTEXT))
                                            : ::GetSysColor(COLOR_GRAYTEXT));
        pProp->OnDrawValue(pDC, value);
        if (oldValueFont != nullptr) ::SelectObject(pDC->m_hDC, oldValueFont);
      } else if (!pProp->m_rectButton.IsRectEmpty()) {
        pProp->OnDrawButton(pDC, pProp->m_rectButton);
      }
      // Grid lines: above the row and the column divider.
      CPen pen(PS_SOLID, 1, line);
      CPen* oldPen = pDC->SelectObject(&pen);
      // In the VS look, the top line starts after the coloured margin.
      pDC->MoveTo(row.left + (m_bVSDotNetLook ? m_nRowHeight : 0), row.top);
      pDC->LineTo(row.right, row.top);
      pDC->MoveTo(divider, row.top);
      pDC->LineTo(divider, row.bottom);
      pDC->SelectObject(oldPen);
    }
  }
  if (pProp->m_bExpanded) {
    for (auto* sub : pProp->m_lstSubItems) OnDrawProperty(pDC, sub);
  }
  return drawn ? TRUE : FALSE;
}

// ---- accessibility and keys

HRESULT CMFCPropertyGridCtrl::get_accState(VARIANT varChild, VARIANT* pvarState) {
  if (pvarState == nullptr) return E_INVALIDARG;
  pvarState->vt = VT_I4;
  // For the control itself, no state flags are reported. Any other child id describes m_pAccProp,
  // which follows the selection.
  if (varChild.vt == VT_I4 && varChild.lVal == CHILDID_SELF) {
    pvarState->lVal = 0;
    return S_OK;
  }
  pvarState->lVal = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_SELECTABLE;
  if (m_pAccProp != nullptr) {
    if (m_pAccProp == m_pSel) pvarState->lVal |= STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED;
    if (!m_pAccProp->m_bEnabled || (m_pAccProp->m_bGroup && !m_pAccProp->m_bIsValueList))
      pvarState->lVal |= STATE_SYSTEM_READONLY;
  }
  return S_OK;
}

BOOL CMFCPropertyGridCtrl::PreTranslateMessage(MSG* pMsg) {
  // Tooltips see the mouse and keys first.
  if (is_key_or_mouse_button(pMsg->message)) {
    if (m_ToolTip.m_hWnd != nullptr)
      m_ToolTip.SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
    m_IPToolTip.Deactivate();
  } else if (pMsg->message == WM_MOUSEMOVE) {
    if (m_ToolTip.m_hWnd != nullptr)
      m_ToolTip.SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
    // Tracking happens only when no mouse button or key flag is set and the move is over the grid
    // itself.
    if (pMsg->wParam == 0 && pMsg->hwnd == m_hWnd) {
      CPoint pt = pMsg->pt;
      ScreenToClient(&pt);
      TrackToolTip(pt);
    }
  }
  if (pMsg->message != WM_KEYDOWN || m_pSel == nullptr || !m_pSel->m_bInPlaceEdit ||
      m_pSel->m_pWndInPlace == nullptr)
    return FALSE;
  HWND editor = m_pSel->m_pWndInPlace->m_hWnd;
  // Keys are intercepted only when they come from the open editor or one of its children.
  if (pMsg->hwnd != editor && !::IsChild(editor, pMsg->hwnd)) return FALSE;
  switch (pMsg->wParam) {
    case VK_RETURN:
      // While a combo list is dropped, Enter and Escape go to the combo. Enter returns focus to
      // the grid only when the commit succeeded; Escape discards the edit.
      if (m_pSel->m_pWndCombo != nullptr &&
          m_pSel->m_pWndCombo->SendMessage(CB_GETDROPPEDSTATE) != 0)
        return FALSE;
      if (EndEditItem(TRUE)) SetFocus();
      return TRUE;
    case VK_ESCAPE:
      if (m_pSel->m_pWndCombo != nullptr &&
          m_pSel->m_pWndCombo->SendMessage(CB_GETDROPPEDSTATE) != 0)
        return FALSE;
      EndEditItem(FALSE);
      SetFocus();
      return TRUE;
    case VK_TAB:
      return m_pSel->OnActivateByTab();
    default:
      return FALSE;
  }
}

// ---- message handlers

int CMFCPropertyGridCtrl::OnCreate(LPCREATESTRUCT) {
  // The default handler runs first, so the window exists before Init creates the children.
  if (Default() == -1) return -1;
  Init();
  return 0;
}

void CMFCPropertyGridCtrl::OnDestroy() {
  if (m_pSel != nullptr && m_pSel->m_bInPlaceEdit) m_pSel->OnEndEdit();
  m_IPToolTip.Hide();
  Default();
}

void CMFCPropertyGridCtrl::OnNcDestroy() { Default(); }

void CMFCPropertyGridCtrl::OnSize(UINT, int cx, int) {
  Default();
  if (!EndEditItem(TRUE)) EndEditItem(FALSE);
  // The divider starts at half the first nonzero width: 300 pixels gives 150. It is not reset by
  // later sizes.
  if (cx > 0 && m_nLeftColumnWidth <= 0) m_nLeftColumnWidth = cx / 2;
  AdjustLayout();
}

void CMFCPropertyGridCtrl::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(client);
  OnFillBackground(&dc, client);
  OnDrawList(&dc);
}

LRESULT CMFCPropertyGridCtrl::OnPrintClientMsg(WPARAM wParam, LPARAM) {
  CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
  CRect client;
  GetClientRect(client);
  OnFillBackground(dc, client);
  OnDrawList(dc);
  return 0;
}

// Erasing is skipped because OnPaint fills the whole client area, which avoids flicker.
BOOL CMFCPropertyGridCtrl::OnEraseBkgnd(CDC*) { return TRUE; }

void CMFCPropertyGridCtrl::OnLButtonDown(UINT, CPoint point) {
  if (::GetFocus() != m_hWnd && (m_pSel == nullptr || !m_pSel->m_bInPlaceEdit)) SetFocus();
  const int divider = m_rectList.left + m_nLeftColumnWidth;
  // A press within 2 pixels of the divider starts a column drag, but only after any open edit
  // commits.
  if (m_rectList.PtInRect(point) && std::abs(point.x - divider) <= 2) {
    if (!EndEditItem(TRUE)) return;
    m_bTracking = TRUE;
    SetCapture();
    return;
  }
  // A click on the drop button of the open editor goes to the property, not to selection.
  if (m_pSel != nullptr && m_pSel->m_bInPlaceEdit && m_pSel->m_rectButton.PtInRect(point)) {
    OnClickButton(point);
    return;
  }
  CMFCPropertyGridProperty::ClickArea area = CMFCPropertyGridProperty::ClickName;
  CMFCPropertyGridProperty* hit = HitTest(point, &area);
  if (hit == nullptr) {
    if (!EndEditItem(TRUE)) return;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    return;
  }
  if (area == CMFCPropertyGridProperty::ClickExpandBox) {
    hit->Expand(!hit->m_bExpanded);
    return;
  }
  // Changing rows requires the current edit to commit. A failed commit leaves the selection and
  // editor where they are.
  if (hit != m_pSel && !EndEditItem(TRUE)) return;
  SetCurSel(hit);
  // A click in the value cell of an enabled row opens its editor and passes the click on. A click
  // in the name cell commits any open edit.
  if (area == CMFCPropertyGridProperty::ClickValue && hit->m_bEnabled && !hit->m_bInPlaceEdit) {
    CPoint click = point;
    if (EditItem(hit, &click) && hit->m_bInPlaceEdit) hit->OnClickValue(WM_LBUTTONDOWN, point);
  } else if (area != CMFCPropertyGridProperty::ClickValue) {
    EndEditItem(TRUE);
  }
}

void CMFCPropertyGridCtrl::OnLButtonUp(UINT, CPoint point) {
  if (m_bTracking) {
    m_bTracking = FALSE;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    // The left column is never narrower than one row height.
    m_nLeftColumnWidth = std::max<int>(m_nRowHeight, point.x - m_rectList.left);
    AdjustLayout();
    return;
  }
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
}

void CMFCPropertyGridCtrl::OnLButtonDblClk(UINT, CPoint point) {
  CMFCPropertyGridProperty::ClickArea area = CMFCPropertyGridProperty::ClickName;
  CMFCPropertyGridProperty* hit = HitTest(point, &area);
  if (hit == nullptr) return;
  // On rows with children, a double click outside the value cell toggles expansion. Otherwise the
  // property handles it.
  if (!hit->m_lstSubItems.empty() && area != CMFCPropertyGridProperty::ClickValue)
    hit->Expand(!hit->m_bExpanded);
  else
    hit->OnDblClk(point);
}

void CMFCPropertyGridCtrl::OnMouseMove(UINT, CPoint point) {
  if (m_bTracking) {
    m_nLeftColumnWidth = std::max<int>(m_nRowHeight, point.x - m_rectList.left);
    Invalidate();
  }
}

void CMFCPropertyGridCtrl::OnCancelMode() {
  m_bTracking = FALSE;
  m_IPToolTip.Hide();
  Default();
}

void CMFCPropertyGridCtrl::OnSetFocus(CWnd*) {
  m_bFocused = TRUE;
  if (m_pSel != nullptr) m_pSel->Redraw();
}

// Focus moving to the grid itself or to one of its children, such as the editor, keeps the focused
// look.
void CMFCPropertyGridCtrl::OnKillFocus(CWnd* pNewWnd) {
  HWND focus = pNewWnd->GetSafeHwnd();
  if (focus == m_hWnd || (focus != nullptr && ::IsChild(m_hWnd, focus))) return;
  m_bFocused = FALSE;
  m_IPToolTip.Hide();
  if (m_pSel != nullptr) m_pSel->Redraw();
}

HBRUSH CMFCPropertyGridCtrl::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
  HBRUSH brush = CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
  if (m_pSel != nullptr && m_pSel->m_pWndInPlace != nullptr && pWnd != nullptr &&
      pWnd->m_hWnd == m_pSel->m_pWndInPlace->m_hWnd) {
    if (HBRUSH own = m_pSel->OnCtlColor(pDC, nCtlColor)) return own;
  }
  return brush;
}

// With no selection, the current index is -1, so Up and Down both select row 0. Page keys move by
// a page: from row 3 with a page of 10, PageDown gives 13, capped at the last row.
LRESULT CMFCPropertyGridCtrl::OnKeyDownMsg(WPARAM wParam, LPARAM lParam) {
  std::vector<CMFCPropertyGridProperty*> shown;
  CollectShown(shown);
  if (shown.empty()) return 0;
  auto it = std::find(shown.begin(), shown.end(), m_pSel);
  const int last = static_cast<int>(shown.size()) - 1;
  const int current = it == shown.end() ? -1 : static_cast<int>(it - shown.begin());
  const int page = std::max(1, m_nVertScrollPage);
  int target = current;
  switch (wParam) {
    case VK_UP:
      target = current < 0 ? 0 : std::max(0, current - 1);
      break;
    case VK_DOWN:
      target = std::min(last, current + 1);
      break;
    case VK_PRIOR:
      target = std::max(0, current - page);
      break;
    case VK_NEXT:
      target = std::min(last, std::max(0, current) + page);
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = last;
      break;
    case VK_LEFT:
    // Left and minus collapse an expanded row. Otherwise Left moves up one row, and minus does
    // nothing.
    case VK_SUBTRACT:
      if (m_pSel != nullptr && !m_pSel->m_lstSubItems.empty() && m_pSel->m_bExpanded)
        m_pSel->Expand(FALSE);
      else if (wParam == VK_LEFT)
        target = std::max(0, current - 1);
      break;
    case VK_RIGHT:
    case VK_ADD:
      if (m_pSel != nullptr && !m_pSel->m_lstSubItems.empty() && !m_pSel->m_bExpanded)
        m_pSel->Expand(TRUE);
      else if (wParam == VK_RIGHT)
        target = std::min(last, current + 1);
      break;
    default:
      return DefWindowProc(WM_KEYDOWN, wParam, lParam);
  }
  if (target >= 0 && target != current) {
    if (!EndEditItem(TRUE)) return 0;
    SetCurSel(shown[static_cast<size_t>(target)]);
    EnsureVisible(m_pSel);
  }
  return 0;
}

// Arrows and characters are kept from the dialog; Tab is not claimed.
LRESULT CMFCPropertyGridCtrl::OnGetDlgCodeMsg(WPARAM, LPARAM) {
  return DLGC_WANTARROWS | DLGC_WANTCHARS;
}

LRESULT CMFCPropertyGridCtrl::OnVScrollMsg(WPARAM wParam, LPARAM) {
  int offset = m_nVertScrollOffset;
  const int page = std::max(1, m_nVertScrollPage);
  switch (LOWORD(wParam)) {
    case SB_LINEUP:
      --offset;
      break;
    case SB_LINEDOWN:
      ++offset;
      break;
    case SB_PAGEUP:
      offset -= page;
      break;
    case SB_PAGEDOWN:
      offset += page;
      break;
    case SB_TOP:
      offset = 0;
      break;
    case SB_BOTTOM:
      // The bottom is set to the total and then clamped down to total minus page.
      offset = m_nVertScrollTotal;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO si{};
      si.cbSize = sizeof si;
      si.fMask = SIF_TRACKPOS;
      ::GetScrollInfo(m_wndScrollVert.m_hWnd, SB_CTL, &si);
      offset = si.nTrackPos;
      break;
    }
    default:
      return 0;
  }
  offset = std::clamp(offset, 0, std::max(0, m_nVertScrollTotal - m_nVertScrollPage));
  if (offset == m_nVertScrollOffset) return 0;
  // Scrolling is refused while an edit cannot commit, because the editor would otherwise be left
  // over a moved row.
  if (!EndEditItem(TRUE)) return 0;
  m_nVertScrollOffset = offset;
  SetScrollBar();
  ReposProperties();
  Invalidate();
  return 0;
}

LRESULT CMFCPropertyGridCtrl::OnMouseWheelMsg(WPARAM wParam, LPARAM) {
  // Each full notch scrolls 3 rows. A delta of 240 gives 2 notches, or 6 line-up steps. Deltas
  // under one notch give 0 steps through integer division.
  const int steps = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
  for (int i = 0; i < std::abs(steps) * 3; ++i)
    OnVScrollMsg(steps > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
  return 0;
}

LRESULT CMFCPropertyGridCtrl::OnSetFontMsg(WPARAM wParam, LPARAM lParam) {
  m_hFont = reinterpret_cast<HFONT>(wParam);
  // A null font falls back to the default GUI font, and the bold copy is made from whichever font
  // is used.
  LOGFONTW lf{};
  ::GetObjectW(GetGridFont(), sizeof lf, &lf);
  lf.lfWeight = FW_BOLD;
  m_fontBold.DeleteObject();
  m_fontBold.CreateFontIndirect(&lf);
  if (m_IPToolTip.m_hWnd != nullptr)
    m_IPToolTip.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetGridFont()));
  // The layout is redone only once Init has created the tooltip, so a font set before then waits
  // for Init.
  if (m_hWnd != nullptr && m_ToolTip.m_hWnd != nullptr) AdjustLayout();
  if (lParam != 0 && m_hWnd != nullptr) Invalidate();
  return 0;
}

LRESULT CMFCPropertyGridCtrl::OnGetFontMsg(WPARAM, LPARAM) {
  return reinterpret_cast<LRESULT>(m_hFont);
}

LRESULT CMFCPropertyGridCtrl::OnUpdateSpin(WPARAM, LPARAM) {
  if (m_pSel != nullptr && m_pSel->m_bInPlaceEdit) m_pSel->OnUpdateValue();
  return 0;
}

// Nothing happens when focus stays inside the grid. If the commit fails, focus goes back to the
// editor. Otherwise the grid handles the loss as its own.
void CMFCPropertyGridCtrl::OnEditKillFocus() {
  if (m_pSel == nullptr || !m_pSel->m_bInPlaceEdit) return;
  HWND focus = ::GetFocus();
  if (focus == m_hWnd || (focus != nullptr && ::IsChild(m_hWnd, focus))) return;
  if (!EndEditItem(TRUE)) {
    if (m_pSel->m_pWndInPlace != nullptr) m_pSel->m_pWndInPlace->SetFocus();
    return;
  }
  OnKillFocus(CWnd::FromHandle(focus));
}

void CMFCPropertyGridCtrl::OnComboKillFocus() { OnEditKillFocus(); }

void CMFCPropertyGridCtrl::OnSelectCombo() {
  if (m_pSel != nullptr && m_pSel->m_bInPlaceEdit) m_pSel->OnSelectCombo();
}

void CMFCPropertyGridCtrl::OnCloseCombo() {
  if (m_pSel != nullptr && m_pSel->m_bInPlaceEdit) m_pSel->OnCloseCombo();
}

void CMFCPropertyGridCtrl::OnSpinDeltaPos(NMHDR*, LRESULT* pResult) {
  *pResult = 0;
  // UDN_DELTAPOS arrives before the spin control changes its buddy's text, so the value update is
  // posted to run afterwards.
  PostMessage(AFX_WM_PROPGRID_UPDATE_SPIN);
}

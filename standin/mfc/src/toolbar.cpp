// The toolbar: button list, layout, drawing, mouse, tooltips, commands,
// resources and serialisation. Its registry state operations (SaveState,
// LoadState, RemoveStateFromRegistry) belong to the program's extension
// library, which replaces them for every toolbar.
#include "afxmenubar.h"
#include "afxtoolbar.h"
#include "afxwinappex.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

IMPLEMENT_DYNAMIC(CMFCToolBarImages, CObject)
IMPLEMENT_SERIAL(CMFCToolBar, CPane, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_DYNAMIC(CMFCPrintPreviewToolBar, CMFCToolBar)

// ---------------------------------------------------------------------------
// Images

CMFCToolBarImages::CMFCToolBarImages() : m_sizeImage(16, 15) {}
// Clear deletes the image strip bitmap and resets the count and resource id. The image size is
// kept for the next Load.
CMFCToolBarImages::~CMFCToolBarImages() { Clear(); }

void CMFCToolBarImages::Clear() {
  if (m_hbmImageWell != nullptr) ::DeleteObject(m_hbmImageWell);
  m_hbmImageWell = nullptr;
  m_iCount = 0;
  m_uiResID = 0;
}

// Checks that the resource exists first, and clears the old bitmap only after the new one has
// loaded, so a failed Load keeps the previous images. The count is the strip width divided by the
// image width. For example, a 160-pixel strip of 16-pixel images holds 10.
BOOL CMFCToolBarImages::Load(UINT uiResID, HINSTANCE hinstRes, BOOL) {
  HINSTANCE inst = hinstRes != nullptr ? hinstRes : AfxGetResourceHandle();
  if (::FindResourceW(inst, MAKEINTRESOURCEW(uiResID), RT_BITMAP) == nullptr) return FALSE;
  auto bmp = static_cast<HBITMAP>(
      ::LoadImageW(inst, MAKEINTRESOURCEW(uiResID), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (bmp == nullptr) return FALSE;
  Clear();
  m_hbmImageWell = bmp;
  m_uiResID = uiResID;
  BITMAP bm{};
  ::GetObjectW(bmp, sizeof bm, &bm);
  m_iCount = m_sizeImage.cx > 0 ? bm.bmWidth / m_sizeImage.cx : 0;
  return TRUE;
}

// Copies one image from the strip at x offset iImage × image width, leaving light grey pixels out.
// A disabled image is then inverted over its rectangle. An index outside 0..count-1 draws nothing
// and returns FALSE.
BOOL CMFCToolBarImages::Draw(CDC* pDC, int x, int y, int iImage, BOOL, BOOL bDisabled) {
  if (m_hbmImageWell == nullptr || iImage < 0 || iImage >= m_iCount || pDC == nullptr) return FALSE;
  HDC mem = ::CreateCompatibleDC(pDC->m_hDC);
  HGDIOBJ old = ::SelectObject(mem, m_hbmImageWell);
  // Light grey (192, 192, 192) is the images' transparent colour.
  BOOL ok = ::TransparentBlt(pDC->m_hDC, x, y, m_sizeImage.cx, m_sizeImage.cy, mem,
                             iImage * m_sizeImage.cx, 0, m_sizeImage.cx, m_sizeImage.cy,
                             RGB(192, 192, 192));
  if (bDisabled) {
    CRect r(x, y, x + m_sizeImage.cx, y + m_sizeImage.cy);
    ::InvertRect(pDC->m_hDC, &r);
  }
  ::SelectObject(mem, old);
  ::DeleteDC(mem);
  return ok;
}

// ---------------------------------------------------------------------------
// Process-wide settings

BOOL CMFCToolBar::m_bShowTooltips = TRUE;
BOOL CMFCToolBar::m_bShowShortcutKeys = TRUE;
BOOL CMFCToolBar::m_bCustomizeMode = FALSE;

namespace {
// Each toolbar adds itself here in its constructor, and its destructor removes it.
std::vector<CMFCToolBar*>& all_toolbars() {
  static std::vector<CMFCToolBar*> list;
  return list;
}
// A process-wide set of basic commands. Inserting a command already present changes nothing.
std::set<UINT>& basic_commands() {
  static std::set<UINT> set;
  return set;
}
}  // namespace

const std::vector<CMFCToolBar*>& CMFCToolBar::GetAllToolbars() { return all_toolbars(); }

// Clears the caller's list first, then fills it with every button of every toolbar that carries
// the command, in toolbar construction order. The buttons stay owned by their toolbars. Command 0
// matches nothing.
int CMFCToolBar::GetCommandButtons(UINT uiCmd, CObList& listButtons) {
  listButtons.RemoveAll();
  if (uiCmd == 0) return 0;
  for (CMFCToolBar* bar : all_toolbars()) {
    for (POSITION pos = bar->m_Buttons.GetHeadPosition(); pos != nullptr;) {
      auto* b = static_cast<CMFCToolBarButton*>(bar->m_Buttons.GetNext(pos));
      if (b != nullptr && b->m_nID == uiCmd) listButtons.AddTail(b);
    }
  }
  return static_cast<int>(listButtons.GetCount());
}

void CMFCToolBar::AddBasicCommand(UINT uiCmd) { basic_commands().insert(uiCmd); }
void CMFCToolBar::ResetBasicCommands() { basic_commands().clear(); }
BOOL CMFCToolBar::IsBasicCommand(UINT uiCmd) { return basic_commands().count(uiCmd) != 0; }
BOOL CMFCToolBar::HasBasicCommands() { return !basic_commands().empty(); }

// ---------------------------------------------------------------------------
// Construction

BEGIN_MESSAGE_MAP(CMFCToolBar, CPane)
  ON_WM_CREATE()
  ON_WM_DESTROY()
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_SIZE()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_CANCELMODE()
END_MESSAGE_MAP()

CMFCToolBar::CMFCToolBar() { all_toolbars().push_back(this); }

// Leaves the global list first. Then it destroys any window, which frees the tooltip through
// OnDestroy, and finally deletes the owned buttons, the reset copies and any tooltip still held.
CMFCToolBar::~CMFCToolBar() {
  auto& list = all_toolbars();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (m_hWnd != nullptr) DestroyWindow();
  RemoveAllButtons();
  while (!m_OrigResetButtons.IsEmpty()) delete m_OrigResetButtons.RemoveHead();
  delete m_pToolTip;
}

// Create uses the flat style and a placeholder rectangle.
BOOL CMFCToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  return CreateEx(pParentWnd, TBSTYLE_FLAT, dwStyle, CRect(1, 1, 1, 1), nID);
}

// The CBRS_ bits are kept in m_dwStyle and removed from the window style, which becomes a child
// window that clips its children. With no alignment bit, the bar aligns to the top. The starting
// height is the button height plus 4, for example 26 for 22-pixel buttons. The extended style and
// rectangle arguments are ignored.
BOOL CMFCToolBar::CreateEx(CWnd* pParentWnd, DWORD, DWORD dwStyle, CRect, UINT nID) {
  m_dwStyle = dwStyle & CBRS_ALL;
  if ((m_dwStyle & CBRS_ALIGN_ANY) == 0) m_dwStyle |= CBRS_ALIGN_TOP;
  DWORD wndStyle = (dwStyle & ~static_cast<DWORD>(CBRS_ALL)) | WS_CHILD | WS_CLIPCHILDREN;
  CRect rect(0, 0, 100, m_sizeButton.cy + 4);
  return CWnd::CreateEx(0, nullptr, nullptr, wndStyle, rect, pParentWnd, nID);
}

// The tooltip is made once. If its window cannot be created, it is deleted and the toolbar runs
// without tooltips. Buttons added before the window existed get it as their parent, and then the
// layout is computed.
int CMFCToolBar::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CPane::OnCreate(lpCreateStruct) == -1) return -1;
  if (m_pToolTip == nullptr) {
    auto* tip = new CMFCToolTipCtrl;
    if (tip->Create(this, TTS_ALWAYSTIP | TTS_NOPREFIX)) {
      m_pToolTip = tip;
      m_pToolTip->SetMaxTipWidth(640);
    } else {
      delete tip;
    }
  }
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr;)
    static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos))->OnChangeParentWnd(this);
  AdjustLayout();
  return 0;
}

// Each button first ends any mode it holds. Then the tooltip window is destroyed and freed before
// the pane's own handling.
void CMFCToolBar::OnDestroy() {
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr;)
    static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos))->OnCancelMode();
  if (m_pToolTip != nullptr) {
    m_pToolTip->DestroyWindow();
    delete m_pToolTip;
    m_pToolTip = nullptr;
  }
  CPane::OnDestroy();
}

// ---------------------------------------------------------------------------
// Buttons

CMFCToolBarButton* CMFCToolBar::GetButton(int iIndex) const {
  // Gives null for any index outside the list, including -1, so callers pass m_iHighlighted or
  // m_iPressed directly.
  POSITION pos = m_Buttons.FindIndex(iIndex);
  return pos ? static_cast<CMFCToolBarButton*>(m_Buttons.GetAt(pos)) : nullptr;
}

// Creates a fresh object of the button's own dynamic class and copies into it, so a derived button
// keeps its type. Gives -1 if that class creates nothing or creates a non-button. The toolbar owns
// the copy only when the insertion succeeds.
int CMFCToolBar::InsertButton(const CMFCToolBarButton& button, INT_PTR iInsertAt) {
  CRuntimeClass* cls = button.GetRuntimeClass();
  std::unique_ptr<CObject> obj(cls->CreateObject());
  auto* copy = DYNAMIC_DOWNCAST(CMFCToolBarButton, obj.get());
  if (copy == nullptr) return -1;
  copy->CopyFrom(button);
  int index = InsertButton(copy, static_cast<int>(iInsertAt));
  if (index >= 0) obj.release();
  return index;
}

int CMFCToolBar::InsertButton(CMFCToolBarButton* pButton, int iInsertAt) {
  if (pButton == nullptr) return -1;
  // An out-of-range index, negative included, appends. For example, on a list of 3 buttons,
  // iInsertAt 7 places the button at 3 and returns 3. The toolbar takes ownership of the pointer.
  if (iInsertAt < 0 || iInsertAt >= m_Buttons.GetCount()) {
    m_Buttons.AddTail(pButton);
    iInsertAt = static_cast<int>(m_Buttons.GetCount() - 1);
  } else {
    m_Buttons.InsertBefore(m_Buttons.FindIndex(iInsertAt), pButton);
  }
  pButton->OnChangeParentWnd(m_hWnd != nullptr ? this : nullptr);
  if (m_hWnd != nullptr) AdjustLayout();
  return iInsertAt;
}

int CMFCToolBar::InsertSeparator(INT_PTR iInsertAt) {
  // A separator is a plain button whose style is only the separator bit.
  auto* sep = new CMFCToolBarButton;
  sep->m_nStyle = TBBS_SEPARATOR;
  return InsertButton(sep, static_cast<int>(iInsertAt));
}

// Deletes the button. A highlight on that exact index is dropped so it no longer names the deleted
// button.
BOOL CMFCToolBar::RemoveButton(int iIndex) {
  POSITION pos = m_Buttons.FindIndex(iIndex);
  if (pos == nullptr) return FALSE;
  auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetAt(pos));
  m_Buttons.RemoveAt(pos);
  if (m_iHighlighted == iIndex) m_iHighlighted = -1;
  delete b;
  if (m_hWnd != nullptr) AdjustLayout();
  return TRUE;
}

void CMFCToolBar::RemoveAllButtons() {
  // Highlight and press are reset before deletion, so no stored index names a deleted button.
  m_iHighlighted = m_iPressed = -1;
  while (!m_Buttons.IsEmpty()) delete m_Buttons.RemoveHead();
}

// Each match is replaced by a new copy of the given button, made through its dynamic class. The
// old button is deleted once the list holds the copy. Returns how many buttons were replaced, at
// most one when bAll is FALSE.
int CMFCToolBar::ReplaceButton(UINT uiCmd, const CMFCToolBarButton& button, BOOL bAll) {
  int count = 0;
  for (int i = 0; i < GetCount(); ++i) {
    CMFCToolBarButton* b = GetButton(i);
    if (b == nullptr || b->m_nID != uiCmd) continue;
    std::unique_ptr<CObject> obj(button.GetRuntimeClass()->CreateObject());
    auto* copy = DYNAMIC_DOWNCAST(CMFCToolBarButton, obj.get());
    if (copy == nullptr) break;
    obj.release();
    copy->CopyFrom(button);
    m_Buttons.SetAt(m_Buttons.FindIndex(i), copy);
    delete b;
    copy->OnChangeParentWnd(m_hWnd != nullptr ? this : nullptr);
    ++count;
    if (!bAll) break;
  }
  if (count > 0 && m_hWnd != nullptr) AdjustLayout();
  return count;
}

// Counts positions from 0 in list order and returns the first index at or after iIndexFirst with
// that command, or -1 if there is none.
int CMFCToolBar::CommandToIndex(UINT nIDFind, int iIndexFirst) const {
  int i = 0;
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr; ++i) {
    auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos));
    if (i >= iIndexFirst && b != nullptr && b->m_nID == nIDFind) return i;
  }
  return -1;
}

int CMFCToolBar::ButtonToIndex(const CMFCToolBarButton* pButton) const {
  int i = 0;
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr; ++i)
    if (m_Buttons.GetNext(pos) == pButton) return i;
  return -1;
}

// Only visible, unhidden, non-separator buttons can be hit. The first rectangle containing the
// point wins, so where rectangles overlap the earlier button takes the hit.
int CMFCToolBar::HitTest(CPoint point) {
  int i = 0;
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr; ++i) {
    auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos));
    if (b == nullptr || !b->IsVisible() || b->IsHidden() || b->IsSeparator()) continue;
    if (b->Rect().PtInRect(point)) return i;
  }
  return -1;
}

// The rectangle is emptied first, so an invalid index yields an empty rectangle.
void CMFCToolBar::GetItemRect(int nIndex, LPRECT lpRect) const {
  ::SetRectEmpty(lpRect);
  if (CMFCToolBarButton* b = GetButton(nIndex)) *lpRect = b->Rect();
}

// The new index is stored even without a window. Once the window exists, only the old and new
// buttons' rectangles are repainted.
void CMFCToolBar::SetHighlightedButton(int iButton) {
  if (iButton == m_iHighlighted) return;
  CMFCToolBarButton* old = GetButton(m_iHighlighted);
  m_iHighlighted = iButton;
  if (m_hWnd == nullptr) return;
  if (old != nullptr) InvalidateRect(old->Rect());
  if (CMFCToolBarButton* b = GetButton(iButton)) InvalidateRect(b->Rect());
}

// The image size also goes to the image strip, so later Loads divide the strip by it. An existing
// window is laid out again.
void CMFCToolBar::SetSizes(SIZE sizeButton, SIZE sizeImage) {
  m_sizeButton = sizeButton;
  m_sizeImage = sizeImage;
  m_Images.SetImageSize(sizeImage);
  if (m_hWnd != nullptr) AdjustLayout();
}

BOOL CMFCToolBar::IsHorizontal() const { return (m_dwStyle & CBRS_ORIENT_HORZ) != 0; }

void CMFCToolBar::SetPaneAlignment(DWORD dwAlignment) {
  // Only the alignment bits are replaced; every other CBRS_ bit stays.
  m_dwStyle = (m_dwStyle & ~static_cast<DWORD>(CBRS_ALIGN_ANY)) | (dwAlignment & CBRS_ALIGN_ANY);
  if (m_hWnd != nullptr) AdjustLayout();
}

// One row (horizontal) or column (vertical), in list order, 2 pixels in.
void CMFCToolBar::AdjustLayout() {
  // One pass places buttons from (2, 2), advancing by each button's calculated size along the bar.
  // For example, horizontal widths 23, 8 and 23 give left edges 2, 25 and 33. A button that is not
  // visible gets an empty rectangle but still advances the position. The regular font is selected
  // for measuring and the old one restored afterwards.
  if (m_hWnd == nullptr) return;
  const BOOL horz = IsHorizontal();
  CClientDC dc(this);
  CFont* oldFont = dc.SelectObject(&GetGlobalData()->fontRegular);
  int x = 2, y = 2;
  int extent = horz ? m_sizeButton.cy : m_sizeButton.cx;
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr;) {
    auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos));
    CSize size = b->OnCalculateSize(&dc, m_sizeButton, horz);
    CRect r = horz ? CRect(x, y, x + size.cx, y + size.cy) : CRect(x, y, x + size.cx, y + size.cy);
    if (!b->IsVisible()) r.SetRectEmpty();
    b->SetRect(r);
    if (horz) {
      x += size.cx;
      extent = std::max<int>(extent, size.cy);
    } else {
      y += size.cy;
      extent = std::max<int>(extent, size.cx);
    }
  }
  if (oldFont != nullptr) dc.SelectObject(oldFont);
  // A second pass, after every rectangle is final, tells each button whether it is shown. Then the
  // tools are brought in step and the bar repaints.
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr;) {
    auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos));
    b->OnShow(b->IsVisible() && !b->IsHidden());
  }
  RebuildTools();
  Invalidate();
}

// Covers every button rectangle's right and bottom edge plus 2 pixels, with at least 4 × 4. Across
// the bar it is at least the button size plus 4. For example, buttons reaching x = 71 give a width
// of 73.
CSize CMFCToolBar::CalcFixedLayout(BOOL, BOOL bHorz) {
  CSize size(4, 4);
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr;) {
    const CRect& r = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos))->Rect();
    size.cx = std::max<LONG>(size.cx, r.right + 2);
    size.cy = std::max<LONG>(size.cy, r.bottom + 2);
  }
  if (bHorz)
    size.cy = std::max<LONG>(size.cy, m_sizeButton.cy + 4);
  else
    size.cx = std::max<LONG>(size.cx, m_sizeButton.cx + 4);
  return size;
}

// Every button gets its tools: its own (OnUpdateToolTip) or one for its
// rectangle (id index + 1). Texts come back through TTN_GETDISPINFO. The
// tools depend on the buttons' places and windows only, so a relayout that
// changed neither (a load lays the toolbar out, and then the state's load
// again) keeps them: each tool is one call to the tooltip, whose own lists
// grow with the tools.
void CMFCToolBar::RebuildTools() {
  // Without a tooltip window there are no tools to keep in step.
  if (m_pToolTip == nullptr || m_pToolTip->m_hWnd == nullptr) return;
  std::vector<tool_source> sources;
  sources.reserve(static_cast<size_t>(m_Buttons.GetCount()));
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr;) {
    auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos));
    sources.push_back({b, b->Rect(), b->GetHwnd(), !b->IsSeparator() && b->IsVisible()});
  }
  // The build is skipped when the tooltip window, its tool count and each button's pointer,
  // rectangle, window and shown flag all match the last build.
  if (m_hToolsWnd == m_pToolTip->m_hWnd && m_nToolsMade == m_pToolTip->GetToolCount() &&
      sources == m_toolSources)
    return;
  // Removes the existing tools one at a time, enumerating the first and deleting it, until none is
  // left or enumeration fails.
  while (m_pToolTip->GetToolCount() > 0) {
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    if (!m_pToolTip->SendMessage(TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&ti))) break;
    m_pToolTip->SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  int i = 0;
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr; ++i) {
    auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos));
    if (b->IsSeparator() || !b->IsVisible()) continue;
    CString text;
    if (!b->OnUpdateToolTip(this, i, *m_pToolTip, text)) {
      CRect r = b->Rect();
      // Tool ids are index + 1, so the first button's tool is 1 and id 0 is never used.
      m_pToolTip->AddTool(this, LPSTR_TEXTCALLBACK, &r, static_cast<UINT_PTR>(i) + 1);
    }
  }
  // Records what was built, so the next call can detect an unchanged layout.
  m_hToolsWnd = m_pToolTip->m_hWnd;
  m_nToolsMade = m_pToolTip->GetToolCount();
  m_toolSources = std::move(sources);
}

// ---------------------------------------------------------------------------
// Drawing and mouse

BOOL CMFCToolBar::OnEraseBkgnd(CDC*) { return TRUE; }

// Fills the whole client area with the button face colour, since background erasing is suppressed.
// Then it draws each visible button with a non-empty rectangle, passing whether its index is the
// highlighted one.
void CMFCToolBar::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(client, GetGlobalData()->clrBtnFace);
  const BOOL horz = IsHorizontal();
  int i = 0;
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr; ++i) {
    auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos));
    if (!b->IsVisible() || b->IsHidden() || b->Rect().IsRectEmpty()) continue;
    b->OnDraw(&dc, b->Rect(), &m_Images, horz, IsCustomizeMode(), i == m_iHighlighted);
  }
}

void CMFCToolBar::OnSize(UINT nType, int cx, int cy) {
  CPane::OnSize(nType, cx, cy);
  Invalidate();
}

// The highlight follows the hit, and becomes -1 off every button. While the mouse is over a
// button, a leave notice is requested.
void CMFCToolBar::OnMouseMove(UINT nFlags, CPoint point) {
  int hit = HitTest(point);
  SetHighlightedButton(hit);
  if (hit >= 0) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, m_hWnd, 0};
    ::TrackMouseEvent(&tme);
  }
  CPane::OnMouseMove(nFlags, point);
}

// A press on an enabled button without its own window is either handled by OnClick at once, or
// captures the mouse and marks the button pressed until button-up. Any other press clears the
// pressed index and goes to the pane.
void CMFCToolBar::OnLButtonDown(UINT nFlags, CPoint point) {
  m_iPressed = HitTest(point);
  CMFCToolBarButton* b = GetButton(m_iPressed);
  if (b != nullptr && (b->m_nStyle & TBBS_DISABLED) == 0 && b->GetHwnd() == nullptr) {
    if (b->OnClick(this, FALSE)) {
      m_iPressed = -1;
      return;
    }
    SetCapture();
    b->m_nStyle |= TBBS_PRESSED;
    InvalidateRect(b->Rect());
    return;
  }
  m_iPressed = -1;
  CPane::OnLButtonDown(nFlags, point);
}

// Release capture and unpress happen first. The command is posted only if the mouse comes up over
// the same, still enabled button whose id is neither 0 nor -1. Posting means the target handles it
// after this handler returns.
void CMFCToolBar::OnLButtonUp(UINT nFlags, CPoint point) {
  if (m_iPressed < 0) {
    CPane::OnLButtonUp(nFlags, point);
    return;
  }
  int pressed = m_iPressed;
  m_iPressed = -1;
  if (CWnd::GetCapture() == this) ::ReleaseCapture();
  CMFCToolBarButton* b = GetButton(pressed);
  if (b == nullptr) return;
  b->m_nStyle &= ~TBBS_PRESSED;
  InvalidateRect(b->Rect());
  if (HitTest(point) != pressed || (b->m_nStyle & TBBS_DISABLED) != 0) return;
  if (b->m_nID != 0 && b->m_nID != static_cast<UINT>(-1)) {
    if (CWnd* target = GetCommandTarget())
      target->PostMessage(WM_COMMAND, MAKEWPARAM(b->m_nID, BN_CLICKED), 0);
  }
}

// Clears the press and capture, then lets every button cancel its own mode.
void CMFCToolBar::OnCancelMode() {
  CPane::OnCancelMode();
  if (CMFCToolBarButton* b = GetButton(m_iPressed)) b->m_nStyle &= ~TBBS_PRESSED;
  m_iPressed = -1;
  if (CWnd::GetCapture() == this) ::ReleaseCapture();
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr;)
    static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos))->OnCancelMode();
}

// ---------------------------------------------------------------------------
// Commands and tooltips

CWnd* CMFCToolBar::GetCommandTarget() const {
  // Uses the owner when set, else the parent.
  CWnd* owner = GetOwner();
  return owner != nullptr ? owner : GetParent();
}

// For a control notice, the button's NotifyCommand decides whether to forward it; accelerators
// skip that test. The command is posted with the notify code in the high word and the original
// lParam.
BOOL CMFCToolBar::NotifyControlCommand(CMFCToolBarButton* pButton, BOOL bAccelerator,
                                       int nNotifyCode, WPARAM, LPARAM lParam) {
  if (pButton == nullptr) return FALSE;
  if (!bAccelerator && !pButton->NotifyCommand(nNotifyCode)) return FALSE;
  CWnd* target = GetCommandTarget();
  if (target == nullptr) return FALSE;
  target->PostMessage(WM_COMMAND, MAKEWPARAM(pButton->m_nID, nNotifyCode), lParam);
  return TRUE;
}

// A notification of a button's control window goes to that button. A
// command without a control window that the toolbar does not take itself
// (a slider's, say) goes on to the toolbar's owner, as a bar's commands do.
BOOL CMFCToolBar::OnCommand(WPARAM wParam, LPARAM lParam) {
  // A control's notice is matched first by window, either the control itself or a control inside a
  // button's window, and then by command id among buttons that have windows.
  if (lParam != 0) {
    HWND ctrl = reinterpret_cast<HWND>(lParam);
    CMFCToolBarButton* found = nullptr;
    for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr && found == nullptr;) {
      auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos));
      HWND h = b->GetHwnd();
      if (h != nullptr && (h == ctrl || ::IsChild(h, ctrl))) found = b;
    }
    for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr && found == nullptr;) {
      auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos));
      if (b->m_nID == LOWORD(wParam) && b->GetHwnd() != nullptr) found = b;
    }
    if (found != nullptr) {
      NotifyControlCommand(found, FALSE, HIWORD(wParam), wParam, lParam);
      return TRUE;
    }
  }
  // A command the pane does not take, arriving without a control, goes to the command target
  // synchronously. A target that is the toolbar itself is refused, so the command does not come
  // straight back here.
  if (CPane::OnCommand(wParam, lParam)) return TRUE;
  if (lParam != 0) return FALSE;
  CWnd* target = GetCommandTarget();
  if (target == nullptr || target == this) return FALSE;
  target->SendMessage(WM_COMMAND, wParam, lParam);
  return TRUE;
}

BOOL CMFCToolBar::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  // Answers the tooltip's text request using the cursor's current place. OnToolHitTest supplies
  // the text, which is copied into the toolbar's 1024-character buffer, truncated at 1023
  // characters.
  if (hdr != nullptr && m_pToolTip != nullptr && hdr->hwndFrom == m_pToolTip->m_hWnd &&
      hdr->code == TTN_GETDISPINFOW) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    CPoint pt;
    ::GetCursorPos(&pt);
    ScreenToClient(&pt);
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    m_szTipText[0] = 0;
    if (OnToolHitTest(pt, &ti) != -1 && ti.lpszText != nullptr &&
        ti.lpszText != LPSTR_TEXTCALLBACKW) {
      wcsncpy(m_szTipText, ti.lpszText, 1023);
      m_szTipText[1023] = 0;
    }
    // Text handed back in the TOOLINFO is released here with free, unless it is the callback
    // marker.
    if (ti.lpszText != LPSTR_TEXTCALLBACKW) std::free(ti.lpszText);
    info->lpszText = m_szTipText;
    info->hinst = nullptr;
    *pResult = 0;
    return TRUE;
  }
  return CPane::OnNotify(wParam, lParam, pResult);
}

BOOL CMFCToolBar::OnUserToolTip(CMFCToolBarButton*, CString&) const { return FALSE; }

// The button's text without "&", else its command's tooltip text.
INT_PTR CMFCToolBar::OnToolHitTest(CPoint point, TOOLINFO* pTI) const {
  // With tooltips switched off, no tool is hit. The tool id is the command id, with -1 mapped to
  // 0. With no TOOLINFO, only the id is returned.
  if (!m_bShowTooltips) return -1;
  auto* self = const_cast<CMFCToolBar*>(this);
  int index = self->HitTest(point);
  CMFCToolBarButton* b = GetButton(index);
  if (b == nullptr) return CPane::OnToolHitTest(point, pTI);
  INT_PTR id = b->m_nID == static_cast<UINT>(-1) ? 0 : b->m_nID;
  if (pTI == nullptr) return id;
  CString text;
  // The text comes from OnUserToolTip first, then from the button's text with every '&' removed
  // ("&Open" becomes "Open"), then from the command's text. If all are empty, no tool is reported.
  if (!OnUserToolTip(b, text)) {
    text = b->m_strText;
    text.Remove(L'&');
    if (text.IsEmpty()) text = CMFCToolBarButton::GetCommandText(b->m_nID);
  }
  if (text.IsEmpty()) return -1;
  CTooltipManager::SetTooltipText(pTI, m_pToolTip, AFX_TOOLTIP_TYPE_TOOLBAR, text);
  self->GetItemRect(index, &pTI->rect);
  pTI->uId = static_cast<UINT_PTR>(id);
  pTI->hwnd = m_hWnd;
  return id;
}

BOOL CMFCToolBar::PreTranslateMessage(MSG* pMsg) { return CPane::PreTranslateMessage(pMsg); }

// ---------------------------------------------------------------------------
// Resources

BOOL CMFCToolBar::LoadToolBar(UINT uiResID, UINT uiColdResID, UINT uiMenuResID, BOOL bLocked,
                              UINT uiDisabledResID, UINT uiMenuDisResID, UINT uiHotResID) {
  CMFCToolBarInfo params;
  params.m_uiColdResID = uiColdResID;
  // Without a separate hot image resource, the toolbar resource id itself supplies the images.
  params.m_uiHotResID = uiHotResID != 0 ? uiHotResID : uiResID;
  params.m_uiDisabledResID = uiDisabledResID;
  params.m_uiMenuResID = uiMenuResID;
  params.m_uiMenuDisabledResID = uiMenuDisResID;
  return LoadToolBarEx(uiResID, params, bLocked);
}

// The RT_TOOLBAR data is read as words: a version that must be 1, the image width, the image
// height, the count, then one command id per item, where 0 marks a separator. For example, the
// words 1,16,15,3,100,0,101 give button 100 with image 0, a separator, and button 101 with image
// 1. The bitmap loads before any button is removed, so a failed bitmap load keeps the old buttons.
BOOL CMFCToolBar::LoadToolBarEx(UINT uiToolbarResID, CMFCToolBarInfo& params, BOOL bLocked) {
  HINSTANCE inst = AfxGetResourceHandle();
  HRSRC res = ::FindResourceW(inst, MAKEINTRESOURCEW(uiToolbarResID), RT_TOOLBAR);
  if (res == nullptr) return FALSE;
  HGLOBAL mem = ::LoadResource(inst, res);
  DWORD size = ::SizeofResource(inst, res);
  auto* data = static_cast<const WORD*>(::LockResource(mem));
  if (data == nullptr || size < 4 * sizeof(WORD) || data[0] != 1) return FALSE;
  WORD count = data[3];
  // Keeps every id inside the resource. For example, a count of 3 needs (4 + 3) × 2 = 14 bytes.
  if (size < (4u + count) * sizeof(WORD)) return FALSE;
  CMFCToolBarInfo info = params;
  if (info.m_uiHotResID == 0) info.m_uiHotResID = uiToolbarResID;
  m_sizeImage = CSize(data[1], data[2]);
  m_Images.SetImageSize(m_sizeImage);
  if (!LoadBitmapEx(info, bLocked)) return FALSE;
  RemoveAllButtons();
  m_OrigButtonIds.clear();
  int image = 0;
  // Images are numbered over non-separators only. The original id list keeps separators as 0, for
  // comparison with the stored list.
  for (WORD i = 0; i < count; ++i) {
    UINT id = data[4 + i];
    m_OrigButtonIds.push_back(id);
    if (id == 0) {
      auto* sep = new CMFCToolBarButton;
      sep->m_nStyle = TBBS_SEPARATOR;
      m_Buttons.AddTail(sep);
    } else {
      m_Buttons.AddTail(new CMFCToolBarButton(id, image++, nullptr, FALSE, bLocked));
    }
  }
  // The lock flag, resource id and image info are kept so RestoreOriginalState can repeat this
  // load.
  m_bLocked = bLocked;
  m_uiOriginalResID = uiToolbarResID;
  m_ResInfo = info;
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr;)
    static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos))
        ->OnChangeParentWnd(m_hWnd != nullptr ? this : nullptr);
  if (m_hWnd != nullptr) AdjustLayout();
  return TRUE;
}

BOOL CMFCToolBar::LoadBitmapEx(CMFCToolBarInfo& params, BOOL) {
  // The hot bitmap takes precedence over the cold one. With neither, nothing loads.
  UINT id = params.m_uiHotResID != 0 ? params.m_uiHotResID : params.m_uiColdResID;
  if (id == 0) return FALSE;
  return m_Images.Load(id, AfxGetResourceHandle());
}

BOOL CMFCToolBar::LoadBitmap(UINT uiResID, UINT uiColdResID, UINT uiMenuResID, BOOL bLocked,
                             UINT uiDisabledResID, UINT uiMenuDisResID) {
  CMFCToolBarInfo params;
  params.m_uiHotResID = uiResID;
  params.m_uiColdResID = uiColdResID;
  params.m_uiMenuResID = uiMenuResID;
  params.m_uiDisabledResID = uiDisabledResID;
  params.m_uiMenuDisabledResID = uiMenuDisResID;
  return LoadBitmapEx(params, bLocked);
}

// Reloads from the recorded resource, and clears the changed flag whether or not the reload
// succeeded.
BOOL CMFCToolBar::RestoreOriginalState() {
  if (!CanBeRestored()) return FALSE;
  CMFCToolBarInfo info = m_ResInfo;
  BOOL ok = LoadToolBarEx(m_uiOriginalResID, info, m_bLocked);
  m_bResourceWasChanged = FALSE;
  return ok;
}

BOOL CMFCToolBar::SaveOriginalState(CSettingsStore& reg) {
  if (m_OrigButtonIds.empty()) return FALSE;
  // Stores the resource's id list as raw bytes, sizeof(UINT) per id, so a later run can tell
  // whether the resource changed.
  return reg.Write(L"OriginalItems", reinterpret_cast<LPBYTE>(m_OrigButtonIds.data()),
                   static_cast<UINT>(m_OrigButtonIds.size() * sizeof(UINT)));
}

BOOL CMFCToolBar::LoadLastOriginalState(CSettingsStore& reg) {
  BYTE* data = nullptr;
  UINT n = 0;
  if (!reg.Read(L"OriginalItems", &data, &n)) return FALSE;
  std::unique_ptr<BYTE[]> owner(data);
  std::vector<UINT> ids(n / sizeof(UINT));
  if (!ids.empty()) std::memcpy(ids.data(), data, ids.size() * sizeof(UINT));
  // Marks the resource as changed when the stored length is not a whole number of ids or the ids
  // differ from the current list. A missing value returns FALSE and leaves the flag as it was.
  m_bResourceWasChanged = (n % sizeof(UINT)) != 0 || ids != m_OrigButtonIds;
  return TRUE;
}

// ---------------------------------------------------------------------------
// Serialisation

void CMFCToolBar::Serialize(CArchive& ar) {
  // Pane data comes before the buttons in both directions, so storing and loading read the same
  // order.
  CPane::Serialize(ar);
  if (ar.IsStoring()) {
    // No more than a stored layout may hold, which is how it loads.
    mfc::details::store_owned_list(ar, m_Buttons, mfc::details::max_stored_buttons);
    return;
  }
  // Buttons already held are deleted before loading, so old and loaded buttons never mix.
  RemoveAllButtons();
  // Only buttons, each its own, and no more than a stored layout may hold:
  // anything else is a damaged layout, and the toolbar is left empty.
  mfc::details::load_owned_list(ar, m_Buttons, RUNTIME_CLASS(CMFCToolBarButton),
                                mfc::details::max_stored_buttons);
  // Loaded buttons get the toolbar as their parent only when its window exists.
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr;)
    static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos))
        ->OnChangeParentWnd(m_hWnd != nullptr ? this : nullptr);
  if (m_hWnd != nullptr) AdjustLayout();
}

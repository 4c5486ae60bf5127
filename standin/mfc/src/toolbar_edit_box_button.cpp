// Edit-box toolbar buttons and their edit control.
#include "afxtoolbareditboxbutton.h"

IMPLEMENT_DYNAMIC(CMFCToolBarEditCtrl, CMFCEditBrowseCtrl)
IMPLEMENT_SERIAL(CMFCToolBarEditBoxButton, CMFCToolBarButton, VERSIONABLE_SCHEMA | 1)

namespace {
// Styles OR-ed onto every style given to the constructor, so each edit is a visible child window
// that the Tab key can reach.
constexpr DWORD kWindowStyles = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// Width in pixels used when the constructor receives a width of 0.
constexpr int kDefaultWidth = 150;
}  // namespace

// ---------------------------------------------------------------- edit control

BOOL CMFCToolBarEditCtrl::PreTranslateMessage(MSG* pMsg) {
  // Keystrokes for this edit while it has the focus are translated and dispatched here, and TRUE
  // ends the walk in CWinThread::PreTranslateMessage. The toolbar and the frame above it therefore
  // never see the keys as dialog keys or accelerators.
  if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && pMsg->hwnd == m_hWnd &&
      ::GetFocus() == m_hWnd) {
    ::TranslateMessage(pMsg);
    ::DispatchMessageW(pMsg);
    return TRUE;
  }
  // Other messages, and keys that arrive while the edit lacks the focus, get the base class's
  // handling.
  return CMFCEditBrowseCtrl::PreTranslateMessage(pMsg);
}

// ---------------------------------------------------------------- button

CMFCToolBarEditBoxButton::CMFCToolBarEditBoxButton() = default;

// Example: iWidth 0 gives a 150-pixel button. The window styles are always added, so a dwStyle
// without WS_VISIBLE still yields a visible edit.
CMFCToolBarEditBoxButton::CMFCToolBarEditBoxButton(UINT uiID, int iImage, DWORD dwStyle, int iWidth)
    : CMFCToolBarButton(uiID, iImage),
      m_dwStyle(dwStyle | kWindowStyles),
      m_iWidth(iWidth == 0 ? kDefaultWidth : iWidth) {}

CMFCToolBarEditBoxButton::~CMFCToolBarEditBoxButton() { DestroyEdit(); }

// A second call finds m_pWndEdit null and returns. The window is destroyed only if it has a
// handle, and always before its object is deleted.
void CMFCToolBarEditBoxButton::DestroyEdit() {
  if (m_pWndEdit == nullptr) return;
  if (m_pWndEdit->GetSafeHwnd() != nullptr) m_pWndEdit->DestroyWindow();
  delete m_pWndEdit;
  m_pWndEdit = nullptr;
}

// Storing and loading must keep the same order: the base button's data, then width, style and
// contents.
void CMFCToolBarEditBoxButton::Serialize(CArchive& ar) {
  CMFCToolBarButton::Serialize(ar);
  if (ar.IsStoring()) {
    ar << m_iWidth << m_dwStyle << m_strContents;
  } else {
    CString contents;
    ar >> m_iWidth >> m_dwStyle >> contents;
    // Emptying first makes SetContents take any non-empty loaded text and push it into an existing
    // edit; an empty loaded text leaves the contents empty.
    m_strContents.Empty();
    SetContents(contents);
  }
}

void CMFCToolBarEditBoxButton::CopyFrom(const CMFCToolBarButton& src) {
  CMFCToolBarButton::CopyFrom(src);
  // Only another edit-box button carries width, style and contents; from any other button only the
  // base data is copied.
  if (!src.IsKindOf(RUNTIME_CLASS(CMFCToolBarEditBoxButton))) return;
  const auto& s = static_cast<const CMFCToolBarEditBoxButton&>(src);
  m_iWidth = s.m_iWidth;
  m_dwStyle = s.m_dwStyle;
  m_strContents = s.m_strContents;
}

// Returns a new edit the caller owns, or null after deleting the object when window creation
// fails. The edit uses the button's command ID as its control ID.
CEdit* CMFCToolBarEditBoxButton::CreateEdit(CWnd* pWndParent, const CRect& rect) {
  auto* edit = new CMFCToolBarEditCtrl(*this);
  if (!edit->Create(mfc::details::child_control_style(m_dwStyle), rect, pWndParent, m_nID)) {
    delete edit;
    return nullptr;
  }
  return edit;
}

void CMFCToolBarEditBoxButton::OnChangeParentWnd(CWnd* pWndParent) {
  CMFCToolBarButton::OnChangeParentWnd(pWndParent);
  // An edit whose window already sits under the new parent is kept. An edit under another parent,
  // or with no window, is destroyed and built again.
  if (m_pWndEdit != nullptr) {
    if (m_pWndEdit->GetSafeHwnd() != nullptr && pWndParent != nullptr &&
        ::GetParent(m_pWndEdit->m_hWnd) == pWndParent->GetSafeHwnd())
      return;
    DestroyEdit();
  }
  if (pWndParent == nullptr || pWndParent->GetSafeHwnd() == nullptr) return;
  // Created with an empty rectangle; OnMove gives it its place once the button is laid out.
  CEdit* edit = CreateEdit(pWndParent, CRect(0, 0, 0, 0));
  if (edit == nullptr) return;
  m_pWndEdit = edit;
  m_pWndEdit->SetFont(&GetGlobalData()->fontRegular, FALSE);
  // The flag makes NotifyCommand ignore the EN_UPDATE that this programmatic text raises.
  m_bChangingText = TRUE;
  m_pWndEdit->SetWindowText(m_strContents);
  m_bChangingText = FALSE;
}

// Three cases. A hidden button measures 0x0 and hides its edit. A vertical toolbar gets the base
// size. A horizontal one is m_iWidth by the default height; for example, a width of 150 and a
// default of 22x22 give 150x22. m_bHorz is kept for OnShow.
SIZE CMFCToolBarEditBoxButton::OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) {
  m_bHorz = bHorz;
  if (!IsVisible()) {
    if (m_pWndEdit->GetSafeHwnd() != nullptr) m_pWndEdit->ShowWindow(SW_HIDE);
    return CSize(0, 0);
  }
  if (!bHorz) {
    // A vertical toolbar shows the button without its edit.
    if (m_pWndEdit->GetSafeHwnd() != nullptr) {
      m_pWndEdit->ShowWindow(SW_HIDE);
      OnShowEditbox(FALSE);
    }
    return CMFCToolBarButton::OnCalculateSize(pDC, sizeDefault, bHorz);
  }
  // The edit is shown again only when it is currently hidden and the button is not, so repeated
  // layout passes do not call ShowWindow each time.
  if (m_pWndEdit->GetSafeHwnd() != nullptr && !IsHidden() &&
      (m_pWndEdit->GetStyle() & WS_VISIBLE) == 0) {
    m_pWndEdit->ShowWindow(SW_SHOWNOACTIVATE);
    OnShowEditbox(TRUE);
  }
  // A zero text size lets OnMove centre the edit in the full button height.
  m_sizeText = CSize(0, 0);
  return CSize(m_iWidth, sizeDefault.cy);
}

void CMFCToolBarEditBoxButton::OnMove() {
  if (m_pWndEdit->GetSafeHwnd() == nullptr || (m_pWndEdit->GetStyle() & WS_VISIBLE) == 0) return;
  const int h = GetGlobalData()->GetTextHeight(TRUE);
  // Example: button height 24, text height 16 and m_sizeText.cy 0 give d = 4. The edit then sits 4
  // pixels down and 3 pixels in from each side. A negative d is clamped to 0.
  const int d = (m_rect.Height() - m_sizeText.cy - h) / 2;
  m_pWndEdit->SetWindowPos(nullptr, m_rect.left + 3, m_rect.top + (d > 0 ? d : 0),
                           m_rect.Width() - 6, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The new width becomes the button's right edge, and the edit follows at once.
void CMFCToolBarEditBoxButton::OnSize(int iSize) {
  m_iWidth = iSize;
  m_rect.right = m_rect.left + m_iWidth;
  OnMove();
}

HWND CMFCToolBarEditBoxButton::GetHwnd() { return m_pWndEdit->GetSafeHwnd(); }

void CMFCToolBarEditBoxButton::OnGlobalFontsChanged() {
  CMFCToolBarButton::OnGlobalFontsChanged();
  if (m_pWndEdit->GetSafeHwnd() != nullptr) m_pWndEdit->SetFont(&GetGlobalData()->fontRegular);
}

// The edit shows only on a horizontal toolbar, as in OnCalculateSize, and OnShowEditbox receives
// that same combined value.
void CMFCToolBarEditBoxButton::OnShow(BOOL bShow) {
  if (m_pWndEdit->GetSafeHwnd() == nullptr) return;
  if (bShow && m_bHorz) {
    m_pWndEdit->ShowWindow(SW_SHOWNOACTIVATE);
    OnMove();
  } else {
    m_pWndEdit->ShowWindow(SW_HIDE);
  }
  OnShowEditbox(bShow && m_bHorz);
}

// The edit's enabled state mirrors the TBBS_DISABLED bit.
void CMFCToolBarEditBoxButton::SetStyle(UINT nStyle) {
  CMFCToolBarButton::SetStyle(nStyle);
  if (m_pWndEdit->GetSafeHwnd() != nullptr) m_pWndEdit->EnableWindow((nStyle & TBBS_DISABLED) == 0);
}

// The tool is registered for the edit window with its text supplied on request; with no edit,
// FALSE is returned.
BOOL CMFCToolBarEditBoxButton::OnUpdateToolTip(CWnd*, int, CToolTipCtrl& wndToolTip, CString&) {
  if (m_pWndEdit->GetSafeHwnd() == nullptr) return FALSE;
  wndToolTip.AddTool(m_pWndEdit, LPSTR_TEXTCALLBACK);
  return TRUE;
}

// Gives the edit's window rectangle in the parent's client coordinates, grown by one pixel on each
// side. With no edit window it gives the button's rectangle.
void CMFCToolBarEditBoxButton::GetEditBorder(CRect& rectBorder) {
  if (m_pWndEdit->GetSafeHwnd() == nullptr) {
    rectBorder = m_rect;
    return;
  }
  m_pWndEdit->GetWindowRect(rectBorder);
  if (m_pWndParent != nullptr) m_pWndParent->ScreenToClient(rectBorder);
  rectBorder.InflateRect(1, 1);
}

// With a visible edit, only a frame is drawn around it, shadow at the top left and highlight at
// the bottom right, since the edit paints its own text.
void CMFCToolBarEditBoxButton::OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages,
                                      BOOL bHorz, BOOL bCustomizeMode, BOOL bHighlight,
                                      BOOL bDrawBorder, BOOL bGrayDisabledButtons) {
  if (m_pWndEdit->GetSafeHwnd() == nullptr || (m_pWndEdit->GetStyle() & WS_VISIBLE) == 0) {
    CMFCToolBarButton::OnDraw(pDC, rect, pImages, bHorz, bCustomizeMode, bHighlight, bDrawBorder,
                              bGrayDisabledButtons);
    return;
  }
  if (pDC == nullptr) return;
  CRect border;
  GetEditBorder(border);
  pDC->Draw3dRect(border, ::GetSysColor(COLOR_3DSHADOW), ::GetSysColor(COLOR_3DHILIGHT));
}

void CMFCToolBarEditBoxButton::SetContents(const CString& sContents) {
  // Unchanged text returns here, so no window text is set and no EN_UPDATE is raised.
  if (m_strContents == sContents) return;
  m_strContents = sContents;
  if (m_pWndEdit->GetSafeHwnd() != nullptr) {
    m_bChangingText = TRUE;
    m_pWndEdit->SetWindowText(m_strContents);
    m_bChangingText = FALSE;
  }
}

// Only EN_UPDATE from an existing edit is handled, and returning TRUE marks it consumed.
BOOL CMFCToolBarEditBoxButton::NotifyCommand(int iNotifyCode) {
  if (m_pWndEdit->GetSafeHwnd() == nullptr || iNotifyCode != EN_UPDATE) return FALSE;
  // Text set by the program is not passed on: only what the user typed is
  // shared with the other buttons of the command.
  if (m_bChangingText) return TRUE;
  m_pWndEdit->GetWindowText(m_strContents);
  CObList buttons;
  // Each other edit-box button with the same command ID receives the typed text. Its SetContents
  // raises its flag, so the EN_UPDATE from its own edit is not passed on again.
  CMFCToolBar::GetCommandButtons(m_nID, buttons);
  for (POSITION pos = buttons.GetHeadPosition(); pos != nullptr;) {
    CObject* object = buttons.GetNext(pos);
    if (object != this && object->IsKindOf(RUNTIME_CLASS(CMFCToolBarEditBoxButton)))
      static_cast<CMFCToolBarEditBoxButton*>(object)->SetContents(m_strContents);
  }
  return TRUE;
}

// Returns the first edit-box button among the command's buttons, or null if there is none.
CMFCToolBarEditBoxButton* CMFCToolBarEditBoxButton::GetByCmd(UINT uiCmd) {
  CObList buttons;
  CMFCToolBar::GetCommandButtons(uiCmd, buttons);
  for (POSITION pos = buttons.GetHeadPosition(); pos != nullptr;) {
    CObject* object = buttons.GetNext(pos);
    if (object->IsKindOf(RUNTIME_CLASS(CMFCToolBarEditBoxButton)))
      return static_cast<CMFCToolBarEditBoxButton*>(object);
  }
  return nullptr;
}

// Yields that first button's text, or an empty string when no such button exists.
CString CMFCToolBarEditBoxButton::GetContentsAll(UINT uiCmd) {
  CMFCToolBarEditBoxButton* button = GetByCmd(uiCmd);
  return button != nullptr ? button->GetContents() : CString();
}

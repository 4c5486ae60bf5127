// Feature Pack display data, tooltip controls and the tooltip manager.
#include "afxglobaldata.h"
#include "afxtoolbar.h"
#include "afxtooltipctrl.h"

#include <cstdlib>
#include <cwchar>

AFX_GLOBAL_DATA::AFX_GLOBAL_DATA() {
  // Colours are read first; fonts and sizes follow.
  UpdateSysColors();
  // Fonts and sizes without the toolbars' notification (none exist yet).
  CreateFonts();
  // Small icon size comes straight from system metrics and is read only here, once.
  m_sizeSmallIcon = CSize(::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON));
}

AFX_GLOBAL_DATA::~AFX_GLOBAL_DATA() = default;

void AFX_GLOBAL_DATA::UpdateSysColors() {
  clrBtnText = ::GetSysColor(COLOR_BTNTEXT);
  clrBtnFace = ::GetSysColor(COLOR_BTNFACE);
  clrWindow = ::GetSysColor(COLOR_WINDOW);
  clrWindowText = ::GetSysColor(COLOR_WINDOWTEXT);
  clrGrayedText = ::GetSysColor(COLOR_GRAYTEXT);
  clrHilite = ::GetSysColor(COLOR_HIGHLIGHT);
  clrTextHilite = ::GetSysColor(COLOR_HIGHLIGHTTEXT);
}

// Message font (the stock GUI font when the system gives none), its bold
// form and the text height measured with it.
void AFX_GLOBAL_DATA::CreateFonts() {
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  LOGFONTW lf{};
  // When the non-client metrics cannot be read, the stock GUI font's LOGFONT is used instead.
  if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, ncm.cbSize, &ncm, 0))
    lf = ncm.lfMessageFont;
  else
    ::GetObjectW(::GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  fontRegular.CreateFontIndirect(&lf);
  // The bold font reuses the same LOGFONT after the regular font is made, so both share face and
  // height.
  lf.lfWeight = FW_BOLD;
  fontBold.CreateFontIndirect(&lf);
  HDC dc = ::GetDC(nullptr);
  // Measures with the regular font, or with the stock font if creation failed. The DC's previous
  // font is restored before the screen DC is released.
  HGDIOBJ old = ::SelectObject(
      dc, fontRegular.m_hObject ? fontRegular.m_hObject : ::GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  // Both heights get the same value. For example, tmHeight 16 plus tmExternalLeading 2 gives 18.
  m_nTextHeightHorz = m_nTextHeightVert = tm.tmHeight + tm.tmExternalLeading;
}

void AFX_GLOBAL_DATA::UpdateFonts() {
  // The old handles are deleted first. Attach refuses to replace a handle an object still holds,
  // so CreateFonts would fail without this.
  fontRegular.DeleteObject();
  fontBold.DeleteObject();
  CreateFonts();
  // Each button of every toolbar is told the fonts changed. Only toolbars that already have a
  // window are laid out again.
  for (CMFCToolBar* bar : CMFCToolBar::GetAllToolbars()) {
    const CObList& list = bar->GetAllButtons();
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
      static_cast<CMFCToolBarButton*>(list.GetNext(pos))->OnGlobalFontsChanged();
    if (bar->GetSafeHwnd() != nullptr) bar->AdjustLayout();
  }
}

AFX_GLOBAL_DATA* GetGlobalData() {
  // A function-local static, so the fonts and colours are built on the first call rather than at
  // program start.
  static AFX_GLOBAL_DATA data;
  return &data;
}

// ---------------------------------------------------------------------------
// Tooltips

IMPLEMENT_DYNAMIC(CToolTipCtrl, CWnd)
IMPLEMENT_DYNCREATE(CMFCToolTipCtrl, CToolTipCtrl)

BOOL CToolTipCtrl::Create(CWnd* pParentWnd, DWORD dwStyle) {
  return CreateEx(WS_EX_TOOLWINDOW, TOOLTIPS_CLASSW, nullptr, WS_POPUP | dwStyle, CW_USEDEFAULT,
                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, pParentWnd->GetSafeHwnd(), nullptr);
}

namespace {
TOOLINFOW tool_info(CWnd* pWnd, LPCRECT lpRectTool, UINT_PTR nIDTool) {
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // With no rect and no id, the window handle itself is the tool id, and the parent window owns
  // the tip. Otherwise pWnd owns a tool named by nIDTool.
  if (lpRectTool == nullptr && nIDTool == 0) {
    // The window itself is the tool; its parent answers for it.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.uId = reinterpret_cast<UINT_PTR>(pWnd->GetSafeHwnd());
    HWND parent = ::GetParent(pWnd->GetSafeHwnd());
    // A window with no parent is its own owner.
    ti.hwnd = parent != nullptr ? parent : pWnd->GetSafeHwnd();
  } else {
    ti.uFlags = TTF_SUBCLASS;
    ti.uId = nIDTool;
    ti.hwnd = pWnd->GetSafeHwnd();
    // Lookups (delete, update, get) pass no rect, so only the owner and id identify the tool.
    if (lpRectTool != nullptr) ti.rect = *lpRectTool;
  }
  return ti;
}
}  // namespace

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, LPCTSTR lpszText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
  // Fails without sending when either the tooltip or the tool window has no HWND yet.
  if (m_hWnd == nullptr || pWnd->GetSafeHwnd() == nullptr) return FALSE;
  TOOLINFOW ti = tool_info(pWnd, lpRectTool, nIDTool);
  ti.lpszText = const_cast<LPWSTR>(lpszText);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
}

BOOL CToolTipCtrl::AddTool(CWnd* pWnd, UINT nIDText, LPCRECT lpRectTool, UINT_PTR nIDTool) {
  CString text;
  text.LoadString(nIDText);
  return AddTool(pWnd, text.GetString(), lpRectTool, nIDTool);
}

void CToolTipCtrl::DelTool(CWnd* pWnd, UINT_PTR nIDTool) {
  if (m_hWnd == nullptr) return;
  TOOLINFOW ti = tool_info(pWnd, nullptr, nIDTool);
  if (nIDTool != 0) ti.uFlags &= ~TTF_IDISHWND;
  SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::UpdateTipText(LPCTSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool) {
  if (m_hWnd == nullptr) return;
  TOOLINFOW ti = tool_info(pWnd, nullptr, nIDTool);
  ti.lpszText = const_cast<LPWSTR>(lpszText);
  SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

void CToolTipCtrl::GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool) const {
  str.Empty();
  if (m_hWnd == nullptr) return;
  // The fixed 1024-character buffer is zeroed, so str is empty if the control writes nothing.
  wchar_t buf[1024] = {};
  TOOLINFOW ti = tool_info(pWnd, nullptr, nIDTool);
  ti.lpszText = buf;
  // TTM_GETTEXTW takes the buffer size in wParam (v6 controls).
  SendMessage(TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&ti));
  str = buf;
}

BOOL CToolTipCtrl::GetToolInfo(TOOLINFO& ToolInfo, CWnd* pWnd, UINT_PTR nIDTool) const {
  if (m_hWnd == nullptr) return FALSE;
  ToolInfo = tool_info(pWnd, nullptr, nIDTool);
  // With no text pointer, TTM_GETTOOLINFOW fills the other fields without copying any text.
  ToolInfo.lpszText = nullptr;
  return static_cast<BOOL>(SendMessage(TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ToolInfo)));
}

int CToolTipCtrl::GetToolCount() const {
  // These wrappers do nothing, or return 0, until the control's window exists.
  return m_hWnd ? static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)) : 0;
}
void CToolTipCtrl::Activate(BOOL bActivate) {
  if (m_hWnd) SendMessage(TTM_ACTIVATE, bActivate);
}
int CToolTipCtrl::SetMaxTipWidth(int iWidth) {
  return m_hWnd ? static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, iWidth)) : 0;
}
void CToolTipCtrl::RelayEvent(LPMSG lpMsg) {
  if (m_hWnd) SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(lpMsg));
}
void CToolTipCtrl::Pop() {
  if (m_hWnd) SendMessage(TTM_POP);
}

void CMFCToolTipCtrl::SetDescription(const CString strDescription) {
  m_strDescription = strDescription;
  // The description is always stored. It is sent as the tip title only if the window already
  // exists.
  if (m_hWnd != nullptr)
    SendMessage(TTM_SETTITLEW, TTI_NONE, reinterpret_cast<LPARAM>(m_strDescription.GetString()));
}

void CTooltipManager::SetTooltipText(TOOLINFO* pTI, CToolTipCtrl* pToolTip, UINT,
                                     const CString strText, LPCTSTR lpszDescr) {
  if (pTI == nullptr) return;
  // The text is copied to the heap with _wcsdup, so it outlives strText. The copy belongs to
  // whoever takes the TOOLINFO and must be freed with free.
  pTI->lpszText = ::_wcsdup(strText.GetString());
  // Only CMFCToolTipCtrl tips get a description. A null description becomes an empty title.
  if (auto* mfcTip = DYNAMIC_DOWNCAST(CMFCToolTipCtrl, pToolTip))
    mfcTip->SetDescription(lpszDescr != nullptr ? lpszDescr : L"");
}

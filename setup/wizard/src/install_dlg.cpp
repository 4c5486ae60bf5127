// The wizard frame: page layout, navigation, button states and the install step.
#include "install_dlg.hpp"

#include "setup_texts.hpp"

#include <mv/language.hpp>

namespace {
// The ids of the Back button, side picture and separator, and the indices in m_pages of the
// install and end pages.
constexpr int kBack = 3;
constexpr int kPictureBackground = 1005;
constexpr int kSeparator = 1002;
constexpr int kInstallPage = 4;
constexpr int kEndPage = 5;
}  // namespace

BEGIN_MESSAGE_MAP(CInstallDlg, CDialog)
  ON_WM_SYSCOMMAND()
  ON_WM_GETMINMAXINFO()
  ON_WM_INITMENUPOPUP()
  ON_BN_CLICKED(kBack, &CInstallDlg::OnBack)
END_MESSAGE_MAP()

CInstallDlg::CInstallDlg(WizardModel& model)
    : CDialog(IDD),
      m_model(model),
      m_start(model),
      m_mode(model),
      m_path(model),
      m_shortcut(model),
      m_install(model),
      m_end(model) {}

// Pages are destroyed in the reverse of their creation order. Pages whose window was never created
// are skipped.
CInstallDlg::~CInstallDlg() {
  for (auto it = m_pages.rbegin(); it != m_pages.rend(); ++it)
    if (*it != nullptr && (*it)->GetSafeHwnd() != nullptr) (*it)->DestroyWindow();
}

CString CInstallDlg::AboutItemText() {
  const CString pattern = LoadUiText(ui_text::about);
  if (pattern.IsEmpty()) return {};
  CString text;
  const CString title = GetAppTitle(false);
  text.FormatMessage(pattern.GetString(), title.GetString());
  if (text.IsEmpty()) return {};
  // Right to left, the ellipsis comes first and there is no access key. Otherwise a text "About X"
  // becomes "&About X...", so its first letter is the key.
  return mv::get_language_state().rtl ? L"..." + text : L"&" + text + L"...";
}

BOOL CInstallDlg::OnInitDialog() {
  // With no page current, ShowPage(0) neither validates nor hides a page that was never shown.
  m_current = -1;
  m_installing = false;
  CDialog::OnInitDialog();
  SetWindowText(GetAppTitle(true));

  if (CMenu* menu = GetSystemMenu(FALSE)) {
    const CString about = AboutItemText();
    if (!about.IsEmpty()) {
      menu->AppendMenu(MF_SEPARATOR);
      menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
    // Without Maximize and Size, and with OnGetMinMaxInfo, the frame keeps the size computed
    // below.
    menu->DeleteMenu(SC_MAXIMIZE, MF_BYCOMMAND);
    menu->DeleteMenu(SC_SIZE, MF_BYCOMMAND);
  }
  if (HICON icon = m_model.AppIcon())
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));

  m_start.Create(CDlgStart::IDD, this);
  m_mode.Create(CDlgMode::IDD, this);
  m_path.Create(CDlgPath::IDD, this);
  m_shortcut.Create(CDlgShortcut::IDD, this);
  m_install.Create(CDlgInstall::IDD, this);
  m_end.Create(CDlgEnd::IDD, this);
  // This order fixes the indices used elsewhere: 2 and 3 are the folder and shortcut pages that
  // ShowPage skips, and 4 and 5 match kInstallPage and kEndPage.
  m_pages = {&m_start, &m_mode, &m_path, &m_shortcut, &m_install, &m_end};

  // The page area: right of the side picture, above the separator.
  CRect client, picture, separator;
  GetClientRect(&client);
  GetDlgItem(kPictureBackground)->GetWindowRect(&picture);
  ScreenToClient(&picture);
  GetDlgItem(kSeparator)->GetWindowRect(&separator);
  ScreenToClient(&separator);
  const CRect area(picture.right, client.top, client.right, separator.top);

  // united grows to cover every page placed at the area's top-left. For a 300x200 area whose
  // largest page is 340x220, dx is 40 and dy is 20.
  CRect united = area;
  for (CWnd* page : m_pages) {
    page->SetWindowPos(nullptr, area.left, area.top, 0, 0,
                       SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
    CRect r;
    page->GetWindowRect(&r);
    ScreenToClient(&r);
    united |= r;
  }
  const int dx = united.Width() - area.Width();
  const int dy = united.Height() - area.Height();
  CRect frame;
  GetWindowRect(&frame);
  SetWindowPos(nullptr, 0, 0, frame.Width() + dx, frame.Height() + dy,
               SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);

  // Each page is stretched to united and told how much it grew. A 300-wide page in a 340-wide
  // united gets 40.
  for (CWnd* page : m_pages) {
    CRect r;
    page->GetWindowRect(&r);
    page->MoveWindow(&united, FALSE);
    static_cast<CWizardPage*>(page)->FitToFrame(united.Width() - r.Width(),
                                                united.Height() - r.Height());
  }

  // Grows a control's right and bottom edges, then shifts it. An id with no control is ignored.
  auto move = [this](int id, int growX, int growY, int moveX, int moveY) {
    CWnd* item = GetDlgItem(id);
    if (item == nullptr) return;
    CRect r;
    item->GetWindowRect(&r);
    ScreenToClient(&r);
    r.right += growX;
    r.bottom += growY;
    r.OffsetRect(moveX, moveY);
    item->MoveWindow(&r, FALSE);
  };
  // The picture only lengthens, and the separator widens and drops by dy. The buttons shift by dx
  // and dy, so they stay in the bottom-right corner.
  move(kPictureBackground, 0, dy, 0, 0);
  move(kSeparator, dx, 0, 0, dy);
  for (int id : {kBack, IDOK, IDCANCEL}) move(id, 0, 0, dx, dy);

  // The template places the frame nowhere in particular: at its final size
  // it opens in the middle of its monitor's work area.
  CenterWindow();

  ApplyTexts();
  ShowPage(0);
  if (m_model.GetInstallState() == -1) GetDlgItem(IDOK)->EnableWindow(FALSE);
  return TRUE;
}

// Refreshes the caption, the About item, the buttons and every created page's texts.
void CInstallDlg::ApplyTexts() {
  SetWindowText(GetAppTitle(true));
  if (CMenu* menu = GetSystemMenu(FALSE))
    menu->ModifyMenu(IDM_ABOUTBOX, MF_BYCOMMAND | MF_STRING, IDM_ABOUTBOX, AboutItemText());
  UpdateButtons();
  for (CWnd* page : m_pages)
    if (page != nullptr && page->GetSafeHwnd() != nullptr)
      static_cast<CWizardPage*>(page)->ApplyTexts();
}

void CInstallDlg::UpdateButtons() {
  const bool installed = m_model.Installed();
  // The OK button reads Install only on the install page before installing; everywhere else it
  // reads Next.
  if (m_current == kInstallPage && !installed)
    SetDlgItemText(IDOK, LoadUiText(ui_text::install));
  else
    SetDlgItemText(IDOK, LoadUiText(ui_text::next) + L"  >");
  SetDlgItemText(kBack, L"<  " + LoadUiText(ui_text::back));
  SetDlgItemText(IDCANCEL, LoadUiText(installed ? ui_text::exit : ui_text::cancel));
}

void CInstallDlg::ShowPage(int index) {
  // An out-of-range index does nothing. A page whose data fails validation stays shown.
  if (index < 0 || index >= static_cast<int>(m_pages.size())) return;
  if (m_current >= 0) {
    CWnd* shown = m_pages[static_cast<size_t>(m_current)];
    if (!shown->UpdateData(TRUE)) return;
    shown->ShowWindow(SW_HIDE);
  }
  // The Fast method skips the folder and shortcut pages.
  if (!m_model.CustomMode() && index != m_current)
    while (index == 2 || index == 3) index += index > m_current ? 1 : -1;
  CWnd* page = m_pages[static_cast<size_t>(index)];
  // Re-showing the same page, as after installing, keeps its controls as they are.
  if (index != m_current) page->UpdateData(FALSE);
  m_current = index;
  page->ShowWindow(SW_SHOW);
  UpdateButtons();

  const bool installed = m_model.Installed();
  // Before installation Back works on every page but the first; after it, Back works only on the
  // end page.
  const bool back = (m_current > 0 && !installed) || m_current > kInstallPage;
  // A newer installed version keeps Next disabled for good.
  const bool next = m_current < kEndPage && m_model.GetInstallState() != -1;
  GetDlgItem(kBack)->EnableWindow(back);
  GetDlgItem(IDOK)->EnableWindow(next);
  // Focus and the default button follow Next, falling back to Cancel when Next is off.
  CWnd* focus = GetDlgItem(next ? IDOK : IDCANCEL);
  focus->SetFocus();
  SendMessage(DM_SETDEFID, next ? IDOK : IDCANCEL);
}

void CInstallDlg::OnOK() {
  // While installing, and for a disabled Next (Enter still sends IDOK), nothing.
  if (m_installing || !GetDlgItem(IDOK)->IsWindowEnabled()) return;
  // Anywhere but the install page, or once installed, Next only moves on.
  if (m_current != kInstallPage || m_model.Installed()) {
    ShowPage(m_current + 1);
    return;
  }
  // While m_installing is set, OnOK, OnCancel, OnBack and the About command do nothing.
  for (int id : {kBack, IDOK, IDCANCEL}) GetDlgItem(id)->EnableWindow(FALSE);
  m_installing = true;
  bool installed = false;
  try {
    installed = m_model.RunInstall(m_install);
  } catch (...) {
    m_installing = false;
    GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
    ShowPage(m_current);
    throw;
  }
  // Installed() is written through its reference. ShowPage then derives the buttons and their
  // texts from it.
  m_model.Installed() = installed;
  m_installing = false;
  ShowPage(m_current);
  // ShowPage leaves Cancel alone, so it is re-enabled here.
  GetDlgItem(IDCANCEL)->EnableWindow(TRUE);
}

void CInstallDlg::OnCancel() {
  // Esc, the close box and WM_CLOSE reach here even with Exit disabled.
  if (m_installing) return;
  // The dialog ends with 1 after an installation and 2 otherwise. No confirmation is asked when
  // the state is -1, or when it is 1 on the first page; No is the default answer.
  if (m_model.Installed()) {
    EndDialog(1);
    return;
  }
  const int state = m_model.GetInstallState();
  if (!(state == -1 || (state == 1 && m_current == 0))) {
    if (AfxMessageBox(LoadUiText(ui_text::confirm_exit),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
      return;
  }
  EndDialog(2);
}

void CInstallDlg::OnBack() {
  if (m_installing || !GetDlgItem(kBack)->IsWindowEnabled()) return;
  ShowPage(m_current - 1);
}

void CInstallDlg::OnSysCommand(UINT nID, LPARAM lParam) {
  // The system uses the low four bits of nID, so they are masked off before comparing.
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    if (m_installing) return;
    CAboutDlg about(this);
    about.DoModal();
    return;
  }
  CDialog::OnSysCommand(nID, lParam);
}

void CInstallDlg::OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu) {
  CDialog::OnInitMenuPopup(pPopupMenu, nIndex, bSysMenu);
  if (!bSysMenu || pPopupMenu == nullptr) return;
  // With Maximize removed, Restore only makes sense while the window is minimized.
  const bool iconic = IsIconic() != FALSE;
  pPopupMenu->EnableMenuItem(SC_MINIMIZE, MF_BYCOMMAND | (iconic ? MF_GRAYED : MF_ENABLED));
  pPopupMenu->EnableMenuItem(SC_RESTORE, MF_BYCOMMAND | (iconic ? MF_ENABLED : MF_GRAYED));
}

void CInstallDlg::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
  CDialog::OnGetMinMaxInfo(lpMMI);
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  // Maximizing, as by a caption double-click, gets the normal rectangle, so the frame stays as it
  // is.
  if (GetWindowPlacement(&placement)) {
    const CRect normal(placement.rcNormalPosition);
    lpMMI->ptMaxSize = CPoint(normal.Width(), normal.Height());
    lpMMI->ptMaxPosition = normal.TopLeft();
  }
}

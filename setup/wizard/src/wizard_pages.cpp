// The wizard pages: data exchange with the options, texts, growth.
#include "wizard_pages.hpp"

#include "install_dlg.hpp"
#include "product_identity.hpp"
#include "quote_spaces.hpp"
#include "setup_texts.hpp"

#include <mv/language.hpp>
#include <mv/product.hpp>

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kStatus = 1003;

// FormatMessage of a pattern with %1 (and %2); an empty pattern gives "".
CString FormatText(const CString& pattern, LPCWSTR a, LPCWSTR b = L"") {
  CString s;
  if (!pattern.IsEmpty()) s.FormatMessage(pattern.GetString(), a, b);
  return s;
}

CString Fmt(UINT pattern, LPCWSTR insert) { return FormatText(LoadUiText(pattern), insert); }

CString ProductLongName() { return GetProductName(false).c_str(); }

// A path as the texts show it: quoted when it holds a blank.
CString QuotedPath(const CString& path) { return QuoteSpaces(path.GetString()).c_str(); }

// The languages the setup offers, in list order.
constexpr int kListedLanguages[] = {0, 1, 2, 3, 11, 4, 5, 15, 14, 7, 9, 12, 10, 16, 17, 19, 20};

}  // namespace

UINT FlagIconId(int language) {
  static constexpr UINT icons[] = {144, 145, 141, 143, 148, 147, 142, 149, 150, 151, 152,
                                   146, 153, 154, 155, 156, 157, 158, 160, 161, 162};
  if (language < 0 || language >= static_cast<int>(std::size(icons))) return 144;
  return icons[language];
}

void ChangeUiLanguage(int language) {
  mv::set_ui_language(static_cast<mv::ui_language>(language));
  if (!IsUiTranslated(static_cast<mv::ui_language>(language))) {
    // Shown while the language is still the untranslated one: its texts are English.
    AfxMessageBox(Fmt(ui_text::untranslated_ui, GetProductName(true).c_str()), MB_ICONINFORMATION);
    mv::set_ui_language(mv::lang::english);
  }
  const CString title = GetAppTitle(true);
  if (CWinApp* app = AfxGetApp()) {
    std::free(const_cast<LPWSTR>(app->m_pszAppName));
    app->m_pszAppName = ::_wcsdup(title);
    AfxGetModuleState()->m_lpszCurrentAppName = app->m_pszAppName;
  }
  if (auto* frame = dynamic_cast<CInstallDlg*>(AfxGetMainWnd())) frame->ApplyTexts();
}

// ---------------------------------------------------------------------------
// Common

void CWizardPage::SetStatus(UINT pattern, UINT insert) {
  SetDlgItemText(kStatus, Fmt(pattern, LoadUiText(insert)));
}

void CWizardPage::Fit(int id, unsigned how, int dx, int dy) {
  CWnd* item = GetDlgItem(id);
  if (item == nullptr) return;
  CRect r;
  item->GetWindowRect(&r);
  ScreenToClient(&r);
  if (how & wider) r.right += dx;
  if (how & taller) r.bottom += dy;
  if (how & down) r.OffsetRect(0, dy);
  if (how & right) r.OffsetRect(dx, 0);
  item->MoveWindow(&r, FALSE);
}

// ---------------------------------------------------------------------------
// Start page

BEGIN_MESSAGE_MAP(CDlgStart, CDialog)
  ON_CBN_SELCHANGE(1023, &CDlgStart::OnSelchangeLanguage)
END_MESSAGE_MAP()

void CDlgStart::DoDataExchange(CDataExchange* pDX) { DDX_Control(pDX, 1023, m_languages); }

BOOL CDlgStart::OnInitDialog() {
  CDialog::OnInitDialog();
  m_flags.Create(18, 12, ILC_COLOR24, 8, 1);
  m_languages.SendMessage(CBEM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(m_flags.GetSafeHandle()));

  int counter = 0;
  int selected = -1;
  for (int language : kListedLanguages) AddLanguage(counter, selected, language);

  // Drop-down width: the widest item text plus room for the flag.
  HWND combo = reinterpret_cast<HWND>(m_languages.SendMessage(CBEM_GETCOMBOCONTROL));
  if (combo != nullptr) {
    HDC dc = ::GetDC(combo);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT)));
    int widest = 0;
    for (int i = 0; i < counter; ++i) {
      wchar_t text[256] = {};
      COMBOBOXEXITEMW item{};
      item.mask = CBEIF_TEXT;
      item.iItem = i;
      item.pszText = text;
      item.cchTextMax = 256;
      if (!m_languages.SendMessage(CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item))) continue;
      SIZE size{};
      ::GetTextExtentPoint32W(dc, text, ::lstrlenW(text), &size);
      widest = std::max(widest, static_cast<int>(size.cx) + 30);
    }
    ::SelectObject(dc, old);
    ::ReleaseDC(combo, dc);
    m_languages.SendMessage(CB_SETDROPPEDWIDTH, static_cast<WPARAM>(std::max(widest, 0)));
  }
  m_languages.SendMessage(CB_SETCURSEL, static_cast<WPARAM>(selected));
  return TRUE;
}

void CDlgStart::AddLanguage(int& counter, int& selected, int language) {
  std::wstring name = mv::native_language_name(static_cast<mv::ui_language>(language));
  int image = -1;
  if (HICON icon = static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(),
                                                   MAKEINTRESOURCEW(FlagIconId(language)),
                                                   IMAGE_ICON, 16, 12, LR_DEFAULTCOLOR))) {
    image = ::ImageList_ReplaceIcon(m_flags.GetSafeHandle(), -1, icon);
    ::DestroyIcon(icon);
  }
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_TEXT | CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_LPARAM;
  item.iItem = counter++;
  item.pszText = name.data();
  item.iImage = image;
  item.iSelectedImage = image;
  item.lParam = language;
  const auto position = static_cast<int>(
      m_languages.SendMessage(CBEM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (static_cast<mv::ui_language>(language) == mv::get_language_state().language)
    selected = position;
}

void CDlgStart::OnSelchangeLanguage() {
  const auto sel = static_cast<int>(m_languages.SendMessage(CB_GETCURSEL));
  if (sel == -1) return;
  COMBOBOXEXITEMW item{};
  item.mask = CBEIF_LPARAM;
  item.iItem = sel;
  if (m_languages.SendMessage(CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
    ChangeUiLanguage(static_cast<int>(item.lParam));
}

void CDlgStart::ApplyTexts() {
  CString version;
  const int state = m_model.GetInstallState(&version);
  const CString product = ProductLongName();
  const CString next = LoadUiText(ui_text::next);
  const CString cancel = LoadUiText(ui_text::cancel);
  CString info;
  CString status;
  switch (state) {
    case 1:
      info = Fmt(ui_text::already_installed, product) + L"\r\n" +
             LoadUiText(ui_text::confirm_reinstall);
      status = FormatText(LoadUiText(ui_text::continue_or_exit), next, cancel);
      break;
    case 2:
      info = FormatText(LoadUiText(ui_text::update_from_to), version, product);
      status = Fmt(ui_text::click_to_continue, next);
      break;
    case -1:
      info = Fmt(ui_text::installation, product) + L"\r\n" + Fmt(ui_text::newer_installed, version);
      status = Fmt(ui_text::click_to_exit, cancel);
      break;
    default:
      info = Fmt(ui_text::installation, product);
      status = Fmt(ui_text::click_to_continue, next);
      break;
  }
  SetDlgItemText(1016, info);
  SetDlgItemText(kStatus, status);
  SetDlgItemText(1020, Fmt(ui_text::copyright, product));
  SetDlgItemText(1022, LoadUiText(ui_text::select_language));
}

void CDlgStart::FitToFrame(int dx, int dy) {
  Fit(1023, wider, dx, dy);
  Fit(1020, wider, dx, dy);
  Fit(1016, wider | taller, dx, dy);
  Fit(kStatus, wider | down, dx, dy);
}

// ---------------------------------------------------------------------------
// Mode page

void CDlgMode::DoDataExchange(CDataExchange* pDX) {
  if (!pDX->m_bSaveAndValidate) m_method = m_model.CustomMode() ? 1 : 0;
  DDX_Radio(pDX, 1018, m_method);
  if (pDX->m_bSaveAndValidate) m_model.CustomMode() = (m_method == 1);
}

void CDlgMode::ApplyTexts() {
  SetDlgItemText(1021, LoadUiText(ui_text::method));
  SetDlgItemText(1018, LoadUiText(ui_text::method_fast));
  SetDlgItemText(1019, LoadUiText(ui_text::method_custom));
  SetStatus(ui_text::click_to_continue, ui_text::next);
}

void CDlgMode::FitToFrame(int dx, int dy) {
  for (int id : {1021, 1018, 1019}) Fit(id, wider, dx, dy);
  Fit(kStatus, wider | down, dx, dy);
}

// ---------------------------------------------------------------------------
// Folder page

BEGIN_MESSAGE_MAP(CDlgPath, CDialog)
  ON_BN_CLICKED(1006, &CDlgPath::OnBrowse)
END_MESSAGE_MAP()

void CDlgPath::DoDataExchange(CDataExchange* pDX) {
  if (!pDX->m_bSaveAndValidate) m_path = m_model.InstallPath();
  DDX_Text(pDX, 1007, m_path);
  DDV_MaxChars(pDX, m_path, MAX_PATH);
  if (pDX->m_bSaveAndValidate) m_model.InstallPath() = m_path;
}

BOOL CDlgPath::OnInitDialog() {
  CDialog::OnInitDialog();
  if (m_model.GetInstallState() != 0) {
    // The existing installation's folder stays.
    GetDlgItem(1009)->EnableWindow(FALSE);
    GetDlgItem(1006)->EnableWindow(FALSE);
    SendDlgItemMessage(1007, EM_SETREADONLY, TRUE);
  }
  return TRUE;
}

void CDlgPath::ApplyTexts() {
  SetDlgItemText(1008, LoadUiText(ui_text::folder_selection));
  SetDlgItemText(1009, Fmt(ui_text::select_install_folder, GetProductName(true).c_str()));
  SetDlgItemText(1006, LoadUiText(ui_text::browse));
  SetStatus(ui_text::click_to_continue, ui_text::next);
}

void CDlgPath::FitToFrame(int dx, int dy) {
  for (int id : {1008, 1009, 1007}) Fit(id, wider, dx, dy);
  Fit(1006, right, dx, dy);
  Fit(kStatus, wider | down, dx, dy);
}

void CDlgPath::OnBrowse() {
  if (!UpdateData(TRUE)) return;
  const CString title = Fmt(ui_text::select_install_folder, GetProductName(true).c_str());
  wchar_t leaf[MAX_PATH] = L"Morvane";
  ::PathAppendW(leaf, mv::product_code_name(setup_product::code).c_str());
  const CString chosen = m_model.BrowseForFolder(this, m_model.InstallPath(), leaf, title);
  if (!chosen.IsEmpty()) {
    m_model.InstallPath() = chosen;
    UpdateData(FALSE);
  }
}

// ---------------------------------------------------------------------------
// Shortcut page

BEGIN_MESSAGE_MAP(CDlgShortcut, CDialog)
  ON_BN_CLICKED(1006, &CDlgShortcut::OnBrowse)
  ON_BN_CLICKED(1011, &CDlgShortcut::OnMenuShortcut)
END_MESSAGE_MAP()

BOOL CDlgShortcut::OnInitDialog() {
  wchar_t folder[MAX_PATH] = {};
  if (!::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_STARTMENU, FALSE) &&
      !::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_STARTMENU, FALSE))
    folder[0] = L'\0';
  m_startMenu = folder;
  CDialog::OnInitDialog();
  OnMenuShortcut();
  return TRUE;
}

void CDlgShortcut::DoDataExchange(CDataExchange* pDX) {
  if (!pDX->m_bSaveAndValidate) {
    m_desktop = m_model.DesktopShortcut() ? 1 : 0;
    m_menu = m_model.MenuShortcut() ? 1 : 0;
    const CString& target = m_model.MenuFolder();
    wchar_t relative[MAX_PATH] = {};
    wchar_t canonical[MAX_PATH] = {};
    if (::PathRelativePathToW(relative, m_startMenu, FILE_ATTRIBUTE_DIRECTORY, target,
                              FILE_ATTRIBUTE_DIRECTORY) &&
        ::PathCanonicalizeW(canonical, relative)) {
      m_relativeFolder = canonical;
      if (m_relativeFolder == L".") m_relativeFolder.Empty();
    } else {
      // No relative path leads there (another drive): show the folder itself.
      m_relativeFolder = target;
    }
    m_shownFolder = target;
    m_shownRelative = m_relativeFolder;
  }
  DDX_Check(pDX, 1010, m_desktop);
  DDX_Check(pDX, 1011, m_menu);
  DDX_Text(pDX, 1007, m_relativeFolder);
  DDV_MaxChars(pDX, m_relativeFolder, MAX_PATH);
  if (pDX->m_bSaveAndValidate) {
    m_model.DesktopShortcut() = m_desktop != 0;
    m_model.MenuShortcut() = m_menu != 0;
    if (m_relativeFolder == m_shownRelative && !m_shownFolder.IsEmpty()) {
      m_model.MenuFolder() = m_shownFolder;
    } else {
      wchar_t combined[MAX_PATH] = {};
      if (::PathCombineW(combined, m_startMenu, m_relativeFolder) != nullptr)
        m_model.MenuFolder() = combined;
    }
  }
}

void CDlgShortcut::OnMenuShortcut() {
  const BOOL on = IsDlgButtonChecked(1011) == BST_CHECKED;
  GetDlgItem(1007)->EnableWindow(on);
  GetDlgItem(1006)->EnableWindow(on);
}

void CDlgShortcut::ApplyTexts() {
  SetDlgItemText(1012, LoadUiText(ui_text::start_menu));
  SetDlgItemText(1011, LoadUiText(ui_text::menu_shortcut));
  SetDlgItemText(1006, LoadUiText(ui_text::browse));
  SetDlgItemText(1010, LoadUiText(ui_text::desktop_shortcut));
  SetStatus(ui_text::click_to_continue, ui_text::next);
}

void CDlgShortcut::FitToFrame(int dx, int dy) {
  for (int id : {1012, 1011, 1007}) Fit(id, wider, dx, dy);
  Fit(1006, right, dx, dy);
  Fit(1010, wider, dx, dy);
  Fit(kStatus, wider | down, dx, dy);
}

void CDlgShortcut::OnBrowse() {
  if (!UpdateData(TRUE)) return;
  const CString chosen = m_model.BrowseForProgramsFolder(
      this, m_model.MenuFolder(), mv::product_code_name(setup_product::code).c_str(),
      LoadUiText(ui_text::menu_shortcut));
  if (!chosen.IsEmpty()) {
    m_model.MenuFolder() = chosen;
    UpdateData(FALSE);
  }
}

// ---------------------------------------------------------------------------
// Install page

void CDlgInstall::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, 1015, m_log);
  DDX_Control(pDX, 1014, m_progress);
  if (pDX->m_bSaveAndValidate || m_model.Installed()) return;
  // Before the installation the log summarises the options.
  m_log.SetWindowText(L"");
  AppendLog(Fmt(ui_text::installation, ProductLongName()) + L"\r\n", false);
  AppendLog(LoadUiText(ui_text::options), true);
  AppendLog(Fmt(ui_text::options_folder, QuotedPath(m_model.InstallPath())) + L"\r\n", false);
  if (m_model.MenuShortcut())
    AppendLog(Fmt(ui_text::options_menu, QuotedPath(m_model.MenuFolder())) + L"\r\n", false);
  if (m_model.DesktopShortcut()) AppendLog(LoadUiText(ui_text::options_desktop) + L"\r\n", false);
  for (int first = m_log.GetFirstVisibleLine(); first != 0;) {
    m_log.LineScroll(-1);
    const int now = m_log.GetFirstVisibleLine();
    if (now >= first) break;  // cannot scroll further
    first = now;
  }
}

BOOL CDlgInstall::OnInitDialog() {
  CDialog::OnInitDialog();
  m_progress.SetRange32(0, 100);
  m_progress.ShowWindow(SW_HIDE);
  // The log holds every line of an installation of thousands of files, not
  // just an edit box's first 30,000 characters.
  m_log.SetLimitText(0);
  return TRUE;
}

void CDlgInstall::ApplyTexts() { SetStatus(ui_text::click_to_install, ui_text::install); }

void CDlgInstall::FitToFrame(int dx, int dy) {
  Fit(1015, wider | taller, dx, dy);
  Fit(1014, wider | down, dx, dy);
  Fit(kStatus, wider | down, dx, dy);
}

void CDlgInstall::AppendLog(CString text, bool separator) {
  if (text.IsEmpty() || separator) {
    CRect client;
    m_log.GetClientRect(&client);
    const auto margins = static_cast<DWORD>(m_log.SendMessage(EM_GETMARGINS));
    const int usable = client.Width() - (LOWORD(margins) + HIWORD(margins) + 2);
    HDC dc = ::GetDC(m_log);
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(m_log.SendMessage(WM_GETFONT)));
    auto width = [dc](const CString& s) {
      SIZE size{};
      ::GetTextExtentPoint32W(dc, s, s.GetLength(), &size);
      return static_cast<int>(size.cx);
    };
    int free = usable;
    if (!text.IsEmpty()) {
      text = L" " + text + L" ";
      free -= width(text);
    }
    const int dash = std::max(width(L"-"), 1);
    ::SelectObject(dc, old);
    ::ReleaseDC(m_log, dc);
    // A title wider than the log gets no dashes.
    const int n = std::max(free, 0) / dash;
    if (text.IsEmpty())
      text = CString(L'-', n);
    else
      text = CString(L'-', n / 2) + text + CString(L'-', (n + 1) / 2);
    text += L"\r\n";
  }
  AppendLogText(text, 1);
}

void CDlgInstall::AppendLogText(const CString& text, int appends) {
  if (!text.IsEmpty()) m_logLineOpen = text[text.GetLength() - 1] != L'\n';
  m_log.SendMessage(EM_SETSEL, 0x7FFFFFFF, -1);
  m_log.SendMessage(EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.GetString()));
  // One line of scrolling per append, as if each had been made on its own.
  m_log.SendMessage(EM_LINESCROLL, 0, appends);
}

// ---------------------------------------------------------------------------
// End page

void CDlgEnd::DoDataExchange(CDataExchange* pDX) {
  if (!pDX->m_bSaveAndValidate && m_model.Installed())
    SetDlgItemText(1016, LoadUiText(ui_text::complete));
}

void CDlgEnd::ApplyTexts() {
  SetDlgItemText(1016, L"");
  SetStatus(ui_text::click_to_exit, ui_text::exit);
}

void CDlgEnd::FitToFrame(int dx, int dy) {
  Fit(1016, wider | taller, dx, dy);
  Fit(kStatus, wider | down, dx, dy);
}

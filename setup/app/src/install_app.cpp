/*
 * Turns the setup's start-up decisions into free functions that can be tested on their own, and
 * gives the application object that runs them in order. InitInstance takes the single-instance
 * mutex, sets the language and the framework's caption, checks administrator rights, waits for
 * other copies, rolls back interrupted installations, detects the installed version and its
 * journal, fills the default options, then runs the wizard. Each step that depends on the machine
 * uses the m_services member when it is set, and the real call otherwise. The temporary folder is
 * only named by MakeTempFolderName; PrepareTempFolder creates it and ties the journal to it.
 */
#include "install_app.hpp"

#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <boost/uuid/uuid_io.hpp>

#include <mv/product.hpp>
#include <mv/registry.hpp>
#include <mv/security.hpp>
#include <mv/shell.hpp>
#include <mv/version_info.hpp>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "app_services.hpp"
#include "install_sequence.hpp"
#include "recovery_status.hpp"
#include "setup_texts.hpp"
#include "uninstall_entry.hpp"

namespace {

// A function-local static, so SetInstallWizard can store the runner before InitInstance runs
// without relying on the order of static initialization.
std::function<void(CInstallApp&)>& WizardRunner() {
  static std::function<void(CInstallApp&)> runner;
  return runner;
}

// Eight hex digits and the function's name: ERROR_BUFFER_OVERFLOW (111) with PathAppend gives
// "0000006f (PathAppend)".
CString ErrorText(DWORD code, const wchar_t* function) {
  wchar_t text[64];
  std::swprintf(text, std::size(text), L"%08x (%ls)", static_cast<unsigned>(code), function);
  return text;
}

// folder + "\Morvane\Orvanta 7" in a MAX_PATH buffer; empty when it does not fit.
CString AppendProductFolders(const wchar_t* folder) {
  wchar_t path[MAX_PATH];
  // The length check keeps wcscpy inside the buffer. PathAppendW fails instead of overflowing, and
  // either failure gives an empty string, which SetDefaultOptions stores as it is.
  if (std::wcslen(folder) >= MAX_PATH) return CString();
  std::wcscpy(path, folder);
  const std::wstring product = ProductRegistryKey();
  if (!PathAppendW(path, L"Morvane") || !PathAppendW(path, product.c_str())) return CString();
  return path;
}

// The backups that rollbacks kept, each with what it belongs to, under the
// text that says why they are there; empty when there is none.
CString KeptBackupsText(const InstallJournal::RollbackReport& report) {
  CString lines;
  // Only entries with a kept backup add a line. When none do, the heading is never loaded and the
  // empty result tells InitInstance to show nothing.
  for (const InstallJournal::RollbackReport::Left& left : report.left)
    if (!left.kept.empty()) lines += CString(L"\r\n") + NameWithPlace(left.path, left.kept).c_str();
  return lines.IsEmpty() ? lines : LoadUiText(ui_text::kept_backups) + lines;
}

}  // namespace

bool IsLanguageSelectable(std::uint32_t language) {
  // The bound is checked first, so language_bit is only asked about indices below language_count;
  // a stored 40 is simply not selectable.
  return language < static_cast<std::uint32_t>(mv::language_count) &&
         (kSetupLanguages & mv::language_bit(static_cast<mv::ui_language>(language))) != 0;
}

mv::ui_language ChooseStartupLanguage(mv::ui_language userDefault,
                                      std::optional<std::uint32_t> stored) {
  mv::ui_language language = userDefault;
  // A stored value overrides the user's default only when it is selectable. The translation check
  // then applies to whichever value won, so a selectable but untranslated language still becomes
  // English.
  if (stored && IsLanguageSelectable(*stored)) language = static_cast<mv::ui_language>(*stored);
  if (!IsUiTranslated(language)) language = mv::lang::english;
  return language;
}

std::optional<std::uint32_t> ReadStoredLanguage() {
  const std::wstring key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + ProductRegistryKey();
  DWORD value = 0;
  DWORD size = sizeof value;
  DWORD type = 0;
  // A missing key or value, or any size other than four bytes, gives nullopt, and the caller keeps
  // the user's default.
  if (SHGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"MvLanguage", &type, &value, &size) !=
          ERROR_SUCCESS ||
      size != sizeof value)
    return std::nullopt;
  return value;
}

InstallState InstallStateOf(bool hasFixed, std::uint64_t fileVersion) {
  // Without a fixed part no comparison is made. Otherwise the 64-bit versions compare as numbers:
  // installed 0x0002000400010001 against a setup at 0x0002000500000000 gives Older.
  if (!hasFixed || fileVersion == setup_product::version) return InstallStateSame;
  return fileVersion > setup_product::version ? InstallStateNewer : InstallStateOlder;
}

InstalledProgram CheckInstalledProgram(const std::wstring& programPath) {
  InstalledProgram found;
  // An empty path keeps the defaults: None, version 0, no text.
  if (programPath.empty()) return found;
  std::optional<mv::version_info> info;
  // version_info is built inside the optional, so a throwing constructor leaves it empty, and
  // hasFixed is then false, which counts as Same.
  try {
    info.emplace(std::filesystem::path(programPath));
  } catch (const std::exception&) {
    // No readable version resource: treated as the same version.
  }
  const bool hasFixed = info && info->fixed() != nullptr;
  found.state = InstallStateOf(hasFixed, hasFixed ? info->file_version() : 0);
  // The text is filled for Newer and Older; the version only for Older, and InitInstance keeps it
  // as m_installedVersion.
  if (found.state == InstallStateNewer || found.state == InstallStateOlder)
    found.versionText = info->display_name();
  if (found.state == InstallStateOlder) found.version = info->file_version();
  return found;
}

bool WaitForOtherCopies(const std::function<unsigned()>& count, const std::function<int()>& ask) {
  // The count is taken again after each answer, so the loop ends once the others have closed. Any
  // answer but IDCANCEL asks again.
  while (count() > 1) {
    if (ask() == IDCANCEL) return false;
  }
  return true;
}

std::wstring PrivateTempRoot() {
  wchar_t windows[MAX_PATH];
  const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  // GetSystemWindowsDirectoryW returns the needed size when the buffer is too small, so n >=
  // MAX_PATH fails just as 0 does. The empty result is what BuildTempFolderName turns into its
  // error text.
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  if (!PathAppendW(windows, L"Temp") || !PathAddBackslashW(windows)) return std::wstring();
  return windows;
}

bool BuildTempFolderName(const std::wstring& root, const std::wstring& uuidText, CString& folder,
                         CString& errorText) {
  folder.Empty();
  // For an empty root, a nonzero last error left by PrivateTempRoot is reported. A root that is
  // too long, or an empty one with no error, reports ERROR_BUFFER_OVERFLOW.
  if (root.empty() || root.size() > 246) {
    const DWORD error = GetLastError();
    errorText = ErrorText(root.empty() && error ? error : ERROR_BUFFER_OVERFLOW,
                          L"GetSystemWindowsDirectory");
    return false;
  }
  wchar_t path[MAX_PATH];
  std::wcscpy(path, root.c_str());
  // With boost's 36-character uuid text the name is 46 characters long.
  const std::wstring name = L"morvane_{" + uuidText + L"}";
  if (!PathAppendW(path, name.c_str())) {
    // The name does not fit: a failure, never an empty folder.
    errorText = ErrorText(ERROR_BUFFER_OVERFLOW, L"PathAppend");
    return false;
  }
  folder = path;
  return true;
}

bool CreatePrivateFolder(const std::wstring& folder, CString& errorText) {
  // Protected DACL: full access for Administrators and SYSTEM only,
  // inherited by files and folders inside.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The converted descriptor is allocated by the system and must be released with LocalFree, which
  // happens once CreateDirectoryW has used it.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1, &descriptor, nullptr)) {
    errorText = ErrorText(GetLastError(), L"ConvertStringSecurityDescriptorToSecurityDescriptor");
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  const BOOL created = CreateDirectoryW(folder.c_str(), &attributes);
  // The error is read before LocalFree can change it. An existing folder fails here with
  // ERROR_ALREADY_EXISTS, which is the refusal the header requires.
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  if (!created) {
    errorText = ErrorText(error, L"CreateDirectory");
    return false;
  }
  return true;
}

// This runner is used only when m_services.runWizard is empty; a later call replaces it.
void SetInstallWizard(std::function<void(CInstallApp&)> runWizard) {
  WizardRunner() = std::move(runWizard);
}

BEGIN_MESSAGE_MAP(CInstallApp, CWinApp)
END_MESSAGE_MAP()

CInstallApp::CInstallApp()
    : CWinApp(nullptr),
      m_mutex(mv::application_mutex_name(app_services::ApplicationId()), false, true) {
  // Any version_info read in this process from now on, such as the installed program's display
  // name, uses the setup's product code.
  mv::current_product_code = setup_product::code;
  // The lambda captures the raw handle, not m_icon. If LoadImageW fails, the provider answers
  // NULL. m_icon keeps ownership of the handle.
  m_icon.reset(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(128),
                                             IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR)));
  const HICON icon = m_icon.get();
  app_services::SetAppIconProvider([icon] { return icon; });
}

CInstallApp::~CInstallApp() {
  // The icon is destroyed with the application; the library's windows must
  // not be handed it afterwards.
  if (m_icon && app_services::AppIcon() == m_icon.get()) app_services::SetAppIconProvider({});
}

InstallState CInstallApp::GetInstallState(CString* versionText) const {
  // The caller's string is written only for Newer and Older, the states for which
  // CheckInstalledProgram filled the text; otherwise it is left unchanged.
  if (versionText && (m_installState == InstallStateNewer || m_installState == InstallStateOlder))
    *versionText = m_installedVersionText;
  return m_installState;
}

BOOL CInstallApp::InitInstance() {
  // If the single-instance mutex cannot be taken, the start ends after a busy box, before anything
  // else runs.
  const bool locked = m_services.lockMutex ? m_services.lockMutex() : m_mutex.try_lock();
  if (!locked) {
    if (m_services.errorBox)
      m_services.errorBox(ERROR_BUSY);
    else
      app_services::ErrorMessageBox(ERROR_BUSY);
    return FALSE;
  }
  CWinApp::InitInstance();

  const auto stored =
      m_services.storedLanguage ? m_services.storedLanguage() : ReadStoredLanguage();
  // The language is set before any text is loaded, because GetAppTitle and every later box go
  // through LoadUiText in the current language.
  mv::set_ui_language(ChooseStartupLanguage(mv::default_ui_language(kSetupLanguages), stored));

  // The framework's boxes carry the setup's title as caption.
  std::free(const_cast<LPTSTR>(m_pszAppName));
  // The title is copied with _wcsdup, in step with the free above. The module state is pointed at
  // the same string so the framework's boxes use it as their caption.
  m_pszAppName = _wcsdup(GetAppTitle(true));
  AfxGetModuleState()->m_lpszCurrentAppName = m_pszAppName;

  const bool admin = m_services.isUserAdmin ? m_services.isUserAdmin() : mv::is_user_admin();
  if (!admin) {
    AfxMessageBox(LoadUiText(ui_text::need_admin), MB_ICONWARNING);
    return FALSE;
  }

  const auto count = [this] {
    return m_services.runningInstances ? m_services.runningInstances()
                                       : app_services::RunningInstanceCount();
  };
  // The user's Retry or Cancel answer on this box drives WaitForOtherCopies; the text names the
  // product's long name.
  const auto ask = [] {
    CString text;
    const std::wstring product = GetProductName(true);
    text.FormatMessage(LoadUiText(ui_text::close_product), product.c_str());
    return AfxMessageBox(text, MB_ICONWARNING | MB_RETRYCANCEL);
  };
  if (!WaitForOtherCopies(count, ask)) return FALSE;

  // The product text goes into the journal's settings before recovery receives those settings.
  InstallJournal::Settings settings = m_journal.GetSettings();
  settings.productText = GetProductName(false);
  m_journal.SetSettings(settings);
  // An installation that was ended from outside is rolled back before
  // anything looks at what is installed. A long rollback shows its status
  // and keeps answering; its window is gone before anything else shows.
  bool recovered = false;
  DWORD error = ERROR_SUCCESS;
  {
    // The status window lives only inside this block, so it is destroyed before any box below. The
    // last error is captured inside the block, right after recovery.
    CRecoveryStatusWnd status(m_services.tickCount);
    const auto idle = [&status] { status.Idle(); };
    recovered = m_services.recoverInstallations
                    ? m_services.recoverInstallations(idle)
                    : RecoverInterruptedInstallations(PrivateTempRoot(), m_journal.GetSettings(),
                                                      idle, &m_recoveryReport);
    error = GetLastError();
  }
  // What rollbacks kept is named at every start that finds it, whatever
  // the user does next.
  const CString kept = KeptBackupsText(m_recoveryReport);
  if (!recovered) {
    // What is left of it would be undone at a later start, over whatever
    // this one installed: nothing is installed until it is all undone. The
    // box names what each step waits for: what stopped it, after its failure
    // text (the first one's on the first line), and each file that a
    // program must let go first.
    if (error == ERROR_SUCCESS) error = ERROR_ACCESS_DENIED;
    CString text = InstallFailedText(error);
    const auto& refused = m_recoveryReport.refused;
    // If the first refused step has the overall error's code, its path joins the first line. For
    // example, error 5 with refused {5,a},{32,b} gives "text(5) a" and then "text(32) b".
    const bool first = !refused.empty() && refused.front().error == error;
    if (first) text += CString(L" ") + refused.front().path.c_str();
    for (auto r = refused.begin() + (first ? 1 : 0); r != refused.end(); ++r)
      text += L"\r\n" + InstallFailedText(r->error) + L" " + r->path.c_str();
    // Each file held by a program gets its own close_product line naming it.
    for (const std::wstring& held : m_recoveryReport.held) {
      CString close;
      close.FormatMessage(LoadUiText(ui_text::close_product).GetString(), held.c_str());
      text += L"\r\n" + close;
    }
    if (!kept.IsEmpty()) text += L"\r\n\r\n" + kept;
    AfxMessageBox(text, MB_ICONWARNING);
    return FALSE;
  }
  // After a successful recovery, kept backups are still reported, in a box of their own.
  if (!kept.IsEmpty()) AfxMessageBox(kept, MB_ICONWARNING);

  const std::wstring program = m_services.installedProgramPath ? m_services.installedProgramPath()
                                                               : GetInstalledProgramPath();
  const InstalledProgram installed = CheckInstalledProgram(program);
  m_installState = installed.state;
  m_installedVersionText = installed.versionText.c_str();
  m_installedVersion = installed.version;

  // Only for the same or an older version is a previous log looked up; its folders become the
  // options. Every other path still calls Read, with nullptr.
  if (m_installState == InstallStateSame || m_installState == InstallStateOlder) {
    const std::wstring log = m_services.previousUninstallLog
                                 ? m_services.previousUninstallLog()
                                 : FindPreviousUninstallLog(ProductRegistryKey(), program);
    if (!log.empty()) {
      m_journal.Read(log.c_str());
      m_options.installPath = m_journal.GetInstallPath().c_str();
      m_options.menuFolder = m_journal.GetMenuFolder().c_str();
    } else {
      m_journal.Read(nullptr);
    }
  } else {
    m_journal.Read(nullptr);
  }

  // Only folders that are still empty are filled, so paths taken from the log are kept. The
  // shortcut flags and the mode are reset every time.
  SetDefaultOptions();

  // A runner in m_services takes priority over the one set with SetInstallWizard. FALSE is always
  // returned, so the framework ends the application after the modal wizard instead of starting a
  // message loop.
  const auto& runWizard = m_services.runWizard ? m_services.runWizard : WizardRunner();
  if (runWizard) runWizard(*this);
  return FALSE;
}

void CInstallApp::SetDefaultOptions() {
  wchar_t folder[MAX_PATH];
  if (m_options.installPath.IsEmpty() &&
      SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAM_FILES, FALSE))
    m_options.installPath = AppendProductFolders(folder);
  // The all-users Programs folder is tried first, and the user's own only when that call fails.
  if (m_options.menuFolder.IsEmpty() &&
      (SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_PROGRAMS, FALSE) ||
       SHGetSpecialFolderPathW(nullptr, folder, CSIDL_PROGRAMS, FALSE)))
    m_options.menuFolder = AppendProductFolders(folder);
  m_options.menuShortcut = true;
  m_options.desktopShortcut = true;
  m_options.customMode = false;
}

bool CInstallApp::MakeTempFolderName(CString& errorText) {
  CString folder;
  // A new uuid makes each name different, and nothing is created, so a failed call can simply be
  // repeated.
  if (!BuildTempFolderName(PrivateTempRoot(), boost::uuids::to_wstring(mv::new_uuid()), folder,
                           errorText))
    return false;
  m_options.tempFolder = folder;
  return true;
}

bool CInstallApp::PrepareTempFolder(CString& errorText) {
  if (!MakeTempFolderName(errorText)) return false;
  const std::wstring folder = m_options.tempFolder.GetString();
  if (!CreatePrivateFolder(folder, errorText)) return false;
  m_journal.SetBackupFolder(folder);
  // If the journal file cannot start, its last error is reported as CreateFile's and the folder
  // just created is removed.
  if (!m_journal.StartJournalFile(folder)) {
    errorText = ErrorText(GetLastError(), L"CreateFile");
    RemoveDirectoryW(folder.c_str());
    return false;
  }
  return true;
}

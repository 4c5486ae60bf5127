// The setup application: the processor check at load time, the one
// application object with the installation's state and the user's options,
// and the start-up that chooses the language, checks rights and running
// copies, detects a previous installation and opens the wizard.
#pragma once

#include <afxwin.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <mv/kernel_objects.hpp>
#include <mv/language.hpp>

#include "install_journal.hpp"
#include "product_identity.hpp"

// What is installed compared with this setup's product version.
enum InstallState : std::int32_t {
  InstallStateNewer = -1,  // a newer version is installed
  InstallStateNone = 0,    // no installation
  InstallStateSame = 1,    // the same version
  InstallStateOlder = 2,   // an older version: an update
};

struct InstallOptions {
  CString installPath;
  CString menuFolder;
  CString tempFolder;  // empty until MakeTempFolderName fills it
  bool menuShortcut = false;
  bool desktopShortcut = false;
  bool customMode = false;  // false: the Fast method
};

// The 17 languages the setup offers: every index 0 to 20 but Danish,
// Bulgarian, Norwegian and Japanese.
inline constexpr mv::language_mask kSetupLanguages = 0x1BDEBF;

// True for 0 to 20 except 6, 8, 13 and 18.
bool IsLanguageSelectable(std::uint32_t language);

// The language the setup starts in: the user's default among the offered
// ones, replaced by a stored selectable choice, and English when the setup's
// texts are not translated into the result.
mv::ui_language ChooseStartupLanguage(mv::ui_language userDefault,
                                      std::optional<std::uint32_t> stored);

// "MvLanguage" of the product's Uninstall entry, when readable as 4 bytes.
std::optional<std::uint32_t> ReadStoredLanguage();

// The installation found at a program path.
struct InstalledProgram {
  InstallState state = InstallStateNone;
  std::uint64_t version = 0;  // set only for an older version
  std::wstring versionText;   // display name, for a newer or older version
};

// Compares the version resource of an installed program with this setup's
// version. An empty path is no installation; a program without a fixed
// version part counts as the same version.
InstalledProgram CheckInstalledProgram(const std::wstring& programPath);

// The decision for a fixed file version (hasFixed false: no fixed part).
InstallState InstallStateOf(bool hasFixed, std::uint64_t fileVersion);

// Asks while more than one copy runs (this process counts as one). True when
// none other runs; false when the user cancels. ask gets the count and
// answers IDRETRY or IDCANCEL.
bool WaitForOtherCopies(const std::function<unsigned()>& count, const std::function<int()>& ask);

// The folder under which the private temporary folder is made: the Windows
// temporary folder, which users cannot rename or fill with what the elevated
// setup later loads. Ends with a backslash.
std::wstring PrivateTempRoot();

// root + "morvane_{<uuid>}" in a buffer of 260 characters. False with the
// "%08x (%s)" error text when the root is empty or longer than 246
// characters, or the name does not fit.
bool BuildTempFolderName(const std::wstring& root, const std::wstring& uuidText, CString& folder,
                         CString& errorText);

// Creates the folder with a descriptor that grants only Administrators and
// SYSTEM (inherited by what is put inside). An existing folder is an error,
// so that nothing prepared by someone else is used.
bool CreatePrivateFolder(const std::wstring& folder, CString& errorText);

class CInstallApp;

// The steps of the start-up that depend on the machine and the user, and
// the wizard; tests replace them. Empty members use the real ones.
struct InstallAppServices {
  std::function<bool()> lockMutex;             // try_lock of the single-instance mutex
  std::function<void(long)> errorBox;          // the library's error box
  std::function<bool()> isUserAdmin;           // mv::is_user_admin
  std::function<unsigned()> runningInstances;  // mv::running_instance_count
  std::function<std::optional<std::uint32_t>()> storedLanguage;  // ReadStoredLanguage
  std::function<std::wstring()> installedProgramPath;            // GetInstalledProgramPath
  std::function<std::wstring()> previousUninstallLog;            // FindPreviousUninstallLog
  // RecoverInterruptedInstallations, given the idle function to call
  // through its work
  std::function<bool(const std::function<void()>& idle)> recoverInstallations;
  std::function<void(CInstallApp&)> runWizard;  // the wizard frame, modal
  // GetTickCount64: when the recovery's status window shows
  std::function<ULONGLONG()> tickCount;
};

class CInstallApp : public CWinApp {
public:
  CInstallApp();
  ~CInstallApp() override;

  BOOL InitInstance() override;

  // The install state; for a newer or older version the installed
  // version's display name is copied into versionText.
  InstallState GetInstallState(CString* versionText = nullptr) const;

  // Chooses InstallOptions::tempFolder under PrivateTempRoot(); false with
  // the error text when no name can be made. Nothing is created.
  bool MakeTempFolderName(CString& errorText);
  // MakeTempFolderName, then creates that folder for administrators only,
  // sends the journal's backups there and starts the journal file in it.
  // What the install sequence calls before it extracts anything.
  bool PrepareTempFolder(CString& errorText);

  InstallAppServices m_services;

  InstallState m_installState = InstallStateNone;
  CString m_installedVersionText;
  mv::named_mutex m_mutex;
  InstallOptions m_options;
  InstallJournal m_journal;
  // What the start's recovery left as it found it, for the install page's
  // log.
  InstallJournal::RollbackReport m_recoveryReport;
  bool m_installed = false;
  std::uint64_t m_installedVersion = 0;

protected:
  DECLARE_MESSAGE_MAP()

private:
  struct IconDeleter {
    void operator()(HICON icon) const noexcept { ::DestroyIcon(icon); }
  };

  void SetDefaultOptions();
  std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter> m_icon;
};

// Runs the wizard frame (CInstallDlg) modally as the main window. The setup
// program sets it before InitInstance runs; until then no wizard is shown.
void SetInstallWizard(std::function<void(CInstallApp&)> runWizard);

// The one application object of the setup program.
extern CInstallApp theApp;

// The text of the box shown when the processor lacks SSE2 (three languages).
const wchar_t* IncompatibleProcessorText();
// Unless the processor has SSE2: shows that box (no owner, the system's
// caption, the error icon) and ends the process with exit code 1.
void RequireProcessorFeatures(bool hasSse2);
// RequireProcessorFeatures for this processor. Runs at load time, ahead of
// the application object.
void CheckProcessorFeatures();

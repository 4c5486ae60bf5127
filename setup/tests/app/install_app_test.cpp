/*
 * Tests of the setup's start-up. Pure decisions are checked from tables: the language choice, how
 * an installed program's version compares, the retry loop and temp-folder naming. InitInstance is
 * then driven through CTestApp, whose m_services replace each machine-dependent step and whose
 * DoMessageBox records every box instead of showing it. The order InitInstance keeps is checked:
 * mutex, administrator and running-copy checks, then recovery of interrupted installations, then
 * the installed program and its previous log, then the wizard. Recovery tests move a fake tick
 * count to time the status window, and real journals in the private temp root check what the boxes
 * name. Every start expects InitInstance to return false, even after the wizard ran, so the
 * framework ends without a message loop.
 */
#include "install_app.hpp"

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <mv/product.hpp>

#include "app_services.hpp"
#include "app_standins.hpp"
#include "journal_file.hpp"
#include "payload.hpp"
#include "recovery_status.hpp"
#include "setup_texts.hpp"

namespace {

// Converts each wide character to char one by one, so only ASCII text comes through unchanged;
// used just to print error text in assertion messages.
std::string Narrow(const CString& text) {
  const std::wstring wide = text.GetString();
  return std::string(wide.begin(), wide.end());
}

std::filesystem::path StandinProgram(const wchar_t* target) {
  return app_test::StandinFolder((std::wstring(L"product/") + target).c_str()) / L"Orvanta.exe";
}

}  // namespace

TEST(InstallAppDecisionTest, SelectableLanguages) {
  for (std::uint32_t i = 0; i < 24; ++i) {
    // Indices 0 to 20 are offered except 6, 8, 13 and 18; 21 to 23 are not, so e.g. i=6 and i=21
    // both expect false.
    const bool expected = i <= 20 && i != 6 && i != 8 && i != 13 && i != 18;
    EXPECT_EQ(IsLanguageSelectable(i), expected) << i;
  }
  EXPECT_FALSE(IsLanguageSelectable(0xFFFFFFFFu));
}

TEST(InstallAppDecisionTest, StartupLanguage) {
  using namespace mv::lang;
  struct Case {
    mv::ui_language userDefault;
    std::optional<std::uint32_t> stored;
    mv::ui_language expected;
  };
  // The table shows the rule. A stored index that is offered and translated wins (0 gives french).
  // One that is offered but untranslated falls to english (5 gives english even for a german
  // user). One that is absent, not offered or out of range falls to the user default (6, 21 and
  // 0xFFFFFFFF). An untranslated user default itself falls to english (greek).
  const Case cases[] = {
      {german, std::nullopt, german}, {german, 6u, german},  // Danish is not offered: ignored
      {german, 5u, english},                                 // Dutch is offered, but untranslated
      {german, 0u, french},           {english, 3u, spanish},         {french, 21u, french},
      {french, 0xFFFFFFFFu, french},  {greek, std::nullopt, english},  // untranslated user language
  };
  // The trace prints an absent stored value as -1, since std::optional cannot be streamed.
  for (const auto& c : cases)
    EXPECT_EQ(ChooseStartupLanguage(c.userDefault, c.stored), c.expected)
        << c.userDefault << " " << (c.stored ? static_cast<long long>(*c.stored) : -1);
}

TEST(InstallAppDecisionTest, InstallStateFromStandinPrograms) {
  struct Case {
    const wchar_t* target;
    InstallState state;
    std::uint64_t version;
    bool hasText;
  };
  const Case cases[] = {
      {L"orvanta_program_7_12_2_2", InstallStateNewer, 0, true},
      {L"orvanta_program_7_13", InstallStateNewer, 0, true},
      {L"orvanta_program", InstallStateSame, 0, false},
      {L"orvanta_program_7_12_1_9", InstallStateOlder, 0x0007000C00010009ull, true},
      {L"orvanta_program_noversion", InstallStateSame, 0, false},
  };
  for (const auto& c : cases) {
    const auto path = StandinProgram(c.target);
    SCOPED_TRACE(path.string());
    ASSERT_TRUE(std::filesystem::exists(path));
    const InstalledProgram found = CheckInstalledProgram(path.wstring());
    EXPECT_EQ(found.state, c.state);
    EXPECT_EQ(found.version, c.version);
    EXPECT_EQ(!found.versionText.empty(), c.hasText);
  }
  // An empty path means nothing is installed, while a path to a missing file still counts as Same.
  EXPECT_EQ(CheckInstalledProgram(L"").state, InstallStateNone);
  EXPECT_EQ(CheckInstalledProgram(L"C:\\no\\such\\Orvanta.exe").state, InstallStateSame)
      << "an unreadable program counts as the same version";
  EXPECT_EQ(InstallStateOf(true, 0x0007000C00020001ull), InstallStateSame);
  EXPECT_EQ(InstallStateOf(true, 0x0007000C00020002ull), InstallStateNewer);
  EXPECT_EQ(InstallStateOf(true, 0x0007000C00020000ull), InstallStateOlder);
  // With the top bit set the value would be negative if signed; expecting Newer proves a 64-bit
  // unsigned comparison.
  EXPECT_EQ(InstallStateOf(true, 0x8000000000000000ull), InstallStateNewer) << "compared unsigned";
}

TEST(InstallAppDecisionTest, RetryLoopAsksUntilNoOtherCopyRuns) {
  struct Case {
    std::vector<unsigned> counts;
    std::vector<int> answers;
    bool result;
    std::size_t asked;
  };
  // counts feeds the successive counts of running copies and answers the replies to each prompt. A
  // count of 1 (only this copy) or 0 returns true without asking, and each IDRETRY counts again.
  // For {2, 2} with {IDRETRY, IDCANCEL}: count 2, ask (retry), count 2, ask (cancel), result false
  // after two prompts.
  const Case cases[] = {
      {{1}, {}, true, 0},
      {{0}, {}, true, 0},  // no count available: nothing to wait for
      {{2, 1}, {IDRETRY}, true, 1},
      {{3, 2, 1}, {IDRETRY, IDRETRY}, true, 2},
      {{2, 2}, {IDRETRY, IDCANCEL}, false, 2},
      {{2}, {IDCANCEL}, false, 1},
  };
  for (const auto& c : cases) {
    std::size_t counted = 0;
    std::size_t asked = 0;
    // Both lambdas use at(), so a loop that counts or asks more often than the case lists throws
    // and fails the test.
    const bool result = WaitForOtherCopies([&] { return c.counts.at(counted++); },
                                           [&] { return c.answers.at(asked++); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(TempFolderTest, NameUnderTheRootAndFailuresWithText) {
  // The folder name is the root plus "morvane_{" (9 characters), the 36-character uuid and "}"
  // (1), so it is always the root's length plus 46.
  const std::wstring uuid = L"0123abcd-0000-4000-8000-00000000beef";
  CString folder;
  CString error;
  const std::wstring root = L"C:\\Windows\\Temp\\";
  ASSERT_TRUE(BuildTempFolderName(root, uuid, folder, error));
  EXPECT_STREQ(folder.GetString(), (root + L"morvane_{" + uuid + L"}").c_str());

  // The longest root whose folder name still fits in 260 characters.
  const std::size_t fits = MAX_PATH - 1 - 46;
  // fits is 259 - 46 = 213. This root is "C:\" (3), 209 letters and a backslash (1), 213 in all,
  // so the folder is exactly 259 = MAX_PATH - 1 characters and still accepted.
  const std::wstring longRoot = L"C:\\" + std::wstring(fits - 4, L'a') + L"\\";
  ASSERT_EQ(longRoot.size(), fits);
  EXPECT_TRUE(BuildTempFolderName(longRoot, uuid, folder, error));
  EXPECT_EQ(static_cast<std::size_t>(folder.GetLength()), MAX_PATH - 1);

  // One more letter makes the folder 260 characters. That fails, and the stale value set below
  // must be cleared, so failure never leaves a usable-looking folder.
  const std::wstring tooLong = L"C:\\" + std::wstring(fits - 3, L'a') + L"\\";
  folder = L"stale";
  EXPECT_FALSE(BuildTempFolderName(tooLong, uuid, folder, error))
      << "no success with an empty folder";
  EXPECT_TRUE(folder.IsEmpty());
  EXPECT_STREQ(error.GetString(), L"0000006f (PathAppend)");

  // Roots of 246 and 247 characters both fail; the expected error text for the 247-character one
  // names GetSystemWindowsDirectory rather than PathAppend.
  const std::wstring root246 = L"C:\\" + std::wstring(242, L'b') + L"\\";
  ASSERT_EQ(root246.size(), 246u);
  EXPECT_FALSE(BuildTempFolderName(root246, uuid, folder, error));
  const std::wstring root247 = L"C:\\" + std::wstring(243, L'b') + L"\\";
  EXPECT_FALSE(BuildTempFolderName(root247, uuid, folder, error));
  EXPECT_STREQ(error.GetString(), L"0000006f (GetSystemWindowsDirectory)");
}

TEST(TempFolderTest, PrivateFolderUnderWindowsTempCreatedOnce) {
  wchar_t windows[MAX_PATH];
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  // The private root is the Windows directory's Temp folder, ending in a backslash so a folder
  // name can be appended directly.
  const std::wstring root = PrivateTempRoot();
  EXPECT_EQ(root, std::wstring(windows) + L"\\Temp\\");

  const std::wstring folder = root + L"morvane_{" + boost::uuids::to_wstring(mv::new_uuid()) + L"}";
  CString error;
  ASSERT_TRUE(CreatePrivateFolder(folder, error)) << Narrow(error);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A second call on the same name must fail with the CreateDirectory error text rather than reuse
  // the folder.
  EXPECT_FALSE(CreatePrivateFolder(folder, error)) << "an existing folder is never taken over";
  EXPECT_STREQ(error.GetString(), L"000000b7 (CreateDirectory)");
  // The folder is empty, so RemoveDirectoryW is enough to clean up.
  RemoveDirectoryW(folder.c_str());
}

namespace {

// The application with its machine-dependent steps replaced and its boxes
// recorded.
class CTestApp : public CInstallApp {
public:
  // Every service is replaced: the mutex is gained, the user is an administrator, only this copy
  // runs, and nothing is stored, installed or logged. Recovery succeeds and records "recover", and
  // the wizard is only counted. So a bare CTestApp walks the fresh-installation path, and each
  // test swaps single services before calling InitInstance.
  CTestApp() {
    m_services.lockMutex = [] { return true; };
    m_services.errorBox = [this](long code) { errorCodes.push_back(code); };
    m_services.isUserAdmin = [] { return true; };
    m_services.runningInstances = [] { return 1u; };
    m_services.storedLanguage = [] { return std::optional<std::uint32_t>(); };
    m_services.installedProgramPath = [] { return std::wstring(); };
    m_services.previousUninstallLog = [] { return std::wstring(); };
    m_services.recoverInstallations = [this](const std::function<void()>&) {
      steps.push_back("recover");
      return true;
    };
    m_services.runWizard = [this](CInstallApp&) { ++wizardRuns; };
  }
  // onBox runs before anything is recorded, so a test can check the windows at the moment a box
  // would appear.
  int DoMessageBox(LPCTSTR prompt, UINT type, UINT) override {
    if (onBox) onBox();
    prompts.emplace_back(prompt);
    types.push_back(type);
    // Once the planned answers run out every box returns IDCANCEL, so an unplanned retry prompt
    // ends the start instead of looping.
    if (answers.empty()) return IDCANCEL;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<long> errorCodes;
  std::vector<std::wstring> prompts;
  std::vector<UINT> types;
  std::deque<int> answers;
  // Run at the start of DoMessageBox, before the box is recorded.
  std::function<void()> onBox;  // called as each box is shown
  std::vector<std::string> steps;
  int wizardRuns = 0;
};

}  // namespace

// A fresh start shows no box, runs the wizard once and fills defaults. The program and menu
// folders end in \Morvane\Orvanta 7, both shortcuts are on and custom mode is off. The temp folder
// stays empty until PrepareTempFolder is called.
TEST(InstallAppInitTest, FreshInstallationGetsDefaultsAndOpensTheWizard) {
  CTestApp app;
  EXPECT_EQ(mv::current_product_code, 775u);
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.wizardRuns, 1);
  EXPECT_TRUE(app.prompts.empty());
  EXPECT_EQ(app.GetInstallState(), InstallStateNone);
  EXPECT_EQ(app.m_installedVersion, 0u);
  const std::wstring path = app.m_options.installPath.GetString();
  const std::wstring suffix = L"\\Morvane\\Orvanta 7";
  ASSERT_GT(path.size(), suffix.size());
  EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
  const std::wstring menu = app.m_options.menuFolder.GetString();
  ASSERT_GT(menu.size(), suffix.size());
  EXPECT_EQ(menu.substr(menu.size() - suffix.size()), suffix);
  EXPECT_TRUE(app.m_options.tempFolder.IsEmpty());
  EXPECT_TRUE(app.m_options.menuShortcut);
  EXPECT_TRUE(app.m_options.desktopShortcut);
  EXPECT_FALSE(app.m_options.customMode);
  EXPECT_STREQ(app.m_pszAppName, GetAppTitle(true).GetString());
  EXPECT_EQ(AfxGetAppName(), app.m_pszAppName);
}

// Three ways the start ends before recovery and wizard, each checked separately.
TEST(InstallAppInitTest, BusyMutexNotAdminAndCancelEndBeforeTheWizard) {
  {
    CTestApp app;
    // A busy mutex is reported through errorBox with ERROR_BUSY, not through DoMessageBox.
    app.m_services.lockMutex = [] { return false; };
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.errorCodes, std::vector<long>{ERROR_BUSY});
    EXPECT_EQ(app.wizardRuns, 0);
  }
  {
    CTestApp app;
    app.m_services.isUserAdmin = [] { return false; };
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(app.prompts.size(), 1u);
    EXPECT_EQ(app.prompts[0], LoadUiText(ui_text::need_admin).GetString());
    EXPECT_EQ(app.types[0], static_cast<UINT>(MB_ICONWARNING));
    EXPECT_EQ(app.wizardRuns, 0);
  }
  {
    CTestApp app;
    // A second running copy brings a retry/cancel warning whose %1 placeholder has been filled
    // with the product name; cancel ends the start.
    app.m_services.runningInstances = [] { return 2u; };
    app.answers = {IDCANCEL};
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(app.prompts.size(), 1u);
    EXPECT_NE(app.prompts[0].find(L"Orvanta"), std::wstring::npos);
    EXPECT_EQ(app.prompts[0].find(L"%1"), std::wstring::npos);
    EXPECT_EQ(app.types[0], static_cast<UINT>(MB_ICONWARNING | MB_RETRYCANCEL));
    EXPECT_EQ(app.wizardRuns, 0);
  }
}

TEST(InstallAppInitTest, RetryAfterTheProductClosedGoesOn) {
  CTestApp app;
  // The deque drops its front only while more than one value remains, so after the first call
  // every count is 1.
  std::deque<unsigned> counts = {2, 1};
  app.m_services.runningInstances = [&] {
    const unsigned n = counts.front();
    if (counts.size() > 1) counts.pop_front();
    return n;
  };
  // One retry, after which only this copy runs, so the single prompt is followed by the wizard.
  app.answers = {IDRETRY};
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.prompts.size(), 1u);
  EXPECT_EQ(app.wizardRuns, 1);
}

// InitInstance sets the global language state, and each block checks it against the same rule
// ChooseStartupLanguage keeps.
TEST(InstallAppInitTest, StoredLanguageChoice) {
  {
    CTestApp app;
    app.m_services.storedLanguage = [] { return std::optional<std::uint32_t>(5u); };
    app.InitInstance();
    EXPECT_EQ(mv::get_language_state().language, mv::lang::english);
  }
  {
    CTestApp app;
    app.m_services.storedLanguage = [] { return std::optional<std::uint32_t>(0u); };
    app.InitInstance();
    EXPECT_EQ(mv::get_language_state().language, mv::lang::french);
  }
  {
    CTestApp app;
    app.m_services.storedLanguage = [] { return std::optional<std::uint32_t>(6u); };
    app.InitInstance();
    // 6 is not offered, so the result must equal the choice with no stored value at all.
    EXPECT_EQ(mv::get_language_state().language,
              ChooseStartupLanguage(mv::default_ui_language(kSetupLanguages), std::nullopt));
  }
}

namespace {

// HKEY_LOCAL_MACHINE of this process redirected to a private key for the
// object's life, so that a test can write the machine's values of the
// product without touching the prefix's own.
class ScopedMachineKey {
public:
  // Creates a uniquely named key under HKEY_CURRENT_USER and redirects this process's
  // HKEY_LOCAL_MACHINE to it. ok() reports false if either step failed, so tests assert it before
  // writing.
  ScopedMachineKey() {
    m_name = L"Software\\MvTests\\machine_" + boost::uuids::to_wstring(mv::new_uuid());
    RegCreateKeyExW(HKEY_CURRENT_USER, m_name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &m_key, nullptr);
    m_overridden = m_key && RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_key) == ERROR_SUCCESS;
  }
  // The redirection is undone before its key is closed, and the whole test key is deleted,
  // whatever was written under the redirected root.
  ~ScopedMachineKey() {
    if (m_overridden) RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    if (m_key) RegCloseKey(m_key);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_name.c_str());
  }
  ScopedMachineKey(const ScopedMachineKey&) = delete;
  ScopedMachineKey& operator=(const ScopedMachineKey&) = delete;
  bool ok() const { return m_overridden; }

private:
  std::wstring m_name;
  HKEY m_key = nullptr;
  bool m_overridden = false;
};

// The product's Uninstall entry, written below under the redirected machine root.
const wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta 7";

}  // namespace

TEST(InstallAppInitTest, StoredLanguageIsReadFromTheUninstallEntry) {
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;  // empty: no value
    std::optional<std::uint32_t> read;
  };
  // ReadStoredLanguage returns the raw DWORD even when it is not offered (6); filtering is
  // ChooseStartupLanguage's job. A missing value, or a two-byte binary one, gives no value.
  const Case cases[] = {
      {"Spanish", REG_DWORD, {3, 0, 0, 0}, 3u},
      {"Danish, not offered", REG_DWORD, {6, 0, 0, 0}, 6u},
      {"no value", REG_DWORD, {}, std::nullopt},
      {"two bytes", REG_BINARY, {3, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedMachineKey machine;
    ASSERT_TRUE(machine.ok());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // An empty data vector means the Uninstall key exists but MvLanguage is not written.
    if (!c.data.empty())
      RegSetValueExW(key, L"MvLanguage", 0, c.type, c.data.data(),
                     static_cast<DWORD>(c.data.size()));
    RegCloseKey(key);
    EXPECT_EQ(ReadStoredLanguage(), c.read);

    // The start-up reads it itself when no test answers for it.
    CTestApp app;
    app.m_services.storedLanguage = nullptr;
    app.InitInstance();
    EXPECT_EQ(mv::get_language_state().language,
              ChooseStartupLanguage(mv::default_ui_language(kSetupLanguages), c.read));
  }
  // A fresh redirection with no Uninstall key at all must also give no value.
  ScopedMachineKey machine;
  EXPECT_EQ(ReadStoredLanguage(), std::nullopt) << "no Uninstall entry";
}

TEST(InstallAppInitTest, IconIsDestroyedWithTheApplication) {
  HICON icon = nullptr;
  {
    CTestApp app;
    icon = app_services::AppIcon();
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    // GetIconInfo creates copies of the icon's bitmaps that the caller must delete, hence the two
    // DeleteObject calls.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  ICONINFO info{};
  // Once the application object is destroyed its icon handle is no longer valid, and AppIcon hands
  // out a different one.
  EXPECT_FALSE(GetIconInfo(icon, &info)) << "the icon outlives its application";
  EXPECT_NE(app_services::AppIcon(), icon) << "the library's windows still get it";
}

TEST(InstallAppInitTest, UpdateReadsThePreviousLogForItsFolders) {
  app_test::ScratchFolder scratch(L"init");
  const auto installDir = scratch.path() / L"Program";
  const auto menuDir = scratch.path() / L"Menu";
  std::filesystem::create_directories(installDir);
  std::filesystem::create_directories(menuDir);
  const auto log = scratch.path() / L"Uninstall.ulog";
  {
    std::ofstream out(log, std::ios::binary);
    // A minimal uninstall log: header lines, the install and shortcut paths the start must take
    // over, a separator and one entry line, which becomes the single previous journal entry.
    out << "// Uninstall Log File v1\r\n// ####\r\n// Install Orvanta 7.12a\r\n"
        << "// Install Path : " << installDir.string() << "\r\n"
        << "// Shortcut Path : " << menuDir.string() << "\r\n// ---\r\n"
        << "0000:07ff:1 -- DirectX\r\n";
  }
  CTestApp app;
  const std::wstring program = StandinProgram(L"orvanta_program_7_12_1_9").wstring();
  app.m_services.installedProgramPath = [&] { return program; };
  app.m_services.previousUninstallLog = [&] { return log.wstring(); };
  app.InitInstance();
  CString text;
  EXPECT_EQ(app.GetInstallState(&text), InstallStateOlder);
  EXPECT_FALSE(text.IsEmpty());
  EXPECT_EQ(app.m_installedVersion, 0x0007000C00010009ull);
  EXPECT_EQ(std::filesystem::path(app.m_options.installPath.GetString()), installDir);
  EXPECT_EQ(std::filesystem::path(app.m_options.menuFolder.GetString()), menuDir);
  EXPECT_EQ(app.m_journal.GetPreviousEntries().size(), 1u);
  EXPECT_TRUE(app.m_options.menuShortcut);
}

TEST(InstallAppInitTest, NewerVersionIgnoresAnyPreviousLog) {
  CTestApp app;
  const std::wstring program = StandinProgram(L"orvanta_program_7_13").wstring();
  app.m_services.installedProgramPath = [&] { return program; };
  bool asked = false;
  // A newer installed program must not even ask for the previous log, and the version stays 0
  // while the state text is still filled.
  app.m_services.previousUninstallLog = [&] {
    asked = true;
    return std::wstring();
  };
  app.InitInstance();
  CString text = L"unchanged";
  EXPECT_EQ(app.GetInstallState(&text), InstallStateNewer);
  EXPECT_STRNE(text.GetString(), L"unchanged");
  EXPECT_FALSE(asked);
  EXPECT_EQ(app.m_installedVersion, 0u);
}

TEST(InstallAppInitTest, PrepareTempFolderCreatesItAndTakesTheBackups) {
  CTestApp app;
  CString error;
  ASSERT_TRUE(app.PrepareTempFolder(error)) << Narrow(error);
  const std::wstring folder = app.m_options.tempFolder.GetString();
  // The folder starts with the private root plus "morvane_{", and its length is the root's plus 46
  // as in the naming test.
  EXPECT_EQ(folder.rfind(PrivateTempRoot() + L"morvane_{", 0), 0u);
  EXPECT_EQ(folder.size(), PrivateTempRoot().size() + 46);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // The journal's backups go into the same folder.
  EXPECT_EQ(app.m_journal.GetSettings().backupFolder, folder);
  // The journal file of the installation is there from the start.
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(folder) / kJournalFileName));
  // RemoveDirectoryW only removes an empty folder, so its success shows EndJournalFile took the
  // journal file away.
  app.m_journal.EndJournalFile();
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}

// An installation ended from outside is rolled back once this setup may
// act (it holds the mutex, is an administrator and no copy of the product
// runs), and before it looks at what is installed.
TEST(InstallAppInitTest, InterruptedInstallationsAreRolledBackBeforeTheInstallationIsRead) {
  // Recording a step when the installed program is read shows recovery runs strictly before it.
  CTestApp app;
  app.m_services.installedProgramPath = [&] {
    app.steps.push_back("installed program");
    return std::wstring();
  };
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.steps, (std::vector<std::string>{"recover", "installed program"}));

  CTestApp notAdmin;
  notAdmin.m_services.isUserAdmin = [] { return false; };
  EXPECT_FALSE(notAdmin.InitInstance());
  CTestApp busy;
  // Two running copies and no planned answers make the retry prompt get IDCANCEL, so this start
  // ends before recovery.
  busy.m_services.runningInstances = [] { return 2u; };
  EXPECT_FALSE(busy.InitInstance());
  EXPECT_TRUE(notAdmin.steps.empty());
  EXPECT_TRUE(busy.steps.empty());
}

// A rollback of an interrupted installation that cannot be finished now
// (a file it must put back is in use): the setup says so with the failure
// text and installs nothing, since what is left would later be undone over
// the new installation.
TEST(InstallAppInitTest, RollbackThatCannotBeFinishedEndsTheSetup) {
  // A recovery that fails with a sharing violation stops the start: the installed program is never
  // read, the wizard never runs, and one box is shown.
  CTestApp app;
  app.m_services.recoverInstallations = [&app](const std::function<void()>&) {
    app.steps.push_back("recover");
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  };
  app.m_services.installedProgramPath = [&] {
    app.steps.push_back("installed program");
    return std::wstring();
  };
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.steps, std::vector<std::string>{"recover"});
  EXPECT_EQ(app.wizardRuns, 0);
  ASSERT_EQ(app.prompts.size(), 1u);
  CString expected;
  // 0x20 is ERROR_SHARING_VIOLATION (32), set just above, so the code text carries the last error
  // in eight hex digits.
  expected.FormatMessage(LoadUiText(ui_text::failed_code).GetString(), L"1:00000020");
  EXPECT_EQ(app.prompts[0], expected.GetString());
}

namespace {

// The LPARAM carries the vector to fill; returning TRUE keeps the enumeration going over every
// window.
BOOL CALLBACK CollectVisible(HWND window, LPARAM found) {
  if (IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// The visible top-level windows of the calling thread.
std::vector<HWND> VisibleWindows() {
  std::vector<HWND> found;
  // Only windows of the test's thread are seen, which is where InitInstance creates the status
  // window.
  EnumThreadWindows(GetCurrentThreadId(), &CollectVisible, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::wstring WindowText(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// The high word of GetQueueStatus lists what is in the queue now; QS_SENDMESSAGE there means a
// message sent from another thread waits for this thread to process it.
bool SentMessageWaits() { return (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) != 0; }

}  // namespace

// A recovery that runs for a while, on a clock the test moves: its window
// shows the "preparing" status under the setup's title, a message sent to
// it from another thread is answered by the next step 250 ms later, and it
// is gone before the wizard or the failure box, whatever the outcome.
TEST(InstallAppInitTest, LongRecoveryShowsItsStatusAndAnswers) {
  for (const bool recovers : {true, false}) {
    SCOPED_TRACE(recovers ? "recovered" : "not recovered");
    CTestApp app;
    ULONGLONG now = 1000000;
    app.m_services.tickCount = [&now] { return now; };
    HWND status = nullptr;
    // The fake recovery calls idle with the clock one tick short of kShowDelay, then exactly at
    // it, to pin down when the window appears.
    app.m_services.recoverInstallations = [&](const std::function<void()>& idle) {
      idle();
      now += CRecoveryStatusWnd::kShowDelay - 1;
      idle();
      EXPECT_EQ(VisibleWindows(), std::vector<HWND>{}) << "shown too early";
      now += 1;
      idle();
      const std::vector<HWND> shown = VisibleWindows();
      EXPECT_EQ(shown.size(), 1u);
      // Returning early avoids indexing an empty or crowded list; the failure is already recorded.
      if (shown.size() != 1) return recovers;
      status = shown[0];
      EXPECT_EQ(WindowText(status), GetAppTitle(true).GetString());
      EXPECT_EQ(WindowText(GetWindow(status, GW_CHILD)),
                LoadUiText(ui_text::preparing).GetString());

      std::atomic<bool> returned = false;
      DWORD_PTR ignored = 0;
      LRESULT answered = 0;
      // Another thread sends WM_NULL and blocks until the status window's thread handles it, with
      // a 20-second timeout.
      std::thread sender([&] {
        answered = SendMessageTimeoutW(status, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &ignored);
        returned = true;
      });
      while (!SentMessageWaits() && !returned) Sleep(1);
      // The next idle call, 250 ms later, must process the waiting message.
      now += 250;
      idle();
      EXPECT_FALSE(SentMessageWaits()) << "not answered";
      sender.join();
      EXPECT_NE(answered, 0);
      // Without recovery the last error is set so the failure box can carry it.
      if (!recovers) SetLastError(ERROR_SHARING_VIOLATION);
      return recovers;
    };
    // Checked when the wizard starts and when any box shows: the status window must already be
    // destroyed in both outcomes.
    const auto gone = [&] {
      EXPECT_FALSE(IsWindow(status));
      EXPECT_EQ(VisibleWindows(), std::vector<HWND>{});
    };
    app.m_services.runWizard = [&](CInstallApp&) {
      ++app.wizardRuns;
      gone();
    };
    app.onBox = gone;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_NE(status, nullptr);
    EXPECT_FALSE(IsWindow(status));
    EXPECT_EQ(app.wizardRuns, recovers ? 1 : 0);
    ASSERT_EQ(app.prompts.size(), recovers ? 0u : 1u);
    if (!recovers) {
      CString expected;
      expected.FormatMessage(LoadUiText(ui_text::failed_code).GetString(), L"1:00000020");
      EXPECT_EQ(app.prompts[0], expected.GetString()) << "the recovery's own error";
    }
  }

  // The real recovery of a private folder whose time goes into one kind of
  // work, on a clock that moves 100 ms with each file that work removed:
  // the window shows at its time, and answers, a few files apart.
  namespace fs = std::filesystem;
  // The second half runs the real RecoverInterruptedInstallations over a temp root named after the
  // process id, removing 40 leftover files at 100 fake milliseconds each.
  constexpr int kFiles = 40;
  constexpr ULONGLONG kPerFile = 100;
  const fs::path root =
      fs::temp_directory_path() / (L"mv_recovery_" + std::to_wstring(GetCurrentProcessId()));
  for (const bool scan : {false, true}) {
    SCOPED_TRACE(scan ? "partial-file scan" : "clean-up of a committed journal");
    std::error_code error;
    fs::remove_all(root, error);
    const fs::path folder = root / L"morvane_{status-test}";
    // In the committed case the leftovers are .tmp files in the private folder; in the scan case
    // they are partial files in another folder the journal names.
    const fs::path work = scan ? root / L"machine" : folder;
    fs::create_directories(folder);
    fs::create_directories(work);
    InstallJournal::Settings settings;
    settings.productKey = L"MvRecoveryStatusTest";
    settings.backupFolder = folder.wstring();
    {
      const auto journal =
          journal_file::writer::create((folder / kJournalFileName).wstring(), settings.productKey);
      ASSERT_TRUE(journal);
      journal_file::record r;
      // A committed journal leaves only its backups to remove; an
      // interrupted group, the partial files of its folder.
      r.type = scan ? journal_file::partials : journal_file::committed;
      if (scan) r.path = work.wstring();
      journal->append(r);
      ASSERT_TRUE(journal->sync());
    }
    for (int i = 0; i < kFiles; ++i) {
      const fs::path file = work / (L"f" + std::to_wstring(i) + L".dll");
      std::ofstream(scan ? mv::new_partial_file_path(file) : fs::path(file.native() + L".tmp"))
          << "left";
    }
    // Counts the entries left in the work folder; the fake clock is derived from it.
    const auto left = [&] {
      return static_cast<int>(
          std::distance(fs::directory_iterator(work, error), fs::directory_iterator()));
    };
    const int before = left();

    CTestApp app;
    HWND status = nullptr;
    int shownAt = -1, answeredAt = -1;
    std::thread sender;
    std::atomic<bool> returned = false;
    LRESULT answered = 0;
    // Time is 1000000 plus 100 ms per removed file. The first call that finds a visible window
    // records the removal count and starts a sender whose message must wait in the queue. The
    // first later call that finds the queue clear records when it was answered.
    app.m_services.tickCount = [&]() -> ULONGLONG {
      const int removed = before - left();
      if (!status) {
        const std::vector<HWND> shown = VisibleWindows();
        if (shown.size() == 1) {
          status = shown[0];
          shownAt = removed;
          // The window is captured by value; the rest by reference, which stays valid because the
          // thread is joined below before the test's locals go.
          sender = std::thread([&, window = status] {
            DWORD_PTR ignored = 0;
            answered = SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &ignored);
            returned = true;
          });
          while (!SentMessageWaits() && !returned) Sleep(1);
        }
      } else if (answeredAt < 0 && !SentMessageWaits()) {
        answeredAt = removed;
      }
      return 1000000 + kPerFile * removed;
    };
    app.m_services.recoverInstallations = [&](const std::function<void()>& idle) {
      return RecoverInterruptedInstallations(root.wstring(), settings, idle);
    };
    app.m_services.runWizard = [&](CInstallApp&) {
      ++app.wizardRuns;
      EXPECT_EQ(VisibleWindows(), std::vector<HWND>{});
    };
    EXPECT_FALSE(app.InitInstance());
    if (sender.joinable()) sender.join();
    EXPECT_EQ(app.wizardRuns, 1);
    EXPECT_EQ(left(), 0) << "everything removed";
    // due is the number of removals after which the fake clock has passed kShowDelay; the window
    // must appear within three files of that and answer within three files after it appeared.
    const int due = static_cast<int>(CRecoveryStatusWnd::kShowDelay / kPerFile);
    EXPECT_NE(status, nullptr) << "never shown";
    EXPECT_GE(shownAt, due) << "shown too early";
    EXPECT_LE(shownAt, due + 3) << "shown too late";
    EXPECT_GE(answeredAt, 0) << "not answered while it worked";
    EXPECT_LE(answeredAt, shownAt + 3) << "answered too late";
    EXPECT_NE(answered, 0);
    EXPECT_FALSE(IsWindow(status));
  }
  std::error_code error;
  fs::remove_all(root, error);
}

// A recovery that ends before the delay, however many steps it has, shows
// no window.
TEST(InstallAppInitTest, QuickRecoveryShowsNoWindow) {
  // A hundred steps of (kShowDelay - 1) / 100 each add up to less than kShowDelay, so the window
  // must never show.
  CTestApp app;
  ULONGLONG now = 1000000;
  app.m_services.tickCount = [&now] { return now; };
  int steps = 0;
  app.m_services.recoverInstallations = [&](const std::function<void()>& idle) {
    for (; steps < 100; ++steps) {
      now += (CRecoveryStatusWnd::kShowDelay - 1) / 100;
      idle();
      EXPECT_EQ(VisibleWindows(), std::vector<HWND>{});
    }
    return true;
  };
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(steps, 100);
  EXPECT_EQ(app.wizardRuns, 1);
}

namespace {

// "#32770" is the window class of dialog boxes, which MessageBox uses; returning FALSE stops at
// the first visible one.
BOOL CALLBACK FindOwnBox(HWND window, LPARAM found) {
  wchar_t cls[16] = {};
  GetClassNameW(window, cls, 16);
  if (lstrcmpW(cls, L"#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// Only a static control with the SS_ICON style holds the box's icon; STM_GETICON returns it.
BOOL CALLBACK FindIcon(HWND child, LPARAM found) {
  if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) return TRUE;
  *reinterpret_cast<HICON*>(found) =
      reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
  return FALSE;
}

// Reads the box the calling thread shows, reports it on stderr and closes it.
void ReportAndCloseBox(DWORD thread) {
  HWND box = nullptr;
  // Polls for up to 500 times 20 ms, about ten seconds, for the box to appear.
  for (int i = 0; i < 500 && box == nullptr; ++i) {
    EnumThreadWindows(thread, &FindOwnBox, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr) Sleep(20);
  }
  if (box == nullptr) return;
  // A short pause lets the box finish filling its controls before they are read.
  Sleep(100);
  wchar_t text[512] = {};
  GetDlgItemTextW(box, 0xFFFF, text, 512);
  wchar_t caption[64] = {};
  GetWindowTextW(box, caption, 64);
  HICON icon = nullptr;
  EnumChildWindows(box, &FindIcon, reinterpret_cast<LPARAM>(&icon));
  // Each item is printed as a fixed word so the death test's pattern can match the child's stderr.
  std::fprintf(stderr, "[text %s][caption %ls][owner %s][icon %s]\n",
               std::wcscmp(text, IncompatibleProcessorText()) == 0 ? "same" : "other", caption,
               GetWindow(box, GW_OWNER) ? "some" : "none",
               icon == LoadIconW(nullptr, IDI_ERROR) ? "error" : "other");
  std::fflush(stderr);
  // Posting IDOK closes the box, letting the code under test go on to exit.
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

}  // namespace

TEST(ProcessorCheckTest, WithoutSse2ABoxAndExitCodeOne) {
  RequireProcessorFeatures(true);  // returns
  // The reporting thread is started inside the death test's child, since only that process shows
  // the box; it must exit with code 1.
  EXPECT_EXIT(
      {
        const DWORD self = GetCurrentThreadId();
        std::thread([self] { ReportAndCloseBox(self); }).detach();
        RequireProcessorFeatures(false);
      },
      ::testing::ExitedWithCode(1),
      "\\[text same\\]\\[caption Error\\]\\[owner none\\]\\[icon error\\]");
}

TEST(ProcessorCheckTest, ThreeParagraphText) {
  EXPECT_STREQ(IncompatibleProcessorText(),
               L"This Version is not compatible with your Configuration.\n\n"
               L"Cette version n'est pas compatible avec votre configuration.\n\n"
               L"Diese Version ist nicht mit Ihrer Konfiguration kompatibel.");
}

// The start-up's own recovery, of an installation ended from outside whose
// journal is in the real private temporary root, is given the status
// window's idle function: on a clock that moves 300 ms with each look, the
// window shows while it works.
TEST(InstallAppInitTest, StartupRecoveryOfAJournalGetsTheStatusWindowsIdleFunction) {
  namespace fs = std::filesystem;
  // recoverInstallations is set to nullptr below so InitInstance runs its own recovery over the
  // real private root.
  app_test::ScratchFolder machine{L"recovered"};
  const std::wstring folder =
      PrivateTempRoot() + L"morvane_{" + boost::uuids::to_wstring(mv::new_uuid()) + L"}";
  CString error;
  ASSERT_TRUE(CreatePrivateFolder(folder, error)) << Narrow(error);
  std::vector<fs::path> files;
  {
    InstallJournal ended;
    InstallJournal::Settings settings;
    settings.backupFolder = folder;
    ended.SetSettings(settings);
    ASSERT_TRUE(ended.StartJournalFile(folder));
    // Each file is added to the journal before it exists and only then written, so rolling back
    // must remove it.
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) {
      files.push_back(machine.path() / name);
      ASSERT_TRUE(ended.AddFile(files.back().wstring(), 0, false));
      std::ofstream(files.back()) << "new";
      ended.SetResult(true);
    }
  }  // ended from outside: its journal file stays

  CTestApp app;
  app.m_services.recoverInstallations = nullptr;
  ULONGLONG now = 1000000;
  bool shown = false;
  // Every look at the clock moves it 300 ms and notes whether the status window is visible.
  app.m_services.tickCount = [&] {
    if (!VisibleWindows().empty()) shown = true;
    return now += 300;
  };
  EXPECT_FALSE(app.InitInstance());
  EXPECT_TRUE(shown);
  EXPECT_EQ(app.wizardRuns, 1);
  // The rolled-back files and the whole private folder must be gone once the wizard runs.
  for (const fs::path& file : files) EXPECT_FALSE(fs::exists(file)) << file.string();
  EXPECT_FALSE(fs::exists(folder));
}

// --- What the start names of what rollbacks kept or wait for ----------------

namespace {

// A private folder in the real private temporary root, with the journal of
// an installation that replaced `file`; removed with what is left of it.
class PrivateFolderWithJournal {
public:
  // A fresh private folder with a started journal whose backups go into the same folder.
  PrivateFolderWithJournal()
      : m_folder(PrivateTempRoot() + L"morvane_{" + boost::uuids::to_wstring(mv::new_uuid()) +
                 L"}") {
    CString error;
    EXPECT_TRUE(CreatePrivateFolder(m_folder, error)) << Narrow(error);
    InstallJournal::Settings settings;
    settings.backupFolder = m_folder;
    journal->SetSettings(settings);
    EXPECT_TRUE(journal->StartJournalFile(m_folder));
  }
  // Ends the journal only if it is still owned; after EndFromOutside the journal file is left
  // behind.
  ~PrivateFolderWithJournal() {
    if (journal) journal->EndJournalFile();
    std::error_code ec;
    std::filesystem::remove_all(m_folder, ec);
  }
  PrivateFolderWithJournal(const PrivateFolderWithJournal&) = delete;
  PrivateFolderWithJournal& operator=(const PrivateFolderWithJournal&) = delete;

  // Replaces `file` (which holds `content`) with a new one; its backup.
  std::wstring Replace(const std::filesystem::path& file, const char* content) {
    std::ofstream(file, std::ios::binary) << content;
    EXPECT_TRUE(journal->AddFile(file.wstring(), 0, false));
    std::ofstream(file, std::ios::binary) << "new";
    journal->SetResult(true);
    return journal->GetNewEntries().back().backup;
  }
  // The installation ends from outside: its journal file stays.
  void EndFromOutside() { journal.reset(); }
  const std::wstring& path() const { return m_folder; }

  std::unique_ptr<InstallJournal> journal = std::make_unique<InstallJournal>();

private:
  std::wstring m_folder;
};

// Reads the whole file as binary, so content compares byte for byte.
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A backup that a rollback kept (a folder of a user's stands where it
// belongs) is named in a box at every start, with the file it belongs to,
// and the wizard runs after it; once it is gone, no box shows and its
// folder goes.
TEST(InstallAppInitTest, KeptBackupIsNamedAtEveryStartUntilItIsGone) {
  namespace fs = std::filesystem;
  app_test::ScratchFolder machine{L"kept"};
  const fs::path file = machine.path() / L"example1.orv";
  PrivateFolderWithJournal installation;
  installation.Replace(file, "the user's");
  // A folder now stands where the file was, so the rollback cannot put the backup back and keeps
  // it under another name.
  fs::remove(file);
  fs::create_directory(file);
  ASSERT_TRUE(installation.journal->Rollback());
  installation.journal->EndJournalFile();
  ASSERT_EQ(installation.journal->LastRollback().left.size(), 1u);
  const std::wstring kept = installation.journal->LastRollback().left[0].kept;
  ASSERT_FALSE(kept.empty());

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    CTestApp app;
    app.m_services.recoverInstallations = nullptr;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.wizardRuns, 1);
    ASSERT_EQ(app.prompts.size(), 1u);
    // The box is the kept-backups text followed by one line per kept backup, "file -> kept"; it is
    // a warning, and the wizard still runs.
    EXPECT_EQ(app.prompts[0], std::wstring(LoadUiText(ui_text::kept_backups).GetString()) +
                                  L"\r\n" + file.wstring() + L" -> " + kept);
    EXPECT_EQ(app.types[0], UINT(MB_ICONWARNING));
    EXPECT_EQ(ReadAll(kept), "the user's");
  }
  // The administrator puts it back.
  fs::remove(file);
  // With the backup moved back by hand, the next start shows no box and removes the private
  // folder.
  ASSERT_TRUE(MoveFileW(kept.c_str(), file.c_str()));
  CTestApp app;
  app.m_services.recoverInstallations = nullptr;
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.wizardRuns, 1);
  EXPECT_TRUE(app.prompts.empty());
  EXPECT_FALSE(fs::exists(installation.path()));
  EXPECT_EQ(ReadAll(file), "the user's");
}

// An installation ended from outside whose backup a program holds so that
// it cannot be renamed: every start until the program lets it go says which
// file it waits for and where that is, and installs nothing; the start
// after puts the file back and runs the wizard.
TEST(InstallAppInitTest, HeldBackupIsNamedAtEveryStartUntilItGoesBack) {
  namespace fs = std::filesystem;
  app_test::ScratchFolder machine{L"heldbackup"};
  const fs::path file = machine.path() / L"example2.orv";
  PrivateFolderWithJournal installation;
  const std::wstring backup = installation.Replace(file, "the user's");
  ASSERT_FALSE(backup.empty());
  installation.EndFromOutside();
  // The handle shares read and write but not delete, which is enough to stop the backup from being
  // renamed.
  HANDLE busy = CreateFileW(backup.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    CTestApp app;
    app.m_services.recoverInstallations = nullptr;
    // While the backup is held, each start shows the failure text and the close-product text
    // naming "file -> backup", and never runs the wizard.
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.wizardRuns, 0);
    ASSERT_EQ(app.prompts.size(), 1u);
    CString failed, close;
    failed.FormatMessage(LoadUiText(ui_text::failed_code).GetString(), L"1:00000020");
    const std::wstring named = file.wstring() + L" -> " + backup;
    close.FormatMessage(LoadUiText(ui_text::close_product).GetString(), named.c_str());
    EXPECT_EQ(app.prompts[0], std::wstring((failed + L"\r\n" + close).GetString()));
  }
  // Once the handle is closed, the next start puts the user's content back and runs the wizard.
  CloseHandle(busy);
  CTestApp app;
  app.m_services.recoverInstallations = nullptr;
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.wizardRuns, 1);
  EXPECT_TRUE(app.prompts.empty());
  EXPECT_EQ(ReadAll(file), "the user's");
  EXPECT_FALSE(fs::exists(installation.path()));
}

// What keeps steps from being undone for another reason than a program's
// hold is named after its failure text, the first on the first line, then
// the files to close, then the kept backups.
TEST(InstallAppInitTest, RefusedStepsAreNamedWithTheirErrors) {
  CTestApp app;
  app.m_services.recoverInstallations = [&app](const std::function<void()>&) {
    // Each refused step carries its own error; the report lists refusals, then held files, then
    // kept backups.
    app.m_recoveryReport.refused = {{L"C:\\P\\a.orv -> C:\\T\\mv1.tmp", ERROR_ACCESS_DENIED},
                                    {L"C:\\P\\b.orv -> C:\\T\\mv2.tmp", ERROR_DISK_FULL}};
    app.m_recoveryReport.held = {L"C:\\P\\c.orv"};
    // An entry with an empty kept path is not listed in the box.
    app.m_recoveryReport.left = {{L"C:\\P\\d.orv", L"C:\\T\\mv3.tmp.kept"}, {L"C:\\P\\link", {}}};
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  };
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.wizardRuns, 0);
  ASSERT_EQ(app.prompts.size(), 1u);
  const auto failed = [](const wchar_t* code) {
    CString text;
    text.FormatMessage(LoadUiText(ui_text::failed_code).GetString(), code);
    return std::wstring(text.GetString());
  };
  CString close;
  close.FormatMessage(LoadUiText(ui_text::close_product).GetString(), L"C:\\P\\c.orv");
  // 5 and 112 (ERROR_DISK_FULL) show as 00000005 and 00000070. Refused steps each get a line with
  // their code; the held file's line follows; a blank line separates the kept-backups part.
  EXPECT_EQ(app.prompts[0], failed(L"1:00000005") + L" C:\\P\\a.orv -> C:\\T\\mv1.tmp\r\n" +
                                failed(L"1:00000070") + L" C:\\P\\b.orv -> C:\\T\\mv2.tmp\r\n" +
                                close.GetString() + L"\r\n\r\n" +
                                LoadUiText(ui_text::kept_backups).GetString() +
                                L"\r\nC:\\P\\d.orv -> C:\\T\\mv3.tmp.kept");
}

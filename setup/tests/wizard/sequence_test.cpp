// The install sequence on the install page, with archives made here from
// the product's stand-ins: what a successful installation leaves on the
// machine, and what a failed one takes back.
#include "install_dlg.hpp"
#include "install_app.hpp"
#include "install_sequence.hpp"
#include "product_identity.hpp"
#include "setup_texts.hpp"
#include "step_pause.hpp"

#include <gtest/gtest.h>

#include <mv/language.hpp>
#include <mv/registry.hpp>

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app_standins.hpp"
#include "host_links.hpp"
#include "payload_support.hpp"
#include "quote_spaces.hpp"

namespace {

namespace fs = std::filesystem;
using payload_test::archive_spec;
using payload_test::spec_entry;

const std::wstring kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta 7";

// The wizard's view of the application object, as the setup program has it.
class AppModel final : public WizardModel {
public:
  int GetInstallState(CString* v) const override { return theApp.GetInstallState(v); }
  CString& InstallPath() override { return theApp.m_options.installPath; }
  CString& MenuFolder() override { return theApp.m_options.menuFolder; }
  bool& MenuShortcut() override { return theApp.m_options.menuShortcut; }
  bool& DesktopShortcut() override { return theApp.m_options.desktopShortcut; }
  bool& CustomMode() override { return theApp.m_options.customMode; }
  bool& Installed() override { return theApp.m_installed; }
  CString BrowseForFolder(CWnd*, const CString&, const CString&, const CString&) override {
    return {};
  }
  CString BrowseForProgramsFolder(CWnd*, const CString&, const CString&, const CString&) override {
    return {};
  }
  bool RunInstall(CDlgInstall& page) override { return page.DoInstall(); }
};

std::wstring WindowText(HWND wnd) {
  const int n = ::GetWindowTextLengthW(wnd);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(wnd, text.data(), n + 1)));
  return text;
}

std::vector<std::wstring> Lines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::wistringstream in(text);
  for (std::wstring line; std::getline(in, line);) {
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::wstring ReadRegString(HKEY root, const std::wstring& key, const wchar_t* name) {
  const mv::registry_key k = mv::open_registry_key(root, key.c_str());
  std::wstring text = L"<none>";
  if (!k.empty()) mv::read_registry_string(k, name, text);
  return text;
}

bool KeyExists(const std::wstring& key) {
  return !mv::open_registry_key(HKEY_LOCAL_MACHINE, key.c_str()).empty();
}

bool ReadOnly(const fs::path& p) {
  const DWORD a = ::GetFileAttributesW(p.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

std::wstring Utf16File(const fs::path& p) {
  const std::string bytes = app_test::ReadBytes(p);
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return {};
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
}

std::wstring Utf8File(const fs::path& p) {
  std::string bytes = app_test::ReadBytes(p);
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::wstring text(bytes.size(), L'\0');
  text.resize(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, bytes.data(),
                                                        static_cast<int>(bytes.size()), text.data(),
                                                        static_cast<int>(text.size()))));
  std::erase(text, L'\r');
  return text;
}

void RemoveTree(const fs::path& p) {
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(p, ec))
    ::SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove_all(p, ec);
}

class InstallSequence : public ::testing::Test {
protected:
  InstallSequence() {
    mv::set_ui_language(mv::lang::english);
    const std::wstring tag = fs::path(scratch.path()).filename().wstring();
    installPath = scratch.path() / L"Orvanta Test";
    menuFolder = scratch.path() / L"Menu" / L"Orvanta 7";
    wchar_t folder[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_APPDATA, FALSE);
    sharedFolder = fs::path(folder) / (L"Morvane " + tag);
    ::SHGetSpecialFolderPathW(nullptr, folder, CSIDL_COMMON_DESKTOPDIRECTORY, FALSE);
    desktopLink = fs::path(folder) / L"Orvanta 7.12b.lnk";
    ClearMachine();

    theApp.m_installState = InstallStateNone;
    theApp.m_installedVersion = 0;
    theApp.m_installed = false;
    theApp.m_options.installPath = installPath.c_str();
    theApp.m_options.menuFolder = menuFolder.c_str();
    theApp.m_options.menuShortcut = true;
    theApp.m_options.desktopShortcut = true;
    theApp.m_options.customMode = false;
    InstallJournal::Settings settings;
    settings.productText = GetProductName(false);
    theApp.m_journal.SetSettings(settings);
    theApp.m_journal.Read(nullptr);

    previousOpener =
        ExchangePayloadOpener([this] { return std::make_unique<std::istringstream>(payload); });
    EXPECT_TRUE(frame.Create(CInstallDlg::IDD));
    theApp.m_pMainWnd = &frame;
    frame.ShowWindow(SW_SHOW);
    frame.ShowPage(4);
  }
  ~InstallSequence() override {
    if (frame.GetSafeHwnd() != nullptr) frame.DestroyWindow();
    theApp.m_pMainWnd = nullptr;
    ExchangePayloadOpener(previousOpener);
    ClearMachine();
  }

  void ClearMachine() {
    ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey.c_str());
    ::SHDeleteValueW(HKEY_LOCAL_MACHINE, L"Software\\Morvane", L"Orvanta 7 Path");
    RemoveTree(sharedFolder);
    ::SetFileAttributesW(desktopLink.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(desktopLink.c_str());
  }

  static std::string Standin(const wchar_t* relative) {
    const std::string bytes = app_test::ReadBytes(app_test::StandinFolder(relative));
    EXPECT_FALSE(bytes.empty()) << fs::path(relative).string();
    return bytes;
  }

  // The product in small: every kind of entry, the program and uninstaller
  // stand-ins and the DirectX setup stand-in.
  archive_spec Product() const {
    archive_spec a;
    a.entries = {
        {L"bin\\Orvanta.exe", L"<InstallPath>", Standin(L"product/orvanta_program/Orvanta.exe"), 1},
        {L"Uninstall.exe", L"<InstallPath>", Standin(L"product/Uninstall.exe"), 2},
        {L"readme.txt", L"<InstallPath>\\Docs", "read me", 0},
        {L"settings.ini", L"<CommonData>\\" + sharedFolder.filename().wstring(), "shipped settings",
         3},
        {L"user.ini", L"<CommonData>\\" + sharedFolder.filename().wstring(), "shipped user", 3},
        {L"notes.txt", L"<InstallPath>\\Docs", "notes", 4},
        {L"DSetup.dll", L"<Temporary>", Standin(L"dsetup/standard/DSetup.dll"), 5},
    };
    return a;
  }

  bool Install(const archive_spec& archive) {
    payload = payload_test::bzip2(archive.raw());
    return frame.GetInstallPage().DoInstall();
  }

  std::wstring Status() { return WindowText(::GetDlgItem(frame.GetInstallPage().m_hWnd, 1003)); }
  // The log's lines after the last separator: the installation's own.
  std::vector<std::wstring> StepLines() {
    const auto lines = Lines(WindowText(::GetDlgItem(frame.GetInstallPage().m_hWnd, 1015)));
    std::vector<std::wstring> steps;
    for (const auto& line : lines) {
      if (!line.empty() && line.find_first_not_of(L'-') == std::wstring::npos)
        steps.clear();
      else if (!line.empty())
        steps.push_back(line);
    }
    return steps;
  }

  app_test::ScratchFolder scratch{L"install"};
  fs::path installPath, menuFolder, sharedFolder, desktopLink;
  std::string payload;
  PayloadOpener previousOpener;
  AppModel model;
  CInstallDlg frame{model};
};

TEST_F(InstallSequence, FreshInstallationLeavesTheProductAndItsRecord) {
  const fs::path registration = scratch.path() / L"registration.txt";
  const fs::path dsetupLog = scratch.path() / L"dsetup.txt";
  app_test::ScopedEnv programLog(L"ORVANTA_STANDIN_LOG", registration.wstring());
  app_test::ScopedEnv directxLog(L"DSETUP_STANDIN_LOG", dsetupLog.wstring());
  // A shared file the user already has is kept as it is.
  fs::create_directories(sharedFolder);
  std::ofstream(sharedFolder / L"user.ini") << "the user's own";

  ASSERT_TRUE(Install(Product()));

  const fs::path program = installPath / L"Orvanta.exe";
  const fs::path uninstaller = installPath / L"Uninstall.exe";
  EXPECT_EQ(app_test::ReadBytes(program), Standin(L"product/orvanta_program/Orvanta.exe"));
  EXPECT_EQ(app_test::ReadBytes(installPath / L"Docs" / L"readme.txt"), "read me");
  EXPECT_EQ(app_test::ReadBytes(installPath / L"Docs" / L"notes.txt"), "notes");
  EXPECT_EQ(app_test::ReadBytes(sharedFolder / L"settings.ini"), "shipped settings");
  EXPECT_EQ(app_test::ReadBytes(sharedFolder / L"user.ini"), "the user's own");
  EXPECT_TRUE(ReadOnly(program));
  EXPECT_TRUE(ReadOnly(uninstaller));
  EXPECT_FALSE(ReadOnly(installPath / L"Docs" / L"readme.txt"));
  EXPECT_FALSE(fs::exists(theApp.m_options.tempFolder.GetString()));
  EXPECT_EQ(frame.GetInstallPage().m_programPath, program.c_str());
  EXPECT_EQ(frame.GetInstallPage().m_uninstallerPath, uninstaller.c_str());

  const fs::path menuProgram = menuFolder / L"Orvanta 7.12b.lnk";
  const fs::path menuUninstall = menuFolder / L"Uninstall Orvanta.lnk";
  for (const auto& link : {menuProgram, menuUninstall, desktopLink})
    EXPECT_TRUE(fs::exists(link)) << link;

  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayName"), L"Orvanta 7.12b");
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, L"DisplayIcon"),
            program.wstring() + L",0");
  EXPECT_EQ(ReadRegString(HKEY_LOCAL_MACHINE, L"Software\\Morvane", L"Orvanta 7 Path"),
            program.wstring());
  const std::wstring run = Utf8File(registration);
  EXPECT_NE(run.find(L"command=\"" + program.wstring() + L"\" /Register /Background\n"),
            std::wstring::npos)
      << run;
  EXPECT_NE(run.find(L"folder=" + installPath.wstring() + L"\n"), std::wstring::npos) << run;
  const std::wstring directx = Utf8File(dsetupLog);
  EXPECT_NE(directx.find(L"DirectXSetupW owner=1 flags=0x10018 folder=" +
                         std::wstring(theApp.m_options.tempFolder.GetString())),
            std::wstring::npos)
      << directx;

  // The record of everything done, for the uninstaller and the next setup;
  // the temporary file has no line.
  const fs::path log = installPath / L"Uninstall.ulog";
  EXPECT_TRUE(ReadOnly(log));
  const auto lines = Lines(Utf16File(log));
  ASSERT_EQ(lines.size(), 22u) << Utf16File(log);
  EXPECT_EQ(lines[2], L"// Install Orvanta 7.12b");
  EXPECT_EQ(lines[3], L"// Install Path : " + installPath.wstring());
  EXPECT_EQ(lines[4], L"// Shortcut Path : " + menuFolder.wstring());
  const std::vector<std::wstring> entries(lines.begin() + 6, lines.end());
  const std::vector<std::wstring> expected = {
      L"0000:00ff:1 -- " + installPath.wstring(),
      L"0001:0101:1 -- " + program.wstring(),
      L"0002:0102:1 -- " + uninstaller.wstring(),
      L"0003:00ff:1 -- " + (installPath / L"Docs").wstring(),
      L"0004:0100:1 -- " + (installPath / L"Docs" / L"readme.txt").wstring(),
      L"0005:0103:1 -- " + (sharedFolder / L"settings.ini").wstring(),
      L"0006:0103:1 -- " + (sharedFolder / L"user.ini").wstring(),
      L"0007:0104:1 -- " + (installPath / L"Docs" / L"notes.txt").wstring(),
      L"0008:00ff:1 -- " + (scratch.path() / L"Menu").wstring(),
      L"0009:00ff:1 -- " + menuFolder.wstring(),
      L"0010:02ff:1 -- " + menuProgram.wstring(),
      L"0011:03ff:1 -- " + menuUninstall.wstring(),
      L"0012:04ff:1 -- " + desktopLink.wstring(),
      L"0013:07ff:1 -- " + std::wstring(LoadUiText(ui_text::updating_directx).GetString()),
      L"0014:05ff:1 -- HKEY_LOCAL_MACHINE\\" + kUninstallKey,
      L"0015:06ff:1 -- HKEY_CLASSES_ROOT\\...",
  };
  EXPECT_EQ(entries, expected);

  // One log line per step, each ending in OK; the kept file has none.
  const auto steps = StepLines();
  ASSERT_FALSE(steps.empty());
  for (const auto& step : steps) EXPECT_EQ(step.substr(step.size() - 2), L"OK") << step;
  const auto mentions = [&](const std::wstring& text) {
    return std::count_if(steps.begin(), steps.end(),
                         [&](const std::wstring& s) { return s.find(text) != std::wstring::npos; });
  };
  EXPECT_EQ(mentions(L"user.ini"), 0);
  EXPECT_EQ(mentions(L"Copying File  \"" + program.wstring() + L"\"...OK"), 1);
  EXPECT_EQ(mentions(L"DSetup.dll"), 1);
  EXPECT_EQ(Status(), L"Click on 'Next' to continue.");
  EXPECT_EQ(frame.GetInstallPage().m_progress.GetPos(), 100);

  for (const auto& link : {menuProgram, menuUninstall}) ::DeleteFileW(link.c_str());
}

// A product of many files: the log keeps every line, its last step included,
// far beyond an edit box's default limit of about 30,000 characters.
TEST_F(InstallSequence, LogShowsEveryLineOfALargeInstallation) {
  archive_spec product = Product();
  constexpr int kExtraFiles = 800;
  for (int i = 0; i < kExtraFiles; ++i)
    product.entries.push_back({L"data" + std::to_wstring(i) + L".txt",
                               L"<InstallPath>\\Data\\" + std::to_wstring(i % 10),
                               "file " + std::to_string(i), 0});
  ASSERT_TRUE(Install(product));

  const auto steps = StepLines();
  ASSERT_FALSE(steps.empty());
  const auto copied = std::count_if(steps.begin(), steps.end(), [](const std::wstring& s) {
    return s.rfind(L"Copying File  ", 0) == 0 && s.substr(s.size() - 5) == L"...OK";
  });
  EXPECT_EQ(copied, static_cast<long>(product.entries.size()));
  EXPECT_EQ(steps.back(),
            std::wstring((LoadUiText(ui_text::writing_install_data) + L"OK").GetString()));
  for (const auto& step : steps) EXPECT_EQ(step.substr(step.size() - 2), L"OK") << step;
  ::DeleteFileW((menuFolder / L"Orvanta 7.12b.lnk").c_str());
  ::DeleteFileW((menuFolder / L"Uninstall Orvanta.lnk").c_str());
}

// A failure while the files are written takes back what was written and
// puts back what was replaced; nothing after the files happens.
TEST_F(InstallSequence, FailedExtractionRollsEverythingBack) {
  enum Break { crc, stream, in_use, no_backup, full_volume };
  struct Case {
    const char* what;
    Break how;
    const wchar_t* failedLine;  // what the log's last line shows
    const wchar_t* status;      // the whole status, or for no_backup its start
    fs::path backupFolder;      // for no_backup: where the backups cannot go
  };
  // A file that cannot be saved, for whatever reason, is not replaced.
  const std::wstring longFolder =
      (scratch.path() / std::wstring(246 - scratch.path().native().size(), L'b')).native();
  ASSERT_EQ(longFolder.size(), 247u);
  for (const Case& c :
       {Case{"CRC of the third file",
             crc,
             L"readme.txt\"...Failed",
             L"Installation failed (Error Code 3).",
             {}},
        Case{"damaged bzip2 stream",
             stream,
             L"Preparing Installation...Failed",
             L"Installation failed (Error Code 4).",
             {}},
        Case{"replaced file in use",
             in_use,
             L"Uninstall.exe\"...Failed",
             L"Installation failed (Error Code 1:00000020).",
             {}},
        Case{"volume full after the first file",
             full_volume,
             L"Uninstall.exe\"...Failed",
             L"Installation failed (Error Code 1:00000070).",
             {}},
        Case{"backup folder missing", no_backup, L"Uninstall.exe\"...Failed",
             L"Installation failed (Error Code 1:", scratch.path() / L"gone"},
        Case{"backup folder of 247 characters", no_backup, L"Uninstall.exe\"...Failed",
             L"Installation failed (Error Code 1:", longFolder}}) {
    SCOPED_TRACE(c.what);
    // The uninstaller of an earlier installation, read-only, is replaced.
    fs::create_directories(installPath);
    const fs::path old = installPath / L"Uninstall.exe";
    std::ofstream(old) << "old uninstaller";
    ::SetFileAttributesW(old.c_str(), FILE_ATTRIBUTE_READONLY);

    archive_spec archive = Product();
    archive.entries[0].destination = L"<InstallPath>\\Bin";
    if (c.how == crc) archive.entries[2].crc = 0x12345678;
    payload = payload_test::bzip2(archive.raw());
    if (c.how == stream)
      payload[payload.size() / 2] = static_cast<char>(payload[payload.size() / 2] ^ 0x55);
    PayloadOpener opener;
    if (c.how == no_backup) {
      if (c.backupFolder == longFolder) fs::create_directories(longFolder);
      // The backup folder is the temporary folder, which the sequence has
      // made by the time it opens the payload.
      opener = ExchangePayloadOpener([this, folder = c.backupFolder] {
        theApp.m_journal.SetBackupFolder(folder.native());
        return std::make_unique<std::istringstream>(payload);
      });
    }
    // A volume that fills up as Wine shows one: the write that does not fit
    // stops short, with only the run time's default error recorded.
    mv::details::file_write_function previousWrite;
    mv::details::free_space_function previousRoom;
    std::size_t room = archive.entries[0].body.size();
    if (c.how == full_volume) {
      previousWrite = mv::details::exchange_file_write(
          [&room](std::FILE* file, const char* data, std::size_t size) {
            const std::size_t n = std::fwrite(data, 1, std::min(size, room), file);
            room -= n;
            if (n < size) errno = EINVAL;
            return n;
          });
      previousRoom =
          mv::details::exchange_free_space([](void*) { return std::optional<std::uint64_t>(0); });
    }
    {
      // A file in use can be neither moved away nor replaced.
      const HANDLE held = c.how == in_use
                              ? ::CreateFileW(old.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, 0, nullptr)
                              : INVALID_HANDLE_VALUE;
      EXPECT_FALSE(frame.GetInstallPage().DoInstall());
      if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    }
    if (c.how == no_backup) ExchangePayloadOpener(opener);
    if (c.how == full_volume) {
      mv::details::exchange_file_write(previousWrite);
      mv::details::exchange_free_space(previousRoom);
    }

    if (c.how == no_backup)
      EXPECT_EQ(Status().substr(0, std::wcslen(c.status)), c.status) << Status();
    else
      EXPECT_EQ(Status(), c.status);
    const auto steps = StepLines();
    ASSERT_FALSE(steps.empty());
    EXPECT_NE(steps.back().find(c.failedLine), std::wstring::npos) << steps.back();
    EXPECT_FALSE(fs::exists(installPath / L"Bin"));
    EXPECT_FALSE(fs::exists(installPath / L"Docs"));
    EXPECT_EQ(app_test::ReadBytes(old), "old uninstaller");
    EXPECT_TRUE(ReadOnly(old));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(installPath)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{L"Uninstall.exe"});
    EXPECT_FALSE(fs::exists(theApp.m_options.tempFolder.GetString()));
    EXPECT_FALSE(fs::exists(sharedFolder / L"settings.ini"));
    EXPECT_FALSE(fs::exists(menuFolder));
    EXPECT_FALSE(fs::exists(desktopLink));
    EXPECT_FALSE(KeyExists(kUninstallKey));
    EXPECT_TRUE(theApp.m_journal.GetNewEntries().empty());
    RemoveTree(installPath);
  }
}

// A folder refused as the place of the files is named after the code and on
// a log line of its own that ends as failed: as the installation folder only
// when it is that folder, otherwise by its path alone. The installation
// folder is checked in the first step, which it fails; no line holds
// "Failed" alone.
TEST_F(InstallSequence, RefusedFolderIsNamedAsWhatItIs) {
  struct Case {
    const char* what;
    fs::path link;          // a link there is refused
    fs::path installation;  // the installation folder
    bool isInstallation;
    std::wstring before;  // the line before the folder's
  };
  const std::wstring preparing = LoadUiText(ui_text::preparing).GetString();
  const fs::path parent = scratch.path() / L"Parent";
  const fs::path target = scratch.path() / L"elsewhere";
  for (const Case& c :
       {Case{"the installation folder", installPath, installPath, true, preparing + L"Failed"},
        Case{"a parent of the installation folder", parent, parent / L"Orvanta Test", false,
             preparing + L"Failed"},
        Case{"a shared folder, checked before the first file", sharedFolder, installPath, false,
             preparing + L"OK"}}) {
    SCOPED_TRACE(c.what);
    fs::create_directories(target);
    ASSERT_TRUE(planted_test::plant_link(target.native(), c.link.native()));
    theApp.m_options.installPath = c.installation.c_str();
    EXPECT_FALSE(Install(Product()));
    const std::wstring path = QuoteSpaces(c.link.native());
    const std::wstring named = c.isInstallation ? L"Installation Folder: " + path + L"." : path;
    EXPECT_EQ(Status(), L"Installation failed (Error Code 1:00000005). " + named);
    const auto steps = StepLines();
    ASSERT_GE(steps.size(), 2u);
    const std::wstring& step = steps[steps.size() - 2];
    EXPECT_EQ(step, c.before);
    EXPECT_EQ(steps.back(), named + L" Failed");
    for (const std::wstring& line : steps) EXPECT_NE(line, L"Failed");
    EXPECT_TRUE(planted_test::remove_link(c.link.native()));
    RemoveTree(target);
  }
  theApp.m_options.installPath = installPath.c_str();
}

// A failure while a group of files takes its names names the file that
// failed: its line ends as failed, the files of the group that took their
// names before it end as done, and a file that never took its name has no
// line. A folder where a file goes says what it is (the name is taken,
// 1:000000B7, not access denied) wherever it stands: at the file's name
// before the installation, put there as the group takes its names, or at
// the place where a replaced file's backup goes.
TEST_F(InstallSequence, FailureOfAGroupNamesTheFileThatFailed) {
  theApp.m_options.menuShortcut = theApp.m_options.desktopShortcut = false;
  enum Plant { before, at_commit, at_backup };
  struct Case {
    const char* what;
    Plant plant;
    std::vector<std::wstring> lines;  // the files' lines, in order
  };
  const fs::path program = installPath / L"Orvanta.exe";
  const fs::path uninstaller = installPath / L"Uninstall.exe";
  const auto line = [](const fs::path& file, const wchar_t* result) {
    return L"Copying File  " + QuoteSpaces(file.native()) + L"..." + result;
  };
  for (const Case& c : {Case{"a folder at a file's name", before, {line(uninstaller, L"Failed")}},
                        Case{"a folder put at a file's name as its group takes its names",
                             at_commit,
                             {line(program, L"OK"), line(uninstaller, L"Failed")}},
                        Case{"a folder where a replaced file's backup goes",
                             at_backup,
                             {line(uninstaller, L"Failed")}}}) {
    SCOPED_TRACE(c.what);
    fs::create_directories(installPath);
    if (c.plant == before) fs::create_directories(uninstaller);
    if (c.plant == at_backup) std::ofstream(uninstaller) << "old uninstaller";
    fs::path planted;
    const auto previous = mv::details::exchange_step_pause([&](std::string_view step,
                                                               const std::wstring& path) {
      if (path != uninstaller.native() || !planted.empty()) return;
      if (c.plant == at_commit && step == "commit") {
        planted = uninstaller;
        fs::create_directories(planted);
      } else if (c.plant == at_backup && step == "partial") {
        // The backup's name, kept for it in the private folder, is
        // taken by a folder that holds something.
        for (const auto& e : fs::directory_iterator(theApp.m_options.tempFolder.GetString()))
          if (e.path().filename().native().rfind(L"mv", 0) == 0 && e.path().extension() == L".tmp")
            planted = e.path();
        ASSERT_FALSE(planted.empty());
        fs::remove(planted);
        fs::create_directories(planted);
        std::ofstream(planted / L"held") << "held";
      }
    });
    EXPECT_FALSE(Install(Product()));
    mv::details::exchange_step_pause(previous);

    EXPECT_EQ(Status(), L"Installation failed (Error Code 1:000000B7).");
    std::vector<std::wstring> files;
    for (const std::wstring& step : StepLines())
      if (step.rfind(L"Copying File", 0) == 0) files.push_back(step);
    EXPECT_EQ(files, c.lines);
    // The rest is as it was; what the test put in the way stays.
    EXPECT_FALSE(fs::exists(program));
    EXPECT_FALSE(fs::exists(installPath / L"Docs"));
    if (c.plant == at_backup) {
      EXPECT_EQ(app_test::ReadBytes(uninstaller), "old uninstaller");
      EXPECT_TRUE(fs::exists(planted / L"held"));
    } else {
      EXPECT_TRUE(fs::is_directory(uninstaller));
    }
    EXPECT_FALSE(KeyExists(kUninstallKey));
    EXPECT_TRUE(theApp.m_journal.GetNewEntries().empty());
    RemoveTree(theApp.m_options.tempFolder.GetString());
    RemoveTree(installPath);
    ClearMachine();
  }
}

// A typed folder that Windows would read otherwise than it was typed (an
// element that ends in a dot or a blank, which Windows drops; empty;
// relative) is refused at Install as it was typed, as an unusable name
// (1:0000007B), before anything is made: the disk stays as it was.
TEST_F(InstallSequence, TypedFolderThatWindowsReadsOtherwiseIsRefusedAsTyped) {
  const std::wstring preparing = LoadUiText(ui_text::preparing).GetString();
  const auto contents = [](const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(folder)) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    return found;
  };
  const fs::path relative = L"Relative\\Orvanta";
  struct Case {
    const char* what;
    std::wstring typed;
  };
  for (const Case& c : {Case{"elements ending in dots", (scratch.path() / L"Trail..").native()},
                        Case{"an element ending in a blank", (scratch.path() / L"Blank ").native()},
                        Case{"a folder ending in a dot below another",
                             (scratch.path() / L"Parent" / L"Child.").native()},
                        Case{"empty", L""}, Case{"relative", relative.native()}}) {
    SCOPED_TRACE(c.what);
    theApp.m_options.installPath = c.typed.c_str();
    theApp.m_options.tempFolder.Empty();
    const auto before = contents(scratch.path());

    EXPECT_FALSE(Install(Product()));

    const std::wstring named = L"Installation Folder: " + QuoteSpaces(c.typed) + L".";
    EXPECT_EQ(Status(), L"Installation failed (Error Code 1:0000007B). " + named);
    EXPECT_EQ(StepLines(), (std::vector<std::wstring>{preparing + L"Failed", named + L" Failed"}));
    EXPECT_EQ(contents(scratch.path()), before);
    EXPECT_FALSE(fs::exists(fs::current_path() / relative.begin()->native()));
    EXPECT_TRUE(theApp.m_options.tempFolder.IsEmpty()) << "no private folder is made";
    EXPECT_TRUE(theApp.m_journal.GetNewEntries().empty());
    EXPECT_FALSE(KeyExists(kUninstallKey));
  }
  theApp.m_options.installPath = installPath.c_str();
}

// Without its log the installation still stands, and the copies of what it
// replaced are not left behind in the temporary folder.
TEST_F(InstallSequence, BackupsGoEvenWhenTheLogIsNotWritten) {
  theApp.m_options.menuShortcut = theApp.m_options.desktopShortcut = false;
  struct Case {
    const char* what;
    bool withUninstaller;  // false: no folder for the log
  };
  for (const Case& c : {Case{"no uninstaller", false}, Case{"log path is a folder", true}}) {
    SCOPED_TRACE(c.what);
    fs::create_directories(installPath / L"Docs");
    std::ofstream(installPath / L"Docs" / L"readme.txt") << "old readme";
    if (c.withUninstaller) fs::create_directories(installPath / L"Uninstall.ulog");

    archive_spec archive = Product();
    if (!c.withUninstaller) archive.entries.erase(archive.entries.begin() + 1);
    EXPECT_TRUE(Install(archive));

    const auto steps = StepLines();
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(),
              std::wstring(LoadUiText(ui_text::writing_install_data).GetString()) + L"Failed");
    EXPECT_EQ(app_test::ReadBytes(installPath / L"Docs" / L"readme.txt"), "read me");
    EXPECT_FALSE(fs::exists(theApp.m_options.tempFolder.GetString()));
    RemoveTree(installPath);
    ClearMachine();
  }
}

// The window's messages are pumped while the whole payload is tested, not
// only between the reader's steps: a message posted before Install is
// answered while the log still waits for the test's "OK".
namespace {
// The probe window's record: the install page's log when WM_APP came.
HWND g_probedLog = nullptr;
std::wstring g_logWhenAnswered;

LRESULT CALLBACK ProbeProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_APP) g_logWhenAnswered = WindowText(g_probedLog);
  return ::DefWindowProcW(w, m, wp, lp);
}
}  // namespace

TEST_F(InstallSequence, MessagesArePumpedDuringTheWholeStreamTest) {
  g_probedLog = ::GetDlgItem(frame.GetInstallPage().m_hWnd, 1015);
  g_logWhenAnswered.clear();
  WNDCLASSW wc{};
  wc.lpfnWndProc = ProbeProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"InstallSequenceProbe";
  ::RegisterClassW(&wc);
  HWND probe = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 wc.hInstance, nullptr);
  ASSERT_NE(probe, nullptr);
  ::PostMessageW(probe, WM_APP, 0, 0);

  ASSERT_TRUE(Install(Product()));
  const std::wstring preparing = LoadUiText(ui_text::preparing).GetString();
  ASSERT_GE(g_logWhenAnswered.size(), preparing.size());
  EXPECT_EQ(g_logWhenAnswered.substr(g_logWhenAnswered.size() - preparing.size()), preparing);
  ::DestroyWindow(probe);
  ::UnregisterClassW(wc.lpszClassName, wc.hInstance);
  ::DeleteFileW((menuFolder / L"Orvanta 7.12b.lnk").c_str());
  ::DeleteFileW((menuFolder / L"Uninstall Orvanta.lnk").c_str());
}

// The install states with a previous installation whose log lists the
// shared settings file as installed and DirectX as done. An update (state 2)
// leaves the files that it may not replace alone; a listed shared file is not
// written again over any installation (states 1 and 2), even when it is gone;
// DirectX runs again only for a reinstallation of the same version (state 1).
TEST_F(InstallSequence, InstallStatesRuleUpdateFilesSharedFilesAndDirectX) {
  theApp.m_options.menuShortcut = theApp.m_options.desktopShortcut = false;
  const fs::path dsetupLog = scratch.path() / L"dsetup.txt";
  app_test::ScopedEnv directxLog(L"DSETUP_STANDIN_LOG", dsetupLog.wstring());
  const fs::path settings = sharedFolder / L"settings.ini";
  const fs::path notes = installPath / L"Docs" / L"notes.txt";
  const std::wstring directxText = LoadUiText(ui_text::updating_directx).GetString();
  struct Case {
    InstallState state;
    bool notesWritten, settingsWritten, directxRan;
  };
  for (const Case& c :
       {Case{InstallStateNone, true, true, false}, Case{InstallStateSame, true, false, true},
        Case{InstallStateOlder, false, false, false}}) {
    SCOPED_TRACE(c.state);
    const std::wstring previousLog =
        L"\uFEFF// Uninstall Log File v1\r\n//\r\n// Install Orvanta 7.12b\r\n"
        L"// Install Path : \r\n// Shortcut Path : \r\n//\r\n"
        L"0000:0103:1 -- " +
        settings.wstring() + L"\r\n0001:07ff:1 -- DirectX\r\n";
    theApp.m_journal.ReadBytes(std::string(reinterpret_cast<const char*>(previousLog.data()),
                                           previousLog.size() * sizeof(wchar_t)));
    ASSERT_TRUE(theApp.m_journal.WasInstalled(settings.wstring()));
    ASSERT_FALSE(fs::exists(settings));
    theApp.m_installState = c.state;
    theApp.m_installedVersion = c.state == InstallStateOlder ? 0x0007000C00010000ull : 0;

    ASSERT_TRUE(Install(Product()));

    EXPECT_EQ(fs::exists(notes), c.notesWritten);
    EXPECT_EQ(fs::exists(settings), c.settingsWritten);
    EXPECT_EQ(Utf8File(dsetupLog).find(L"DirectXSetupW") != std::wstring::npos, c.directxRan);
    // A file left alone, and DirectX not run, have no line in the log.
    const auto steps = StepLines();
    const auto mentions = [&](const std::wstring& text) {
      return std::count_if(steps.begin(), steps.end(), [&](const std::wstring& step) {
        return step.find(text) != std::wstring::npos;
      });
    };
    EXPECT_EQ(mentions(L"notes.txt"), c.notesWritten ? 1 : 0);
    EXPECT_EQ(mentions(L"settings.ini"), c.settingsWritten ? 1 : 0);
    EXPECT_EQ(mentions(directxText), c.directxRan ? 1 : 0);

    theApp.m_journal.Rollback();
    RemoveTree(installPath);
    ClearMachine();
    fs::remove(dsetupLog);
  }
  theApp.m_installState = InstallStateNone;
  theApp.m_installedVersion = 0;
}

// Without a desktop folder (neither the common nor the user's) the desktop
// shortcut is made nowhere else: its step fails and the rest stands.
TEST_F(InstallSequence, NoDesktopFolderFailsOnlyTheDesktopShortcut) {
  const auto previous = mv::details::exchange_folder_lookup([](int csidl) -> std::wstring {
    if (csidl == CSIDL_COMMON_DESKTOPDIRECTORY || csidl == CSIDL_DESKTOPDIRECTORY) return {};
    wchar_t folder[MAX_PATH] = {};
    ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder);
    return folder;
  });
  const fs::path stray = fs::current_path() / L"Orvanta 7.12b.lnk";
  const bool installed = Install(Product());
  mv::details::exchange_folder_lookup(previous);
  const bool strayMade = fs::exists(stray);
  ::DeleteFileW(stray.c_str());

  EXPECT_TRUE(installed);
  EXPECT_FALSE(strayMade) << "a shortcut without its folder";
  EXPECT_FALSE(fs::exists(desktopLink));
  EXPECT_TRUE(fs::exists(menuFolder / L"Orvanta 7.12b.lnk"));
  EXPECT_TRUE(fs::exists(menuFolder / L"Uninstall Orvanta.lnk"));
  const auto steps = StepLines();
  EXPECT_NE(
      std::find(steps.begin(), steps.end(),
                std::wstring(LoadUiText(ui_text::creating_shortcuts).GetString()) + L"Failed"),
      steps.end());
  // The record holds no desktop shortcut.
  EXPECT_EQ(Utf16File(installPath / L"Uninstall.ulog").find(L":04ff:"), std::wstring::npos);
  theApp.m_journal.Rollback();
}

struct NotAStdException {};

// A payload whose reads throw something that is no std::exception once the
// extraction (after the whole-stream test and its rewind) has taken every byte.
class ThrowingPayload : public std::istream {
public:
  explicit ThrowingPayload(const std::string& bytes) : std::istream(nullptr), m_buf(bytes) {
    rdbuf(&m_buf);
  }

private:
  class Buf : public std::stringbuf {
  public:
    explicit Buf(const std::string& bytes) : std::stringbuf(bytes, std::ios_base::in) {}

  protected:
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
      m_rewound = true;
      return std::stringbuf::seekpos(pos, which);
    }
    std::streamsize xsgetn(char* s, std::streamsize n) override {
      if (m_rewound && gptr() == egptr()) throw NotAStdException{};
      return std::stringbuf::xsgetn(s, n);
    }

  private:
    bool m_rewound = false;
  };
  Buf m_buf;
};

// The reader passes on what is no std::exception without reporting it. The
// installation is rolled back all the same, with its failure on the status
// line, before the exception goes on to the framework. Every line is a
// step's text and its result, none a result alone: after the last file's
// step every file's line is done; in a file's step, its line ends as
// failed, and the file waiting in its group for its name has none.
TEST_F(InstallSequence, ExceptionOutsideStdStillRollsBack) {
  const fs::path uninstaller = installPath / L"Uninstall.exe";
  struct Case {
    const char* what;
    bool inAStep;  // else once the payload has given every byte
  };
  for (const Case& c : {Case{"after the last file", false}, Case{"in a file's step", true}}) {
    SCOPED_TRACE(c.what);
    fs::create_directories(installPath);
    std::ofstream(uninstaller) << "old uninstaller";
    ::SetFileAttributesW(uninstaller.c_str(), FILE_ATTRIBUTE_READONLY);
    payload = payload_test::bzip2(Product().raw());
    const PayloadOpener opener =
        ExchangePayloadOpener([this, &c]() -> std::unique_ptr<std::istream> {
          if (c.inAStep) return std::make_unique<std::istringstream>(payload);
          return std::make_unique<ThrowingPayload>(payload);
        });
    const auto previous =
        mv::details::exchange_step_pause([&](std::string_view step, const std::wstring& path) {
          if (c.inAStep && step == "backup" && path == uninstaller.native())
            throw NotAStdException{};
        });
    EXPECT_THROW(frame.GetInstallPage().DoInstall(), NotAStdException);
    mv::details::exchange_step_pause(previous);
    ExchangePayloadOpener(opener);

    EXPECT_TRUE(app_test::ReadBytes(uninstaller) == "old uninstaller");
    EXPECT_TRUE(ReadOnly(uninstaller));
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(installPath)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{L"Uninstall.exe"});
    EXPECT_FALSE(fs::exists(sharedFolder));
    EXPECT_FALSE(fs::exists(theApp.m_options.tempFolder.GetString()));
    EXPECT_FALSE(KeyExists(kUninstallKey));
    EXPECT_TRUE(theApp.m_journal.GetNewEntries().empty());
    EXPECT_FALSE(theApp.m_journal.IsPending());
    const auto steps = StepLines();
    ASSERT_FALSE(steps.empty());
    std::vector<std::wstring> files;
    for (const std::wstring& line : steps) {
      EXPECT_NE(line, L"Failed");
      EXPECT_TRUE(line.ends_with(L"...OK") || line.ends_with(L"...Failed"))
          << fs::path(line).string();
      if (line.rfind(L"Copying File", 0) == 0) files.push_back(line);
    }
    if (c.inAStep)
      EXPECT_EQ(files, std::vector<std::wstring>{L"Copying File  " +
                                                 QuoteSpaces(uninstaller.native()) + L"...Failed"});
    else
      EXPECT_EQ(files.size(), Product().entries.size());
    EXPECT_EQ(Status(), L"Installation failed (Error Code 7).");
    ::SetFileAttributesW(uninstaller.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveTree(installPath);
  }
}

TEST(InstallSequenceParts, ProgressPercent) {
  struct Case {
    std::uint64_t done, total;
    int percent;
  };
  for (const Case& c :
       {Case{0, 0, 0}, Case{5, 0, 0}, Case{0, 100, 0}, Case{1, 3, 33}, Case{1, 2, 50},
        Case{99'996, 100'000, 99}, Case{100'000, 100'000, 100}, Case{7, 5, 100}})
    EXPECT_EQ(InstallProgressPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
}

TEST(InstallSequenceParts, ErrorCodeText) {
  EXPECT_EQ(InstallErrorCodeText({32, std::system_category()}), L"1:00000020");
  EXPECT_EQ(InstallErrorCodeText({2, std::generic_category()}), L"2:00000002");
  EXPECT_EQ(InstallErrorCodeText(mv::make_compress_error(3)), L"3");
  EXPECT_EQ(InstallErrorCodeText(std::make_error_code(std::io_errc::stream)), L"7");
}

}  // namespace

// A failed extraction whose rollback cannot remove a new file (another
// program holds it open): the journal file stays in the temporary folder,
// so that the next attempt or the next start finishes the undo.
TEST_F(InstallSequence, RollbackThatCannotFinishKeepsItsJournalFile) {
  archive_spec archive = Product();
  // The group up to settings.ini has taken its names by then.
  archive.entries[5].crc = 0x12345678;
  payload = payload_test::bzip2(archive.raw());
  const fs::path held = installPath / L"Orvanta.exe";
  HANDLE handle = INVALID_HANDLE_VALUE;
  const auto previous =
      mv::details::exchange_step_pause([&](std::string_view step, const std::wstring&) {
        if (step == "rollback" && handle == INVALID_HANDLE_VALUE)
          handle = ::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
      });
  EXPECT_FALSE(frame.GetInstallPage().DoInstall());
  mv::details::exchange_step_pause(previous);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "the new file is there at the rollback";
  const fs::path journalFile = fs::path(theApp.m_options.tempFolder.GetString()) / kJournalFileName;
  EXPECT_TRUE(fs::exists(journalFile));
  EXPECT_TRUE(theApp.m_journal.RollbackLeftSteps());
  ::CloseHandle(handle);
  // Once the file is free, the undo finishes.
  EXPECT_TRUE(theApp.m_journal.Rollback());
  theApp.m_journal.EndJournalFile();
  EXPECT_FALSE(fs::exists(held));
  EXPECT_FALSE(fs::exists(journalFile));
  RemoveTree(theApp.m_options.tempFolder.GetString());
  RemoveTree(installPath);
}

// What the start's recovery kept and what it waits for is written in the
// install page's log, before the installation's steps: a kept backup with
// the file it belongs to, a step refused with its failure text.
TEST_F(InstallSequence, LogNamesWhatTheStartKeptAndWaitsFor) {
  theApp.m_recoveryReport.left = {{L"C:\\P\\d.orv", L"C:\\T\\mv3.tmp.kept"}};
  theApp.m_recoveryReport.refused = {{L"C:\\P\\a.orv -> C:\\T\\mv1.tmp", ERROR_ACCESS_DENIED}};
  ASSERT_TRUE(Install(Product()));
  const auto lines = Lines(WindowText(::GetDlgItem(frame.GetInstallPage().m_hWnd, 1015)));
  CString refused;
  refused.FormatMessage(LoadUiText(ui_text::failed_code).GetString(), L"1:00000005");
  const std::vector<std::wstring> expected = {
      L"C:\\P\\d.orv -> C:\\T\\mv3.tmp.kept",
      std::wstring(refused.GetString()) + L" C:\\P\\a.orv -> C:\\T\\mv1.tmp"};
  const auto found = std::search(lines.begin(), lines.end(), expected.begin(), expected.end());
  EXPECT_NE(found, lines.end()) << ::testing::PrintToString(lines);
  EXPECT_TRUE(theApp.m_recoveryReport.left.empty());
  EXPECT_TRUE(theApp.m_recoveryReport.refused.empty());
}

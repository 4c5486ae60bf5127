// The setup program end to end: the real Setup.exe, driven through its wizard
// by the wizard driver, in a Wine prefix of its own. Each scenario starts from
// a machine without the product and looks at what the installation left.
#include "host_links.hpp"
#include "wizard_driver.hpp"

#include <boost/crc.hpp>

#include <gtest/gtest.h>

#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using mv::e2e::wizard_driver;
namespace ids = mv::e2e::ids;

namespace {

constexpr int kFrench = 0, kEnglish = 1, kGerman = 2, kPolish = 15;
const std::wstring kProduct = L"Orvanta 7.12b";
const wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta 7";

// A path of the Linux side as this program sees it (drive Z: is the root).
std::wstring host_path(const char* unix_path, const std::wstring& below = {}) {
  std::wstring p = L"Z:";
  for (const char* c = unix_path; *c != '\0'; ++c)
    p.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
  if (!below.empty()) p += L"\\" + below;
  return p;
}
std::wstring built(const std::wstring& below) { return host_path(E2E_BUILD_ROOT, below); }
std::wstring source(const std::wstring& below) { return host_path(E2E_SOURCE_ROOT, below); }

std::wstring shell_folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// Where the setup program makes its private temporary folder: the Windows
// temporary folder, not the user's.
std::wstring temp_folder() {
  wchar_t path[MAX_PATH] = {};
  ::GetSystemWindowsDirectoryW(path, MAX_PATH);
  return std::wstring(path) + L"\\Temp";
}

struct machine {
  std::wstring programFiles = shell_folder(CSIDL_PROGRAM_FILES);
  std::wstring installPath = programFiles + L"\\Morvane\\Orvanta 7";
  std::wstring menuFolder = shell_folder(CSIDL_COMMON_PROGRAMS) + L"\\Morvane\\Orvanta 7";
  std::wstring desktop = shell_folder(CSIDL_COMMON_DESKTOPDIRECTORY);
  std::wstring commonData = shell_folder(CSIDL_COMMON_APPDATA) + L"\\Morvane";
  std::wstring commonDocuments = shell_folder(CSIDL_COMMON_DOCUMENTS) + L"\\Morvane";
  std::wstring samples = desktop + L"\\Orvanta Examples";
  std::wstring scratch = L"C:\\e2e";
  std::wstring customPath = L"C:\\Orvanta Test\\App";
  std::wstring registrationLog = scratch + L"\\registration.txt";
  // A Start-menu folder on another drive (the session's D:).
  std::wstring otherMenu = L"D:\\menus\\Orvanta";
};

void remove_tree(const std::wstring& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  if (fs::is_directory(path, ec))
    for (auto it = fs::recursive_directory_iterator(path, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      ::SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove_all(path, ec);
}

std::optional<std::wstring> reg_string(const wchar_t* key, const wchar_t* name) {
  wchar_t data[1024] = {};
  DWORD size = sizeof data, type = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, &type, data, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(data);
}

std::optional<DWORD> reg_dword(const wchar_t* key, const wchar_t* name) {
  DWORD data = 0, size = sizeof data;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_DWORD, nullptr, &data, &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  return data;
}

std::uint32_t crc_of(const std::wstring& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  boost::crc_32_type crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

std::string read_bytes(const std::wstring& path) {
  std::ifstream in(fs::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::wstring from_utf8(const std::string& s) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  if (!w.empty() && w.front() == 0xFEFF) w.erase(0, 1);
  return w;
}

// A path as PathQuoteSpacesW shows it.
std::wstring quote_spaces(const std::wstring& path) {
  return path.find(L' ') == std::wstring::npos ? path : L"\"" + path + L"\"";
}

// The status line and the log of a failed installation that refused a
// folder: both name it, as the installation folder only when it is that
// folder. No line of the log holds "Failed" alone.
void ExpectRefusedFolderNamed(wizard_driver& d, const std::wstring& folder,
                              bool installationFolder = false) {
  const std::wstring named = installationFolder
                                 ? L"Installation Folder: " + quote_spaces(folder) + L"."
                                 : quote_spaces(folder);
  EXPECT_EQ(d.text(ids::status), L"Installation failed (Error Code 1:00000005). " + named);
  const std::wstring log = d.text(ids::log);
  EXPECT_NE(log.find(L"\n" + named + L" Failed\r\n"), std::wstring::npos) << log;
  std::wistringstream lines(log);
  for (std::wstring line; std::getline(lines, line);) EXPECT_NE(line, L"Failed\r") << log;
}

// The shape of a partial file's name after the destination's: 32
// hexadecimal digits of the system's random source and the ending.
constexpr wchar_t kPartialShape[] = L".0123456789abcdef0123456789abcdef.mvpart";

// The partial files of a destination that stand in its folder now.
std::vector<std::wstring> partial_files_of(const std::wstring& destination) {
  std::vector<std::wstring> found;
  const fs::path file(destination);
  const std::wstring start = file.filename().wstring() + L".";
  std::error_code ec;
  for (auto it = fs::directory_iterator(file.parent_path(), ec); it != fs::directory_iterator();
       it.increment(ec)) {
    const std::wstring name = it->path().filename().wstring();
    if (name.size() != start.size() + 32 + 7 || name.compare(0, start.size(), start) != 0 ||
        name.substr(name.size() - 7) != L".mvpart")
      continue;
    const std::wstring digits = name.substr(start.size(), 32);
    if (digits.find_first_not_of(L"0123456789abcdef") == std::wstring::npos)
      found.push_back(it->path().wstring());
  }
  return found;
}

bool read_only(const std::wstring& path) {
  const DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY) != 0;
}

// Runs a program to its end; false when it cannot start or does not end in time.
bool run_to_end(const std::wstring& program) {
  std::wstring command = L"\"" + program + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
    return false;
  const bool ended = ::WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return ended;
}

// A running process of that name started by `parent`; 0 when there is none.
DWORD child_named(DWORD parent, const wchar_t* name) {
  const std::unique_ptr<void, decltype(&::CloseHandle)> snapshot(
      ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0), &::CloseHandle);
  if (snapshot.get() == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry))
    if (entry.th32ParentProcessID == parent && _wcsicmp(entry.szExeFile, name) == 0)
      return entry.th32ProcessID;
  return 0;
}

// The marks that planted DLLs left in a folder ("<name>.dll.loaded"), lower case.
std::set<std::wstring> planted_marks(const std::wstring& folder) {
  std::set<std::wstring> marks;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); it != fs::directory_iterator();
       it.increment(ec)) {
    std::wstring name = it->path().filename().wstring();
    for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
    if (name.size() > 7 && name.substr(name.size() - 7) == L".loaded") marks.insert(name);
  }
  return marks;
}

std::wstring shortcut_target(const std::wstring& link) {
  std::wstring target;
  const HRESULT init = ::CoInitialize(nullptr);
  IShellLinkW* shell = nullptr;
  if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shell)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t path[MAX_PATH] = {};
      if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
          SUCCEEDED(shell->GetPath(path, MAX_PATH, nullptr, 0)))
        target = path;
      file->Release();
    }
    shell->Release();
  }
  if (SUCCEEDED(init)) ::CoUninitialize();
  return target;
}

std::vector<std::wstring> lines_of(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::wistringstream in(text);
  for (std::wstring line; std::getline(in, line);) {
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// What the product can leave on the machine: the folders it writes to, the
// desktop's product entries, the setup's temporary folders, its registry.
std::set<std::wstring> footprint(const machine& m) {
  std::set<std::wstring> seen;
  std::error_code ec;
  for (const std::wstring& root : {m.programFiles + L"\\Morvane", m.commonData, m.commonDocuments,
                                   m.samples, m.menuFolder, std::wstring(L"C:\\Orvanta Test")}) {
    if (!fs::exists(root, ec)) continue;
    seen.insert(root);
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::wstring path = it->path().wstring();
      if (it->is_directory(ec)) {
        seen.insert(path);
        continue;
      }
      wchar_t facts[64];
      swprintf(facts, 64, L" crc %08x attributes %x", crc_of(path),
               ::GetFileAttributesW(path.c_str()));
      seen.insert(path + facts);
    }
  }
  for (const std::wstring& root : {m.desktop, temp_folder()})
    for (auto it = fs::directory_iterator(root, ec); it != fs::directory_iterator();
         it.increment(ec)) {
      const std::wstring name = it->path().filename().wstring();
      if (name.find(L"Orvanta") != std::wstring::npos || name.rfind(L"morvane_", 0) == 0)
        seen.insert(it->path().wstring());
    }
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    seen.insert(L"registry: Uninstall key");
    for (DWORD i = 0;; ++i) {
      wchar_t name[256];
      BYTE data[2048];
      DWORD nameSize = 256, dataSize = sizeof data, type = 0;
      if (::RegEnumValueW(key, i, name, &nameSize, nullptr, &type, data, &dataSize) !=
          ERROR_SUCCESS)
        break;
      std::wstring value = L"registry: " + std::wstring(name) + L"=";
      for (DWORD b = 0; b < dataSize; ++b) value += std::to_wstring(data[b]) + L",";
      seen.insert(value);
    }
    ::RegCloseKey(key);
  }
  if (auto path = reg_string(L"Software\\Morvane", L"Orvanta 7 Path"))
    seen.insert(L"registry: product path " + *path);
  return seen;
}

class SetupE2e : public ::testing::Test {
protected:
  void SetUp() override {
    Forget();
    fs::create_directories(m.scratch);
  }

  void TearDown() override {
    if (HasFailure() || getenv("E2E_REPORT")) std::printf("driver report:\n%s", Report().c_str());
  }

  // Removes everything an installation may have left.
  void Forget() {
    for (const std::wstring& p :
         {m.programFiles + L"\\Morvane", m.commonData, m.commonDocuments, m.samples,
          shell_folder(CSIDL_COMMON_PROGRAMS) + L"\\Morvane", std::wstring(L"C:\\Orvanta Test"),
          m.scratch, m.desktop + L"\\" + kProduct + L".lnk", m.otherMenu})
      remove_tree(p);
    std::error_code ec;
    for (auto it = fs::directory_iterator(temp_folder(), ec); it != fs::directory_iterator();
         it.increment(ec))
      if (it->path().filename().wstring().rfind(L"morvane_", 0) == 0)
        remove_tree(it->path().wstring());
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kUninstallKey);
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Morvane");
  }

  // A driver on the setup program, its report kept for a failing test.
  std::unique_ptr<wizard_driver> Start(const std::wstring& program = built(L"setup\\Setup.exe"),
                                       std::map<std::wstring, std::wstring> environment = {}) {
    auto driver = std::make_unique<wizard_driver>([this](const std::wstring& line) {
      report += std::to_wstring(::GetTickCount64() - started) + L" ms: " + line + L"\n";
    });
    environment[L"ORVANTA_STANDIN_LOG"] = m.registrationLog;
    driver->start(program, environment);
    return driver;
  }

  // Fast installation in English, through to the end page and out.
  void InstallFast(const std::wstring& program = built(L"setup\\Setup.exe")) {
    auto d = Start(program);
    d->choose_language(kEnglish);
    d->next();
    d->choose_method(false);
    d->next();
    ASSERT_EQ(d->page(), 4);
    ASSERT_TRUE(d->install()) << Report();
    EXPECT_TRUE(d->visible(ids::progress));
    EXPECT_EQ(d->progress(), 100);
    EXPECT_EQ(d->text(ids::status), L"Click on 'Next' to continue.");
    d->next();
    ASSERT_EQ(d->page(), 5);
    EXPECT_FALSE(d->exit().has_value());
    EXPECT_TRUE(d->wait_exit().has_value());
  }

  // Custom installation in English into `folder`, with the default
  // shortcuts, through to the end page and out; no step fails.
  void InstallCustom(const std::wstring& program, const std::wstring& folder) {
    auto d = Start(program);
    d->choose_language(kEnglish);
    d->next();
    d->choose_method(true);
    d->next();
    ASSERT_EQ(d->page(), 2);
    d->set_text(ids::folder, folder);
    d->next();
    ASSERT_EQ(d->page(), 3);
    d->next();
    ASSERT_EQ(d->page(), 4);
    ASSERT_TRUE(d->install(120000)) << Report();
    const std::wstring log = d->text(ids::log);
    EXPECT_EQ(log.find(L"Failed"), std::wstring::npos) << std::string(log.begin(), log.end());
    d->next();
    ASSERT_EQ(d->page(), 5);
    EXPECT_FALSE(d->exit().has_value());
    ASSERT_TRUE(d->wait_exit().has_value());
  }

  // The registration run's command line, as the product stand-in saw it.
  std::wstring RegistrationCommand() const {
    for (const std::wstring& line : lines_of(from_utf8(read_bytes(m.registrationLog))))
      if (line.rfind(L"command=", 0) == 0) return line.substr(8);
    return {};
  }

  // Installs an older or newer product program in place of the shipped one.
  void ReplaceProgram(const std::wstring& stand_in) {
    const std::wstring program = m.installPath + L"\\Orvanta.exe";
    ::SetFileAttributesW(program.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Under Wine the file can stay locked for a moment after the setup
    // program that read its version has ended.
    ASSERT_TRUE(wizard_driver::wait_until(
        [&] { return ::CopyFileW(built(stand_in).c_str(), program.c_str(), FALSE) != FALSE; },
        10000));
  }

  // Makes the previous Uninstall.ulog name another Start-menu folder, as an
  // installation into that folder would have left it.
  void MoveShortcutFolder(const std::wstring& folder) {
    const std::wstring path = m.installPath + L"\\Uninstall.ulog";
    const std::string bytes = read_bytes(path);
    std::wstring text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    const std::wstring from = L"Shortcut Path : " + m.menuFolder, to = L"Shortcut Path : " + folder;
    const size_t at = text.find(from);
    ASSERT_NE(at, std::wstring::npos);
    text.replace(at, from.size(), to);
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::ofstream out(fs::path(path), std::ios::binary);
    out.write("\xFF\xFE", 2);
    for (wchar_t c : text) {
      const char pair[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
      out.write(pair, 2);
    }
  }

  std::string Report() const {
    std::string s;
    for (wchar_t c : report) s.push_back(c < 128 ? static_cast<char>(c) : '?');
    return s;
  }

  // The installation's files and records for the given choices.
  void ExpectInstalled(const std::wstring& installPath, bool desktop,
                       const wchar_t* language_note = L"") {
    SCOPED_TRACE(language_note);
    const std::wstring program = installPath + L"\\Orvanta.exe";
    const std::wstring uninstaller = installPath + L"\\Uninstall.exe";
    struct File {
      std::wstring path, source;
      bool readOnly;
    } files[] = {
        {program, built(L"standin\\product\\orvanta_program\\Orvanta.exe"), true},
        {uninstaller, built(L"standin\\product\\Uninstall.exe"), true},
        {installPath + L"\\readme.txt", source(L"standin\\product\\data\\readme.txt"), false},
        {m.commonData + L"\\Orvanta 7\\settings.ini",
         source(L"standin\\product\\data\\settings.ini"), false},
        {m.commonDocuments + L"\\Orvanta 7\\readme.txt",
         source(L"standin\\product\\data\\readme.txt"), false},
        {m.samples + L"\\example1.orv", source(L"standin\\product\\examples\\example1.orv"), false},
        {m.samples + L"\\More\\example2.orv", source(L"standin\\product\\examples\\example2.orv"),
         false},
    };
    for (const File& f : files) {
      SCOPED_TRACE(std::string(f.path.begin(), f.path.end()));
      ASSERT_TRUE(fs::exists(f.path));
      EXPECT_EQ(crc_of(f.path), crc_of(f.source));
      EXPECT_EQ(read_only(f.path), f.readOnly);
    }
    // The DirectX library travels in the temporary folder, which is gone.
    EXPECT_FALSE(fs::exists(installPath + L"\\DSetup.dll"));
    std::error_code ec;
    for (auto it = fs::directory_iterator(temp_folder(), ec); it != fs::directory_iterator();
         it.increment(ec))
      EXPECT_NE(it->path().filename().wstring().rfind(L"morvane_", 0), 0u)
          << "temporary folder left";

    // Shortcuts.
    EXPECT_EQ(shortcut_target(m.menuFolder + L"\\" + kProduct + L".lnk"), program);
    EXPECT_EQ(shortcut_target(m.menuFolder + L"\\Uninstall Orvanta.lnk"), uninstaller);
    if (desktop) {
      EXPECT_EQ(shortcut_target(m.desktop + L"\\" + kProduct + L".lnk"), program);
    } else {
      EXPECT_FALSE(fs::exists(m.desktop + L"\\" + kProduct + L".lnk"));
    }

    // The Uninstall entry and the product path.
    EXPECT_EQ(reg_string(kUninstallKey, L"DisplayName"), kProduct);
    // Quoted when it holds a blank, so that the system runs that program and
    // no other (the setup's safe form of the value).
    EXPECT_EQ(reg_string(kUninstallKey, L"UninstallString"), quote_spaces(uninstaller));
    EXPECT_EQ(reg_string(kUninstallKey, L"DisplayIcon"), program + L",0");
    EXPECT_EQ(reg_string(kUninstallKey, L"DisplayVersion"), L"7.12.2.1");
    EXPECT_EQ(reg_string(kUninstallKey, L"Publisher"), L"Morvane");
    EXPECT_TRUE(reg_string(kUninstallKey, L"URLInfoAbout").has_value());
    EXPECT_EQ(reg_dword(kUninstallKey, L"NoModify"), 1u);
    EXPECT_EQ(reg_dword(kUninstallKey, L"NoRepair"), 1u);
    EXPECT_EQ(reg_dword(kUninstallKey, L"MvLanguage"), static_cast<DWORD>(kEnglish));
    EXPECT_EQ(reg_string(L"Software\\Morvane", L"Orvanta 7 Path"), program);

    // The registration run: quoted when the path has a blank, in the program's folder.
    EXPECT_EQ(RegistrationCommand(), quote_spaces(program) + L" /Register /Background");
    const auto record = lines_of(from_utf8(read_bytes(m.registrationLog)));
    EXPECT_NE(std::find(record.begin(), record.end(), L"folder=" + installPath), record.end());

    ExpectUninstallLog(installPath, desktop);
  }

  // Uninstall.ulog: UTF-16 with its mark, the header, one line per change.
  void ExpectUninstallLog(const std::wstring& installPath, bool desktop,
                          const std::wstring& previous = {}, std::wstring menuFolder = {}) {
    if (menuFolder.empty()) menuFolder = m.menuFolder;
    const std::wstring path = installPath + L"\\Uninstall.ulog";
    EXPECT_TRUE(read_only(path));
    const std::string bytes = read_bytes(path);
    ASSERT_GE(bytes.size(), 2u);
    ASSERT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    ASSERT_EQ(bytes.size() % 2, 0u);
    std::wstring text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), L"\r\n");
    const auto lines = lines_of(text);
    ASSERT_GT(lines.size(), 6u);
    const std::wstring shortcutLine = L"Shortcut Path : " + menuFolder;
    const std::wstring header[] = {
        L"// Uninstall Log File v1",
        L"// ############ WARNING: Do not delete or modify this file. ############",
        L"// Install " + kProduct + (previous.empty() ? L"" : L" -- Update (" + previous + L")"),
        L"// Install Path : " + installPath,
        L"// " + shortcutLine,
        L"// " + std::wstring(shortcutLine.size(), L'-')};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(lines[i], header[i]);

    // Entries: "index:code:done -- path", numbered from 0.
    std::set<std::wstring> entries;
    for (size_t i = 6; i < lines.size(); ++i) {
      wchar_t index[8];
      swprintf(index, 8, L"%04u:", static_cast<unsigned>(i - 6));
      ASSERT_EQ(lines[i].rfind(index, 0), 0u) << "line " << i;
      entries.insert(lines[i].substr(5));
    }
    const std::wstring shortcut = menuFolder + L"\\" + kProduct + L".lnk";
    std::vector<std::wstring> expected = {
        L"00ff:1 -- " + installPath,
        L"0101:1 -- " + installPath + L"\\Orvanta.exe",
        L"0102:1 -- " + installPath + L"\\Uninstall.exe",
        L"0100:1 -- " + installPath + L"\\readme.txt",
        L"0103:1 -- " + m.commonData + L"\\Orvanta 7\\settings.ini",
        L"0104:1 -- " + m.commonDocuments + L"\\Orvanta 7\\readme.txt",
        L"0100:1 -- " + m.samples + L"\\example1.orv",
        L"0100:1 -- " + m.samples + L"\\More\\example2.orv",
        L"02ff:1 -- " + shortcut,
        L"03ff:1 -- " + menuFolder + L"\\Uninstall Orvanta.lnk",
        L"05ff:1 -- "
        L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta 7",
        L"06ff:1 -- HKEY_CLASSES_ROOT\\...",
    };
    if (desktop) expected.push_back(L"04ff:1 -- " + m.desktop + L"\\" + kProduct + L".lnk");
    for (const auto& e : expected) EXPECT_TRUE(entries.count(e)) << std::string(e.begin(), e.end());
    bool directx = false;
    for (const auto& e : entries) {
      directx = directx || e.rfind(L"07ff:1 -- ", 0) == 0;
      EXPECT_EQ(e.find(L"DSetup"), std::wstring::npos) << "a temporary file is logged";
      if (!desktop) {
        EXPECT_NE(e.rfind(L"04ff", 0), 0u);
      }
    }
    EXPECT_TRUE(directx);
  }

  machine m;
  std::wstring report;
  ULONGLONG started = ::GetTickCount64();
};

// The texts of each page in three languages, read back from the controls.
TEST_F(SetupE2e, PageTextsInThreeLanguages) {
  struct Texts {
    int language;
    std::wstring caption, next, back, cancel, install, info, status0, method, fast, custom, status4;
  } const cases[] = {
      {kEnglish, L"Installer \x2013 Orvanta 7.12b", L"Next  >", L"<  Back", L"Cancel", L"Install",
       L"'Orvanta 7.12b' Installation.", L"Click on 'Next' to continue.", L"Installation Method",
       L"Quick Installation (Recommended)", L"Advanced Installation",
       L"Click on 'Install' to start Installation."},
      {kFrench, L"Installeur \x2013 Orvanta 7.12b", L"Suivant  >",
       L"<  Pr\x00e9"
       L"c\x00e9"
       L"dent",
       L"Annuler", L"Installer", L"Installation de 'Orvanta 7.12b'.",
       L"Cliquez sur 'Suivant' pour continuer.", L"M\x00e9thode d'installation",
       L"Installation rapide (recommand\x00e9"
       L"e)",
       L"Installation personnalis\x00e9"
       L"e",
       L"Cliquez sur 'Installer' pour d\x00e9marrer l'installation."},
      {kGerman, L"Installationsprogramm \x2013 Orvanta 7.12b", L"Weiter  >",
       L"<  Zur\x00fc"
       L"ck",
       L"Abbrechen", L"Installieren", L"Installation von 'Orvanta 7.12b'.",
       L"Klicken Sie auf 'Weiter', um fortzufahren.", L"Installationsart",
       L"Schnellinstallation (empfohlen)", L"Benutzerdefinierte Installation",
       L"Klicken Sie auf 'Installieren', um die Installation zu starten."},
  };
  auto d = Start();
  for (const Texts& t : cases) {
    SCOPED_TRACE(t.language);
    d->choose_language(t.language);
    EXPECT_EQ(d->caption(), t.caption);
    EXPECT_EQ(d->text(ids::info), t.info);
    EXPECT_EQ(d->text(ids::status), t.status0);
    EXPECT_EQ(d->text(ids::next), t.next);
    EXPECT_EQ(d->text(ids::back), t.back);
    EXPECT_EQ(d->text(ids::exit), t.cancel);
    EXPECT_FALSE(d->enabled(ids::back));
    d->next();
    EXPECT_EQ(d->text(ids::mode_group), t.method);
    EXPECT_EQ(d->text(ids::fast), t.fast);
    EXPECT_EQ(d->text(ids::custom), t.custom);
    EXPECT_TRUE(d->checked(ids::fast));
    d->next();  // Fast: straight to the install page
    ASSERT_EQ(d->page(), 4);
    EXPECT_EQ(d->text(ids::next), t.install);
    EXPECT_EQ(d->text(ids::status), t.status4);
    EXPECT_NE(d->text(ids::log).find(t.info), std::wstring::npos);
    d->back();
    EXPECT_EQ(d->page(), 1);
    d->back();
    EXPECT_EQ(d->page(), 0);
  }
  // An untranslated language says so in English and keeps the English texts.
  d->choose_language(kPolish);
  auto box = d->wait_box();
  ASSERT_TRUE(box.has_value());
  EXPECT_NE(box->text.find(L"'Orvanta' will be installed in the selected Langage"),
            std::wstring::npos)
      << Report();
  d->answer(*box, IDOK);
  EXPECT_EQ(d->text(ids::status), cases[0].status0);

  // The About box from the system menu.
  ::PostMessageW(d->frame(), WM_SYSCOMMAND, ids::about_command, 0);
  ASSERT_TRUE(wizard_driver::wait_until([&] { return d->about_box() != nullptr; }, 10000));
  HWND about = d->about_box();
  wchar_t text[256] = {};
  ::GetWindowTextW(about, text, 256);
  EXPECT_EQ(std::wstring(text), L"About 'Installer'");
  ::PostMessageW(about, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(wizard_driver::wait_until([&] { return d->about_box() == nullptr; }, 10000));

  // Nothing was installed: leaving asks first.
  auto ask = d->exit();
  ASSERT_TRUE(ask.has_value());
  d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
}

TEST_F(SetupE2e, NewerVersionKeepsNextDisabled) {
  const std::wstring newer = m.scratch + L"\\newer\\Orvanta.exe";
  fs::create_directories(m.scratch + L"\\newer");
  ASSERT_TRUE(::CopyFileW(built(L"standin\\product\\orvanta_program_7_13\\Orvanta.exe").c_str(),
                          newer.c_str(), FALSE));
  ASSERT_EQ(::SHSetValueW(HKEY_LOCAL_MACHINE, L"Software\\Morvane", L"Orvanta 7 Path", REG_SZ,
                          newer.c_str(), static_cast<DWORD>((newer.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  auto d = Start();
  d->choose_language(kEnglish);
  const std::wstring info = d->text(ids::info);
  EXPECT_EQ(info.rfind(L"'Orvanta 7.12b' Installation.\r\nA more recent Version (", 0), 0u)
      << Report();
  EXPECT_NE(info.find(L"7.13"), std::wstring::npos);
  EXPECT_EQ(d->text(ids::status), L"Click on 'Cancel' to exit Installation.");
  EXPECT_FALSE(d->enabled(ids::next));
  // A click on the disabled button (or Enter) changes nothing.
  d->press(ids::next);
  EXPECT_FALSE(wizard_driver::wait_until([&] { return d->page() != 0; }, 500));
  EXPECT_FALSE(d->exit().has_value());  // no question
  EXPECT_TRUE(d->wait_exit().has_value());
}

TEST_F(SetupE2e, FastFirstInstallation) {
  InstallFast();
  ExpectInstalled(m.installPath, true);
}

TEST_F(SetupE2e, CustomInstallationElsewhereWithoutDesktopShortcut) {
  auto d = Start();
  d->choose_language(kEnglish);
  d->next();
  d->choose_method(true);
  d->next();
  ASSERT_EQ(d->page(), 2);
  EXPECT_EQ(d->text(ids::folder), m.installPath);
  EXPECT_TRUE(d->enabled(ids::browse));
  d->set_text(ids::folder, m.customPath);
  d->next();
  ASSERT_EQ(d->page(), 3);
  EXPECT_EQ(d->text(ids::folder), L"Programs\\Morvane\\Orvanta 7");
  EXPECT_TRUE(d->checked(ids::menu_shortcut));
  d->set_check(ids::desktop_shortcut, false);
  d->next();
  ASSERT_EQ(d->page(), 4);
  const std::wstring summary = d->text(ids::log);
  EXPECT_NE(summary.find(L"Installation Folder: " + quote_spaces(m.customPath) + L"."),
            std::wstring::npos)
      << Report();
  EXPECT_EQ(summary.find(L"Creating a Shortcut on the Desktop."), std::wstring::npos);

  // What a user may do while the installation runs (Esc, the close box,
  // clicks, the About item): the frame ignores it all.
  const bool done = d->install(120000, [&] {
    for (auto [msg, wp] : std::initializer_list<std::pair<UINT, WPARAM>>{
             {WM_CLOSE, 0},
             {WM_COMMAND, IDCANCEL},
             {WM_SYSCOMMAND, SC_CLOSE},
             {WM_COMMAND, IDOK},
             {WM_COMMAND, MAKEWPARAM(ids::back, BN_CLICKED)},
             {WM_SYSCOMMAND, ids::about_command}})
      ::PostMessageW(d->frame(), msg, wp, 0);
  });
  ASSERT_TRUE(done) << Report();
  EXPECT_FALSE(d->current_box().has_value());
  EXPECT_EQ(d->about_box(), nullptr);
  EXPECT_EQ(d->page(), 4);
  EXPECT_FALSE(d->enabled(ids::back));  // installed
  const std::wstring log = d->text(ids::log);
  EXPECT_EQ(log.find(L"Failed"), std::wstring::npos) << std::string(log.begin(), log.end());
  d->next();
  ASSERT_EQ(d->page(), 5);
  EXPECT_EQ(d->text(ids::info), L"Installation is complete.");
  EXPECT_EQ(d->text(ids::exit), L"Exit");
  EXPECT_FALSE(d->enabled(ids::next));
  EXPECT_FALSE(d->exit().has_value());
  ASSERT_TRUE(d->wait_exit().has_value());

  ExpectInstalled(m.customPath, false);
  EXPECT_FALSE(fs::exists(m.installPath));
}

TEST_F(SetupE2e, ReinstallationAsksBeforeLeaving) {
  InstallFast();
  ASSERT_FALSE(HasFatalFailure());
  {
    // The start page of the same version: leaving from it asks nothing.
    auto d = Start();
    d->choose_language(kEnglish);
    EXPECT_EQ(d->text(ids::info),
              L"'Orvanta 7.12b' is already installed.\r\nDo you confirm Reinstallation ?");
    EXPECT_EQ(d->text(ids::status),
              L"Click on 'Next' to continue or on 'Cancel' to exit Installation.")
        << Report();
    EXPECT_FALSE(d->exit().has_value());
    ASSERT_TRUE(d->wait_exit().has_value());
  }
  // The previous installation's Start-menu folder lies on another drive.
  fs::create_directories(m.otherMenu);
  MoveShortcutFolder(m.otherMenu);
  ::DeleteFileW(m.registrationLog.c_str());
  auto d = Start();
  d->choose_language(kEnglish);
  d->next();
  auto ask = d->exit();  // past the start page it asks
  ASSERT_TRUE(ask.has_value());
  EXPECT_EQ(ask->text,
            L"Installation is not complete.\r\n\r\nDo you still confirm exit Installation ?");
  d->answer(*ask, IDNO);
  EXPECT_EQ(d->page(), 1);
  d->choose_method(true);
  d->next();
  ASSERT_EQ(d->page(), 2);
  // The folder of the installation stays.
  EXPECT_EQ(d->text(ids::folder), m.installPath);
  EXPECT_FALSE(d->enabled(ids::browse));
  EXPECT_TRUE(::GetWindowLongW(d->item(ids::folder), GWL_STYLE) & ES_READONLY);
  d->next();
  ASSERT_EQ(d->page(), 3);
  EXPECT_EQ(d->text(ids::folder), m.otherMenu);
  d->next();
  ASSERT_EQ(d->page(), 4);
  EXPECT_NE(d->text(ids::log).find(L"(Folder " + quote_spaces(m.otherMenu) + L")"),
            std::wstring::npos)
      << Report();
  ASSERT_TRUE(d->install()) << Report();
  d->next();
  EXPECT_FALSE(d->exit().has_value());
  ASSERT_TRUE(d->wait_exit().has_value());
  EXPECT_EQ(RegistrationCommand(),
            L"\"" + m.installPath + L"\\Orvanta.exe\" /Register /Background");
  // The shortcuts went to the folder chosen, not to the root of its drive.
  EXPECT_EQ(shortcut_target(m.otherMenu + L"\\" + kProduct + L".lnk"),
            m.installPath + L"\\Orvanta.exe");
  EXPECT_FALSE(fs::exists(L"D:\\" + kProduct + L".lnk"));
  ExpectUninstallLog(m.installPath, true, kProduct, m.otherMenu);
}

TEST_F(SetupE2e, UpdateFromAnOlderVersion) {
  InstallFast();
  ASSERT_FALSE(HasFatalFailure());
  ReplaceProgram(L"standin\\product\\orvanta_program_7_12_1_9\\Orvanta.exe");
  ASSERT_FALSE(HasFatalFailure());
  // Not written again by an update.
  const std::wstring documents = m.commonDocuments + L"\\Orvanta 7\\readme.txt";
  ASSERT_TRUE(::DeleteFileW(documents.c_str()));
  ::DeleteFileW(m.registrationLog.c_str());

  auto d = Start();
  d->choose_language(kEnglish);
  const std::wstring info = d->text(ids::info);
  EXPECT_EQ(info.rfind(L"Update from '"), 0u) << Report();
  EXPECT_NE(info.find(L"' to 'Orvanta 7.12b'."), std::wstring::npos);
  EXPECT_NE(info.find(L"7.12a"), std::wstring::npos);
  d->next();
  d->next();
  ASSERT_TRUE(d->install()) << Report();
  d->next();
  EXPECT_FALSE(d->exit().has_value());
  ASSERT_TRUE(d->wait_exit().has_value());

  EXPECT_EQ(
      RegistrationCommand(),
      L"\"" + m.installPath + L"\\Orvanta.exe\" /Register /Background /update=0007000c00010009");
  EXPECT_EQ(crc_of(m.installPath + L"\\Orvanta.exe"),
            crc_of(built(L"standin\\product\\orvanta_program\\Orvanta.exe")));
  EXPECT_FALSE(fs::exists(documents));
  EXPECT_TRUE(read_only(m.installPath + L"\\Orvanta.exe"));
}

TEST_F(SetupE2e, DriverNoticesAProgramThatEnded) {
  auto d = Start();
  d->choose_language(kEnglish);
  d->next();
  d->next();
  ASSERT_EQ(d->page(), 4);
  const DWORD pid = d->process_id();
  try {
    d->install(60000, [pid] {
      const HANDLE process = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
      ASSERT_NE(process, nullptr);
      ::TerminateProcess(process, 7);
      ::WaitForSingleObject(process, 10000);
      ::CloseHandle(process);
    });
    ADD_FAILURE() << "no error";
  } catch (const mv::e2e::driver_error& e) {
    EXPECT_STREQ(e.what(), "the setup program has ended") << Report();
  }
  EXPECT_EQ(d->wait_exit(0), 7u);
}

// A setup program ended from outside during its registration run leaves the
// run going: the driver ends it with the program, as every process that the
// program started.
TEST_F(SetupE2e, DriverEndsWhatTheProgramStarted) {
  auto d = Start(built(L"setup\\Setup.exe"), {{L"ORVANTA_STANDIN_HANG", L"1"}});
  d->choose_language(kEnglish);
  d->next();
  d->next();
  ASSERT_EQ(d->page(), 4);
  d->press(ids::next);
  // The run has made its record, and waits.
  ASSERT_TRUE(wizard_driver::wait_until([&] { return fs::exists(m.registrationLog); }, 120000))
      << Report();
  const std::unique_ptr<void, decltype(&::CloseHandle)> run(
      ::OpenProcess(SYNCHRONIZE, FALSE, child_named(d->process_id(), L"Orvanta.exe")),
      &::CloseHandle);
  ASSERT_NE(run.get(), nullptr) << Report();
  d.reset();
  EXPECT_EQ(::WaitForSingleObject(run.get(), 10000), WAIT_OBJECT_0)
      << "the registration run goes on";
}

TEST_F(SetupE2e, DamagedPayloadRollsEverythingBack) {
  const auto before = footprint(m);
  auto d = Start(built(L"setup\\damaged\\Setup.exe"));
  d->choose_language(kEnglish);
  d->next();
  d->next();
  ASSERT_EQ(d->page(), 4);
  EXPECT_FALSE(d->install()) << Report();
  // The third file's CRC-32 differs: code 3.
  EXPECT_EQ(d->text(ids::status), L"Installation failed (Error Code 3).");
  const auto log = lines_of(d->text(ids::log));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::wstring& l) {
    return l.find(L"readme.txt") != std::wstring::npos && l.size() > 6 &&
           l.substr(l.size() - 6) == L"Failed";
  })) << Report();
  EXPECT_EQ(footprint(m), before);
  // Install can be pressed again; leaving asks.
  EXPECT_EQ(d->text(ids::next), L"Install");
  EXPECT_TRUE(d->enabled(ids::next));
  EXPECT_TRUE(d->enabled(ids::exit));
  auto ask = d->exit();
  ASSERT_TRUE(ask.has_value());
  d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
  d.reset();

  // Over an installation: the files it replaced come back as they were.
  InstallFast();
  ASSERT_FALSE(HasFatalFailure());
  const auto installed = footprint(m);
  d = Start(built(L"setup\\damaged\\Setup.exe"));
  d->choose_language(kEnglish);
  d->next();
  d->next();
  ASSERT_EQ(d->page(), 4);
  EXPECT_FALSE(d->install()) << Report();
  EXPECT_EQ(footprint(m), installed);
  ask = d->exit();
  ASSERT_TRUE(ask.has_value());
  d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
}

// Setup.exe started from a downloads folder into which a web page has dropped
// DLLs named like those that it once imported (version.dll, secur32.dll,
// bcrypt.dll). Windows looks for these beside the program first, before the
// system folder; none of them may run in the setup.
//
// Under Wine only with the local copies preferred: the test runs with
// MV_WINE_DLL_OVERRIDES "secur32,bcrypt=n,b", which the programs it starts
// inherit (Wine reads the overrides from the environment that its first
// process started with, not from the parent's Windows environment). Not for
// version.dll: Wine's own user32.dll imports it (Windows' does not), so Wine
// itself would load the planted copy into every program that imports user32.
// The build's import check and the library's loader tests cover version.dll.
TEST_F(SetupE2e, PlantedDllsStayUnloaded) {
  const std::wstring downloads = m.scratch + L"\\Downloads";
  fs::create_directories(downloads);
  const wchar_t* const planted[] = {L"version.dll", L"secur32.dll", L"bcrypt.dll"};
  for (const wchar_t* dll : planted)
    fs::copy_file(built(L"setup\\planted\\planted.dll"), downloads + L"\\" + dll);
  fs::copy_file(built(L"setup\\Setup.exe"), downloads + L"\\Setup.exe");
  fs::copy_file(built(L"setup\\planted\\ImportsBcrypt.exe"), downloads + L"\\ImportsBcrypt.exe");

  // A program that imports bcrypt.dll does run the planted copy.
  ASSERT_TRUE(run_to_end(downloads + L"\\ImportsBcrypt.exe"));
  ASSERT_EQ(planted_marks(downloads), std::set<std::wstring>{L"bcrypt.dll.loaded"});
  fs::remove(downloads + L"\\bcrypt.dll.loaded");

  // The setup program, through a whole installation (which draws a random
  // folder name from bcrypt.dll), runs none of them.
  InstallFast(downloads + L"\\Setup.exe");
  ASSERT_FALSE(HasFatalFailure());
  // Installed where the product is, not where the planted log says.
  EXPECT_TRUE(fs::exists(m.installPath + L"\\Orvanta.exe"));
  EXPECT_EQ(planted_marks(downloads), std::set<std::wstring>{});
}

// The scenarios that leave the machine as no installation leaves it (ended
// from outside, or with a user's planted files).
class SetupE2eOwnPrefix : public SetupE2e {
protected:
  // The kill tests' copy of the setup program and its payload.
  const std::wstring killable = built(L"setup\\killable\\Setup.exe");
  const std::wstring killPayload = built(L"setup\\kill_payload");

  struct PayloadFile {
    std::wstring path;
    std::uint32_t crc;
  };

  // Where each file of the kill payload goes, and what it holds.
  std::vector<PayloadFile> KillPayloadFiles() const {
    const std::map<std::wstring, std::wstring> macros = {
        {L"<InstallPath>", m.installPath},
        {L"<CommonData>", shell_folder(CSIDL_COMMON_APPDATA)},
        {L"<CommonDocuments>", shell_folder(CSIDL_COMMON_DOCUMENTS)},
        {L"<SamplePath>", m.samples}};
    std::vector<PayloadFile> files;
    for (const std::wstring& line :
         lines_of(from_utf8(read_bytes(killPayload + L"\\manifest.txt")))) {
      if (line.empty() || line[0] == L'#') continue;
      std::vector<std::wstring> fields;
      std::wistringstream in(line);
      for (std::wstring field; std::getline(in, field, L'|');) {
        const auto first = field.find_first_not_of(L' ');
        const auto last = field.find_last_not_of(L' ');
        fields.push_back(first == std::wstring::npos ? L"" : field.substr(first, last - first + 1));
      }
      if (fields.size() < 3) continue;
      const std::wstring& folder = fields[1];
      const auto macro_end = folder.find(L'>');
      const auto macro = macros.find(folder.substr(0, macro_end + 1));
      if (macro == macros.end()) continue;  // the temporary folder's files
      std::wstring source = fields[0];
      std::replace(source.begin(), source.end(), L'/', L'\\');
      source = source[0] == L'\\' ? L"Z:" + source : killPayload + L"\\" + source;
      files.push_back({macro->second + folder.substr(macro_end + 1) + L"\\" +
                           fs::path(source).filename().wstring(),
                       crc_of(source)});
    }
    return files;
  }

  // The payload's files under their real names that hold anything but what
  // the payload has for them (but for those the user changed).
  std::vector<std::wstring> PartialFiles(const std::set<std::wstring>& changed = {}) const {
    std::vector<std::wstring> partial;
    for (const PayloadFile& f : KillPayloadFiles())
      if (!changed.count(f.path) && fs::exists(f.path) && crc_of(f.path) != f.crc)
        partial.push_back(f.path);
    return partial;
  }

  bool PrivateFolderLeft() const {
    std::error_code ec;
    for (auto it = fs::directory_iterator(temp_folder(), ec); it != fs::directory_iterator();
         it.increment(ec))
      if (it->path().filename().wstring().rfind(L"morvane_", 0) == 0) return true;
    return false;
  }

  // A Fast installation of the kill tests' copy that ends itself at `point`;
  // true when it was ended there.
  bool InstallKilledAt(const std::wstring& point) {
    auto d = Start(killable, {{L"MV_TEST_KILL_AT", point}});
    d->choose_language(kEnglish);
    d->next();
    d->choose_method(false);
    d->next();
    if (d->page() != 4) return false;
    d->press(ids::next);
    const auto code = d->wait_exit(180000);
    return code == 9u;
  }

  // Starts the setup program again (which rolls back what was ended) and
  // leaves it on its first page.
  void StartAgainAndLeave() {
    auto d = Start(killable);
    if (auto ask = d->exit()) d->answer(*ask, IDYES);
    ASSERT_TRUE(d->wait_exit().has_value());
  }

  std::uint64_t KillPayloadSize() const { return fs::file_size(killPayload + L"\\payload.bz2"); }

  // Starts the kill tests' copy where it shows a box before its wizard: the
  // box's text, answered with OK (empty, and a failure, when the wizard shows
  // instead). `d` keeps the program, which then goes on to its wizard
  // (attach to it) or ends. The driver looks for the box once it has waited
  // for the wizard as long as a start may take.
  std::wstring StartToABox(std::unique_ptr<wizard_driver>& d) {
    d = std::make_unique<wizard_driver>(
        [this](const std::wstring& line) { report += line + L"\n"; });
    try {
      d->start(killable, {{L"ORVANTA_STANDIN_LOG", m.registrationLog}}, 15000);
      ADD_FAILURE() << "the wizard opened without a box";
      return {};
    } catch (const mv::e2e::driver_error&) {
    }
    const auto box = d->current_box();
    if (!box) {
      ADD_FAILURE() << "no box: " << Report();
      return {};
    }
    d->answer(*box, IDOK);
    return box->text;
  }
};

// Ended in the middle of its files on a machine without the product: no
// file is left half written under its name, the next start leaves the
// machine as it was, and then a whole installation succeeds.
TEST_F(SetupE2eOwnPrefix, KillDuringAFreshExtraction) {
  const auto before = footprint(m);
  ASSERT_TRUE(InstallKilledAt(L"read:" + std::to_wstring(KillPayloadSize() / 2))) << Report();
  EXPECT_TRUE(PrivateFolderLeft()) << "the ended installation left its journal";
  EXPECT_EQ(PartialFiles(), std::vector<std::wstring>());
  StartAgainAndLeave();
  EXPECT_EQ(footprint(m), before);
  EXPECT_FALSE(PrivateFolderLeft());
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  ExpectInstalled(m.installPath, true);
  EXPECT_EQ(PartialFiles(), std::vector<std::wstring>());
}

// Ended in the middle of its files over an installation whose shared file
// the user changed: the next start puts back every file as it was, the
// user's included, and an installation afterwards keeps the user's file.
TEST_F(SetupE2eOwnPrefix, KillDuringTheExtractionOverAnInstallation) {
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  const std::wstring texture =
      shell_folder(CSIDL_COMMON_APPDATA) + L"\\Morvane\\Textures\\tex03.bin";
  ASSERT_TRUE(fs::exists(texture));
  std::ofstream(fs::path(texture), std::ios::binary | std::ios::trunc) << "the user's texture";
  const auto before = footprint(m);
  ASSERT_TRUE(InstallKilledAt(L"read:" + std::to_wstring(KillPayloadSize() / 2))) << Report();
  EXPECT_EQ(PartialFiles({texture}), std::vector<std::wstring>());
  StartAgainAndLeave();
  EXPECT_EQ(footprint(m), before);
  EXPECT_FALSE(PrivateFolderLeft());
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(read_bytes(texture), "the user's texture");
  EXPECT_EQ(PartialFiles({texture}), std::vector<std::wstring>());
}

// Ended after the files, shortcuts and DirectX, right before the Uninstall
// entry changes: the next start takes all of it back, fresh or over an
// installation.
TEST_F(SetupE2eOwnPrefix, KillBetweenTheExtractionAndTheRegistryEntry) {
  for (const bool over : {false, true}) {
    SCOPED_TRACE(over ? "over an installation" : "fresh");
    if (over) InstallFast(killable);
    ASSERT_FALSE(HasFatalFailure());
    const auto before = footprint(m);
    ASSERT_TRUE(InstallKilledAt(L"kind:5")) << Report();
    EXPECT_TRUE(fs::exists(m.installPath + L"\\Orvanta.exe"));
    StartAgainAndLeave();
    EXPECT_EQ(footprint(m), before);
    EXPECT_FALSE(PrivateFolderLeft());
  }
  // Over the installation the second round left in place.
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  ExpectUninstallLog(m.installPath, true, kProduct);
  EXPECT_EQ(PartialFiles(), std::vector<std::wstring>());
}

// Ended after the Uninstall entry and the product's path value were
// written, before the installation was complete: the next start takes both
// back on a machine that had neither.
TEST_F(SetupE2eOwnPrefix, KillBetweenTheRegistryEntryAndTheCommit) {
  const auto before = footprint(m);
  ASSERT_TRUE(InstallKilledAt(L"kind:6")) << Report();
  EXPECT_TRUE(reg_string(L"Software\\Morvane", L"Orvanta 7 Path").has_value());
  StartAgainAndLeave();
  EXPECT_FALSE(reg_string(L"Software\\Morvane", L"Orvanta 7 Path").has_value());
  EXPECT_EQ(footprint(m), before);
  EXPECT_FALSE(PrivateFolderLeft());
}

// The figures of ten ends spread over the extraction of an installation
// over an earlier one: files left half written under their names, and
// files that the next start did not bring back as they were. Both must be 0.
TEST_F(SetupE2eOwnPrefix, KillAtTenPointsOfTheExtraction) {
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  const auto before = footprint(m);
  const std::uint64_t size = KillPayloadSize();
  std::size_t partial_total = 0, changed_total = 0;
  for (int point = 1; point <= 10; ++point) {
    const std::uint64_t at = size * point / 11;
    SCOPED_TRACE(at);
    ASSERT_TRUE(InstallKilledAt(L"read:" + std::to_wstring(at))) << Report();
    const std::size_t partial = PartialFiles().size();
    StartAgainAndLeave();
    const auto after = footprint(m);
    std::vector<std::wstring> changed;
    std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(),
                                  std::back_inserter(changed));
    std::printf("kill %2d at %8llu of %llu compressed bytes: %zu partial, %zu changed\n", point,
                static_cast<unsigned long long>(at), static_cast<unsigned long long>(size), partial,
                changed.size());
    partial_total += partial;
    changed_total += changed.size();
    EXPECT_FALSE(PrivateFolderLeft());
  }
  EXPECT_EQ(partial_total, 0u);
  EXPECT_EQ(changed_total, 0u);
}

// Ended inside the first group of files that take their names together
// (Orvanta.exe, Uninstall.exe, readme.txt and DSetup.dll, which as a
// temporary file ends the group), fresh and over an installation: once
// Orvanta.exe is written but before the group's records are on the disk,
// once they are (and the replaced files are in their backups) but before
// any file takes its name, and halfway through the renames. Each time the
// next start leaves the machine as it was before the killed run.
TEST_F(SetupE2eOwnPrefix, KillInsideAGroupOfFiles) {
  for (const bool over : {false, true}) {
    SCOPED_TRACE(over ? "over an installation" : "fresh");
    if (over) InstallFast(killable);
    ASSERT_FALSE(HasFatalFailure());
    const auto before = footprint(m);
    for (const wchar_t* point :
         {L"partial:Uninstall.exe", L"commit:Orvanta.exe", L"commit:readme.txt"}) {
      SCOPED_TRACE(fs::path(point).string());
      ASSERT_TRUE(InstallKilledAt(point)) << Report();
      EXPECT_TRUE(PrivateFolderLeft()) << "the ended installation left its journal";
      StartAgainAndLeave();
      EXPECT_EQ(footprint(m), before);
      EXPECT_EQ(PartialFiles(), std::vector<std::wstring>());
      EXPECT_FALSE(PrivateFolderLeft());
    }
  }
}

}  // namespace

namespace {

// What a protected folder holds (its files and their content), the stand-in
// for a system folder that a link planted by a user leads to.
std::map<std::wstring, std::string> folder_contents(const std::wstring& folder) {
  std::map<std::wstring, std::string> contents;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec))
    contents[it->path().wstring()] = it->is_directory() ? "<folder>" : read_bytes(it->path());
  return contents;
}

}  // namespace

// Links that a user plants where the setup works, before it runs: a folder
// link under each shared folder and a file link at the keep_existing file.
// Each installation fails as a write that is refused (access denied) and is
// rolled back, and what the link leads to is unchanged.
TEST_F(SetupE2eOwnPrefix, PlantedLinksAreRefused) {
  const std::wstring protect = L"C:\\Protected";
  const std::wstring settings = m.commonData + L"\\Orvanta 7\\settings.ini";
  struct Case {
    const char* name;
    std::wstring link, target;
    bool folder;  // the status and the log name the link
  };
  const Case cases[] = {
      {"the product's folder under ProgramData", m.commonData, protect, true},
      {"a folder below it", m.commonData + L"\\Orvanta 7", protect, true},
      {"the product's folder under the public documents", m.commonDocuments, protect, true},
      {"the examples folder on the public desktop", m.samples, protect, true},
      {"the keep_existing file", settings, protect + L"\\system.ini", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(protect + L"\\sub");
    std::ofstream(fs::path(protect + L"\\system.ini"), std::ios::binary) << "protected settings";
    std::ofstream(fs::path(protect + L"\\sub\\system.dll"), std::ios::binary) << "protected dll";
    const auto protected_before = folder_contents(protect);
    fs::create_directories(fs::path(c.link).parent_path());
    ASSERT_TRUE(planted_test::plant_link(c.target, c.link));
    const auto before = footprint(m);

    auto d = Start();
    d->choose_language(kEnglish);
    d->next();
    d->choose_method(false);
    d->next();
    ASSERT_EQ(d->page(), 4);
    EXPECT_FALSE(d->install()) << Report();
    if (c.folder)
      ExpectRefusedFolderNamed(*d, c.link);
    else
      EXPECT_EQ(d->text(ids::status), L"Installation failed (Error Code 1:00000005).");
    auto ask = d->exit();
    ASSERT_TRUE(ask.has_value());
    d->answer(*ask, IDYES);
    EXPECT_TRUE(d->wait_exit().has_value());
    d.reset();

    EXPECT_EQ(folder_contents(protect), protected_before);
    EXPECT_EQ(footprint(m), before);
    EXPECT_FALSE(fs::exists(m.installPath + L"\\Orvanta.exe"));
    // The link itself goes; the next case plants its own.
    ASSERT_TRUE(planted_test::remove_link(c.link));
    remove_tree(protect);
  }
}

// A log planted beside Setup.exe (in a downloads folder that any user can
// write to) while the product's own log is missing: its folders and entries
// are ignored, and the new log names nothing of it.
TEST_F(SetupE2eOwnPrefix, PlantedLogBesideTheSetupProgramIsIgnored) {
  InstallFast();
  ASSERT_FALSE(HasFatalFailure());
  const std::wstring log = m.installPath + L"\\Uninstall.ulog";
  ASSERT_TRUE(fs::exists(log));
  ::SetFileAttributesW(log.c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove(log);
  const std::wstring downloads = L"C:\\users\\Public\\Downloads";
  fs::create_directories(downloads);
  fs::copy_file(built(L"setup\\Setup.exe"), downloads + L"\\Setup.exe",
                fs::copy_options::overwrite_existing);
  const std::wstring evil = L"C:\\users\\Public\\Evil";
  std::wstring planted = L"\xFEFF// Uninstall Log File v1\r\n//\r\n// Install " + kProduct +
                         L"\r\n// Install Path : " + evil + L"\r\n// Shortcut Path : " + evil +
                         L"\r\n// ---\r\n0000:0100:1 -- C:\\windows\\system32\\victim.dll\r\n";
  fs::create_directories(evil);
  std::ofstream(fs::path(downloads + L"\\Uninstall.ulog"), std::ios::binary)
      .write(reinterpret_cast<const char*>(planted.data()),
             static_cast<std::streamsize>(planted.size() * sizeof(wchar_t)));

  InstallFast(downloads + L"\\Setup.exe");
  ASSERT_FALSE(HasFatalFailure());
  // Installed where the product is, not where the planted log says.
  EXPECT_TRUE(fs::exists(m.installPath + L"\\Orvanta.exe"));
  const std::string bytes = read_bytes(log);
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  EXPECT_EQ(text.find(L"victim.dll"), std::wstring::npos);
  EXPECT_EQ(text.find(evil), std::wstring::npos);
  EXPECT_NE(text.find(L"// Install Path : " + m.installPath + L"\r\n"), std::wstring::npos);
  EXPECT_TRUE(fs::is_empty(evil));
  remove_tree(downloads + L"\\Setup.exe");
  remove_tree(downloads + L"\\Uninstall.ulog");
  remove_tree(evil);
}

namespace {

// The test's side of the pause points of the kill tests' copy
// (MV_TEST_PAUSE_AT): the copy signals `paused` at each and waits for
// `resume`.
struct pause_events {
  HANDLE paused = ::CreateEventW(nullptr, FALSE, FALSE, L"mv_test_paused");
  HANDLE resume = ::CreateEventW(nullptr, FALSE, FALSE, L"mv_test_resume");
  pause_events() = default;
  pause_events(const pause_events&) = delete;
  pause_events& operator=(const pause_events&) = delete;
  ~pause_events() {
    ::CloseHandle(paused);
    ::CloseHandle(resume);
  }
  // Whether the program reached its next pause point in time.
  bool reached(DWORD timeout_ms = 180000) const {
    return ::WaitForSingleObject(paused, timeout_ms) == WAIT_OBJECT_0;
  }
  void go_on() const { ::SetEvent(resume); }
};

// The host's permission bits of a file ("644"), as the host's stat tells
// them (Wine keeps a grant to the Users group in them).
std::string host_mode(const std::wstring& path) {
  const std::wstring out = L"C:\\e2e\\mode.txt";
  ::DeleteFileW(out.c_str());
  const std::string file = planted_test::unix_path(path), to = planted_test::unix_path(out);
  const std::wstring script = L"-c \"stat -c %a '" + std::wstring(file.begin(), file.end()) +
                              L"' > '" + std::wstring(to.begin(), to.end()) + L"'\"";
  if (!planted_test::run_host(L"Z:\\bin\\sh", script, out, true)) return {};
  std::string mode;
  wizard_driver::wait_until(
      [&] {
        mode = read_bytes(out);
        return !mode.empty() && mode.back() == '\n';
      },
      5000);
  return mode;
}

// What a folder that a link planted by a user leads to holds: each file
// with its content and its host permission bits.
std::map<std::wstring, std::string> victim_state(const std::wstring& folder) {
  std::map<std::wstring, std::string> state;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec))
    state[it->path().wstring()] =
        it->is_directory() ? "<folder>" : read_bytes(it->path()) + " mode " + host_mode(it->path());
  return state;
}

}  // namespace

// While the payload's file is about to be committed in a folder under
// ProgramData, a user moves the partial file away and renames the folder to
// put a link in its place: neither can be done, and the file goes into the
// folder that was checked, never into the one the link leads to.
TEST_F(SetupE2eOwnPrefix, CommitGoesIntoTheFolderThatWasChecked) {
  const std::wstring victim = L"C:\\Victim";
  const std::wstring textures = shell_folder(CSIDL_COMMON_APPDATA) + L"\\Morvane\\Textures";
  fs::create_directories(victim);
  std::ofstream(fs::path(victim + L"\\tex03.bin"), std::ios::binary) << "the victim's";
  const auto victim_before = victim_state(victim);
  pause_events pause;
  auto d = Start(killable, {{L"MV_TEST_PAUSE_AT", L"commit:tex03.bin"}});
  d->choose_language(kEnglish);
  d->next();
  d->choose_method(false);
  d->next();
  ASSERT_EQ(d->page(), 4);
  bool partial_moved = false, folder_moved = false;
  const bool done = d->install(300000, [&] {
    EXPECT_TRUE(pause.reached());
    const auto partials = partial_files_of(textures + L"\\tex03.bin");
    EXPECT_EQ(partials.size(), 1u);
    partial_moved = !partials.empty() && ::MoveFileW(partials.front().c_str(), L"C:\\e2e\\away");
    folder_moved = ::MoveFileW(textures.c_str(), (textures + L" moved").c_str());
    if (folder_moved) {
      EXPECT_TRUE(planted_test::plant_link(victim, textures));
    }
    pause.go_on();
  });
  EXPECT_FALSE(partial_moved);
  EXPECT_FALSE(folder_moved);
  EXPECT_TRUE(done) << Report();
  EXPECT_EQ(victim_state(victim), victim_before);
  if (folder_moved) {
    planted_test::remove_link(textures);
    ::MoveFileW((textures + L" moved").c_str(), textures.c_str());
  }
  for (const PayloadFile& f : KillPayloadFiles()) {
    if (f.path == textures + L"\\tex03.bin") {
      EXPECT_EQ(crc_of(f.path), f.crc);
    }
  }
  if (auto ask = d->exit()) d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
  remove_tree(victim);
}

// Once the installation folder appears, a user puts a link at the folder
// of the keep_existing file (ProgramData\Morvane\Orvanta 7) to a folder
// with a file of that name: that file is neither saved nor opened to the
// Users group, the installation fails as a refused write and is rolled
// back.
TEST_F(SetupE2eOwnPrefix, KeptFileBelowALinkPutInMeanwhileIsRefused) {
  const std::wstring victim = L"C:\\Victim";
  const std::wstring product = m.commonData + L"\\Orvanta 7";
  fs::create_directories(victim);
  fs::create_directories(m.commonData);
  std::ofstream(fs::path(victim + L"\\settings.ini"), std::ios::binary) << "the victim's settings";
  std::ofstream(fs::path(victim + L"\\settings.ini" + kPartialShape), std::ios::binary)
      << "the victim's";
  const auto victim_before = victim_state(victim);
  const auto before = footprint(m);
  pause_events pause;
  auto d = Start(killable, {{L"MV_TEST_PAUSE_AT", L"partial:Orvanta.exe"}});
  d->choose_language(kEnglish);
  d->next();
  d->choose_method(false);
  d->next();
  ASSERT_EQ(d->page(), 4);
  const bool done = d->install(300000, [&] {
    EXPECT_TRUE(pause.reached());
    EXPECT_TRUE(planted_test::plant_link(victim, product));
    pause.go_on();
  });
  EXPECT_FALSE(done);
  ExpectRefusedFolderNamed(*d, product);
  EXPECT_EQ(victim_state(victim), victim_before);
  EXPECT_TRUE(planted_test::remove_link(product));
  if (auto ask = d->exit()) d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
  EXPECT_EQ(footprint(m), before);
  EXPECT_FALSE(PrivateFolderLeft());
  remove_tree(victim);
}

// The installation fails (a file that is to be replaced is held open), and
// before its rollback a user swaps the keep_existing file's folder for a
// link to a folder with files of the names the rollback deletes: the
// rollback deletes nothing there and leaves the link as it is, and its
// steps are over. The next start is not held back: its wizard runs while
// the link is there, and once the link is gone it installs.
TEST_F(SetupE2eOwnPrefix, RollbackThroughALinkPutInMeanwhileLeavesItAndHoldsBackNothing) {
  const std::wstring victim = L"C:\\Victim";
  const std::wstring product = m.commonData + L"\\Orvanta 7";
  const std::wstring held = m.samples + L"\\example1.orv";
  fs::create_directories(victim);
  std::ofstream(fs::path(victim + L"\\settings.ini"), std::ios::binary) << "the victim's settings";
  std::ofstream(fs::path(victim + L"\\settings.ini" + kPartialShape), std::ios::binary)
      << "the victim's";
  const auto victim_before = victim_state(victim);
  pause_events pause;
  auto d = Start(killable, {{L"MV_TEST_PAUSE_AT", L"commit:example1.orv,rollback"}});
  d->choose_language(kEnglish);
  d->next();
  d->choose_method(false);
  d->next();
  ASSERT_EQ(d->page(), 4);
  bool swapped = false;
  const bool done = d->install(300000, [&] {
    EXPECT_TRUE(pause.reached());
    const HANDLE busy =
        ::CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(busy, INVALID_HANDLE_VALUE);
    pause.go_on();
    EXPECT_TRUE(pause.reached());
    ::CloseHandle(busy);
    swapped = ::MoveFileW(product.c_str(), (product + L" moved").c_str()) &&
              planted_test::plant_link(victim, product);
    EXPECT_TRUE(swapped);
    pause.go_on();
  });
  EXPECT_FALSE(done);
  EXPECT_EQ(d->text(ids::status).rfind(L"Installation failed (Error Code ", 0), 0u) << Report();
  EXPECT_EQ(victim_state(victim), victim_before);
  if (auto ask = d->exit()) d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
  d.reset();
  EXPECT_FALSE(PrivateFolderLeft()) << "what the link stands in for is no step left to undo";
  StartAgainAndLeave();
  EXPECT_EQ(victim_state(victim), victim_before);
  if (swapped) {
    EXPECT_TRUE(planted_test::remove_link(product));
    remove_tree(product + L" moved");
  }
  InstallFast(killable);
  EXPECT_EQ(victim_state(victim), victim_before);
  remove_tree(victim);
}

// An update whose rollback cannot put a replaced file back (the user holds
// the new one open): the previous version's backup is kept, the page and the
// next start say that it cannot finish while the file is held, naming it,
// and a start after the file is free puts it back.
TEST_F(SetupE2eOwnPrefix, HeldFileIsPutBackByALaterStart) {
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  const auto installed = footprint(m);
  const std::wstring readme = m.installPath + L"\\readme.txt";
  pause_events pause;
  auto d = Start(killable, {{L"MV_TEST_PAUSE_AT", L"commit:readme.txt,rollback"}});
  d->choose_language(kEnglish);
  d->next();
  d->next();
  ASSERT_EQ(d->page(), 4);
  HANDLE busy = INVALID_HANDLE_VALUE;
  const bool done = d->install(300000, [&] {
    EXPECT_TRUE(pause.reached());
    busy = ::CreateFileW(readme.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(busy, INVALID_HANDLE_VALUE);
    pause.go_on();
    EXPECT_TRUE(pause.reached());
    pause.go_on();
  });
  EXPECT_FALSE(done);
  EXPECT_EQ(d->text(ids::status).rfind(L"Installation failed (Error Code ", 0), 0u) << Report();
  // The page's log names the file to close.
  const std::wstring close = L"You should close '" + readme + L"' before continuing Installation.";
  EXPECT_NE(d->text(ids::log).find(close), std::wstring::npos) << Report();
  // Install again while it is held: what is left is tried first, and
  // nothing is installed over it.
  ASSERT_EQ(d->text(ids::next), L"Install");
  EXPECT_FALSE(d->install(300000));
  EXPECT_EQ(d->text(ids::status).rfind(L"Installation failed (Error Code 1:", 0), 0u) << Report();
  if (auto ask = d->exit()) d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
  d.reset();
  EXPECT_TRUE(PrivateFolderLeft());

  // Still held: the next start says so and installs nothing.
  {
    wizard_driver again([this](const std::wstring& line) { report += line + L"\n"; });
    try {
      again.start(killable, {{L"ORVANTA_STANDIN_LOG", m.registrationLog}}, 20000);
      ADD_FAILURE() << "the wizard opened";
    } catch (const mv::e2e::driver_error&) {
    }
    const auto box = again.current_box();
    ASSERT_TRUE(box.has_value()) << Report();
    EXPECT_EQ(box->text.rfind(L"Installation failed (Error Code 1:", 0), 0u);
    // It names the file to close.
    EXPECT_NE(box->text.find(close), std::wstring::npos)
        << std::string(box->text.begin(), box->text.end());
    again.answer(*box, IDOK);
    EXPECT_TRUE(again.wait_exit().has_value());
  }
  EXPECT_TRUE(PrivateFolderLeft());
  ::CloseHandle(busy);
  StartAgainAndLeave();
  EXPECT_EQ(footprint(m), installed);
  EXPECT_FALSE(PrivateFolderLeft());
}

// A reinstallation where a user has swapped a folder of the examples for a
// link to a folder with a file of the same name: that file is not moved
// away (into the private folder, which the next start removes); the
// installation fails as a refused write and is rolled back.
TEST_F(SetupE2eOwnPrefix, ReplacedFileBelowALinkIsNotSaved) {
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  const std::wstring victim = L"C:\\Victim";
  const std::wstring more = m.samples + L"\\More";
  fs::create_directories(victim);
  std::ofstream(fs::path(victim + L"\\example2.orv"), std::ios::binary) << "the user's example";
  const auto victim_before = victim_state(victim);
  const auto installed = footprint(m);
  ASSERT_TRUE(::MoveFileW(more.c_str(), (more + L" moved").c_str()));
  ASSERT_TRUE(planted_test::plant_link(victim, more));
  auto d = Start(killable);
  d->choose_language(kEnglish);
  d->next();
  d->next();
  ASSERT_EQ(d->page(), 4);
  EXPECT_FALSE(d->install(300000));
  ExpectRefusedFolderNamed(*d, more);
  if (auto ask = d->exit()) d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
  d.reset();
  EXPECT_EQ(victim_state(victim), victim_before);
  StartAgainAndLeave();
  EXPECT_EQ(victim_state(victim), victim_before);
  EXPECT_TRUE(planted_test::remove_link(more));
  EXPECT_TRUE(::MoveFileW((more + L" moved").c_str(), more.c_str()));
  EXPECT_EQ(footprint(m), installed);
  remove_tree(victim);
}

// A Custom installation folder below a folder that is a link (a folder a
// user made in the drive's root and replaced): refused before anything is
// written, as a refused write.
TEST_F(SetupE2eOwnPrefix, InstallationFolderBelowALinkIsRefused) {
  const std::wstring victim = L"C:\\Victim";
  const std::wstring parent = L"C:\\Orvanta Test";
  fs::create_directories(victim);
  std::ofstream(fs::path(victim + L"\\Orvanta.exe"), std::ios::binary) << "the user's program";
  const auto victim_before = victim_state(victim);
  ASSERT_TRUE(planted_test::plant_link(victim, parent));
  auto d = Start(killable);
  d->choose_language(kEnglish);
  d->next();
  d->choose_method(true);
  d->next();
  ASSERT_EQ(d->page(), 2);
  d->set_text(ids::folder, m.customPath);
  d->next();
  d->next();
  ASSERT_EQ(d->page(), 4);
  EXPECT_FALSE(d->install(300000));
  ExpectRefusedFolderNamed(*d, parent);
  if (auto ask = d->exit()) d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
  EXPECT_EQ(victim_state(victim), victim_before);
  EXPECT_TRUE(planted_test::remove_link(parent));
  remove_tree(victim);
}

namespace {

// A protected folder of another program's read-only settings, which hard
// links planted by a user lead to.
struct protected_settings {
  const std::wstring folder = L"C:\\Protected";
  protected_settings() {
    fs::create_directories(folder);
    for (const wchar_t* name : {L"a.ini", L"b.ini", L"c.ini"}) {
      std::ofstream(fs::path(folder + L"\\" + name), std::ios::binary) << "the victim's";
      ::SetFileAttributesW((folder + L"\\" + name).c_str(), FILE_ATTRIBUTE_READONLY);
    }
  }
  ~protected_settings() {
    for (const wchar_t* name : {L"a.ini", L"b.ini", L"c.ini"})
      ::SetFileAttributesW((folder + L"\\" + name).c_str(), FILE_ATTRIBUTE_NORMAL);
    remove_tree(folder);
  }
  std::wstring operator[](const wchar_t* name) const { return folder + L"\\" + name; }
  // Each file holds what it held and is still read-only.
  void expect_unchanged() const {
    for (const wchar_t* name : {L"a.ini", L"b.ini", L"c.ini"}) {
      SCOPED_TRACE(fs::path(name).string());
      EXPECT_EQ(read_bytes(folder + L"\\" + name), "the victim's");
      EXPECT_TRUE(read_only(folder + L"\\" + name));
    }
  }
};

}  // namespace

// Before a reinstallation a user of the shared folders takes the names that
// the partial files once had: the sixteen folders at the example's
// (example2.orv.mvpart, example2.orv.1.mvpart to example2.orv.15.mvpart),
// and a program's image at the text's, kept loaded so that its name can be
// neither deleted nor taken. The partial files have names that no one could
// take in advance: the installation succeeds, the next start is not held
// back either, and what the user made stays as it was.
TEST_F(SetupE2eOwnPrefix, NamesThatAUserTookAtTheFormerPartialNamesStopNothing) {
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  const std::wstring example = m.samples + L"\\More\\example2.orv";
  std::vector<std::wstring> folders = {example + L".mvpart"};
  for (int i = 1; i < 16; ++i) folders.push_back(example + L"." + std::to_wstring(i) + L".mvpart");
  for (const std::wstring& folder : folders)
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring readme = m.commonDocuments + L"\\Orvanta 7\\readme.txt";
  const std::wstring image = readme + L".mvpart";
  const std::wstring library = shell_folder(CSIDL_SYSTEM) + L"\\version.dll";
  ASSERT_TRUE(::CopyFileW(library.c_str(), image.c_str(), FALSE));
  const HMODULE loaded = ::LoadLibraryW(image.c_str());
  ASSERT_NE(loaded, nullptr);
  auto d = Start(killable);
  d->choose_language(kEnglish);
  d->next();
  d->next();
  ASSERT_EQ(d->page(), 4);
  EXPECT_TRUE(d->install(300000)) << Report();
  EXPECT_EQ(crc_of(example), crc_of(source(L"standin\\product\\examples\\example2.orv")));
  EXPECT_EQ(crc_of(readme), crc_of(source(L"standin\\product\\data\\readme.txt")));
  if (auto ask = d->exit()) d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
  d.reset();
  EXPECT_FALSE(PrivateFolderLeft());
  StartAgainAndLeave();
  EXPECT_FALSE(PrivateFolderLeft());
  for (const std::wstring& folder : folders) {
    EXPECT_TRUE(fs::is_directory(folder)) << fs::path(folder).string();
    EXPECT_TRUE(fs::is_empty(folder)) << fs::path(folder).string();
  }
  EXPECT_TRUE(partial_files_of(example).empty());
  EXPECT_TRUE(partial_files_of(readme).empty());
  EXPECT_EQ(crc_of(image), crc_of(library));
  ::FreeLibrary(loaded);
  ::DeleteFileW(image.c_str());
  for (const std::wstring& folder : folders) ::RemoveDirectoryW(folder.c_str());
}

// Hard links that a user plants to another program's read-only files: at
// the destination name of a file while its partial file is written, at the
// partial name of a file before a reinstallation, and as a partial file of
// a folder of an installation that was ended, before the start that rolls
// it back. None of those files loses its read-only attribute or its content.
TEST_F(SetupE2eOwnPrefix, ReadOnlyAttributeIsNeverChangedThroughAnotherName) {
  const protected_settings victim;
  const std::wstring textures = m.commonData + L"\\Textures";
  {
    pause_events pause;
    auto d = Start(killable, {{L"MV_TEST_PAUSE_AT", L"partial:tex03.bin"}});
    d->choose_language(kEnglish);
    d->next();
    d->choose_method(false);
    d->next();
    ASSERT_EQ(d->page(), 4);
    d->install(300000, [&] {
      EXPECT_TRUE(pause.reached());
      EXPECT_TRUE(planted_test::plant_hard_link(victim[L"b.ini"], textures + L"\\tex03.bin"));
      pause.go_on();
    });
    if (auto ask = d->exit()) d->answer(*ask, IDYES);
    EXPECT_TRUE(d->wait_exit().has_value());
  }
  {
    SCOPED_TRACE("the destination name");
    victim.expect_unchanged();
  }
  planted_test::remove_link(textures + L"\\tex03.bin");

  ASSERT_TRUE(InstallKilledAt(L"commit:tex03.bin")) << Report();
  ASSERT_TRUE(PrivateFolderLeft());
  EXPECT_TRUE(
      planted_test::plant_hard_link(victim[L"c.ini"], textures + L"\\planted" + kPartialShape));
  StartAgainAndLeave();
  {
    SCOPED_TRACE("a partial file before the recovery");
    victim.expect_unchanged();
  }
  EXPECT_FALSE(PrivateFolderLeft());
  planted_test::remove_link(textures + L"\\planted" + kPartialShape);

  const std::wstring readme = m.commonDocuments + L"\\Orvanta 7\\readme.txt";
  fs::create_directories(fs::path(readme).parent_path());
  EXPECT_TRUE(planted_test::plant_hard_link(victim[L"a.ini"], readme + L".mvpart"));
  {
    // Over the first installation, where the system let it succeed.
    const bool over = fs::exists(m.installPath + L"\\Uninstall.ulog");
    auto d = Start(killable);
    d->choose_language(kEnglish);
    d->next();
    if (!over) d->choose_method(false);
    d->next();
    ASSERT_EQ(d->page(), 4);
    EXPECT_TRUE(d->install(300000)) << Report();
    if (auto ask = d->exit()) d->answer(*ask, IDYES);
    EXPECT_TRUE(d->wait_exit().has_value());
  }
  EXPECT_EQ(crc_of(readme), crc_of(source(L"standin\\product\\data\\readme.txt")));
  {
    SCOPED_TRACE("the partial name");
    victim.expect_unchanged();
  }
  planted_test::remove_link(readme + L".mvpart");
}

// A user gives an installed file (readable by all) another name: an update
// moves the installed file's name to its backup as usual and succeeds, and
// the user's name keeps what it had.
TEST_F(SetupE2eOwnPrefix, UpdateOverAFileWithAnotherNameSucceeds) {
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  const std::wstring readme = m.installPath + L"\\readme.txt";
  const std::wstring mine = m.scratch + L"\\mine.txt";
  { std::ofstream(fs::path(readme), std::ios::binary | std::ios::trunc) << "the previous version"; }
  ASSERT_TRUE(planted_test::plant_hard_link(readme, mine));
  auto d = Start(killable);
  d->choose_language(kEnglish);
  d->next();
  d->next();
  ASSERT_EQ(d->page(), 4);
  EXPECT_TRUE(d->install(300000)) << Report();
  if (auto ask = d->exit()) d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
  d.reset();
  EXPECT_EQ(crc_of(readme), crc_of(source(L"standin\\product\\data\\readme.txt")));
  EXPECT_EQ(read_bytes(mine), "the previous version");
  EXPECT_FALSE(read_only(mine));
  EXPECT_FALSE(PrivateFolderLeft());
  ::DeleteFileW(mine.c_str());
}

// On a first installation, once the header is read, a user makes the
// missing shared folder ProgramData\Morvane a link to a folder of their
// choice: nothing is made in the link's target and the installation fails,
// naming the folder. The next start runs its wizard and refuses the same
// folder by name while the link is there, and installs once it is gone.
TEST_F(SetupE2eOwnPrefix, MissingSharedFolderMadeALinkIsNamedAndNothingIsMadeThere) {
  const std::wstring victim = L"C:\\Victim";
  fs::create_directories(victim);
  const auto before = footprint(m);
  ASSERT_FALSE(fs::exists(m.commonData));
  {
    pause_events pause;
    auto d = Start(killable, {{L"MV_TEST_PAUSE_AT", L"partial:Orvanta.exe"}});
    d->choose_language(kEnglish);
    d->next();
    d->choose_method(false);
    d->next();
    ASSERT_EQ(d->page(), 4);
    const bool done = d->install(300000, [&] {
      EXPECT_TRUE(pause.reached());
      EXPECT_TRUE(planted_test::plant_link(victim, m.commonData));
      pause.go_on();
    });
    EXPECT_FALSE(done);
    ExpectRefusedFolderNamed(*d, m.commonData);
    EXPECT_TRUE(fs::is_empty(victim)) << "a folder was made through the link";
    if (auto ask = d->exit()) d->answer(*ask, IDYES);
    EXPECT_TRUE(d->wait_exit().has_value());
  }
  // The next start, with the link still there.
  {
    auto d = Start(killable);
    d->choose_language(kEnglish);
    d->next();
    d->choose_method(false);
    d->next();
    ASSERT_EQ(d->page(), 4);
    EXPECT_FALSE(d->install(300000));
    ExpectRefusedFolderNamed(*d, m.commonData);
    if (auto ask = d->exit()) d->answer(*ask, IDYES);
    EXPECT_TRUE(d->wait_exit().has_value());
  }
  EXPECT_TRUE(fs::is_empty(victim));
  EXPECT_TRUE(planted_test::remove_link(m.commonData));
  EXPECT_EQ(footprint(m), before);
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  ExpectInstalled(m.installPath, true);
  remove_tree(victim);
}

// A Custom installation folder C:\Orvanta Test\App, neither level there:
// both are made when the folder is checked and held from then on, so a user
// can neither make the parent first nor swap it or App for a folder of
// their own while the installation uses them; the program that is
// registered is the installation's own.
TEST_F(SetupE2eOwnPrefix, CustomFolderAndItsParentStayTheCheckedOnes) {
  const std::wstring parent = L"C:\\Orvanta Test";
  const std::wstring app = m.customPath;
  ASSERT_FALSE(fs::exists(parent));
  pause_events pause;
  auto d = Start(killable, {{L"MV_TEST_PAUSE_AT", L"partial:Orvanta.exe,commit:lib04.dll"}});
  d->choose_language(kEnglish);
  d->next();
  d->choose_method(true);
  d->next();
  ASSERT_EQ(d->page(), 2);
  d->set_text(ids::folder, app);
  d->next();
  d->next();
  ASSERT_EQ(d->page(), 4);
  std::vector<std::wstring> swapped;
  const bool done = d->install(300000, [&] {
    for (int point = 0; point < 2; ++point) {
      EXPECT_TRUE(pause.reached());
      // The user's own parent, made first, would hold App as the user's.
      EXPECT_FALSE(::CreateDirectoryW(parent.c_str(), nullptr));
      for (const std::wstring& level : {app, parent})
        if (::MoveFileW(level.c_str(), (level + L" moved").c_str())) {
          swapped.push_back(level);
          ::MoveFileW((level + L" moved").c_str(), level.c_str());
        }
      pause.go_on();
    }
  });
  EXPECT_TRUE(done) << Report();
  EXPECT_EQ(swapped, std::vector<std::wstring>{});
  // The registered program is the one installed.
  EXPECT_EQ(RegistrationCommand().rfind(quote_spaces(app + L"\\Orvanta.exe"), 0), 0u)
      << RegistrationCommand();
  EXPECT_EQ(crc_of(app + L"\\Orvanta.exe"),
            crc_of(built(L"standin\\product\\orvanta_program\\Orvanta.exe")));
  if (auto ask = d->exit()) d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
}

// --- What a user puts at an installed file's name, and what the private
// folder holds at the next start ------------------------------------------

namespace {

// The private folders that installations left in the Windows temporary
// folder.
std::vector<std::wstring> private_folders() {
  std::vector<std::wstring> folders;
  std::error_code ec;
  for (auto it = fs::directory_iterator(temp_folder(), ec); it != fs::directory_iterator();
       it.increment(ec))
    if (it->path().filename().wstring().rfind(L"morvane_", 0) == 0)
      folders.push_back(it->path().wstring());
  return folders;
}

}  // namespace

// A user of the shared examples folder renames an installed example away
// and puts a folder of their own at its name, holding a link to a victim
// folder, during a reinstallation: while it is about to save the file, and
// once it opened the file to save it (its partial file is written), there
// with the installation failing later (the user holds the new file's place
// until its rollback). That folder is never taken for the file nor followed:
// the installation is refused, or goes on with what it opened, and its
// rollback, if any, ends; the victim is unchanged, also after the next
// start, which is held back by nothing.
TEST_F(SetupE2eOwnPrefix, FolderPutAtAnExamplesNameIsNeitherSavedNorFollowed) {
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  const std::wstring victim = L"C:\\Victim";
  const std::wstring example = m.samples + L"\\More\\example2.orv";
  const std::wstring away = m.samples + L"\\More\\mine.orv";
  const std::wstring shipped = source(L"standin\\product\\examples\\example2.orv");
  fs::create_directories(victim + L"\\sub");
  std::ofstream(fs::path(victim + L"\\system.ini"), std::ios::binary) << "the victim's";
  std::ofstream(fs::path(victim + L"\\sub\\system.dll"), std::ios::binary) << "the victim's dll";
  const auto victim_before = victim_state(victim);
  // The planted links, wherever the folder that holds one is now.
  const auto remove_links = [&] {
    std::vector<std::wstring> holders = {example};
    std::error_code ec;
    for (const std::wstring& folder : private_folders())
      for (auto it = fs::directory_iterator(folder, ec); it != fs::directory_iterator();
           it.increment(ec))
        holders.push_back(it->path().wstring());
    for (const std::wstring& holder : holders)
      if (::GetFileAttributesW((holder + L"\\link").c_str()) != INVALID_FILE_ATTRIBUTES)
        planted_test::remove_link(holder + L"\\link");
  };
  struct Case {
    const wchar_t* points;
    bool fails_later;
  } const cases[] = {
      {L"backup:example2.orv", false},
      {L"partial:example2.orv", false},
      {L"partial:example2.orv,commit:example2.orv,rollback", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fs::path(c.points).string());
    pause_events pause;
    auto d = Start(killable, {{L"MV_TEST_PAUSE_AT", c.points}});
    d->choose_language(kEnglish);
    d->next();
    d->next();
    ASSERT_EQ(d->page(), 4);
    bool planted = false;
    const bool done = d->install(300000, [&] {
      EXPECT_TRUE(pause.reached());
      planted = ::MoveFileW(example.c_str(), away.c_str()) &&
                ::CreateDirectoryW(example.c_str(), nullptr) &&
                planted_test::plant_link(victim, example + L"\\link");
      pause.go_on();
      if (!c.fails_later) return;
      EXPECT_TRUE(pause.reached());
      const HANDLE busy =
          ::CreateFileW(example.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      pause.go_on();
      EXPECT_TRUE(pause.reached());
      if (busy != INVALID_HANDLE_VALUE) ::CloseHandle(busy);
      pause.go_on();
    });
    EXPECT_TRUE(planted);
    if (c.fails_later) {
      EXPECT_FALSE(done);
    }
    if (done) {
      EXPECT_EQ(crc_of(example), crc_of(shipped));
    } else {
      EXPECT_EQ(d->text(ids::status).rfind(L"Installation failed (Error Code ", 0), 0u) << Report();
    }
    EXPECT_EQ(victim_state(victim), victim_before);
    if (auto ask = d->exit()) d->answer(*ask, IDYES);
    EXPECT_TRUE(d->wait_exit().has_value());
    d.reset();
    StartAgainAndLeave();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(victim_state(victim), victim_before);
    // The example as it was, for the next case.
    remove_links();
    remove_tree(example);
    remove_tree(away);
    ASSERT_TRUE(::CopyFileW(shipped.c_str(), example.c_str(), FALSE));
  }
  remove_tree(victim);
}

namespace {

// The files of a folder that hold `content`.
std::vector<std::wstring> files_holding(const std::wstring& folder, const std::string& content) {
  std::vector<std::wstring> found;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); it != fs::directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && read_bytes(it->path().wstring()) == content)
      found.push_back(it->path().wstring());
  return found;
}

// Writes `content` through an open file's handle, in place of what it held.
bool write_through(HANDLE file, const std::string& content) {
  DWORD written = 0;
  return ::SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
         ::WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr) &&
         written == content.size() && ::SetEndOfFile(file);
}

// The DACL that the owner of a file may always give it: only they may use it
// (Wine takes it and changes nothing).
void grant_only_a_user(const std::wstring& file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;S-1-5-21-1-2-3-1001)", SDDL_REVISION_1, &descriptor,
          nullptr))
    return;
  ::SetFileSecurityW(file.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                     descriptor);
  ::LocalFree(descriptor);
}

}  // namespace

// A user's program keeps an installed example open for writing, sharing
// everything, with the user's changes, while a reinstallation moves it to its
// backup (the handle goes with it); the installation then fails (another
// file's place is taken), and the owner's DACL on the backup grants only them
// by then (as far as Wine takes one). The rollback puts the user's file back
// all the same, and their handle is on it at its place. Where their program
// also holds the backup so that it cannot be renamed, the page and every
// start say which file it waits for and where it is, and install nothing,
// until the program lets it go; the start after puts it back. The user's
// previous file is never lost.
TEST_F(SetupE2eOwnPrefix, BackupThatAUsersProgramHoldsGoesBackOrIsNamed) {
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  const std::wstring example = m.samples + L"\\example1.orv";
  const std::wstring taken = m.samples + L"\\More\\example2.orv";
  const std::string notes = "the user's notes";
  for (const bool renamable : {true, false}) {
    SCOPED_TRACE(renamable ? "renamable" : "held against its rename");
    const HANDLE user = ::CreateFileW(example.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(user, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(write_through(user, notes));
    HANDLE pinned = INVALID_HANDLE_VALUE;
    std::wstring backup;
    pause_events pause;
    auto d = Start(killable, {{L"MV_TEST_PAUSE_AT", L"commit:example2.orv,rollback"}});
    d->choose_language(kEnglish);
    d->next();
    d->next();
    ASSERT_EQ(d->page(), 4);
    const bool done = d->install(300000, [&] {
      EXPECT_TRUE(pause.reached());
      const HANDLE busy =
          ::CreateFileW(taken.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      EXPECT_NE(busy, INVALID_HANDLE_VALUE);
      pause.go_on();
      EXPECT_TRUE(pause.reached());
      ::CloseHandle(busy);
      const auto folders = private_folders();
      EXPECT_EQ(folders.size(), 1u);
      const auto saved =
          folders.empty() ? std::vector<std::wstring>{} : files_holding(folders[0], notes);
      EXPECT_EQ(saved.size(), 1u);
      if (!saved.empty()) {
        backup = saved[0];
        grant_only_a_user(backup);
        // The user's program takes a second handle on its file, in the
        // backup by now, that lets no one rename it. On Windows it does so
        // through the handle it kept (ReOpenFile); Wine reopens by the name
        // that handle was opened with, so the test opens the backup by name.
        if (!renamable)
          pinned = ::CreateFileW(backup.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
      }
      pause.go_on();
    });
    EXPECT_FALSE(done);
    EXPECT_EQ(d->text(ids::status).rfind(L"Installation failed (Error Code ", 0), 0u) << Report();
    const std::wstring close =
        L"You should close '" + example + L" -> " + backup + L"' before continuing Installation.";
    if (renamable) {
      EXPECT_EQ(read_bytes(example), notes);
      EXPECT_EQ(d->text(ids::log).find(L"You should close"), std::wstring::npos) << Report();
      // The user's handle is on the file at its place.
      EXPECT_TRUE(write_through(user, "The user's notes"));
      EXPECT_EQ(read_bytes(example), "The user's notes");
    } else {
      EXPECT_NE(pinned, INVALID_HANDLE_VALUE);
      EXPECT_NE(d->text(ids::log).find(close), std::wstring::npos) << Report();
    }
    if (auto ask = d->exit()) d->answer(*ask, IDYES);
    EXPECT_TRUE(d->wait_exit().has_value());
    d.reset();
    if (!renamable) {
      // Every start names it, and installs nothing.
      for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        std::unique_ptr<wizard_driver> again;
        const std::wstring text = StartToABox(again);
        EXPECT_EQ(text.rfind(L"Installation failed (Error Code 1:00000020).", 0), 0u)
            << std::string(text.begin(), text.end());
        EXPECT_NE(text.find(close), std::wstring::npos) << std::string(text.begin(), text.end());
        EXPECT_TRUE(again->wait_exit().has_value());
        EXPECT_EQ(read_bytes(backup), notes);
      }
      ::CloseHandle(pinned);
    }
    ::CloseHandle(user);
    StartAgainAndLeave();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(read_bytes(example).substr(1), notes.substr(1));
    EXPECT_FALSE(PrivateFolderLeft());
  }
}

// During a reinstallation, once an example's previous file has gone to its
// backup, a user of the shared examples puts a folder at its name: the
// installation fails there, and its rollback keeps the backup. The page names
// it with the file it belongs to; every later start names both in a box, and
// its wizard runs after it, whether the user installs in that run (which
// fails while the folder is there) or leaves, until the administrator puts the
// file back; then no box shows, and the private folder is gone.
TEST_F(SetupE2eOwnPrefix, KeptBackupIsNamedAtEveryStartUntilItIsGone) {
  InstallFast(killable);
  ASSERT_FALSE(HasFatalFailure());
  const std::wstring example = m.samples + L"\\example1.orv";
  const std::string notes = "the user's notes";
  ::SetFileAttributesW(example.c_str(), FILE_ATTRIBUTE_NORMAL);
  std::ofstream(fs::path(example), std::ios::binary | std::ios::trunc) << notes;
  pause_events pause;
  auto d = Start(killable, {{L"MV_TEST_PAUSE_AT", L"commit:example1.orv"}});
  d->choose_language(kEnglish);
  d->next();
  d->next();
  ASSERT_EQ(d->page(), 4);
  const bool done = d->install(300000, [&] {
    EXPECT_TRUE(pause.reached());
    EXPECT_TRUE(::CreateDirectoryW(example.c_str(), nullptr));
    pause.go_on();
  });
  EXPECT_FALSE(done);
  const auto folders = private_folders();
  ASSERT_EQ(folders.size(), 1u);
  const auto kept = files_holding(folders[0], notes);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].ends_with(L".kept"));
  const std::wstring named = example + L" -> " + kept[0];
  EXPECT_NE(d->text(ids::log).find(named + L"\r\n"), std::wstring::npos) << Report();
  if (auto ask = d->exit()) d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
  d.reset();

  for (const bool installs : {true, false}) {
    SCOPED_TRACE(installs ? "installs" : "leaves");
    std::unique_ptr<wizard_driver> again;
    const std::wstring text = StartToABox(again);
    EXPECT_EQ(text,
              L"The previous Version of the following Files could not be restored. It is "
              L"kept where shown:\r\n" +
                  named)
        << std::string(text.begin(), text.end());
    again->attach(again->process_id());
    if (installs) {
      again->choose_language(kEnglish);
      again->next();
      again->next();
      ASSERT_EQ(again->page(), 4);
      EXPECT_FALSE(again->install(300000));
      EXPECT_NE(again->text(ids::log).find(named + L"\r\n"), std::wstring::npos) << Report();
    }
    if (auto ask = again->exit()) again->answer(*ask, IDYES);
    EXPECT_TRUE(again->wait_exit().has_value());
    EXPECT_EQ(read_bytes(kept[0]), notes);
  }
  // The administrator puts it back.
  ASSERT_TRUE(::RemoveDirectoryW(example.c_str()));
  ASSERT_TRUE(::MoveFileW(kept[0].c_str(), example.c_str()));
  StartAgainAndLeave();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(PrivateFolderLeft());
  EXPECT_EQ(read_bytes(example), notes);
}

// An installation ended from outside leaves its private folder, into which
// a folder holding a link to a victim folder is then put. The next start
// rolls the installation back and clears the folder by handle: the link is
// never followed, it is left as it is, and the page's log of the next
// installation names it; the victim is unchanged.
TEST_F(SetupE2eOwnPrefix, PrivateFolderIsClearedWithoutFollowingALinkPutInIt) {
  const std::wstring victim = L"C:\\Victim";
  fs::create_directories(victim + L"\\sub");
  std::ofstream(fs::path(victim + L"\\system.ini"), std::ios::binary) << "the victim's";
  std::ofstream(fs::path(victim + L"\\sub\\system.dll"), std::ios::binary) << "the victim's dll";
  const auto victim_before = victim_state(victim);
  ASSERT_TRUE(InstallKilledAt(L"commit:tex03.bin")) << Report();
  const auto left = private_folders();
  ASSERT_EQ(left.size(), 1u);
  const std::wstring planted = left[0] + L"\\mv1234.tmp";
  ASSERT_TRUE(::CreateDirectoryW(planted.c_str(), nullptr));
  std::ofstream(fs::path(planted + L"\\example2.orv"), std::ios::binary) << "a user's example";
  ASSERT_TRUE(planted_test::plant_link(victim, planted + L"\\link"));

  auto d = Start(killable);
  d->choose_language(kEnglish);
  d->next();
  d->choose_method(false);
  d->next();
  ASSERT_EQ(d->page(), 4);
  EXPECT_TRUE(d->install(300000)) << Report();
  EXPECT_NE(d->text(ids::log).find(planted + L"\\link\r\n"), std::wstring::npos) << Report();
  d->next();
  if (auto ask = d->exit()) d->answer(*ask, IDYES);
  EXPECT_TRUE(d->wait_exit().has_value());
  d.reset();
  EXPECT_EQ(victim_state(victim), victim_before);
  EXPECT_TRUE(fs::exists(planted + L"\\link"));
  planted_test::remove_link(planted + L"\\link");
  remove_tree(left[0]);
  remove_tree(victim);
}

// --- Installations on a stock Windows's folder security ----------------------
// The copy of the setup program in which every folder on the road reads as a
// stock Windows 10 gives it (tests/e2e/stock_security_seam.cpp): the private
// folder in the Windows folder's Temp, which users may add to; Program Files;
// ProgramData, which users may add to; the Public folders; the root of C:,
// which Authenticated Users may add folders to; a data drive's root (D:).

namespace {

std::wstring stock_security_program() { return built(L"setup\\stock_security\\Setup.exe"); }

}  // namespace

TEST_F(SetupE2e, StockFolderSecurityFastInstallation) {
  InstallFast(stock_security_program());
  ExpectInstalled(m.installPath, true);
}

// A Custom installation into a new folder of a data drive: the drive's root
// lets Authenticated Users add to it; the folders made there are the
// installation's own.
TEST_F(SetupE2e, StockFolderSecurityCustomInstallationOnAnotherDrive) {
  const std::wstring apps = L"D:\\Apps", app = apps + L"\\Orvanta";
  remove_tree(apps);
  ASSERT_NO_FATAL_FAILURE(InstallCustom(stock_security_program(), app));
  ExpectInstalled(app, true);
  remove_tree(apps);
}

// On the same security, a level that a user made, or that users may change
// (a folder that an administrator made below C:\, which inherits
// Authenticated Users' Modify), is still refused, and nothing is made below
// it.
TEST_F(SetupE2e, StockFolderSecurityRefusesFoldersOthersMayChange) {
  const std::wstring inheriting = L"C:\\Orvanta Test", users = L"C:\\planted by a user";
  for (const std::wstring& parent : {inheriting, users}) {
    SCOPED_TRACE(std::string(parent.begin(), parent.end()));
    remove_tree(parent);
    ASSERT_TRUE(fs::create_directory(parent));
    auto d = Start(stock_security_program(), {{L"MV_TEST_INHERITING", inheriting}});
    d->choose_language(kEnglish);
    d->next();
    d->choose_method(true);
    d->next();
    ASSERT_EQ(d->page(), 2);
    d->set_text(ids::folder, parent + L"\\App");
    d->next();
    d->next();
    ASSERT_EQ(d->page(), 4);
    EXPECT_FALSE(d->install(300000));
    ExpectRefusedFolderNamed(*d, parent);
    if (auto ask = d->exit()) d->answer(*ask, IDYES);
    EXPECT_TRUE(d->wait_exit().has_value());
    EXPECT_FALSE(fs::exists(parent + L"\\App"));
    remove_tree(parent);
  }
}

// A Custom installation into a new folder of ProgramData, which users may
// add to and write the attributes of: the folder is the installation's own
// as anywhere else, made with the protected security and held to the rule
// of the installation's own folders by the journal and the payload alike.
TEST_F(SetupE2e, StockFolderSecurityCustomInstallationInProgramData) {
  const std::wstring app = shell_folder(CSIDL_COMMON_APPDATA) + L"\\Orvanta";
  remove_tree(app);
  ASSERT_NO_FATAL_FAILURE(InstallCustom(stock_security_program(), app));
  ExpectInstalled(app, true);
  remove_tree(app);
}

// On the same security, a Custom folder in a shared folder that others could
// change is refused at the installation's first step, named, before anything
// is made: a folder there already that an administrator made in ProgramData
// (it inherits the Users' right to add files and write attributes), and a
// new folder below Public Documents, in which every interactive user may
// delete and rename what others made.
TEST_F(SetupE2e, StockFolderSecurityRefusesSharedFoldersOthersMayChange) {
  const std::wstring existing = shell_folder(CSIDL_COMMON_APPDATA) + L"\\Orvanta";
  const std::wstring documents = shell_folder(CSIDL_COMMON_DOCUMENTS);
  struct case_t {
    std::wstring folder, refused;
    bool there;
  };
  for (const case_t& c :
       {case_t{existing, existing, true}, case_t{documents + L"\\Orvanta", documents, false}}) {
    SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
    remove_tree(c.folder);
    if (c.there) {
      ASSERT_TRUE(fs::create_directory(c.folder));
    }
    auto d = Start(stock_security_program(), {{L"MV_TEST_INHERITING", existing}});
    d->choose_language(kEnglish);
    d->next();
    d->choose_method(true);
    d->next();
    ASSERT_EQ(d->page(), 2);
    d->set_text(ids::folder, c.folder);
    d->next();
    d->next();
    ASSERT_EQ(d->page(), 4);
    EXPECT_FALSE(d->install(300000));
    ExpectRefusedFolderNamed(*d, c.refused, c.there);
    // The first step failed: no step said OK.
    const std::wstring log = d->text(ids::log);
    EXPECT_EQ(log.find(L"OK"), std::wstring::npos) << std::string(log.begin(), log.end());
    if (auto ask = d->exit()) d->answer(*ask, IDYES);
    EXPECT_TRUE(d->wait_exit().has_value());
    EXPECT_EQ(fs::exists(c.folder), c.there);
    if (c.there) {
      EXPECT_TRUE(fs::is_empty(c.folder));
    }
    remove_tree(c.folder);
  }
}

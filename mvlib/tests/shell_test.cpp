// Shell links, path comparison and the small system helpers.
#include "mv/shell.hpp"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shlguid.h>
#include <shlobj.h>

#include <boost/uuid/uuid_io.hpp>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A fresh folder under the temporary folder, removed afterwards.
class TempFolder : public ::testing::Test {
protected:
  // Builds the folder name from the process id and the test name, so separate processes and
  // separate tests never share a folder; anything left from an earlier run is removed before the
  // folder is made.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / (L"mvshell." + std::to_wstring(GetCurrentProcessId()) + L"." +
                                       fs::path(info->name()).wstring());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // Attributes go back to normal first because some tests mark entries read-only, which could stop
  // remove_all from deleting them; errors land in ec so teardown never throws.
  void TearDown() override {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(dir, ec))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(dir, ec);
  }
  // Creates any missing parent folders, then writes one character so the file exists with content;
  // the path is returned so calls can be nested.
  fs::path touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
    return p;
  }

  // Set in SetUp, unique per test, and deleted in TearDown.
  fs::path dir;
};

// Target path and working directory read back from a shortcut file; each stays empty when its read
// fails.
struct link_info {
  std::wstring path, directory;
};

// Loads a shortcut through the shell link COM object and its IPersistFile interface; a failed step
// leaves the matching field empty instead of reporting an error. COM is initialized only for this
// call, and an early return on a failed CoInitialize skips the balancing CoUninitialize.
link_info read_link(const std::wstring& file) {
  link_info info;
  if (FAILED(CoInitialize(nullptr))) return info;
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ))) {
        wchar_t buffer[MAX_PATH] = {};
        if (SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, 0))) info.path = buffer;
        buffer[0] = 0;
        if (SUCCEEDED(link->GetWorkingDirectory(buffer, MAX_PATH))) info.directory = buffer;
      }
      // Each interface is released only when it was obtained, in the reverse order of acquisition.
      persist->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return info;
}

using Shortcut = TempFolder;

// Checks that the default shortcut name is the target's stem plus .lnk ("app.exe" gives
// "app.lnk"), that the out string and shortcut_file_path agree on that name, and that the saved
// link points at the target with the target's folder as its working directory.
TEST_F(Shortcut, CreatedAndReadBack) {
  const fs::path target = touch(dir / L"Program A" / L"app.exe");
  const fs::path links = dir / L"links";
  fs::create_directories(links);

  CString out;
  ASSERT_TRUE(mv::create_shortcut(target.c_str(), links.c_str(), nullptr, &out));
  const fs::path made = links / L"app.lnk";
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(out)), made.wstring());
  EXPECT_EQ(mv::shortcut_file_path(target.c_str(), links.c_str()), made.wstring());
  EXPECT_EQ(mv::shortcut_file_path(target.c_str(), links.c_str(), L"My App"),
            (links / L"My App.lnk").wstring());
  ASSERT_TRUE(fs::exists(made));
  link_info info = read_link(made.wstring());
  EXPECT_TRUE(mv::same_path(info.path, target)) << info.path;
  EXPECT_TRUE(mv::same_path(info.directory, target.parent_path())) << info.directory;

  // A null out pointer is accepted, and the custom name "My App" gives "My App.lnk".
  ASSERT_TRUE(mv::create_shortcut(target.c_str(), links.c_str(), L"My App", nullptr));
  info = read_link((links / L"My App.lnk").wstring());
  EXPECT_TRUE(mv::same_path(info.path, target)) << info.path;
}

// Every refused call must leave the links folder empty and the out string at its earlier value.
TEST_F(Shortcut, RefusedWithoutWritingAnything) {
  const fs::path links = dir / L"links";
  fs::create_directories(links);
  CString out(L"untouched");

  // A drive root has no folder to work in.
  EXPECT_FALSE(mv::create_shortcut(L"C:\\", links.c_str(), L"root", &out));
  // Folder and name together longer than a path may be.
  const fs::path target = touch(dir / L"app.exe");
  // The name is MAX_PATH minus the folder length, so folder, separator, name and ".lnk" together
  // overflow; a 40-character folder gives 220 n's and 40 + 1 + 220 + 4 = 265 characters.
  const std::wstring long_name(MAX_PATH - links.wstring().size(), L'n');
  EXPECT_FALSE(mv::create_shortcut(target.c_str(), links.c_str(), long_name.c_str(), &out));
  // The path helper reports the same overflow as an empty string.
  EXPECT_EQ(mv::shortcut_file_path(target.c_str(), links.c_str(), long_name.c_str()), L"");
  // A folder that does not exist: the shell cannot save there.
  EXPECT_FALSE(mv::create_shortcut(target.c_str(), (dir / L"missing").c_str(), nullptr, &out));

  // An empty folder shows no partial shortcut was left behind.
  EXPECT_TRUE(fs::is_empty(links));
  EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(out)), L"untouched");
}

TEST(Paths, AbsoluteRule) {
  struct {
    const wchar_t* path;
    bool absolute;
  } const cases[] = {
      {L"C:\\a", true},
      {L"c:/a", true},
      {L"C:", false},
      {L"C:a", false},
      {L"\\a\\b", false},
      {L"a\\b", false},
      {L"\\\\server\\share", true},
      {L"//server/x", true},
      {L"\\\\?\\C:\\a", true},
      {L"\\\\.\\pipe\\x", true},
      {L"", false},
  };
  // The path is streamed on failure so the failing case is named.
  for (const auto& c : cases)
    EXPECT_EQ(mv::details::is_absolute_path(c.path), c.absolute) << c.path;
}

TEST(Paths, NormalizedAbsoluteKeepsNetworkAndDeviceRoots) {
  struct {
    const wchar_t* in;
    const wchar_t* out;
  } const cases[] = {
      {L"C:/a/./b/../c", L"C:\\a\\c"},
      {L"C:\\a\\..\\..\\b\\", L"C:\\b\\"},
      {L"\\\\server\\share\\a\\..\\b", L"\\\\server\\share\\b"},
      {L"//server/share/./a", L"\\\\server\\share\\a"},
      {L"\\\\server\\share\\..\\..\\x", L"\\\\server\\share\\x"},  // never above the share
      {L"\\\\?\\C:\\a\\..\\b", L"\\\\?\\C:\\b"},
      {L"\\\\?\\UNC\\srv\\sh\\x\\..\\y", L"\\\\?\\UNC\\srv\\sh\\y"},
      {L"\\\\.\\pipe\\name", L"\\\\.\\pipe\\name"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mv::details::normalized_absolute(c.in).wstring(), c.out) << c.in;

  // Relative inputs resolve against the current folder: "x\.\y" joins it, "\x" takes only its
  // root, and "C:x" must come back absolute.
  const fs::path cwd = fs::current_path();
  EXPECT_EQ(mv::details::normalized_absolute(L"x\\.\\y"), (cwd / L"x" / L"y").lexically_normal());
  const fs::path root_relative = mv::details::normalized_absolute(L"\\x");
  EXPECT_EQ(root_relative, (cwd.root_path() / L"x").lexically_normal());
  EXPECT_TRUE(mv::details::is_absolute_path(mv::details::normalized_absolute(L"C:x")));
}

using SamePath = TempFolder;

TEST_F(SamePath, ComparesWhatPathsName) {
  struct {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  } const cases[] = {
      {L"C:\\MvMissing\\b.txt", L"c:\\mvmissing\\B.TXT", true},
      {L"C:\\MvMissing\\..\\MvMissing\\b.txt", L"C:\\MvMissing\\b.txt", true},
      {L"C:\\MvMissing\\b.txt", L"C:\\MvMissing\\bb.txt", false},
      {L"C:\\MvMissing\\dir\\", L"C:\\MvMissing\\dir", true},
      {L"C:\\MvMissing\\a", L"D:\\MvMissing\\a", false},
      {L"\\\\server\\share\\a", L"\\server\\share\\a", false},
      {L"\\\\Server\\Share\\a\\..\\b", L"\\\\server\\share\\B", true},
      {L"\\\\server\\share\\a", L"\\\\server\\other\\a", false},
      {L"\\\\?\\C:\\MvMissing\\x", L"\\\\?\\c:\\mvmissing\\X", true},
      {L"\\\\?\\C:\\MvMissing\\x", L"C:\\MvMissing\\x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mv::same_path(c.a, c.b), c.same) << c.a << L" / " << c.b;
    // Each pair is also tried reversed to check that the comparison is symmetric.
    EXPECT_EQ(mv::same_path(c.b, c.a), c.same) << c.b << L" / " << c.a;
  }

  // Existing files: by identity.
  const fs::path file = touch(dir / L"Sub" / L"File.txt");
  touch(dir / L"Sub" / L"Other.txt");
  // An existing file still matches through different case and a sub\.. detour, while its sibling
  // does not.
  EXPECT_TRUE(mv::same_path(file, dir / L"sub" / L".." / L"SUB" / L"file.TXT"));
  EXPECT_FALSE(mv::same_path(file, dir / L"Sub" / L"Other.txt"));

  // A relative path against the current folder.
  const fs::path saved = fs::current_path();
  fs::current_path(dir);
  EXPECT_TRUE(mv::same_path(L"Sub\\missing.txt", dir / L"sub" / L"MISSING.txt"));
  EXPECT_FALSE(mv::same_path(L"Sub\\missing.txt", dir / L"missing.txt"));
  fs::current_path(saved);
}

using MakeWritable = TempFolder;

// Only the read-only bit of a file is cleared, the archive bit stays, and the file becomes
// deletable.
TEST_F(MakeWritable, ClearsReadOnlyOfFilesOnly) {
  const fs::path file = touch(dir / L"f.txt");
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  mv::make_writable(file);
  const DWORD after = GetFileAttributesW(file.c_str());
  EXPECT_EQ(after & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_NE(after & FILE_ATTRIBUTE_ARCHIVE, 0u);  // other attributes stay
  // A successful delete confirms the read-only flag is gone.
  EXPECT_TRUE(DeleteFileW(file.c_str()));

  const fs::path folder = dir / L"d";
  fs::create_directories(folder);
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY);
  const DWORD folder_before = GetFileAttributesW(folder.c_str());
  // A folder's attributes must stay exactly as before.
  mv::make_writable(folder);
  EXPECT_EQ(GetFileAttributesW(folder.c_str()), folder_before);
  // A missing path is passed only to show the call returns without throwing.
  mv::make_writable(dir / L"missing" / L"x.txt");
}

// Two fresh ids must differ, and each must report the random-number version and the RFC 4122
// variant.
TEST(NewUuid, RandomVersion4) {
  const boost::uuids::uuid a = mv::new_uuid(), b = mv::new_uuid();
  EXPECT_NE(a, b);
  for (const auto& u : {a, b}) {
    EXPECT_EQ(u.version(), boost::uuids::uuid::version_random_number_based)
        << boost::uuids::to_string(u);
    EXPECT_EQ(u.variant(), boost::uuids::uuid::variant_rfc_4122);
  }
}

using DllSearch = TempFolder;

// A bare DLL name must not be found in the current folder, failing with ERROR_MOD_NOT_FOUND, while
// plain LoadLibraryW does find it there; a system DLL by name and the planted DLL by full path
// must still load.
TEST_F(DllSearch, CurrentFolderIsNotSearched) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // The probe DLL is expected in a fixtures folder beside the test executable.
  const fs::path probe = fs::path(self).parent_path() / L"fixtures" / L"mv_planted_probe.dll";
  ASSERT_TRUE(fs::exists(probe)) << probe;
  const fs::path planted = dir / L"mv_planted_here.dll";
  fs::copy_file(probe, planted);

  HMODULE system = mv::load_library(L"shlwapi.dll");
  EXPECT_NE(system, nullptr);
  if (system) FreeLibrary(system);

  const fs::path saved = fs::current_path();
  fs::current_path(dir);
  // Cleared so that the error checked afterwards is the one left by load_library.
  SetLastError(0);
  HMODULE by_name = mv::load_library(L"mv_planted_here.dll");
  const DWORD error = GetLastError();
  // What the plain search order would have done.
  HMODULE plain = LoadLibraryW(L"mv_planted_here.dll");
  // The current folder is restored before any check, so a failure cannot leak it into later tests.
  fs::current_path(saved);
  EXPECT_EQ(by_name, nullptr);
  EXPECT_EQ(error, DWORD(ERROR_MOD_NOT_FOUND));
  EXPECT_NE(plain, nullptr);
  for (HMODULE m : {by_name, plain})
    if (m) FreeLibrary(m);

  HMODULE by_path = mv::load_library(planted.c_str());
  ASSERT_NE(by_path, nullptr);
  // The export confirms that the loaded module is the planted copy of the probe.
  EXPECT_NE(GetProcAddress(by_path, "mv_planted_probe"), nullptr);
  FreeLibrary(by_path);
}

}  // namespace

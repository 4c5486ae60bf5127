// Where DLLs are looked for: the library's system-folder loader, and the
// search restriction that the shipped programs set before anything else runs.
// A copy of the fixture DLL (mv_planted_probe.dll) plays the planted DLL.
#include <mv/system_library.hpp>

#include "startup/child_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

fs::path planted_fixture() {
  return child::program_folder() / L"fixtures" / L"mv_planted_probe.dll";
}

std::wstring test_name() {
  return fs::path(::testing::UnitTest::GetInstance()->current_test_info()->name()).wstring();
}

bool in_system_folder(HMODULE module) {
  wchar_t path[MAX_PATH] = {}, folder[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  GetSystemDirectoryW(folder, MAX_PATH);
  return _wcsicmp(fs::path(path).parent_path().c_str(), fs::path(folder).c_str()) == 0;
}

// The planted DLL beside this test program, the folder a downloaded program
// runs from; removed at the end.
class PlantedBesideProgram : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(planted_fixture())) << planted_fixture();
    name = L"mv_planted_" + test_name() + L".dll";
    fs::copy_file(planted_fixture(), child::program_folder() / name,
                  fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove(child::program_folder() / name, ec);
  }
  std::wstring name;
};

TEST_F(PlantedBesideProgram, SystemLoadersTakeTheSystemFolderOnly) {
  const struct {
    const char* what;
    HMODULE (*load)(const wchar_t*);
  } loaders[] = {
      {"by the search flag", &mv::details::load_system_library},
      {"by full path", &mv::details::load_system_library_by_path},
  };
  for (const auto& loader : loaders) {
    SCOPED_TRACE(loader.what);
    SetLastError(0);
    const HMODULE planted = loader.load(name.c_str());
    EXPECT_EQ(planted, nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
    if (planted) FreeLibrary(planted);

    const HMODULE version = loader.load(L"version.dll");
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(in_system_folder(version));
    FreeLibrary(version);
  }
  // What the plain search order does with the planted copy (last: a loaded
  // module would answer every later load of its name).
  const HMODULE plain = LoadLibraryW(name.c_str());
  EXPECT_NE(plain, nullptr);
  if (plain) FreeLibrary(plain);
}

TEST(SystemLibrary, MissingDllOrEntryGivesNull) {
  const mv::details::system_library version(L"version.dll");
  EXPECT_TRUE(version.loaded());
  EXPECT_NE(version.entry<decltype(&VerQueryValueW)>("VerQueryValueW"), nullptr);
  EXPECT_EQ(version.entry<void (*)()>("mv_no_such_function"), nullptr);

  const mv::details::system_library missing(L"mv_no_such_library.dll");
  EXPECT_FALSE(missing.loaded());
  EXPECT_EQ(missing.entry<decltype(&VerQueryValueW)>("VerQueryValueW"), nullptr);
}

// A probe program with the planted DLL beside it, in a folder of their own:
// with the restriction it loads the DLL neither from a static object as
// early as the library's start-up objects nor later, and still loads system
// DLLs by name; the same probe without the restriction loads the planted DLL.
TEST(DllSearchRestriction, PlantedDllBesideTheProgramIsNotLoaded) {
  const fs::path dir =
      fs::temp_directory_path() /
      (L"mvdllsearch." + std::to_wstring(GetCurrentProcessId()) + L"." + test_name());
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  fs::copy_file(planted_fixture(), dir / L"mv_planted_probe.dll");
  const struct {
    const wchar_t* probe;
    const char* planted;
  } cases[] = {
      {L"mv_probe_dll_search.exe", "refused"},
      {L"mv_probe_dll_search_plain.exe", "loaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fs::path(c.probe).string());
    fs::copy_file(child::program_folder() / c.probe, dir / c.probe);
    const child::result r = child::run(dir / c.probe);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const auto v = r.values();
    EXPECT_EQ(v.count("static") ? v.at("static") : "", c.planted) << r.output;
    EXPECT_EQ(v.count("main") ? v.at("main") : "", c.planted) << r.output;
    EXPECT_EQ(v.count("system") ? v.at("system") : "", "loaded") << r.output;
  }
  fs::remove_all(dir, ec);
}

}  // namespace

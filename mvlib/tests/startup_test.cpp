// Library start-up: each outcome runs as its own program, checked from here;
// the pieces that need no fresh process are checked in place.
#include <mv/language.hpp>
#include <mv/startup.hpp>

#include "startup/child_process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <comdef.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace {

using ::testing::HasSubstr;

std::filesystem::path probe(const wchar_t* name) { return child::program_folder() / name; }

std::string known_folder_utf8(REFKNOWNFOLDERID id, const wchar_t* sub) {
  PWSTR raw = nullptr;
  SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw);
  std::filesystem::path p(raw ? raw : L"");
  CoTaskMemFree(raw);
  if (sub) p /= sub;
  return p.u8string().empty() ? std::string()
                              : std::string(reinterpret_cast<const char*>(p.u8string().c_str()));
}

void expect_normal_start(const child::result& r, const std::string& id) {
  ASSERT_TRUE(r.started);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(r.box_texts.empty());
  const auto v = r.values();
  EXPECT_EQ(v.at("application_id"), id);
  // The program's own globals are built after the start-up.
  EXPECT_EQ(v.at("observer_id"), id);
  EXPECT_EQ(v.at("observer_flags"), "11");
  // This process holds one unit of its running-instance semaphore.
  EXPECT_EQ(v.at("semaphore"), "1");
  const unsigned long mode = std::stoul(v.at("error_mode"), nullptr, 16);
  EXPECT_EQ(mode & (SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX),
            static_cast<unsigned long>(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX));
  // The COM support classes' failures arrive as std::system_error.
  EXPECT_EQ(v.at("com"), "8007000e");
  EXPECT_EQ(v.at("start_time"), "set");
}

TEST(StartupProgram, ApplicationIdFromVersionValue) {
  const auto r = child::run(probe(L"mv_probe_appid.exe"));
  expect_normal_start(r, "MvProbe.AppId7");
  // The library's title without a provider: the display name.
  EXPECT_EQ(r.values().at("title"), "Probe Product 1.0");
}

TEST(StartupProgram, ApplicationIdFromProductNameWhenIdEmpty) {
  const auto r = child::run(probe(L"mv_probe_product.exe"));
  expect_normal_start(r, "MvProbeProduct");
  EXPECT_EQ(r.values().at("title"), "MvProbeProduct");
}

TEST(StartupProgram, ApplicationIdFromFileNameWithoutVersionResource) {
  const auto r = child::run(probe(L"mv_probe_stem.exe"));
  expect_normal_start(r, "mv_probe_stem");
  EXPECT_EQ(r.values().at("module_path"), probe(L"mv_probe_stem.exe").string());
  // No display name: the title is the file's stem.
  EXPECT_EQ(r.values().at("title"), "mv_probe_stem");
}

TEST(StartupProgram, MfcFlavourRunsAheadOfTheApplicationObject) {
  const auto r = child::run(probe(L"mv_probe_mfc.exe"));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(r.box_texts.empty());
  const auto v = r.values();
  // The application object's constructor finds all three entries done and
  // every provider installed.
  EXPECT_EQ(v.at("observer_id"), "MvProbe.Mfc7");
  EXPECT_EQ(v.at("observer_flags"), "111");
  EXPECT_EQ(v.at("observer_hooks"), "1");
  // Both flavours entered, the application step ran once: one unit.
  EXPECT_EQ(v.at("semaphore"), "1");
  EXPECT_EQ(v.at("instances"), "1");
  EXPECT_EQ(v.at("icon_replaced"), "1");
  EXPECT_EQ(v.at("resource_instance"), "1");
  EXPECT_EQ(v.at("title"), "Mfc Probe 1.0");
  EXPECT_EQ(v.at("title_rule"), "1");

  // Another running copy of the program (same application id) holds its
  // unit and is counted. Kept in this test: no other one uses this id.
  mv::named_semaphore other = mv::details::make_instance_semaphore(L"MvProbe.Mfc7");
  ASSERT_EQ(other.units(), 1);
  const auto second = child::run(probe(L"mv_probe_mfc.exe"));
  ASSERT_TRUE(second.started);
  EXPECT_EQ(second.exit_code, 0) << second.output;
  EXPECT_EQ(second.values().at("instances"), "2");
}

TEST(StartupProgram, RefusedLocaleNamesFallBackAndStartGoesOn) {
  // Wine takes the user's locale from LANG; this run time refuses both the
  // user's locale name and the empty name then.
  const auto r = child::run(probe(L"mv_probe_locale.exe"), {},
                            {{L"LANG", L"fr_FR.UTF-8"}, {L"LC_ALL", L"fr_FR.UTF-8"}});
  expect_normal_start(r, "mv_probe_locale");
  EXPECT_EQ(r.values().at("locale"), "C");
}

TEST(StartupProgram, CommonControlsBelowSixStopWithInitializationError) {
  // No manifest: the version 5 controls are loaded.
  const auto r = child::run(probe(L"mv_probe_nov6.exe"));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, -11);
  ASSERT_EQ(r.box_texts.size(), 1u);
  EXPECT_EQ(r.box_texts[0], L"Initialization Error");
  EXPECT_TRUE(r.output.find("application_id") == std::string::npos);
}

TEST(StartupProgram, UnreadableProgramPathStopsWithInitializationError) {
  // The application id falls back on the program's path, which cannot be
  // read here: the start-up stops as for its other failures, it does not
  // end the process with an exception.
  const auto r = child::run(probe(L"mv_probe_path_failure.exe"));
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exit_code, -11) << r.output;
  ASSERT_EQ(r.box_texts.size(), 1u);
  EXPECT_EQ(r.box_texts[0], L"Initialization Error");
  EXPECT_TRUE(r.output.find("application_id") == std::string::npos);
}

TEST(StartupProgram, VersionGate) {
  struct gate_case {
    const wchar_t* version;
    int exit_code;
  };
  for (const auto& c : {gate_case{L"50052", -11}, gate_case{L"5ffff", -11}, gate_case{L"60000", 0},
                        gate_case{L"6000a", 0}, gate_case{L"0", -11}}) {
    SCOPED_TRACE(testing::Message() << "version " << c.version);
    const auto r = child::run(probe(L"mv_probe_gate.exe"), c.version);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    if (c.exit_code == 0) {
      EXPECT_TRUE(r.box_texts.empty());
      EXPECT_EQ(r.values()["application_id"], "mv_probe_gate");
    } else {
      ASSERT_EQ(r.box_texts.size(), 1u);
      EXPECT_EQ(r.box_texts[0], L"Initialization Error");
    }
  }
}

TEST(Startup, ModuleFileNameGrowsInsteadOfCutting) {
  // Wine cannot start a program whose path exceeds MAX_PATH, so the growth
  // is shown with buffers smaller than this program's path.
  const std::wstring full = mv::details::module_file_name(nullptr);
  ASSERT_GT(full.size(), 8u);
  for (const std::size_t capacity :
       {std::size_t{1}, std::size_t{4}, full.size(), full.size() + 1}) {
    EXPECT_EQ(mv::details::module_file_name(nullptr, capacity), full) << capacity;
  }
  EXPECT_EQ(mv::module_path(), std::filesystem::path(full));
  EXPECT_EQ(mv::module_path().filename(), L"mvlib_tests.exe");
}

TEST(Startup, WineRuleCountsRedirectedControlsAsSix) {
  using mv::details::apply_wine_comctl32_rule;
  struct rule_case {
    std::uint32_t version;
    bool wine;
    bool redirected;
    std::uint32_t expected;
  };
  for (const auto& c :
       {rule_case{0x50051, true, true, 0x60000}, rule_case{0x50051, true, false, 0x50051},
        rule_case{0x50051, false, true, 0x50051}, rule_case{0, true, true, 0x60000},
        rule_case{0x6000A, true, true, 0x6000A}, rule_case{0x50052, false, false, 0x50052}}) {
    EXPECT_EQ(apply_wine_comctl32_rule(c.version, c.wine, c.redirected), c.expected)
        << std::hex << c.version << " " << c.wine << c.redirected;
  }
}

TEST(Startup, CommonControlsReadings) {
  // This test program carries the version 6 manifest.
  EXPECT_TRUE(mv::details::comctl32_redirected_to_v6());
  EXPECT_GE(mv::details::comctl32_version(), 0x50000u);
  EXPECT_GE(mv::details::effective_comctl32_version(), 0x60000u);
  if (!mv::details::running_under_wine()) {
    EXPECT_EQ(mv::details::effective_comctl32_version(), mv::details::comctl32_version());
  }
}

// Sets LC_ALL in the run time's environment for one test and removes it.
class scoped_lc_all {
public:
  explicit scoped_lc_all(const char* value) { _putenv((std::string("LC_ALL=") + value).c_str()); }
  ~scoped_lc_all() { _putenv("LC_ALL="); }
  scoped_lc_all(const scoped_lc_all&) = delete;
  scoped_lc_all& operator=(const scoped_lc_all&) = delete;
};

TEST(Startup, LocaleNamesTheRunTimeRefusesFallBack) {
  // This run time builds only the classic locale. With LC_ALL naming a real
  // locale it refuses the user-preferred one too, so every step of the
  // chain is needed: none of these may throw.
  const std::locale saved;
  for (const char* lc_all : {"", "fr_FR.UTF-8"}) {
    SCOPED_TRACE(lc_all);
    const scoped_lc_all environment(lc_all);
    for (const char* name : {"C", "xx-YY", "fr-FR", ""}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(mv::details::locale_or_fallback(name).name(), "C");
      EXPECT_TRUE(mv::details::install_global_locale(name));
      EXPECT_EQ(std::locale().name(), "C");
      EXPECT_EQ(mv::details::language_locale(mv::lang::german).name(), "C");
    }
  }
  std::locale::global(saved);
}

TEST(Startup, MakerFoldersAreJoinedAndNotCreated) {
  EXPECT_EQ(mv::common_data_folder().string(), known_folder_utf8(FOLDERID_ProgramData, L"Morvane"));
  EXPECT_EQ(mv::user_data_folder().string(),
            known_folder_utf8(FOLDERID_RoamingAppData, L"Morvane"));
  EXPECT_EQ(mv::documents_folder().string(), known_folder_utf8(FOLDERID_Documents, nullptr));
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(mv::common_data_folder(), ec));
}

TEST(Startup, ComErrorHandlerThrowsSystemError) {
  try {
    mv::details::com_error_handler(E_ACCESSDENIED, nullptr);
    FAIL() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(static_cast<std::uint32_t>(e.code().value()), 0x80070005u);
    EXPECT_EQ(e.code().category(), std::system_category());
  }
}

TEST(Startup, SemaphoreNameCarriesTheFixedSuffix) {
  EXPECT_EQ(mv::details::instance_semaphore_name(L"Orvanta7"),
            L"Orvanta7.{a3526b56-ca7c-4e16-8a26-da7758a378fd}");
}

}  // namespace

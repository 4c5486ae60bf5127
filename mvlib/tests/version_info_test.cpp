// Version information: blocks of files, the program's own block, the market
// names and the display name.
//
// The fixtures (version_fixtures/*.exe next to this program) each carry one
// version block and report on it when run. The market-name rules are decided
// once per process, so those cases each run a fixture as a child process.
#include "mv/language.hpp"
#include "mv/product.hpp"
#include "mv/version_info.hpp"

#include <gtest/gtest.h>

#include <boost/locale/encoding_utf.hpp>

#include <windows.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

std::filesystem::path fixture(const std::wstring& name) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, n)).parent_path() / L"version_fixtures" /
         (name + L".exe");
}

struct run_result {
  DWORD exit_code = 0xFFFFFFFF;
  std::vector<std::wstring> lines;
};

// Runs a fixture with arguments and collects its UTF-8 output lines.
run_result run(const std::wstring& name, std::initializer_list<std::wstring> args) {
  run_result result;
  const std::filesystem::path exe = fixture(name);
  std::wstring cmd = L"\"" + exe.wstring() + L"\"";
  for (const std::wstring& a : args) cmd += L" \"" + a + L"\"";

  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) return result;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = write_end;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &si, &pi);
  CloseHandle(write_end);
  std::string out;
  if (started) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, &result.exit_code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(read_end);
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    result.lines.push_back(boost::locale::conv::utf_to_utf<wchar_t>(line));
    start = end + 1;
  }
  return result;
}

std::vector<std::wstring> lines(std::initializer_list<std::wstring> l) { return l; }

class VersionInfo : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(fixture(L"setup_like")));
    mv::set_ui_language(mv::lang::english);
  }
  void TearDown() override {
    mv::current_product_code = 0;
    mv::set_ui_language(mv::lang::french);
  }
};

TEST_F(VersionInfo, SetupLikeBlockOfAFile) {
  mv::current_product_code = 775;  // in no market family
  const mv::version_info v(fixture(L"setup_like"));
  ASSERT_NE(v.fixed(), nullptr);
  EXPECT_EQ(v.keys(), lines({L"040004b0"}));
  EXPECT_EQ(v.product_name(), L"Install");
  EXPECT_EQ(v.product_version(), L"2.04a");
  EXPECT_EQ(v.value(L"ApplicationId"), L"Orvanta7");
  EXPECT_EQ(v.query_string(L"ApplicationId"), L"Orvanta7");
  EXPECT_EQ(v.legal_copyright(), L"Copyright (C) Morvane");
  EXPECT_EQ(v.query_string(L"SpecialBuild"), L"");
  EXPECT_EQ(v.file_version(), 0x0002000400010001u);
  EXPECT_EQ(v.market_product_name(), L"Install");
  EXPECT_EQ(v.display_name(), L"Install 2.04a");

  // Copies and moves keep reading their own data.
  mv::version_info copy = v;
  mv::version_info moved = std::move(copy);
  EXPECT_EQ(moved.display_name(), L"Install 2.04a");
  EXPECT_EQ(moved.file_version(), v.file_version());
  EXPECT_EQ(copy.product_name(), L"");
}

// The running program's own block, read from its resource section.
TEST_F(VersionInfo, OwnBlock) {
  const run_result r = run(L"setup_like", {L"product=775", L"market", L"display", L"version",
                                           L"keys", L"value:ApplicationId"});
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(r.lines,
            lines({L"Install", L"Install 2.04a", L"0002000400010001", L"040004b0", L"Orvanta7"}));
  const run_result none = run(L"no_version", {L"market", L"display", L"version", L"keys"});
  EXPECT_EQ(none.lines, lines({L"", L"", L"0000000000000000", L""}));
  const run_result no_fixed = run(L"no_fixed", {L"display", L"version", L"keys"});
  EXPECT_EQ(no_fixed.lines, lines({L"", L"0000000000000000", L""}));
}

TEST_F(VersionInfo, BlocksWithoutUsableStrings) {
  // Code page 1252 only: no key and no string, the fixed part still works.
  const mv::version_info ansi(fixture(L"ansi_only"));
  ASSERT_NE(ansi.fixed(), nullptr);
  EXPECT_TRUE(ansi.keys().empty());
  EXPECT_EQ(ansi.product_name(), L"");
  EXPECT_EQ(ansi.display_name(), L"");
  EXPECT_EQ(ansi.file_version(), 0x0003000200010000u);

  // A well-formed block (its translation is readable) without a fixed part.
  const mv::version_info no_fixed(fixture(L"no_fixed"));
  ASSERT_GT(no_fixed.size(), 0u);
  void* translation = nullptr;
  UINT len = 0;
  std::vector<char> raw(no_fixed.size());
  ASSERT_TRUE(GetFileVersionInfoW(fixture(L"no_fixed").c_str(), 0, no_fixed.size(), raw.data()));
  EXPECT_TRUE(VerQueryValueW(raw.data(), L"\\VarFileInfo\\Translation", &translation, &len));
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(no_fixed.fixed(), nullptr);
  EXPECT_TRUE(no_fixed.keys().empty());
  EXPECT_EQ(no_fixed.product_name(), L"");
  EXPECT_EQ(no_fixed.file_version(), 0u);

  for (const std::filesystem::path& p :
       {fixture(L"no_version"), fixture(L"missing") /* no such file */}) {
    const mv::version_info v(p);
    EXPECT_EQ(v.size(), 0u) << p;
    EXPECT_EQ(v.fixed(), nullptr);
    EXPECT_EQ(v.file_version(), 0u);
    EXPECT_EQ(v.product_name(), L"");
    EXPECT_EQ(v.value(L"ApplicationId"), L"");
    EXPECT_EQ(v.display_name(), L"");
  }
}

TEST_F(VersionInfo, FirstUtf16TranslationIsRead) {
  const mv::version_info v(fixture(L"multi_translation"));
  EXPECT_EQ(v.keys(), lines({L"040c04b0", L"040904b0"}));
  EXPECT_EQ(v.product_name(), L"Multi fr");
}

TEST_F(VersionInfo, DisplayNameMarks) {
  struct row {
    const wchar_t* fixture;
    mv::ui_language language;
    const wchar_t* display;
  };
  const row rows[] = {
      {L"prerelease", mv::lang::french, L"Widget b\u00EAta 3.0 b\u00EAta"},
      {L"prerelease", mv::lang::english, L"Widget b\u00EAta 3.0 beta"},
      {L"prerelease", mv::lang::german, L"Widget b\u00EAta 3.0 beta"},
      {L"private_debug", mv::lang::english, L"Tool 1.2 \u2013 Private \u2013 Debug"},
      {L"private_debug", mv::lang::french, L"Tool 1.2 \u2013 Private \u2013 Debug"},
      {L"masked_flags", mv::lang::english, L"Masked beta"},  // only pre-release is in the mask
  };
  for (const row& r : rows) {
    mv::set_ui_language(r.language);
    EXPECT_EQ(mv::version_info(fixture(r.fixture)).display_name(), r.display)
        << r.fixture << " " << r.language;
  }
}

// The pre-release rule looks at the LCID's primary language: a French user
// in Canada keeps the circumflex too.
TEST_F(VersionInfo, PrereleaseFollowsThePrimaryLanguageOfTheLcid) {
  mv::set_ui_language(mv::lang::french);
  mv::get_language_state().lcid = 0x0C0C;
  EXPECT_EQ(mv::version_info(fixture(L"prerelease")).display_name(),
            L"Widget b\u00EAta 3.0 b\u00EAta");
  mv::get_language_state().lcid = 0x0409;
  EXPECT_EQ(mv::version_info(fixture(L"prerelease")).display_name(), L"Widget b\u00EAta 3.0 beta");
}

// Market names, one child process per case (the special-build flags are
// decided once per process).
TEST_F(VersionInfo, MarketNames) {
  struct row {
    const wchar_t* fixture;
    const wchar_t* product;
    std::vector<std::wstring> expected;  // German, English, French
  };
  const std::wstring g = L"language=2", e = L"language=1", f = L"language=0";
  const row rows[] = {
      {L"family2_special",
       L"product=0x205",
       {L"Sarlowe Pro Trevock", L"Sarlowe Pro Brindel", L"Sarlowe Pro Sarlowe"}},
      {L"family2_plain",
       L"product=0x207",
       {L"Sarlowe Pro Brindel", L"Sarlowe Pro Brindel", L"Sarlowe Pro Sarlowe"}},
      {L"family1_special", L"product=0x107", {L"Ostrell", L"Fennick", L"Fennick"}},
      {L"family1_plain", L"product=0x107", {L"Fennick", L"Fennick", L"Fennick"}},
      // Outside both families nothing is replaced.
      {L"family2_special",
       L"product=775",
       {L"Sarlowe Pro Sarlowe", L"Sarlowe Pro Sarlowe", L"Sarlowe Pro Sarlowe"}},
      {L"family1_special", L"product=0x307", {L"Fennick", L"Fennick", L"Fennick"}},
      {L"family2_special",
       L"product=0x1205",  // family bits above 15 count too
       {L"Sarlowe Pro Sarlowe", L"Sarlowe Pro Sarlowe", L"Sarlowe Pro Sarlowe"}},
  };
  for (const row& r : rows) {
    const run_result res = run(r.fixture, {r.product, g, L"market", e, L"market", f, L"market"});
    EXPECT_EQ(res.exit_code, 0u);
    EXPECT_EQ(res.lines, r.expected) << r.fixture << " " << r.product;
  }
  // The display name carries the market name.
  const run_result d = run(L"family2_special", {L"product=0x205", g, L"display"});
  EXPECT_EQ(d.lines, lines({L"Sarlowe Pro Trevock"}));
}

// The first object a rule runs on decides its flag for the process; each
// family has its own flag.
TEST_F(VersionInfo, SpecialBuildFlagsAreDecidedOncePerProcess) {
  const std::wstring plain2 = L"file=" + fixture(L"family2_plain").wstring();
  const std::wstring special2 = L"file=" + fixture(L"family2_special").wstring();
  const std::wstring special1 = L"file=" + fixture(L"family1_special").wstring();

  // Special first: a plain block read later still counts as special.
  run_result r = run(L"family2_special", {L"product=0x205", L"language=2", L"market", plain2,
                                          L"value:SpecialBuild", L"market"});
  EXPECT_EQ(r.lines, lines({L"Sarlowe Pro Trevock", L"Trevock ", L"Sarlowe Pro Trevock"}));

  // Plain first: a special block read later is not special.
  r = run(L"family2_plain", {L"product=0x205", L"language=2", L"market", special2, L"market"});
  EXPECT_EQ(r.lines, lines({L"Sarlowe Pro Brindel", L"Sarlowe Pro Brindel"}));

  // The family 1 flag is decided apart: the family 2 block before it does
  // not decide it, the first block it runs on does.
  r = run(L"family2_plain",
          {L"language=2", L"product=0x205", L"market", L"product=0x107", special1, L"market"});
  EXPECT_EQ(r.lines, lines({L"Sarlowe Pro Brindel", L"Ostrell"}));

  // A rule that never ran decides nothing: the process's first family 2
  // lookup is on the special block even after family 1 ones.
  r = run(L"family1_plain",
          {L"language=2", L"product=0x107", L"market", L"product=0x205", special2, L"market"});
  EXPECT_EQ(r.lines, lines({L"Fennick", L"Sarlowe Pro Trevock"}));
}

}  // namespace

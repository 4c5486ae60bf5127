// Code-page conversion: the facet's contract and whole-string conversions.
#include "mv/codepage.hpp"
#include "mv/language.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The language record's creation puts the thread on French (code page 1252).
class CodePage : public ::testing::Test {
protected:
  // Calling get_language_state first makes sure the language record exists, so the check below
  // sees the thread code page it sets. A thread left on another code page stops each case here
  // instead of failing every comparison.
  void SetUp() override {
    mv::get_language_state();
    CPINFOEXW info{};
    ASSERT_TRUE(GetCPInfoExW(CP_THREAD_ACP, 0, &info));
    ASSERT_EQ(info.CodePage, 1252u) << "these cases are written for Windows-1252";
  }
};

// Under the std::codecvt contract, encoding() 0 means a varying number of narrow chars per wide
// char with no shift state, and max_length 5 is the most the facet admits to. Being stateless,
// unshift writes nothing and leaves next at the buffer start.
TEST_F(CodePage, FacetShape) {
  const mv::details::w2a_codecvt cvt;
  EXPECT_EQ(cvt.max_length(), 5);
  EXPECT_EQ(cvt.encoding(), 0);
  EXPECT_FALSE(cvt.always_noconv());
  EXPECT_EQ(cvt.code_page(), static_cast<std::uint32_t>(CP_THREAD_ACP));

  std::mbstate_t st{};
  char out[4];
  char* next = nullptr;
  EXPECT_EQ(cvt.unshift(st, out, out + 4, next), std::codecvt_base::ok);
  EXPECT_EQ(next, out);
}

TEST_F(CodePage, EmptyRanges) {
  EXPECT_EQ(mv::a2w(""), L"");
  EXPECT_EQ(mv::w2a(L""), "");
  // A pair of null pointers is an empty range and gives an empty string, like any other empty
  // range.
  EXPECT_EQ(mv::a2w(nullptr, nullptr), L"");
  EXPECT_EQ(mv::w2a(nullptr, nullptr), "");
}

TEST_F(CodePage, RoundTrips) {
  struct row {
    std::string narrow;
    std::wstring wide;
  };
  // Bytes 0x80 and 0x9C pair with characters above U+00FF, so a conversion that only widened each
  // byte fails that row. The last row keeps an embedded NUL, so lengths must come from the string
  // size, not a terminator.
  const row rows[] = {
      {"plain ASCII", L"plain ASCII"},
      {"caf\xE9 \xC0 la cr\xE8me", L"caf\u00E9 \u00C0 la cr\u00E8me"},
      {"\x80 \x9C \xFF", L"\u20AC \u0153 \u00FF"},
      {std::string("nul\0inside", 10), std::wstring(L"nul\0inside", 10)},
  };
  for (const row& r : rows) {
    EXPECT_EQ(mv::a2w(r.narrow), r.wide);
    EXPECT_EQ(mv::w2a(r.wide), r.narrow);
  }
}

// Buffers change from the stack to the heap at 512 bytes; both sides of the
// boundary convert in full.
TEST_F(CodePage, LengthsAroundTheBufferBoundary) {
  // Each é is one wide unit and 2 bytes on the wide side. So 255, 256 and 257 wide chars sit
  // around 512 bytes there, and 511 and 512 sit around it on the narrow side. The trailing 'z'
  // catches a lost last char.
  for (std::size_t n : {1u, 101u, 102u, 103u, 255u, 256u, 257u, 511u, 512u, 70000u}) {
    std::string narrow(n, '\xE9');
    narrow.back() = 'z';
    std::wstring wide(n, L'\u00E9');
    wide.back() = L'z';
    EXPECT_EQ(mv::a2w(narrow), wide) << n;
    EXPECT_EQ(mv::w2a(wide), narrow) << n;
  }
}

// Characters 1252 cannot show become its default char '?', never a best-fit
// look-alike ('A' for A-macron, '8' for infinity).
TEST_F(CodePage, UnmappableCharsGiveTheDefaultChar) {
  struct row {
    std::wstring wide;
    std::string narrow;
  };
  const row rows[] = {
      {L"\u0100", "?"},
      {L"x\u221Ey", "x?y"},
      {L"\u4E2D\u6587", "??"},
  };
  for (const row& r : rows) EXPECT_EQ(mv::w2a(r.wide), r.narrow);
}

// Six wide chars cannot fit in three bytes. The facet returns error rather than partial and writes
// nothing (to_next stays at out), yet reports all input as consumed.
TEST_F(CodePage, OutWithTooSmallBufferIsAnError) {
  const mv::details::w2a_codecvt cvt;
  const std::wstring in = L"abcdef";
  char out[3];
  std::mbstate_t st{};
  const wchar_t* from_next = nullptr;
  char* to_next = nullptr;
  EXPECT_EQ(cvt.out(st, in.data(), in.data() + in.size(), from_next, out, out + 3, to_next),
            std::codecvt_base::error);
  EXPECT_EQ(to_next, out);
  EXPECT_EQ(from_next, in.data() + in.size());
}

// One call converts the whole narrow input. Under code page 1252 the last byte becomes U+00E9.
TEST_F(CodePage, InConsumesEverything) {
  const mv::details::w2a_codecvt cvt;
  const std::string in = "abc\xE9";
  wchar_t out[8];
  std::mbstate_t st{};
  const char* from_next = nullptr;
  wchar_t* to_next = nullptr;
  EXPECT_EQ(cvt.in(st, in.data(), in.data() + in.size(), from_next, out, out + 8, to_next),
            std::codecvt_base::ok);
  EXPECT_EQ(from_next, in.data() + in.size());
  EXPECT_EQ(std::wstring(out, to_next), L"abc\u00E9");
}

// length counts wide chars the input yields, capped at the last argument: five ASCII bytes give 5,
// or 3 with a cap of 3. An empty range gives 0.
TEST_F(CodePage, LengthCountsWideCharsUpToTheMaximum) {
  const mv::details::w2a_codecvt cvt;
  const std::string in = "hello";
  std::mbstate_t st{};
  EXPECT_EQ(cvt.length(st, in.data(), in.data() + in.size(), 100), 5);
  EXPECT_EQ(cvt.length(st, in.data(), in.data() + in.size(), 3), 3);
  EXPECT_EQ(cvt.length(st, in.data(), in.data(), 100), 0);
}

// The facet can also be owned by a locale (reference count 0).
TEST_F(CodePage, LocaleOwnsTheFacet) {
  // The locale takes the raw new and deletes the facet when its last copy goes. The dynamic_cast
  // shows use_facet hands back the derived object itself.
  const std::locale loc(std::locale::classic(), new mv::details::w2a_codecvt);
  using cvt_t = std::codecvt<wchar_t, char, std::mbstate_t>;
  const cvt_t& cvt = std::use_facet<cvt_t>(loc);
  EXPECT_EQ(cvt.max_length(), 5);
  EXPECT_EQ(dynamic_cast<const mv::details::w2a_codecvt*>(&cvt) != nullptr, true);
}

}  // namespace

// mv::format over Boost.Format wide patterns, string ids as arguments and
// the toolbar label text.
#include <mv/format_label.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Passes the literal's length without its terminating null: for L"%1%" N is 4, so the pattern
// length is 3.
template <std::size_t N, class... Args>
std::wstring fmt(const wchar_t (&pattern)[N], const Args&... args) {
  return mv::format(pattern, N - 1, args...);
}

TEST(Format, WidePatternsWithPositionalArguments) {
  EXPECT_EQ(fmt(L" /update=%|1$016x|", std::uint64_t{0x0007000C00010000}),
            L" /update=0007000c00010000");
  EXPECT_EQ(fmt(L"%2% before %1%", std::wstring(L"one"), L"two"), L"two before one");
  EXPECT_EQ(fmt(L"%1% (%2%: %3%)", std::wstring(L"text"), -5, std::wstring(L"what")),
            L"text (-5: what)");
  EXPECT_EQ(fmt(L"\u00e9t\u00e9 %1%", 3), L"\u00e9t\u00e9 3");
  // Length 4 limits the pattern to "%1%-"; the rest of the literal is never read.
  EXPECT_EQ(mv::format(L"%1%-and more", 4, 42), L"42-");  // only the given length is the pattern
}

TEST(Format, SurplusArgumentsAreIgnoredMissingOnesThrow) {
  EXPECT_EQ(fmt(L"%1%", std::wstring(L"first"), std::wstring(L"second")), L"first");
  EXPECT_EQ(fmt(L"no placeholder", 1, 2), L"no placeholder");
  EXPECT_EQ(fmt(L"", 1), L"");
  // A placeholder without an argument throws, while the surplus arguments above give no error.
  EXPECT_THROW(fmt(L"%2%", 1), boost::io::too_few_args);
  EXPECT_THROW(fmt(L"%1"), boost::io::bad_format_string);
  EXPECT_THROW(fmt(L"%|1$", 1), boost::io::bad_format_string);
}

TEST(Format, StringIdArgumentIsWrittenAsItsText) {
  EXPECT_EQ(fmt(L"[%1%]", mv::string_id(61476)), L"[An unknown error has occurred.]");
  EXPECT_EQ(fmt(L"[%1%]", mv::string_id(0)), L"[]");
  EXPECT_EQ(fmt(L"[%1%]", mv::string_id(0x7FF0)), L"[]");  // missing string
  // The width of 8 pads the 5-character text with 3 spaces on the left.
  EXPECT_EQ(fmt(L"[%|1$8|]", mv::string_id(0xE001)), L"[   Ready]");
}

TEST(FormatLabel, EmptyWithoutThePattern) {
  // The library's tables leave string 32229 to the host program.
  EXPECT_EQ(mv::format_label_text(CString(L"Zoom"), CString(L"")), L"");
  // With the pattern missing, format_label is empty whatever the pattern argument.
  EXPECT_TRUE(mv::format_label(CString(L"Zoom"), CString(L"x")).IsEmpty());
}

}  // namespace

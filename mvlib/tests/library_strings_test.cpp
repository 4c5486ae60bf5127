// The texts that the library and the framework load are all present.
#include <mv/resource.hpp>

#include <afxres.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::wstring text_of(std::uint32_t id) {
  const auto [p, n] = mv::find_string_resource(id);
  return p != nullptr ? std::wstring(p, n) : std::wstring();
}

TEST(LibraryStrings, EveryLoadedIdHasAText) {
  std::vector<std::uint32_t> ids = {
      32034,
      32035,
      32231,  // the library's own
      AFX_IDS_IDLEMESSAGE,
      61446,  // framework
      61472,
      61473,
      0xF022,
      0xF023,
      61476,
      61477,  // exception texts
      61704,
      61705,
      AFX_IDP_PARSE_STRING_SIZE,  //
      61728,
      61733,
      61734,  // document failures
  };
  for (std::uint32_t id = AFX_IDP_FILE_NONE; id <= AFX_IDP_FILE_EOF; ++id) ids.push_back(id);
  for (std::uint32_t id = AFX_IDP_ARCH_NONE; id <= AFX_IDP_ARCH_BADSCHEMA; ++id) ids.push_back(id);
  for (const auto id : ids) EXPECT_FALSE(text_of(id).empty()) << id;
}

TEST(LibraryStrings, TextsFixedByTheSystem) {
  const std::pair<std::uint32_t, const wchar_t*> fixed[] = {
      {61472, L"No error message is available."},
      {61473, L"Attempted an unsupported operation."},
      {61476, L"An unknown error has occurred."},
      {61477, L"Encountered an improper argument."},
      {61704, L"Internal application error."},
      {61705, L"Command failed."},
      {61872, L"No error occurred."},
      {61873, L"An unknown error occurred while accessing %1."},
      {61877, L"%1 has a bad format."},
  };
  for (const auto& [id, text] : fixed) EXPECT_EQ(text_of(id), text) << id;
}

TEST(LibraryStrings, PatternsTakeTheirInserts) {
  // Boost.Format pattern of a file's name: one argument.
  EXPECT_NE(text_of(32231).find(L"%1%"), std::wstring::npos);
  EXPECT_EQ(text_of(32231).find(L"%2%"), std::wstring::npos);
  // Framework message strings formatted with the name as %1.
  for (const std::uint32_t id : {32035u, 61733u, 61734u, 61873u})
    EXPECT_NE(text_of(id).find(L"%1"), std::wstring::npos) << id;
  // Shown as they are, so without inserts.
  for (const std::uint32_t id : {32034u, 61728u, 61472u})
    EXPECT_EQ(text_of(id).find(L'%'), std::wstring::npos) << id;
}

}  // namespace

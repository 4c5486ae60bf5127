// CString: construction, editing, loading and both formatting styles.
#include "afx_test_util.hpp"

#include <gtest/gtest.h>

namespace {

// Copies exactly GetLength characters, so each comparison sees the length CString reports and not
// just the text up to the first terminator.
std::wstring S(const CString& s) {
  return std::wstring(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

TEST(CString, ConstructsFromTextLengthAndResourceId) {
  EXPECT_EQ(S(CString(L"abc")), L"abc");
  // The length form copies only the first 3 characters of the longer literal.
  EXPECT_EQ(S(CString(L"abcdef", 3)), L"abc");
  EXPECT_TRUE(CString(static_cast<LPCWSTR>(nullptr)).IsEmpty());
  EXPECT_EQ(S(CString(L'x', 3)), L"xxx");
  // An integer resource id loads the string.
  EXPECT_EQ(S(CString(MAKEINTRESOURCEW(AFX_IDS_IDLEMESSAGE))), L"Ready");
  // The test expects an id that no module holds to give an empty string rather than a failure.
  EXPECT_TRUE(CString(MAKEINTRESOURCEW(0x7FF0)).IsEmpty());
}

TEST(CString, EditingOperations) {
  // "a&b&&c" holds three ampersands, so Remove returns 3 and leaves "abc".
  CString s(L"a&b&&c");
  EXPECT_EQ(s.Remove(L'&'), 3);
  EXPECT_EQ(S(s), L"abc");
  EXPECT_EQ(S(s.Left(2)), L"ab");
  // Counts past the end are clamped: Left(9) of a 3-character string returns all of it, and Mid(5)
  // starts past the end and returns an empty string.
  EXPECT_EQ(S(s.Left(9)), L"abc");
  EXPECT_EQ(S(s.Mid(1)), L"bc");
  EXPECT_EQ(S(s.Mid(1, 1)), L"b");
  EXPECT_EQ(S(s.Mid(5)), L"");
  EXPECT_EQ(S(s.Right(2)), L"bc");
  EXPECT_EQ(s.Find(L'c'), 2);
  EXPECT_EQ(s.Find(L"bc"), 1);
  EXPECT_EQ(s.Find(L'z'), -1);
  EXPECT_EQ(s.ReverseFind(L'a'), 0);
  CString r(L"one two one");
  // Replace returns how many matches it changed; both "one"s grow to "three", so the length goes
  // from 11 to 15.
  EXPECT_EQ(r.Replace(L"one", L"three"), 2);
  EXPECT_EQ(S(r), L"three two three");
  EXPECT_EQ(S(CString(L"x") + L"y" + CString(L"z") + L'!'), L"xyz!");
  EXPECT_TRUE(CString(L"abc") == L"abc");
  EXPECT_EQ(CString(L"ABC").CompareNoCase(L"abc"), 0);
}

TEST(CString, BufferAccess) {
  CString s(L"ab");
  // GetBuffer(10) gives room for at least 10 characters, enough for "hello" and its terminator;
  // ReleaseBuffer with no length then takes the length from the terminator.
  wchar_t* p = s.GetBuffer(10);
  wcscpy(p, L"hello");
  s.ReleaseBuffer();
  EXPECT_EQ(S(s), L"hello");
  // GetBufferSetLength(3) cuts "hello" to "hel"; changing index 2 gives "hey", and
  // ReleaseBuffer(3) sets the length explicitly instead of scanning for a terminator.
  p = s.GetBufferSetLength(3);
  p[2] = L'y';
  s.ReleaseBuffer(3);
  EXPECT_EQ(S(s), L"hey");
}

TEST(CString, LoadStringSearchesResourceHandleThenExecutable) {
  ASSERT_NE(afx_test::resource_dll(), nullptr);
  // For the rest of this test the resource handle points at the test DLL, so the plain LoadString
  // looks there before the executable.
  afx_test::resource_handle_scope scope(afx_test::resource_dll());
  CString s;
  // Present in the resource module.
  EXPECT_TRUE(s.LoadString(AFX_IDP_FILE_NOT_FOUND));
  // The "[dll]" prefix shows that this text came from the DLL and not from the executable's copy.
  EXPECT_EQ(S(s), L"[dll] %1 is missing.");
  // Same block, absent there: found in the executable.
  EXPECT_TRUE(s.LoadString(AFX_IDP_FILE_BAD_PATH));
  EXPECT_EQ(S(s), L"%1 contains an invalid path.");
  // Missing everywhere: FALSE and empty.
  EXPECT_FALSE(s.LoadString(0x7FF0));
  EXPECT_TRUE(s.IsEmpty());
  // One module only.
  EXPECT_FALSE(s.LoadString(afx_test::resource_dll(), AFX_IDP_FILE_BAD_PATH));
}

TEST(CString, FormatUsesWideRunTimeRules) {
  CString s;
  // %s takes a wide string under the wide runtime's rules, and %08x pads 0x1234 with zeros to
  // eight hex digits.
  s.Format(L"%08x (%s)", 0x1234u, L"wide text");
  EXPECT_EQ(S(s), L"00001234 (wide text)");
  s.Format(L"1:%08X", 0xABCDEFu);
  EXPECT_EQ(S(s), L"1:00ABCDEF");
  s.Format(L"%d%%", 42);
  EXPECT_EQ(S(s), L"42%");
}

TEST(CString, FormatMessageInsertsFromPatternAndId) {
  CString s;
  // Inserts are picked by number, not by position in the pattern, so %2 takes "second".
  s.FormatMessage(L"%2 then %1", L"first", L"second");
  EXPECT_EQ(S(s), L"second then first");
  // The !d! suffix gives the insert a printf type, so the argument 7 is read as an int.
  s.FormatMessage(L"%1!d! items", 7);
  EXPECT_EQ(S(s), L"7 items");
  // The id form loads the pattern as a string resource first and then fills %1.
  s.FormatMessage(AFX_IDP_FILE_ACCESS_DENIED, L"C:\\x.txt");
  EXPECT_EQ(S(s), L"Access to C:\\x.txt was denied.");
}

TEST(CString, FormatMessageOfMissingStringThrowsFrameworkException) {
  // throws_framework runs the lambda and reports whether it threw the named framework exception
  // type.
  EXPECT_TRUE(afx_test::throws_framework<CInvalidArgException>([] {
    CString s;
    s.FormatMessage(static_cast<UINT>(0x7FF0), L"x");
  }));
  // A pattern that formats to nothing cannot be formatted.
  EXPECT_TRUE(afx_test::throws_framework<CMemoryException>([] {
    CString s;
    s.FormatMessage(L"");
  }));
  // An entry of a present block that has no text counts as missing.
  EXPECT_TRUE(afx_test::throws_framework<CInvalidArgException>([] {
    CString s;
    // The comment above says this id's block is present but holds no text here, so it is treated
    // like a missing id.
    s.FormatMessage(static_cast<UINT>(AFX_IDS_APP_TITLE), L"x");
  }));
}

TEST(CString, AfxLoadStringTruncates) {
  // The buffer is filled with '?' so the checks can see exactly what was written.
  wchar_t buffer[4] = {L'?', L'?', L'?', L'?'};
  // With room for 4, three characters and a terminator are copied and 3 is returned.
  EXPECT_EQ(AfxLoadString(AFX_IDS_IDLEMESSAGE, buffer, 4), 3);
  EXPECT_STREQ(buffer, L"Rea");
  // A missing id returns 0 and still leaves an empty, terminated string in the buffer.
  EXPECT_EQ(AfxLoadString(0x7FF0, buffer, 4), 0);
  EXPECT_STREQ(buffer, L"");
}

TEST(CString, AfxExtractSubString) {
  const struct {
    const wchar_t* text;
    int index;
    BOOL found;
    const wchar_t* field;
  } cases[] = {
      {L"Save\nSave the file", 0, TRUE, L"Save"},
      {L"Save\nSave the file", 1, TRUE, L"Save the file"},
      {L"Save\nSave the file", 2, FALSE, L""},
      {L"only", 0, TRUE, L"only"},
      {L"only", 1, FALSE, L""},
      {L"a\n\nc", 1, TRUE, L""},
      {L"", 0, TRUE, L""},
  };
  for (const auto& c : cases) {
    // Each case starts from "stale" so that it proves the field is overwritten, with an empty
    // string too when the index is past the last field.
    CString field(L"stale");
    EXPECT_EQ(AfxExtractSubString(field, c.text, c.index), c.found) << c.index;
    EXPECT_EQ(S(field), c.field) << c.index;
  }
  CString field;
  // The fourth argument replaces the default newline separator with a comma.
  EXPECT_TRUE(AfxExtractSubString(field, L"a,b", 1, L','));
  EXPECT_EQ(S(field), L"b");
}

}  // namespace

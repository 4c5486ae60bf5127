// Library error codes, error texts, errno translation, exception classes,
// throw helpers and the C run-time error helpers.
#include <mv/error.hpp>

#include <windows.h>

#include <boost/system/system_error.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ios>

namespace {

// What the system itself says for a code, trimmed as the library trims it;
// nothing when it has no text.
std::optional<std::wstring> system_says(DWORD code, DWORD language = 0) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // raw, hence the pointer-to-pointer cast and the LocalFree below.
  wchar_t* raw = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, language, reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
  // A zero count means no text exists for this code in this language. The caller gets nullopt and
  // picks its own fallback.
  if (n == 0) return std::nullopt;
  std::wstring text(raw);
  ::LocalFree(raw);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
  return text;
}

// The text the tests expect for codes without one: E_FAIL's system text, or the literal "Error"
// when even that is missing.
std::wstring e_fail_text() { return system_says(static_cast<DWORD>(E_FAIL)).value_or(L"Error"); }

// Pins the numeric layout of two library codes and of make_library_error. 32034 is 0x7D22, which
// shows up as the low 16 bits of the result.
TEST(LibraryCodes, Layout) {
  EXPECT_EQ(static_cast<std::uint32_t>(mv::error_unknown), 0xE8B0F024u);
  EXPECT_EQ(static_cast<std::uint32_t>(mv::error_command_failed), 0xE8B0F109u);
  EXPECT_EQ(static_cast<std::uint32_t>(mv::make_library_error(32034)), 0xE8B07D22u);
}

TEST(ErrorText, LibraryCodesGiveTheirStrings) {
  EXPECT_EQ(mv::error_text(mv::error_unknown), L"An unknown error has occurred.");
  EXPECT_EQ(mv::error_text(mv::error_command_failed), L"Command failed.");
  // Id 0, a missing string and customer codes without the library marker.
  const std::uint32_t e_fail_cases[] = {0xE8B00000u, 0xE8B07FF0u, 0x20000005u, 0xA0001234u,
                                        0x28000000u};
  // Each of these codes must yield E_FAIL's text, whether its library string is absent or it lacks
  // the library marker bits.
  for (const auto code : e_fail_cases)
    EXPECT_EQ(mv::error_text(static_cast<long>(code)), e_fail_text()) << std::hex << code;
  // Only the customer bit and the library marker are tested.
  EXPECT_EQ(mv::error_text(static_cast<long>(0x2800F024u)), L"An unknown error has occurred.");
}

TEST(ErrorText, OtherCodesGiveTheSystemText) {
  // Plain Win32 codes and HRESULTs both reach the system text. The checks after the comparison
  // make sure the expectation is a non-empty, trimmed string, so equality cannot pass on two empty
  // values.
  for (const DWORD code : {5ul, 87ul, 0x80070005ul, 0x8007000Eul}) {
    const auto expected = system_says(code);
    ASSERT_TRUE(expected) << code;
    EXPECT_EQ(mv::error_text(static_cast<long>(code)), *expected) << code;
    EXPECT_FALSE(expected->empty());
    EXPECT_NE(expected->back(), L'\n');
  }
}

TEST(Win32ErrorText, TrimsLineEndsAndFallsBack) {
  // The system's texts end in CR LF; the library's do not.
  const auto raw = system_says(2);
  ASSERT_TRUE(raw);
  EXPECT_EQ(mv::win32_error_text(2, 0), *raw);
  EXPECT_THAT(mv::win32_error_text(2, 0), testing::Not(testing::EndsWith(L"\n")));
  // A code without a system text gives E_FAIL's text.
  ASSERT_FALSE(system_says(0x2000ABCDu));
  // The assert just above proves the system has no text for this customer-bit code before the
  // fallback is relied on.
  EXPECT_EQ(mv::win32_error_text(static_cast<long>(0x2000ABCDu), 0), e_fail_text());
  // Only the low 16 bits of the language are used.
  EXPECT_EQ(mv::win32_error_text(5, 0xABCD0000ul), mv::win32_error_text(5, 0));
}

TEST(Win32ErrorText, LanguageWithoutTextsIsRetriedInLanguageZero) {
  // A language this system has no message texts in.
  DWORD missing = 0;
  // Which language ids lack message texts depends on what is installed. The ids are tried in
  // order, and the first that FormatMessage refuses with ERROR_RESOURCE_LANG_NOT_FOUND is kept.
  for (const DWORD language : {0x046Aul, 0x0481ul, 0x0476ul, 0x0430ul, 0x0407ul}) {
    wchar_t* raw = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
        nullptr, 5, language, reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
    // Read straight after the call, before LocalFree can change the thread's last error.
    const DWORD error = ::GetLastError();
    if (raw != nullptr) ::LocalFree(raw);
    if (n == 0 && error == ERROR_RESOURCE_LANG_NOT_FOUND) {
      missing = language;
      break;
    }
  }
  // If every id tried has texts, the case cannot be set up, so the test is skipped rather than
  // passed.
  if (missing == 0) GTEST_SKIP() << "this system has message texts in every language tried";
  EXPECT_EQ(mv::win32_error_text(5, missing), mv::win32_error_text(5, 0));
}

// Each errno value must map to exactly the listed system code. Several values share one code: 1
// and 13 both give 5, and 12 and 119 both give 8.
TEST(ErrnoToWin32, Table) {
  const std::pair<int, unsigned long> table[] = {
      {1, 5},       {13, 5},      {2, 3},       {4, 995},     {105, 995},   {8, 11},
      {9, 10009},   {11, 1237},   {12, 8},      {119, 8},     {14, 10014},  {16, 170},
      {17, 183},    {18, 17},     {22, 87},     {23, 4},      {24, 4},      {28, 112},
      {32, 109},    {36, 32},     {38, 111},    {40, 1},      {41, 145},    {42, 582},
      {100, 10048}, {101, 10049}, {102, 10047}, {103, 10037}, {106, 10053}, {107, 10061},
      {108, 10054}, {109, 10039}, {110, 10065}, {112, 10036}, {113, 10056}, {114, 10062},
      {115, 10040}, {116, 10050}, {117, 10052}, {118, 10051}, {123, 10042}, {126, 10057},
      {128, 10038}, {130, 10045}, {135, 10043}, {136, 10041}, {138, 10060}, {140, 997},
  };
  for (const auto& [value, code] : table) {
    const auto mapped = mv::details::errno_to_win32(value);
    ASSERT_TRUE(mapped) << value;
    EXPECT_EQ(*mapped, code) << value;
  }
  // Values outside the table, including 0, negatives and very large numbers, give no mapping at
  // all.
  for (const int none : {0, 3, 5, 33, 34, 129, 141, -1, 100000})
    EXPECT_FALSE(mv::details::errno_to_win32(none)) << none;
}

// Generic-category values go through the errno table: 13 gives 5, and a filesystem_error with
// generic 2 gives 3. A value with no entry, such as 3, gives error_unknown, while system-category
// values pass through unchanged.
TEST(ExceptionToErrorCode, ByTypeAndCategory) {
  EXPECT_EQ(mv::exception_to_error_code(std::runtime_error("x")), mv::error_unknown);
  EXPECT_EQ(mv::exception_to_error_code(std::system_error(3, std::generic_category())),
            mv::error_unknown);
  EXPECT_EQ(mv::exception_to_error_code(std::system_error(13, std::generic_category())), 5);
  EXPECT_EQ(mv::exception_to_error_code(
                std::system_error(static_cast<int>(0x80070005u), std::system_category())),
            static_cast<long>(0x80070005u));
  // iostream_category is neither generic nor system, so even value 1 gives error_unknown.
  EXPECT_EQ(mv::exception_to_error_code(std::system_error(1, std::iostream_category())),
            mv::error_unknown);
  EXPECT_EQ(mv::exception_to_error_code(std::filesystem::filesystem_error(
                "x", std::error_code(2, std::generic_category()))),
            3);
  // Boost's categories are treated like the standard ones. System 32 passes through, generic 28
  // goes through the table to 112, and generic 3 has no entry.
  EXPECT_EQ(mv::exception_to_error_code(boost::system::system_error(
                boost::system::error_code(32, boost::system::system_category()))),
            32);
  EXPECT_EQ(mv::exception_to_error_code(boost::system::system_error(
                boost::system::error_code(28, boost::system::generic_category()))),
            112);
  EXPECT_EQ(mv::exception_to_error_code(boost::system::system_error(
                boost::system::error_code(3, boost::system::generic_category()))),
            mv::error_unknown);
}

// throw_error reports HRESULTs and plain Win32 codes alike as std::system_error in
// system_category, keeping the value as given.
TEST(Throwers, ThrowSystemErrorsAndArchiveExceptions) {
  try {
    mv::throw_error(E_ACCESSDENIED);
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().category(), std::system_category());
    EXPECT_EQ(e.code().value(), static_cast<int>(E_ACCESSDENIED));
  }
  try {
    mv::throw_error(ERROR_FILE_NOT_FOUND);
    FAIL();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), 2);
  }
  // The details throwers raise a copy of the given exception with its dynamic type and fields
  // intact, both paths included.
  EXPECT_THROW(mv::details::throw_system_error(std::system_error(5, std::system_category())),
               std::system_error);
  try {
    mv::details::throw_filesystem_error(std::filesystem::filesystem_error(
        "op", "a", "b", std::error_code(5, std::system_category())));
    FAIL();
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.path1(), "a");
    EXPECT_EQ(e.path2(), "b");
  }
  // Declared outside the try so its state can still be checked after the throw.
  mv::archive_exception x(mv::archive_exception::invalid_format, L"C:\\a.bin");
  try {
    mv::details::throw_archive_exception(x);
    FAIL();
  } catch (const mv::archive_exception& e) {
    EXPECT_EQ(e.code, mv::archive_exception::invalid_format);
    EXPECT_EQ(e.file_name, L"C:\\a.bin");
  }
  EXPECT_TRUE(x.file_name.empty());  // moved into the exception
}

// ---------------------------------------------------------------------------

class counted_exception : public mv::exception {
public:
  // The base pointer goes to mv::exception as the text what() falls back on;
  // WhatFallsBackWithoutAMessage shows it being used.
  explicit counted_exception(std::wstring text, const char* base = nullptr)
      : mv::exception(base), text_(std::move(text)) {}
  // Counts calls so the tests can tell whether what() cached its conversion. The text "throw"
  // makes the call throw, to drive the failure path.
  std::wstring message() const override {
    ++calls;
    if (text_ == L"throw") throw std::runtime_error("no message");
    return text_;
  }
  // Mutable because message() is const. The tests read it and reset it directly.
  mutable int calls = 0;

private:
  std::wstring text_;
};

TEST(Exception, WhatIsTheCachedUtf8Message) {
  // The text needs two-, three- and four-byte UTF-8 forms, the last from a UTF-16 surrogate pair.
  // what() must therefore convert whole code points, not unit by unit.
  counted_exception e(L"Gr\u00f6\u00dfe \u20ac \U0001F600");
  EXPECT_STREQ(e.what(),
               "Gr\xC3\xB6\xC3\x9F"
               "e \xE2\x82\xAC \xF0\x9F\x98\x80");
  // Two calls return the same pointer while message() ran only once, so the UTF-8 result is cached
  // in the object.
  const char* first = e.what();
  EXPECT_EQ(e.what(), first);
  EXPECT_EQ(e.calls, 1);
  // A copy converts again.
  counted_exception copy(e);
  // The counter was copied from e, so it is zeroed to count only the copy's own conversion.
  copy.calls = 0;
  EXPECT_STREQ(copy.what(), first);
  EXPECT_EQ(copy.calls, 1);
  // Ill-formed UTF-16 is dropped.
  EXPECT_STREQ(counted_exception(std::wstring(L"a\xDC00z")).what(), "az");
}

TEST(Exception, WhatFallsBackWithoutAMessage) {
  counted_exception empty(L"");
  EXPECT_STREQ(empty.what(), "Unknown exception");
  EXPECT_STREQ(empty.what(), "Unknown exception");
  EXPECT_EQ(empty.calls, 2);  // an empty message is converted again on each call
  // With an empty message, the base text given at construction replaces the built-in fallback.
  EXPECT_STREQ(counted_exception(L"", "base text").what(), "base text");
  counted_exception failing(L"throw");
  // The exception thrown by message() stays inside what(), which then returns the fallback text.
  EXPECT_STREQ(failing.what(), "Unknown exception");
  // Only ill-formed units: the conversion is empty.
  EXPECT_STREQ(counted_exception(std::wstring(1, L'\xDC00')).what(), "Unknown exception");
}

// The stored bytes come back from what() unchanged, without re-encoding.
TEST(SimpleException, WhatIsItsText) {
  EXPECT_STREQ(mv::details::_simple_exception("t\xC3\xA9xt").what(), "t\xC3\xA9xt");
}

// Only checksum_error and invalid_format have their own what() text; the other two share the
// derived-exception text. Every instance also sets the Boost base code to other_exception, an
// empty file name and a zero system error.
TEST(ArchiveException, TextsAndFields) {
  const struct {
    std::int32_t code;
    const char* what;
  } cases[] = {
      {mv::archive_exception::file_error, "unknown derived exception"},
      {mv::archive_exception::serialization_error, "unknown derived exception"},
      {mv::archive_exception::checksum_error, "checksum error"},
      {mv::archive_exception::invalid_format, "invalid format"},
  };
  for (const auto& c : cases) {
    const mv::archive_exception e(c.code);
    EXPECT_STREQ(e.what(), c.what) << c.code;
    EXPECT_EQ(e.code, c.code);
    EXPECT_TRUE(e.file_name.empty());
    EXPECT_EQ(e.error, std::error_code(0, std::system_category()));
    EXPECT_EQ(static_cast<const boost::archive::archive_exception&>(e).code,
              boost::archive::archive_exception::other_exception);
  }
  const mv::archive_exception named(mv::archive_exception::checksum_error, L"data.bin");
  EXPECT_EQ(named.file_name, L"data.bin");
  // A copy keeps both the what() text and the file name.
  const mv::archive_exception copy(named);
  EXPECT_STREQ(copy.what(), "checksum error");
  EXPECT_EQ(copy.file_name, L"data.bin");
  // source is copied from named, so the move below leaves named intact. The moved-from source ends
  // with an empty file name.
  mv::archive_exception source(named);
  const mv::archive_exception moved(std::move(source));
  EXPECT_STREQ(moved.what(), "checksum error");
  EXPECT_EQ(moved.file_name, L"data.bin");
  EXPECT_TRUE(source.file_name.empty());
  // Caught as the Boost exception and as std::exception.
  try {
    // Caught by the Boost base, the derived what() text is still reached through the virtual call.
    throw mv::archive_exception(mv::archive_exception::invalid_format);
  } catch (const boost::archive::archive_exception& e) {
    EXPECT_STREQ(e.what(), "invalid format");
  }
}

// ---------------------------------------------------------------------------

TEST(CrtError, LastErrorPrefersDosErrno) {
  // Resets errno and _doserrno so a value left by earlier code cannot make has_crt_error true
  // here.
  mv::details::clear_crt_error();
  EXPECT_FALSE(mv::has_crt_error());
  EXPECT_EQ(mv::last_crt_error(), std::error_code(0, std::system_category()));
  // errno alone is reported in generic_category.
  errno = ENOENT;
  EXPECT_TRUE(mv::has_crt_error());
  EXPECT_EQ(mv::last_crt_error(), std::error_code(ENOENT, std::generic_category()));
  // Once _doserrno is set it takes precedence over errno and is reported in system_category.
  _doserrno = ERROR_SHARING_VIOLATION;
  EXPECT_EQ(mv::last_crt_error(), std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
  mv::details::clear_crt_error();
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(_doserrno, 0ul);
}

TEST(CrtError, ClearingForgetsTheThreadsLastErrorToo) {
  // A run time may take _doserrno from the thread's last error when a write
  // stops short (Wine's does: a full disk then reads as the failure of an
  // earlier call). What the next operation reports must be its own.
  SetLastError(ERROR_ACCESS_DENIED);
  // The last error was set just before, so this shows the clear resets it along with errno and
  // _doserrno.
  mv::details::clear_crt_error();
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST(CrtError, FailedRunTimeCallSetsIt) {
  mv::details::clear_crt_error();
  // Opening a file in a missing folder fails inside the C run time. The exact code it records can
  // vary, so only a non-zero value is checked.
  EXPECT_EQ(_wfopen(L"Z:\\no\\such\\folder\\file.txt", L"rb"), nullptr);
  EXPECT_TRUE(mv::has_crt_error());
  EXPECT_NE(mv::last_crt_error().value(), 0);
  // Cleared again so this failure does not carry into later tests.
  mv::details::clear_crt_error();
}

// Runs rethrow_with_paths inside a handler of `thrown`; gives what arrives.
template <class E>
std::exception_ptr rethrown(const E& thrown, const std::filesystem::path& first,
                            const std::filesystem::path& second) {
  // The inner try puts rethrow_with_paths inside an active handler, as at its real call sites.
  // Whatever leaves it is captured as an exception_ptr; nullptr means it returned without
  // throwing.
  try {
    try {
      throw thrown;
    } catch (const std::exception& e) {
      mv::rethrow_with_paths(e, first, second);
    }
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(RethrowWithPaths, StreamFailureWithRunTimeErrorGetsPaths) {
  mv::details::clear_crt_error();
  // The recorded EACCES is what turns the stream failure into a filesystem_error. It is cleared
  // right after the call so it does not reach later tests.
  errno = EACCES;
  const auto p = rethrown(std::ios_base::failure("write failed"), L"C:\\out\\a.txt", {});
  mv::details::clear_crt_error();
  try {
    std::rethrow_exception(p);
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.path1(), L"C:\\out\\a.txt");
    EXPECT_TRUE(e.path2().empty());
    // The code comes from errno in generic_category, and what() still carries the stream's
    // original message.
    EXPECT_EQ(e.code(), std::error_code(EACCES, std::generic_category()));
    EXPECT_THAT(e.what(), testing::HasSubstr("write failed"));
  } catch (...) {
    FAIL() << "not a filesystem_error";
  }
}

TEST(RethrowWithPaths, UntranslatedExceptionsPassUnchanged) {
  // With no run-time error recorded, a stream failure has nothing to attach and comes back as the
  // same type.
  mv::details::clear_crt_error();
  // A stream failure without a recorded run-time error.
  try {
    std::rethrow_exception(rethrown(std::ios_base::failure("plain"), L"a", L"b"));
  } catch (const std::filesystem::filesystem_error&) {
    FAIL();
  } catch (const std::ios_base::failure& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("plain"));
  }
  // A file-system error that names its path already.
  const std::filesystem::filesystem_error named("op", L"own",
                                                std::error_code(5, std::system_category()));
  try {
    // A path the error already names is kept, and the offered path is ignored.
    std::rethrow_exception(rethrown(named, L"other", {}));
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.path1(), L"own");
  }
  // Without a path to add.
  const std::filesystem::filesystem_error bare("op", std::error_code(5, std::system_category()));
  try {
    // With both paths empty there is nothing to add, so the error comes back still without a path.
    std::rethrow_exception(rethrown(bare, {}, {}));
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_TRUE(e.path1().empty());
  }
  // Exceptions of other types pass through as they are.
  EXPECT_THROW(std::rethrow_exception(rethrown(std::runtime_error("x"), L"a", {})),
               std::runtime_error);
}

// A path-less filesystem_error receives both offered paths and keeps its code unchanged.
TEST(RethrowWithPaths, FilesystemErrorWithoutPathGetsBoth) {
  mv::details::clear_crt_error();
  const std::filesystem::filesystem_error bare("copy", std::error_code(32, std::system_category()));
  try {
    std::rethrow_exception(rethrown(bare, L"from", L"to"));
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.path1(), L"from");
    EXPECT_EQ(e.path2(), L"to");
    EXPECT_EQ(e.code(), std::error_code(32, std::system_category()));
  }
}

// Each row pairs bytes with the expected verdict. The last three rows end partway through a
// sequence, so validity cannot be judged from lead bytes alone.
TEST(IsValidUtf8, Table3_7) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ASCII\x7F", true},
      {std::string("\0", 1), true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE2\x82\xAC", true},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xEF\xBF\xBF", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\x80", false},
      {"\xC0\x80", false},
      {"\xC1\xBF", false},
      {"\xC2\x7F", false},
      {"\xE0\x9F\xBF", false},
      {"\xED\xA0\x80", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\xE2\x82", false},
      {"a\xF0\x90\x80", false},
      {"\xE2\x82\xAC\xC2", false},
  };
  // The size is passed explicitly, so the row holding a NUL byte is checked in full.
  for (const auto& c : cases)
    EXPECT_EQ(mv::details::is_valid_utf8(c.bytes.data(), c.bytes.size()), c.valid)
        << testing::PrintToString(c.bytes);
}

}  // namespace

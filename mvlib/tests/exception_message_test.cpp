// mv::exception_message: one exception of each kind through every route.
#include <mv/codepage.hpp>
#include <mv/error.hpp>
#include <mv/exception_message.hpp>
#include <mv/resource.hpp>

#include <windows.h>

#include <boost/archive/archive_exception.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <ios>
#include <stdexcept>

namespace {

// Expected texts for system codes come from the library's formatter in language 0. The tests
// therefore follow whatever language the machine's messages are in.
std::wstring system_text(long code) { return mv::win32_error_text(code, 0); }

// Widens each byte into one wide char, which holds only for the ASCII what() texts the fallback
// cases compare against.
std::wstring widen(const char* utf8) {
  return std::wstring(utf8, utf8 + std::strlen(utf8));  // ASCII only
}

// A minimal mv::exception whose message() returns the given text, so the message route can be
// tested on its own.
class text_exception : public mv::exception {
public:
  explicit text_exception(std::wstring text) : text_(std::move(text)) {}
  std::wstring message() const override { return text_; }

private:
  std::wstring text_;
};

// invalid_argument derives from logic_error yet gets the ERROR_INVALID_PARAMETER text. So the more
// specific type must be recognised before the logic_error case, which gives the internal-error
// text.
TEST(ExceptionMessage, StandardExceptions) {
  EXPECT_EQ(mv::exception_message(std::runtime_error("x")), L"No error message is available.");
  EXPECT_EQ(mv::exception_message(std::bad_alloc()), L"No error message is available.");
  EXPECT_EQ(mv::exception_message(std::out_of_range("x")), L"Internal application error.");
  EXPECT_EQ(mv::exception_message(std::logic_error("x")), L"Internal application error.");
  EXPECT_EQ(mv::exception_message(std::invalid_argument("x")),
            system_text(ERROR_INVALID_PARAMETER));
}

// System-category codes get the same texts as error_text: Win32 codes and HRESULTs the system
// text, a library code its own string.
TEST(ExceptionMessage, SystemCategory) {
  EXPECT_EQ(mv::exception_message(std::system_error(5, std::system_category())), system_text(5));
  EXPECT_EQ(mv::exception_message(
                std::system_error(static_cast<int>(0x80070005u), std::system_category())),
            mv::error_text(static_cast<long>(0x80070005u)));
  EXPECT_EQ(mv::exception_message(
                std::system_error(static_cast<int>(0xE8B0F024u), std::system_category())),
            L"An unknown error has occurred.");
  // Thrown by the library's own thrower.
  try {
    mv::throw_error(mv::error_command_failed);
  } catch (const std::exception& e) {
    EXPECT_EQ(mv::exception_message(e), L"Command failed.");
  }
}

// 33 and 34 share one text and 129 has another. Values found in the errno table (2 and 13) are
// shown as the mapped code's system text (3 and 5), and 0 gets the system text for 0.
TEST(ExceptionMessage, GenericCategory) {
  const auto generic = [](int v) {
    return std::system_error(v, std::generic_category(), "what text");
  };
  EXPECT_EQ(mv::exception_message(generic(34)), L"Encountered an improper argument.");
  EXPECT_EQ(mv::exception_message(generic(33)), L"Encountered an improper argument.");
  EXPECT_EQ(mv::exception_message(generic(129)), L"Attempted an unsupported operation.");
  EXPECT_EQ(mv::exception_message(generic(2)), system_text(3));
  EXPECT_EQ(mv::exception_message(generic(13)), system_text(5));
  EXPECT_EQ(mv::exception_message(generic(0)), system_text(0));
  // A value with neither a text nor a table entry gives the fallback, followed by the value and
  // the exception's what() in parentheses.
  const auto e3 = generic(3);
  EXPECT_EQ(mv::exception_message(e3),
            L"No error message is available. (3: " + widen(e3.what()) + L")");
}

TEST(ExceptionMessage, OtherCategoriesTakeTheFallback) {
  try {
    // Once badbit is in the exception mask, setstate throws ios_base::failure. FAIL runs only if
    // it does not.
    std::ios_base::iostate state = std::ios_base::badbit;
    std::istringstream in;
    in.exceptions(state);
    in.setstate(state);
    FAIL();
  } catch (const std::ios_base::failure& e) {
    // The failure carries an iostream_category code, which the message route does not know, so it
    // gets the fallback with its value.
    const int value = e.code().value();
    EXPECT_EQ(mv::exception_message(e), L"No error message is available. (" +
                                            std::to_wstring(value) + L": " + widen(e.what()) +
                                            L")");
  }
  // A category defined here shows that any unknown category takes the fallback. Its own message()
  // text is never used.
  struct custom_category : std::error_category {
    const char* name() const noexcept override { return "custom"; }
    std::string message(int) const override { return "custom message"; }
  };
  static const custom_category category;
  const std::system_error custom(7, category, "custom what");
  EXPECT_EQ(mv::exception_message(custom),
            L"No error message is available. (7: " + widen(custom.what()) + L")");
}

// Boost's categories follow the standard ones: system 5 gives the system text, generic 34 the
// improper-argument text, and generic 3 the fallback.
TEST(ExceptionMessage, BoostSystemErrors) {
  using boost::system::error_code;
  EXPECT_EQ(mv::exception_message(
                boost::system::system_error(error_code(5, boost::system::system_category()))),
            system_text(5));
  EXPECT_EQ(mv::exception_message(
                boost::system::system_error(error_code(34, boost::system::generic_category()))),
            L"Encountered an improper argument.");
  const boost::system::system_error unknown(error_code(3, boost::system::generic_category()),
                                            "boost what");
  EXPECT_EQ(mv::exception_message(unknown),
            L"No error message is available. (3: " + widen(unknown.what()) + L")");
}

TEST(ExceptionMessage, MakersExceptions) {
  EXPECT_EQ(mv::exception_message(text_exception(L"Fichier \u00e9crit")), L"Fichier \u00e9crit");
  // No message and no base text: its own what() text.
  EXPECT_EQ(mv::exception_message(text_exception(L"")), L"Unknown exception");
  // The bytes are read as UTF-8, so the two after "caf" become one é.
  EXPECT_EQ(mv::exception_message(mv::details::_simple_exception("caf\xC3\xA9")), L"caf\u00e9");
  // An empty what() counts as no message at all.
  EXPECT_EQ(mv::exception_message(mv::details::_simple_exception("")),
            L"No error message is available.");
  // Ill-formed UTF-8 is dropped.
  EXPECT_EQ(mv::exception_message(mv::details::_simple_exception("a\xFFz")), L"az");
}

TEST(ExceptionMessage, FilesystemErrors) {
  using std::filesystem::filesystem_error;
  const std::error_code not_found(2, std::generic_category());
  // For file-system errors the text names the path. Generic 2 and system 5 each get their own
  // wording.
  EXPECT_EQ(mv::exception_message(filesystem_error("open", L"C:\\data\\in.txt", not_found)),
            L"C:\\data\\in.txt was not found.");
  // Two paths: neither is named.
  EXPECT_EQ(mv::exception_message(filesystem_error("copy", L"C:\\a", L"C:\\b", not_found)),
            L"an unnamed file was not found.");
  EXPECT_EQ(mv::exception_message(
                filesystem_error("open", L"C:\\x", std::error_code(5, std::system_category()))),
            L"Access to C:\\x was denied.");
  // Other categories have the generic file text.
  EXPECT_EQ(mv::exception_message(
                filesystem_error("read", L"f.bin", std::make_error_code(std::io_errc::stream))),
            L"An unknown error occurred while accessing f.bin.");
  // Codes of Boost's generic and system categories count as the standard ones.
  struct boost_case {
    boost::system::error_code code;
    const wchar_t* text;
  };
  const boost_case boost_cases[] = {
      {{2, boost::system::generic_category()}, L"C:\\x was not found."},
      {{5, boost::system::system_category()}, L"Access to C:\\x was denied."},
  };
  // Each Boost code is wrapped in a std::error_code and must get the same wording as the matching
  // standard category.
  for (const auto& c : boost_cases) {
    SCOPED_TRACE(c.code.category().name());
    EXPECT_EQ(mv::exception_message(filesystem_error("open", L"C:\\x", std::error_code(c.code))),
              c.text);
  }
}

TEST(ExceptionMessage, MakersArchiveException) {
  // For file_error, the stored system error picks the wording. serialization_error below quotes
  // only the last element of the name.
  mv::archive_exception file(mv::archive_exception::file_error, L"C:\\dir\\store.bin");
  file.error = std::error_code(ERROR_SHARING_VIOLATION, std::system_category());
  EXPECT_EQ(mv::exception_message(file),
            L"A sharing violation occurred while accessing C:\\dir\\store.bin.");
  const mv::archive_exception serialization(mv::archive_exception::serialization_error,
                                            L"C:\\dir\\store.bin");
  EXPECT_EQ(mv::exception_message(serialization),
            L"An unknown error occurred while accessing \"store.bin\".");
  EXPECT_EQ(
      mv::exception_message(mv::archive_exception(mv::archive_exception::serialization_error)),
      L"An unknown error occurred while accessing an unnamed file.");
  // checksum_error gives resource string 32034, whatever the file name.
  EXPECT_EQ(
      mv::exception_message(mv::archive_exception(mv::archive_exception::checksum_error, L"x")),
      mv::string_id(32034).str());
  // The whole name, not only its last element.
  EXPECT_EQ(mv::exception_message(
                mv::archive_exception(mv::archive_exception::invalid_format, L"C:\\dir\\s.bin")),
            L"C:\\dir\\s.bin has a bad format.");
  // Without a name, invalid_format drops to a plain format text instead of naming an unnamed file.
  EXPECT_EQ(mv::exception_message(mv::archive_exception(mv::archive_exception::invalid_format)),
            L"Unexpected file format.");
  // A code outside the four is reported by its Boost part.
  EXPECT_EQ(mv::exception_message(mv::archive_exception(7, L"d\\e.bin")),
            L"An unknown error occurred while accessing \"e.bin\".");
}

TEST(ExceptionMessage, BoostArchiveExceptions) {
  using boost::archive::archive_exception;
  const struct {
    archive_exception::exception_code code;
    std::wstring text;
  } cases[] = {
      {archive_exception::no_exception, L"No error occurred."},
      {archive_exception::invalid_signature, L"Unexpected file format."},
      {archive_exception::unsupported_version, mv::string_id(32035).str()},
      {archive_exception::unsupported_class_version, mv::string_id(32035).str()},
      {archive_exception::input_stream_error, L"An error occurred while reading an unnamed file."},
      {archive_exception::output_stream_error, L"An error occurred while writing an unnamed file."},
      {archive_exception::unregistered_class,
       L"An unknown error occurred while accessing an unnamed file."},
      {archive_exception::other_exception,
       L"An unknown error occurred while accessing an unnamed file."},
  };
  // Boost archive exceptions carry no file name, so a %1 placeholder in an expected resource
  // string is replaced with "an unnamed file" before comparing.
  for (const auto& c : cases) {
    std::wstring expected = c.text;
    const auto insert = expected.find(L"%1");
    if (insert != std::wstring::npos) expected.replace(insert, 2, L"an unnamed file");
    EXPECT_EQ(mv::exception_message(archive_exception(c.code)), expected) << c.code;
  }
  // Here the name is passed in separately and only its last element is shown, with forward slashes
  // accepted as separators.
  EXPECT_EQ(mv::details::serialization_error_message(
                archive_exception(archive_exception::input_stream_error), L"C:/dir/sub/x.dat"),
            L"An error occurred while reading \"x.dat\".");
}

TEST(WhatText, Utf8ElseAnsiCodePage) {
  // what() bytes that form valid UTF-8 are decoded as UTF-8. Other bytes are read in the thread's
  // code page, which here matches a2w.
  EXPECT_EQ(mv::details::what_text(std::runtime_error("\xE2\x82\xAC 5")), L"\u20ac 5");
  const char ansi[] = "\xE9t\xE9";
  EXPECT_EQ(mv::details::what_text(std::runtime_error(ansi)), mv::a2w(ansi));
  // Guards against the comparison passing only because both sides came out empty.
  EXPECT_FALSE(mv::a2w(ansi).empty());
}

}  // namespace

// A program without the library's string tables: missing texts are empty,
// and the texts that need a message string fail.
#include <mv/error.hpp>
#include <mv/exception_message.hpp>
#include <mv/format_label.hpp>
#include <mv/resource.hpp>

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(WithoutLibraryStrings, LookupsAreEmpty) {
  // A missing string gives a null pointer rather than a pointer to an empty text.
  EXPECT_EQ(mv::find_string_resource(61476).first, nullptr);
  EXPECT_EQ(mv::string_id(61472).str(), L"");
  // With no label pattern to read, the result is empty even though a name is given.
  EXPECT_TRUE(mv::format_label(CString(L"Zoom"), CString(L"")).IsEmpty());
}

TEST(WithoutLibraryStrings, LibraryCodeGivesTheEFailText) {
  // The library's own error code has no text here, so its text equals the system text for E_FAIL.
  EXPECT_EQ(mv::error_text(mv::error_unknown), mv::win32_error_text(E_FAIL, 0));
}

TEST(WithoutLibraryStrings, MessagesOfMissingStringsAreEmpty) {
  EXPECT_EQ(mv::exception_message(std::runtime_error("x")), L"");
  EXPECT_EQ(mv::exception_message(std::out_of_range("x")), L"");
  EXPECT_EQ(mv::exception_message(std::system_error(34, std::generic_category())), L"");
  const std::system_error unknown(3, std::generic_category());
  // Code 3 has no string of its own, yet its number and what() text are still appended in
  // parentheses.
  EXPECT_EQ(mv::exception_message(unknown), L" (3: " + mv::details::what_text(unknown) + L")");
  EXPECT_EQ(mv::exception_message(
                mv::archive_exception(mv::archive_exception::invalid_format, L"C:\\a.bin")),
            L"");
}

TEST(WithoutLibraryStrings, FileErrorFallsBackToSystemText) {
  // No framework file text: the system's text of the same error.
  const std::filesystem::filesystem_error e("open", L"C:\\x.txt",
                                            std::error_code(5, std::system_category()));
  // Code 5 gives no framework text here, so the exception_message call below falls through.
  EXPECT_EQ(mv::details::file_error_message(e.code(), L"C:\\x.txt"), L"");
  EXPECT_EQ(mv::exception_message(e), mv::win32_error_text(5, 0));
}

TEST(WithoutLibraryStrings, SerializationTextNeedsItsString) {
  try {
    (void)mv::exception_message(
        boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
    // Reached only if exception_message returns; this archive error needs a message string and is
    // expected to throw.
    FAIL() << "no exception";
  } catch (CException* e) {
    EXPECT_NE(dynamic_cast<CInvalidArgException*>(e), nullptr);
    // The MFC exception arrives as a CException pointer and is released through Delete.
    e->Delete();
  }
}

}  // namespace

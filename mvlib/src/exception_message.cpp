// Texts of caught exceptions.
#include <mv/exception_message.hpp>
#include <mv/codepage.hpp>
#include <mv/format.hpp>
#include <mv/resource.hpp>

#include <afx.h>

#include <boost/locale/encoding_utf.hpp>

#include <cstring>
#include <stdexcept>

namespace mv {
namespace {

// Library and framework texts used here.
constexpr std::uint32_t id_no_message = 61472;         // "No error message is available."
constexpr std::uint32_t id_not_supported = 61473;      // errno ENOTSUP
constexpr std::uint32_t id_improper_argument = 61477;  // errno EDOM, ERANGE
constexpr std::uint32_t id_internal_error = 61704;     // other logic errors
constexpr std::uint32_t id_unnamed_file = 61446;
constexpr std::uint32_t id_invalid_format = 61728;
constexpr std::uint32_t id_read_error = 61733;
constexpr std::uint32_t id_write_error = 61734;
constexpr std::uint32_t id_archive_none = 61872;
constexpr std::uint32_t id_archive_generic = 61873;
constexpr std::uint32_t id_checksum_error = 32034;
constexpr std::uint32_t id_unsupported_version = 32035;
constexpr std::uint32_t id_file_name_pattern = 32231;

constexpr std::size_t max_framework_message = 1024;

std::wstring string_text(std::uint32_t id) { return string_id(id).str(); }

// A Win32 code as the system words it, anything wider as an error code.
std::wstring code_text(long code) {
  // Values from 0 to 0xFFFF are treated as Win32 error codes and worded by the system. Anything
  // else, negative values included, goes to error_text. For example, 5 goes to win32_error_text,
  // and -1 goes to error_text.
  if (code >= 0 && code <= 0xFFFF) return win32_error_text(code, 0);
  return error_text(code);
}

enum class category_kind { system, generic, other };

// This is the wording for codes this file does not word itself: the "no message" text, then the
// code value and the exception's what() text in parentheses.
std::wstring fallback_message(int value, const std::exception& e) {
  static constexpr wchar_t pattern[] = L"%1% (%2%: %3%)";
  // std::size counts the terminating null, so one is subtracted to pass only the pattern's
  // characters.
  return format(pattern, std::size(pattern) - 1, string_id(id_no_message), value,
                details::what_text(e));
}

// System-category values go straight to code_text. Generic (errno) values get a dedicated text for
// a few cases or are mapped to a Win32 code. Every other category, and any errno with no mapping,
// ends in the fallback message.
std::wstring system_error_text(category_kind kind, int value, const std::exception& e) {
  if (kind == category_kind::system) return code_text(value);
  if (kind == category_kind::generic) {
    // A zero errno is worded as Win32 code 0 instead of being mapped.
    if (value == 0) return code_text(0);
    if (value == 33 || value == 34)  // EDOM, ERANGE
      return string_text(id_improper_argument);
    if (value == 129)  // ENOTSUP
      return string_text(id_not_supported);
    // When errno_to_win32 gives no code, control drops out of this block to the fallback below.
    if (const auto code = details::errno_to_win32(value))
      return code_text(static_cast<long>(*code));
  }
  return fallback_message(value, e);
}

// A code of Boost's system or generic category, carried in a std code, as
// the standard category it stands for. The round trip through
// boost::system::error_code is not enough: where Boost avoids the standard
// system category (mingw), its system category converts to a wrapper of its
// own, never to std::system_category().
std::error_code standard_category_code(const std::error_code& code) {
  // Codes already in a standard category are returned as they are, with no Boost round trip.
  if (code.category() == std::system_category() || code.category() == std::generic_category())
    return code;
  // Converting to a Boost code lets its category be compared with Boost's own system and generic
  // categories.
  const boost::system::error_code boost_code(code);
  if (boost_code.category() == boost::system::system_category())
    return {code.value(), std::system_category()};
  if (boost_code.category() == boost::system::generic_category())
    return {code.value(), std::generic_category()};
  // Any other category is returned unchanged, so file_error_message gives it the generic cause.
  return code;
}

std::wstring utf8_to_wide(const char* text) {
  // The skip method drops invalid UTF-8 sequences instead of throwing.
  return boost::locale::conv::utf_to_utf<wchar_t>(text, text + std::strlen(text),
                                                  boost::locale::conv::skip);
}

}  // namespace

// The order of the tests matters. filesystem_error derives from system_error, so it is tested
// inside that branch. The library's archive_exception is tested before its Boost base.
// invalid_argument is tested before logic_error, its base.
std::wstring exception_message(const std::exception& e) {
  if (const auto* se = dynamic_cast<const std::system_error*>(&e)) {
    if (const auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
      return details::filesystem_error_message(*fe);
    return details::system_error_message(*se);
  }
  if (const auto* be = dynamic_cast<const boost::system::system_error*>(&e))
    return details::system_error_message(*be);
  if (const auto* ae = dynamic_cast<const boost::archive::archive_exception*>(&e)) {
    if (const auto* mae = dynamic_cast<const archive_exception*>(&e))
      return details::archive_exception_message(*mae);
    return details::serialization_error_message(*ae, nullptr);
  }
  // For the library's own exception types, what() is converted from UTF-8 and shown as the
  // message. An empty what() gets the "no message" text.
  if (dynamic_cast<const exception*>(&e) != nullptr ||
      dynamic_cast<const details::_simple_exception*>(&e) != nullptr) {
    std::wstring text = utf8_to_wide(e.what());
    if (text.empty()) text = string_text(id_no_message);
    return text;
  }
  if (dynamic_cast<const std::invalid_argument*>(&e) != nullptr)
    return win32_error_text(ERROR_INVALID_PARAMETER, 0);
  // Other logic errors get one internal-error text, not their what() text.
  if (dynamic_cast<const std::logic_error*>(&e) != nullptr) return string_text(id_internal_error);
  return string_text(id_no_message);
}

namespace details {

// This only classifies the category; the exception itself is passed on so the fallback can quote
// its what() text.
std::wstring system_error_message(const std::system_error& e) {
  const std::error_code& code = e.code();
  category_kind kind = category_kind::other;
  if (code.category() == std::system_category())
    kind = category_kind::system;
  else if (code.category() == std::generic_category())
    kind = category_kind::generic;
  return system_error_text(kind, code.value(), e);
}

std::wstring system_error_message(const boost::system::system_error& e) {
  const boost::system::error_code& code = e.code();
  category_kind kind = category_kind::other;
  if (code.category() == boost::system::system_category())
    kind = category_kind::system;
  else if (code.category() == boost::system::generic_category())
    kind = category_kind::generic;
  return system_error_text(kind, code.value(), e);
}

std::wstring filesystem_error_message(const std::filesystem::filesystem_error& e) {
  // An error about two paths names neither.
  std::wstring name;
  // A name is given only when path1 is set and path2 is empty. For example, an error about
  // renaming a to b names neither path.
  const bool named = !e.path1().empty() && e.path2().empty();
  if (named) name = e.path1().wstring();
  // Boost categories are turned into the standard ones so file_error_message can map the code to a
  // framework cause.
  const std::error_code code = standard_category_code(e.code());
  std::wstring text = file_error_message(code, named ? name.c_str() : nullptr);
  // When the framework gives no message, the plain system-error wording is used.
  if (text.empty()) text = system_error_message(e);
  return text;
}

std::wstring file_error_message(const std::error_code& code, const wchar_t* name) {
  // Codes of other categories keep the generic cause. The raw value is still handed to the
  // exception as its OS error.
  int cause = CFileException::genericException;
  if (code.category() == std::system_category())
    cause = CFileException::OsErrorToException(code.value());
  else if (code.category() == std::generic_category())
    cause = CFileException::ErrnoToException(code.value());
  CFileException error(cause, code.value(), name);
  // The exception lives on the stack, so automatic deletion is turned off.
  error.m_bAutoDelete = FALSE;
  wchar_t buffer[max_framework_message];
  // An empty string tells the callers to fall back to another wording.
  if (!error.GetErrorMessage(buffer, max_framework_message)) return {};
  return buffer;
}

std::wstring archive_exception_message(const archive_exception& e) {
  // An empty file name is passed as null, so the framework words the message without a name.
  const wchar_t* name = e.file_name.empty() ? nullptr : e.file_name.c_str();
  switch (e.code) {
    case archive_exception::file_error:
      return file_error_message(e.error, name);
    case archive_exception::checksum_error:
      return string_text(id_checksum_error);
    case archive_exception::invalid_format:
      // The framework's bad-index message is used only with a file name. Without a name, or when
      // it yields nothing, the library's invalid-format text is returned.
      if (name != nullptr) {
        CArchiveException error(CArchiveException::badIndex, name);
        error.m_bAutoDelete = FALSE;
        wchar_t buffer[max_framework_message];
        if (error.GetErrorMessage(buffer, max_framework_message)) return buffer;
      }
      return string_text(id_invalid_format);
    case archive_exception::serialization_error:
    default:
      // Codes outside the four known ones are reported by their Boost part.
      return serialization_error_message(e, name);
  }
}

std::wstring serialization_error_message(const boost::archive::archive_exception& e,
                                         const wchar_t* name) {
  std::wstring shown;
  if (name != nullptr) {
    // A missing resource gives a null pattern, which is replaced by an empty one. Only the last
    // element of the path is shown.
    const auto [pattern, length] = find_string_resource(id_file_name_pattern);
    shown = format(pattern != nullptr ? pattern : L"", pattern != nullptr ? length : 0,
                   std::filesystem::path(name).filename().wstring());
  } else {
    shown = string_text(id_unnamed_file);
  }

  // Codes not listed below keep the generic archive text.
  std::uint32_t id = id_archive_generic;
  switch (e.code) {
    case boost::archive::archive_exception::no_exception:
      id = id_archive_none;
      break;
    case boost::archive::archive_exception::invalid_signature:
      id = id_invalid_format;
      break;
    case boost::archive::archive_exception::unsupported_version:
    case boost::archive::archive_exception::unsupported_class_version:
      id = id_unsupported_version;
      break;
    case boost::archive::archive_exception::input_stream_error:
      id = id_read_error;
      break;
    case boost::archive::archive_exception::output_stream_error:
      id = id_write_error;
      break;
    default:
      break;
  }
  // The framework loads the string itself and throws its exception when
  // the string is missing or empty.
  CString text;
  // The file part built above is the first insert of the loaded string.
  text.FormatMessage(static_cast<UINT>(id), shown.c_str());
  return std::wstring(text.GetString(), static_cast<std::size_t>(text.GetLength()));
}

std::wstring what_text(const std::exception& e) {
  const char* text = e.what();
  const std::size_t length = std::strlen(text);
  // Text that is not valid UTF-8 is converted with a2w instead.
  if (is_valid_utf8(text, length))
    return boost::locale::conv::utf_to_utf<wchar_t>(text, text + length, boost::locale::conv::skip);
  return a2w(text, text + length);
}

}  // namespace details
}  // namespace mv

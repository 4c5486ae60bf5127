// The library's error vocabulary: its exception classes, its HRESULT codes,
// the user-facing text of any error code, the conversions between C run-time
// errors, Win32 codes and caught exceptions, and the throw helpers.
//
// Windows failures travel as std::system_error in the system category (a
// Win32 code or an HRESULT), failed file operations as
// std::filesystem::filesystem_error with their paths, bad archive content as
// mv::archive_exception.
#pragma once

#include <boost/archive/archive_exception.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace mv {

// ---------------------------------------------------------------------------
// Library error codes: HRESULTs with the failure, customer (0x20000000) and
// library (0x08000000) bits, facility 0x0B0, and the id of the string
// resource that describes the error in the low word.

inline constexpr std::uint32_t error_customer_bit = 0x20000000u;
inline constexpr std::uint32_t error_library_bit = 0x08000000u;
inline constexpr std::uint32_t error_library_base = 0xE8B00000u;

constexpr long make_library_error(std::uint16_t string_id) noexcept {
  return static_cast<long>(error_library_base | string_id);
}

inline constexpr long error_unknown =
    make_library_error(61476);  // "An unknown error has occurred."
inline constexpr long error_command_failed = make_library_error(61705);  // "Command failed."

// ---------------------------------------------------------------------------

// Abstract base of the maker's exceptions: the message is UTF-16, what()
// gives its UTF-8 form, converted once and cached.
class exception : public virtual std::exception {
public:
  exception() noexcept = default;
  // A copy starts without a cached text.
  exception(const exception& other) noexcept;
  exception& operator=(const exception& other) noexcept;
  ~exception() override;

  virtual std::wstring message() const = 0;

  // The message as UTF-8 (ill-formed sequences dropped); when the message
  // is empty or cannot be converted, the base text given at construction,
  // else "Unknown exception". Never throws.
  const char* what() const noexcept override;

protected:
  // A fixed narrow text that what() falls back to.
  explicit exception(const char* base_text);

private:
  mutable std::unique_ptr<std::string> utf8_;
  std::string base_text_;
};

namespace details {

// An exception with a fixed UTF-8 text; reported like mv::exception.
class _simple_exception : public std::exception {
public:
  explicit _simple_exception(std::string utf8_message) : message_(std::move(utf8_message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

private:
  std::string message_;
};

}  // namespace details

// The exception of the maker's archives and text files.
class archive_exception : public virtual boost::archive::archive_exception {
public:
  enum : std::int32_t {
    file_error = 0,           // text from `error` and `file_name`
    serialization_error = 1,  // text from the Boost part
    checksum_error = 2,
    invalid_format = 3,
  };

  explicit archive_exception(std::int32_t code);
  archive_exception(std::int32_t code, std::wstring file_name);
  archive_exception(const archive_exception& other);
  // Leaves the source's file name empty.
  archive_exception(archive_exception&& other) noexcept;
  ~archive_exception() override;

  std::int32_t code;
  std::wstring file_name;  // for the user-facing text; empty when unknown
  std::error_code error;   // 0 in the system category from both constructors
};

// ---------------------------------------------------------------------------
// Texts of error codes.

// The user-facing text of an HRESULT or Win32 code: a library code gives its
// string resource, anything else the system's text. Every code gets a text.
std::wstring error_text(long code);

// The system's text of a code in a language (low 16 bits used), without
// trailing CR and LF; retried in language 0 when the language has none. A
// code without text gives E_FAIL's text, and E_FAIL without text "Error".
std::wstring win32_error_text(long code, unsigned long language);

// ---------------------------------------------------------------------------
// Conversions.

// The Win32 code of an error that exception stands for: a system_error's
// value (system category) or the Win32 code of its errno (generic category);
// else mv::error_unknown.
long exception_to_error_code(const std::exception& e);

// The C run time's last error: _doserrno in the system category when set,
// else errno in the generic category, else 0.
std::error_code last_crt_error();
bool has_crt_error();

// ---------------------------------------------------------------------------
// Throwing.

// Throws std::system_error of code (Win32 code or HRESULT) in the system
// category.
[[noreturn]] void throw_error(long code);

// From inside a handler: rethrows a stream failure or a file-system error
// without paths as std::filesystem::filesystem_error carrying the paths of
// the operation; anything else is rethrown unchanged. Callers clear the run
// time's error (details::clear_crt_error) before the operation.
[[noreturn]] void rethrow_with_paths(const std::exception& e, std::filesystem::path first,
                                     std::filesystem::path second = {});

namespace details {

[[noreturn]] void throw_system_error(const std::system_error& e);
[[noreturn]] void throw_filesystem_error(const std::filesystem::filesystem_error& e);
[[noreturn]] void throw_archive_exception(archive_exception& e);

// The Win32 code of a C run-time errno value; none for 0 and unknown values.
std::optional<unsigned long> errno_to_win32(int errno_value) noexcept;

// Sets errno and _doserrno to 0, and the thread's last error to
// ERROR_SUCCESS, so that what the next call leaves is that call's own. Called
// right before the operation whose failure is to be reported.
void clear_crt_error() noexcept;

// The file-system error that rethrow_with_paths throws for e, if any.
std::optional<std::filesystem::filesystem_error> filesystem_error_with_paths(
    const std::exception& e, const std::filesystem::path& first,
    const std::filesystem::path& second);

// Strict UTF-8 (Unicode Table 3-7): no overlong forms, surrogates or values
// above U+10FFFF, no truncated sequence.
bool is_valid_utf8(const char* bytes, std::size_t length) noexcept;

}  // namespace details
}  // namespace mv

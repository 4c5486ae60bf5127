// Exceptions, error codes and their texts.
#include <mv/error.hpp>
#include <mv/resource.hpp>

#include <windows.h>

#include <boost/locale/encoding_utf.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <cstdlib>
#include <ios>

namespace mv {

// ---------------------------------------------------------------------------
// mv::exception

exception::exception(const exception& other) noexcept : std::exception(other) {
  // utf8_ is not copied, so what() on the copy rebuilds it; if copying the text throws, the copy
  // keeps an empty base text and the constructor stays noexcept.
  try {
    base_text_ = other.base_text_;
  } catch (...) {
  }
}

exception& exception::operator=(const exception& other) noexcept {
  if (this != &other) {
    // Dropping the cached text makes what() rebuild it from the assigned state.
    utf8_.reset();
    try {
      base_text_ = other.base_text_;
    } catch (...) {
      base_text_.clear();
    }
  }
  return *this;
}

exception::exception(const char* base_text) : base_text_(base_text != nullptr ? base_text : "") {}

exception::~exception() = default;

// Converts message() to UTF-8 once, skipping invalid sequences, and caches it; without a cached
// text it falls back to the base text, then to a fixed string.
const char* exception::what() const noexcept {
  if (!utf8_) {
    try {
      const std::wstring text = message();
      std::string utf8 = boost::locale::conv::utf_to_utf<char>(
          text.data(), text.data() + text.size(), boost::locale::conv::skip);
      if (!utf8.empty()) utf8_ = std::make_unique<std::string>(std::move(utf8));
    } catch (...) {
      // No text this time; an empty or failed conversion is tried again.
    }
  }
  if (utf8_) return utf8_->c_str();
  if (!base_text_.empty()) return base_text_.c_str();
  return "Unknown exception";
}

// ---------------------------------------------------------------------------
// mv::archive_exception

archive_exception::archive_exception(std::int32_t code) : archive_exception(code, std::wstring()) {}

// The Boost base is built as other_exception, and the checksum and format codes append their text
// to its message; error starts at 0, meaning no system error.
archive_exception::archive_exception(std::int32_t c, std::wstring name)
    : boost::archive::archive_exception(boost::archive::archive_exception::other_exception),
      code(c),
      file_name(std::move(name)),
      error(0, std::system_category()) {
  if (c == checksum_error)
    append(0, "checksum error");
  else if (c == invalid_format)
    append(0, "invalid format");
}

archive_exception::archive_exception(const archive_exception& other)
    : std::exception(other),
      boost::archive::archive_exception(other),
      code(other.code),
      file_name(other.file_name),
      error(other.error) {}

// The Boost base is copied; the moved-from name is cleared so that it is empty rather than
// unspecified.
archive_exception::archive_exception(archive_exception&& other) noexcept
    : std::exception(other),
      boost::archive::archive_exception(other),
      code(other.code),
      file_name(std::move(other.file_name)),
      error(other.error) {
  other.file_name.clear();
}

archive_exception::~archive_exception() = default;

// ---------------------------------------------------------------------------
// Texts

namespace {

// Frees the buffer that FORMAT_MESSAGE_ALLOCATE_BUFFER makes FormatMessageW allocate.
struct local_deleter {
  void operator()(wchar_t* p) const noexcept { ::LocalFree(p); }
};

// FormatMessageW of a system text; false on failure.
bool system_text(DWORD code, DWORD language, std::wstring& text) {
  constexpr DWORD flags =
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  wchar_t* raw = nullptr;
  DWORD n =
      ::FormatMessageW(flags, nullptr, code, language, reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
  // A text missing in the requested language is looked up again with language 0, which lets
  // FormatMessageW pick the language itself.
  if (n == 0 && ::GetLastError() == ERROR_RESOURCE_LANG_NOT_FOUND) {
    if (raw != nullptr) ::LocalFree(raw);
    raw = nullptr;
    n = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<LPWSTR>(&raw), 0, nullptr);
  }
  // owner frees the buffer on every return below.
  const std::unique_ptr<wchar_t, local_deleter> owner(raw);
  if (n == 0 || raw == nullptr) return false;
  // The text is copied, then trailing CR and LF are cut: "Access is denied.\r\n" becomes "Access
  // is denied.".
  text.assign(raw);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return true;
}

}  // namespace

// Only the low 16 bits of language are used, as a LANGID. An unknown code falls back to the text
// of E_FAIL and, if even that is not found, to "Error"; the recursion stops there because the
// second call has code E_FAIL.
std::wstring win32_error_text(long code, unsigned long language) {
  const DWORD lang = static_cast<DWORD>(language & 0xFFFFu);
  std::wstring text;
  if (system_text(static_cast<DWORD>(code), lang, text)) return text;
  if (code == E_FAIL) return L"Error";
  return win32_error_text(E_FAIL, language);
}

std::wstring error_text(long code) {
  const auto bits = static_cast<std::uint32_t>(code);
  // Codes with both the customer and library bits carry a string resource id in their low 16 bits;
  // an id of 0 or a missing string gives the generic E_FAIL text.
  if ((bits & error_customer_bit) != 0 && (bits & error_library_bit) != 0) {
    const std::uint32_t id = bits & 0xFFFFu;
    if (id != 0) {
      const auto [text, length] = find_string_resource(id);
      if (text != nullptr && length != 0) return std::wstring(text, length);
    }
    return win32_error_text(E_FAIL, 0);
  }
  // Other customer codes have no system text, so they get the E_FAIL text too.
  if ((bits & error_customer_bit) != 0) return win32_error_text(E_FAIL, 0);
  return win32_error_text(code, 0);
}

// ---------------------------------------------------------------------------
// Conversions

namespace details {

// Keyed by the run time's numeric errno values, named in the comments; values without a match give
// nullopt, and callers then treat the error as unknown.
std::optional<unsigned long> errno_to_win32(int errno_value) noexcept {
  switch (errno_value) {
    case 1:   // EPERM
    case 13:  // EACCES
      return ERROR_ACCESS_DENIED;
    case 2:  // ENOENT
      return ERROR_PATH_NOT_FOUND;
    case 4:    // EINTR
    case 105:  // ECANCELED
      return ERROR_OPERATION_ABORTED;
    case 8:  // ENOEXEC
      return ERROR_BAD_FORMAT;
    case 9:          // EBADF
      return 10009;  // WSAEBADF
    case 11:         // EAGAIN
      return ERROR_RETRY;
    case 12:   // ENOMEM
    case 119:  // ENOBUFS
      return ERROR_NOT_ENOUGH_MEMORY;
    case 14:         // EFAULT
      return 10014;  // WSAEFAULT
    case 16:         // EBUSY
      return ERROR_BUSY;
    case 17:  // EEXIST
      return ERROR_ALREADY_EXISTS;
    case 18:  // EXDEV
      return ERROR_NOT_SAME_DEVICE;
    case 22:  // EINVAL
      return ERROR_INVALID_PARAMETER;
    case 23:  // ENFILE
    case 24:  // EMFILE
      return ERROR_TOO_MANY_OPEN_FILES;
    case 28:  // ENOSPC
      return ERROR_DISK_FULL;
    case 32:  // EPIPE
      return ERROR_BROKEN_PIPE;
    case 36:  // EDEADLK
      return ERROR_SHARING_VIOLATION;
    case 38:  // ENAMETOOLONG
      return ERROR_BUFFER_OVERFLOW;
    case 40:  // ENOSYS
      return ERROR_INVALID_FUNCTION;
    case 41:  // ENOTEMPTY
      return ERROR_DIR_NOT_EMPTY;
    case 42:       // EILSEQ
      return 582;  // ERROR_ILLEGAL_CHARACTER
    // Sockets: the Windows Sockets codes of the same names.
    case 100:
      return 10048;  // EADDRINUSE
    case 101:
      return 10049;  // EADDRNOTAVAIL
    case 102:
      return 10047;  // EAFNOSUPPORT
    case 103:
      return 10037;  // EALREADY
    case 106:
      return 10053;  // ECONNABORTED
    case 107:
      return 10061;  // ECONNREFUSED
    case 108:
      return 10054;  // ECONNRESET
    case 109:
      return 10039;  // EDESTADDRREQ
    case 110:
      return 10065;  // EHOSTUNREACH
    case 112:
      return 10036;  // EINPROGRESS
    case 113:
      return 10056;  // EISCONN
    case 114:
      return 10062;  // ELOOP
    case 115:
      return 10040;  // EMSGSIZE
    case 116:
      return 10050;  // ENETDOWN
    case 117:
      return 10052;  // ENETRESET
    case 118:
      return 10051;  // ENETUNREACH
    case 123:
      return 10042;  // ENOPROTOOPT
    case 126:
      return 10057;  // ENOTCONN
    case 128:
      return 10038;  // ENOTSOCK
    case 130:
      return 10045;  // EOPNOTSUPP
    case 135:
      return 10043;  // EPROTONOSUPPORT
    case 136:
      return 10041;  // EPROTOTYPE
    case 138:
      return 10060;  // ETIMEDOUT
    case 140:
      return ERROR_IO_PENDING;  // EWOULDBLOCK
    default:
      return std::nullopt;
  }
}

void clear_crt_error() noexcept {
  _set_errno(0);
  // msvcrt has no _set_doserrno; _doserrno is an lvalue.
  _doserrno = 0;
  // Where a write stops short without a system error, a run time may copy
  // the thread's last error into _doserrno (Wine's does), which is then the
  // failure of some earlier call: a full disk would read as access denied.
  // Cleared here, _doserrno is only ever what the failing call set.
  ::SetLastError(ERROR_SUCCESS);
}

}  // namespace details

// A std or Boost system_category code is returned as it is, and a generic one is mapped through
// errno_to_win32; anything else, unmapped errno values included, gives error_unknown.
long exception_to_error_code(const std::exception& e) {
  if (const auto* se = dynamic_cast<const std::system_error*>(&e)) {
    const std::error_code& c = se->code();
    if (c.category() == std::system_category()) return c.value();
    if (c.category() == std::generic_category()) {
      if (const auto code = details::errno_to_win32(c.value())) return static_cast<long>(*code);
    }
  }
  if (const auto* be = dynamic_cast<const boost::system::system_error*>(&e)) {
    const boost::system::error_code& c = be->code();
    if (c.category() == boost::system::system_category()) return c.value();
    if (c.category() == boost::system::generic_category()) {
      if (const auto code = details::errno_to_win32(c.value())) return static_cast<long>(*code);
    }
  }
  return error_unknown;
}

// _doserrno comes first, as it holds the system error; errno comes next in generic_category; a
// value of 0 means no CRT error. Both belong to the last call only when clear_crt_error zeroed
// them before it.
std::error_code last_crt_error() {
  // msvcrt has no _get_doserrno; _doserrno is read directly.
  const auto dos = static_cast<int>(_doserrno);
  if (dos != 0) return {dos, std::system_category()};
  int err = 0;
  if (_get_errno(&err) == 0 && err != 0) return {err, std::generic_category()};
  return {0, std::system_category()};
}

// The same test as last_crt_error, without building an error code.
bool has_crt_error() {
  if (_doserrno != 0) return true;
  int err = 0;
  return _get_errno(&err) == 0 && err != 0;
}

// ---------------------------------------------------------------------------
// Throwing

void throw_error(long code) {
  // The what text is left empty; the text comes from the system category's message for the code.
  throw std::system_error(static_cast<int>(code), std::system_category(), std::string());
}

namespace details {

void throw_system_error(const std::system_error& e) { throw e; }

void throw_filesystem_error(const std::filesystem::filesystem_error& e) { throw e; }

// Moving leaves the caller's e with an empty file_name.
void throw_archive_exception(archive_exception& e) { throw std::move(e); }

std::optional<std::filesystem::filesystem_error> filesystem_error_with_paths(
    const std::exception& e, const std::filesystem::path& first,
    const std::filesystem::path& second) {
  // A stream failure carries no system error of its own, so the CRT's last error is used; with
  // none set, the stream exception is left as it is.
  if (dynamic_cast<const std::ios_base::failure*>(&e) != nullptr) {
    const std::error_code code = last_crt_error();
    if (code.value() != 0) return std::filesystem::filesystem_error(e.what(), first, second, code);
  }
  // A filesystem_error without a first path gets the caller's paths and keeps its own code.
  if (const auto* fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    if (fe->path1().empty() && !first.empty())
      return std::filesystem::filesystem_error(e.what(), first, second, fe->code());
  }
  return std::nullopt;
}

// Accepts only well-formed UTF-8: lead bytes C0, C1 and F5 to FF are rejected, and the narrowed
// second-byte ranges reject overlong forms, surrogates and values above U+10FFFF. Example: E0 80
// 80 fails at its second byte, which must be A0 or more.
bool is_valid_utf8(const char* bytes, std::size_t length) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  auto continuation = [&](std::size_t at, unsigned char low, unsigned char high) {
    return p[at] >= low && p[at] <= high;
  };
  while (i < length) {
    const unsigned char b = p[i];
    // left is checked before any continuation byte is read, so a sequence cut off at the end fails
    // without reading past length.
    const std::size_t left = length - i;
    if (b <= 0x7F) {
      i += 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      if (left < 2 || !continuation(i + 1, 0x80, 0xBF)) return false;
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      if (left < 3) return false;
      const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
      const unsigned char high = b == 0xED ? 0x9F : 0xBF;
      if (!continuation(i + 1, low, high) || !continuation(i + 2, 0x80, 0xBF)) return false;
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (left < 4) return false;
      const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
      if (!continuation(i + 1, low, high) || !continuation(i + 2, 0x80, 0xBF) ||
          !continuation(i + 3, 0x80, 0xBF))
        return false;
      i += 4;
    } else {
      return false;  // 0x80-0xC1, 0xF5-0xFF
    }
  }
  return true;
}

}  // namespace details

// Must run inside a catch handler: when no translation applies, the bare throw rethrows the
// exception being handled, keeping its type.
void rethrow_with_paths(const std::exception& e, std::filesystem::path first,
                        std::filesystem::path second) {
  if (auto translated = details::filesystem_error_with_paths(e, first, second))
    details::throw_filesystem_error(*translated);
  throw;
}

}  // namespace mv

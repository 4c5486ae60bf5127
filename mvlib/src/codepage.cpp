// Code-page conversion through MultiByteToWideChar / WideCharToMultiByte.
#include "mv/codepage.hpp"

#include <windows.h>

#include <climits>
#include <memory>

namespace mv {
namespace details {
namespace {

// Code pages such as UTF-8 (the system-wide "Beta: UTF-8" setting makes it the
// ANSI code page) reject MB_PRECOMPOSED and WC_NO_BEST_FIT_CHARS; they are
// retried without flags.
int to_wide(UINT cp, const char* from, int n, wchar_t* to, int cap) {
  int r = MultiByteToWideChar(cp, MB_PRECOMPOSED, from, n, to, cap);
  if (r == 0 && GetLastError() == ERROR_INVALID_FLAGS)
    r = MultiByteToWideChar(cp, 0, from, n, to, cap);
  return r;
}

// WC_NO_BEST_FIT_CHARS keeps characters missing from the code page from turning into look-alike
// ones; the retry without flags is the same as in to_wide.
int to_narrow(UINT cp, const wchar_t* from, int n, char* to, int cap) {
  int r = WideCharToMultiByte(cp, WC_NO_BEST_FIT_CHARS, from, n, to, cap, nullptr, nullptr);
  if (r == 0 && GetLastError() == ERROR_INVALID_FLAGS)
    r = WideCharToMultiByte(cp, 0, from, n, to, cap, nullptr, nullptr);
  return r;
}

// The APIs take int lengths: output room above INT_MAX is cut down to INT_MAX, while input that
// long is rejected by the callers.
int clamp_int(std::ptrdiff_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

}  // namespace

// A refs of 0 lets a locale that holds the facet delete it; conversions use the calling thread's
// ANSI code page.
w2a_codecvt::w2a_codecvt()
    : std::codecvt<wchar_t, char, std::mbstate_t>(std::size_t{0}), code_page_(CP_THREAD_ACP) {}

w2a_codecvt::~w2a_codecvt() = default;

// w2a reserves this many bytes of output per wide character.
int w2a_codecvt::do_max_length() const noexcept { return 5; }

// Zero marks a variable-width encoding.
int w2a_codecvt::do_encoding() const noexcept { return 0; }

// All input is converted in one call: from_next is set to the end even on error, and output room
// too small for the whole result makes the API fail, giving error rather than a partial result.
w2a_codecvt::result w2a_codecvt::do_in(state_type&, const extern_type* from,
                                       const extern_type* from_end, const extern_type*& from_next,
                                       intern_type* to, intern_type* to_end,
                                       intern_type*& to_next) const {
  from_next = from_end;
  to_next = to;
  const std::ptrdiff_t n_in = from_end - from;
  if (n_in == 0) return ok;
  if (n_in > INT_MAX) return error;
  const int n = to_wide(code_page_, from, static_cast<int>(n_in), to, clamp_int(to_end - to));
  if (n == 0) return error;
  to_next = to + n;
  return ok;
}

w2a_codecvt::result w2a_codecvt::do_out(state_type&, const intern_type* from,
                                        const intern_type* from_end, const intern_type*& from_next,
                                        extern_type* to, extern_type* to_end,
                                        extern_type*& to_next) const {
  from_next = from_end;
  to_next = to;
  const std::ptrdiff_t n_in = from_end - from;
  if (n_in == 0) return ok;
  if (n_in > INT_MAX) return error;
  const int n = to_narrow(code_page_, from, static_cast<int>(n_in), to, clamp_int(to_end - to));
  if (n == 0) return error;
  to_next = to + n;
  return ok;
}

// The conversion keeps no shift state, so there is nothing to write.
w2a_codecvt::result w2a_codecvt::do_unshift(state_type&, extern_type* to, extern_type*,
                                            extern_type*& to_next) const {
  to_next = to;
  return ok;
}

// Returns the number of wide characters the whole input converts to, capped at max; zero for
// empty, oversized or unconvertible input.
int w2a_codecvt::do_length(state_type&, const extern_type* from, const extern_type* from_end,
                           std::size_t max) const {
  const std::ptrdiff_t n_in = from_end - from;
  if (n_in <= 0 || n_in > INT_MAX) return 0;
  const int n = to_wide(code_page_, from, static_cast<int>(n_in), nullptr, 0);
  if (n <= 0) return 0;
  return static_cast<std::size_t>(n) < max ? n : static_cast<int>(max > INT_MAX ? INT_MAX : max);
}

}  // namespace details

std::wstring a2w(const char* first, const char* last) {
  std::wstring result;
  if (first == last) return result;
  details::w2a_codecvt cvt;
  std::mbstate_t state{};
  // A max of 0x7FFFFFFE makes n the full wide length, which sizes the buffer exactly.
  const int n = cvt.length(state, first, last, 0x7FFFFFFE);
  if (n <= 0) return result;

  wchar_t local[256];
  std::unique_ptr<wchar_t[]> heap;
  wchar_t* buf = local;
  // Up to 255 characters stay in the stack buffer; from 256 (512 bytes) on, the heap is used.
  // Example: 100 characters take 200 bytes and stay local.
  if (static_cast<std::size_t>(n) * sizeof(wchar_t) >= sizeof(local)) {
    heap.reset(new wchar_t[static_cast<std::size_t>(n)]);
    buf = heap.get();
  }
  const char* from_next = nullptr;
  wchar_t* to_next = nullptr;
  if (cvt.in(state, first, last, from_next, buf, buf + n, to_next) == std::codecvt_base::ok)
    result.assign(buf, to_next);
  return result;
}

std::string w2a(const wchar_t* first, const wchar_t* last) {
  std::string result;
  if (first == last) return result;
  details::w2a_codecvt cvt;
  const std::size_t n = static_cast<std::size_t>(last - first);
  const std::size_t per_char = static_cast<std::size_t>(cvt.max_length());
  // The guard keeps n times 5 within 0x7FFFFFFF, so more than 429496729 characters give an empty
  // string.
  if (n > 0x7FFFFFFFu / per_char) return result;
  const std::size_t size = n * per_char;

  char local[512];
  std::unique_ptr<char[]> heap;
  char* buf = local;
  // Example: 100 characters reserve 500 bytes and stay in the stack buffer; 103 reserve 515 and
  // use the heap.
  if (size >= sizeof(local)) {
    heap.reset(new char[size]);
    buf = heap.get();
  }
  std::mbstate_t state{};
  const wchar_t* from_next = nullptr;
  char* to_next = nullptr;
  if (cvt.out(state, first, last, from_next, buf, buf + size, to_next) == std::codecvt_base::ok)
    result.assign(buf, to_next);
  return result;
}

}  // namespace mv

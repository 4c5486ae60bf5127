// CStringW: construction, editing, loading and formatting.
#include <afx.h>

#include <algorithm>
#include <cwchar>

#include "string_table.hpp"

namespace {

// Left, Mid and Right pass their counts and offsets through this clamp, so out-of-range values
// shrink instead of failing. On "abc", a count of 10 becomes 3 and -2 becomes 0.
int clamp_index(int value, int length) noexcept { return std::clamp(value, 0, length); }

}  // namespace

CStringW::CStringW(LPCWSTR text) {
  // A null pointer leaves the string empty.
  if (text == nullptr) return;
  // A pointer value small enough to be a resource id is read as a string-table id. If that string
  // is missing, the result stays empty.
  if (IS_INTRESOURCE(text))
    LoadStringW(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(text)));
  else
    m_str = text;
}

CStringW::CStringW(LPCWSTR text, int length) {
  // Exactly length characters are copied, so the text need not be terminated and may contain
  // nulls. A null pointer or a length of zero or less gives an empty string.
  if (text != nullptr && length > 0) m_str.assign(text, static_cast<std::size_t>(length));
}

CStringW::CStringW(wchar_t ch, int repeat) {
  // A repeat count of zero or less gives an empty string.
  if (repeat > 0) m_str.assign(static_cast<std::size_t>(repeat), ch);
}

// Building through the constructor makes resource ids load here too. The copy is complete before
// m_str is replaced, so text may point into this string's own characters.
CStringW& CStringW::operator=(LPCWSTR text) {
  *this = CStringW(text);
  return *this;
}

CStringW& CStringW::operator=(wchar_t ch) {
  m_str.assign(1, ch);
  return *this;
}

wchar_t CStringW::GetAt(int index) const {
  // An out-of-range index throws instead of reading or writing past the end.
  if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
  return m_str[static_cast<std::size_t>(index)];
}

void CStringW::SetAt(int index, wchar_t ch) {
  if (index < 0 || index >= GetLength()) AfxThrowInvalidArgException();
  m_str[static_cast<std::size_t>(index)] = ch;
}

// After writing through this pointer in a way that changes the length, call ReleaseBuffer.
LPWSTR CStringW::GetBuffer() { return m_str.data(); }

LPWSTR CStringW::GetBuffer(int minLength) {
  // The buffer only grows. GetBuffer(4) on "ab" makes the string four characters long, the last
  // two null, until ReleaseBuffer trims it; a smaller request keeps the current length.
  if (minLength > GetLength()) m_str.resize(static_cast<std::size_t>(minLength));
  return m_str.data();
}

LPWSTR CStringW::GetBufferSetLength(int length) {
  // The length becomes exactly length, with negative values treated as 0.
  m_str.resize(static_cast<std::size_t>(std::max(length, 0)));
  return m_str.data();
}

void CStringW::ReleaseBuffer(int newLength) {
  // A negative length means "up to the first null". The result never exceeds the current size, so
  // with "ab\0\0" ReleaseBuffer() leaves "ab".
  if (newLength < 0) newLength = static_cast<int>(std::wcslen(m_str.c_str()));
  m_str.resize(static_cast<std::size_t>(std::min(newLength, GetLength())));
}

CStringW& CStringW::operator+=(const CStringW& text) {
  m_str += text.m_str;
  return *this;
}

CStringW& CStringW::operator+=(LPCWSTR text) {
  if (text != nullptr) m_str += text;
  return *this;
}

CStringW& CStringW::operator+=(wchar_t ch) {
  m_str += ch;
  return *this;
}

int CStringW::Compare(LPCWSTR text) const noexcept {
  // A null argument compares as an empty string. The comparison stops at the first embedded null
  // on either side.
  return std::wcscmp(m_str.c_str(), text != nullptr ? text : L"");
}

int CStringW::CompareNoCase(LPCWSTR text) const noexcept {
  return _wcsicmp(m_str.c_str(), text != nullptr ? text : L"");
}

int CStringW::Find(wchar_t ch, int start) const noexcept {
  // A start at or past the end finds nothing.
  if (start < 0 || start >= GetLength()) return -1;
  const auto pos = m_str.find(ch, static_cast<std::size_t>(start));
  return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CStringW::Find(LPCWSTR text, int start) const noexcept {
  // Unlike the character search, start may equal the length, so an empty text matches at the end.
  if (text == nullptr || start < 0 || start > GetLength()) return -1;
  const auto pos = m_str.find(text, static_cast<std::size_t>(start));
  return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

int CStringW::ReverseFind(wchar_t ch) const noexcept {
  const auto pos = m_str.rfind(ch);
  return pos == std::wstring::npos ? -1 : static_cast<int>(pos);
}

CStringW CStringW::Left(int count) const {
  return CStringW(m_str.c_str(), clamp_index(count, GetLength()));
}

CStringW CStringW::Mid(int first) const { return Mid(first, GetLength()); }

// first is clamped before count is. On "hello", Mid(3, 10) keeps first 3, clamps the count to the
// 2 characters left and gives "lo", while Mid(-1) starts at 0.
CStringW CStringW::Mid(int first, int count) const {
  first = clamp_index(first, GetLength());
  count = clamp_index(count, GetLength() - first);
  return CStringW(m_str.c_str() + first, count);
}

CStringW CStringW::Right(int count) const {
  count = clamp_index(count, GetLength());
  // On "hello", Right(2) starts at 5 - 2 = 3 and gives "lo".
  return CStringW(m_str.c_str() + (GetLength() - count), count);
}

int CStringW::Remove(wchar_t ch) {
  const auto before = m_str.size();
  m_str.erase(std::remove(m_str.begin(), m_str.end(), ch), m_str.end());
  // The number of characters removed is returned.
  return static_cast<int>(before - m_str.size());
}

int CStringW::Replace(wchar_t oldCh, wchar_t newCh) {
  int count = 0;
  for (auto& c : m_str) {
    if (c == oldCh) {
      c = newCh;
      ++count;
    }
  }
  return count;
}

int CStringW::Replace(LPCWSTR oldText, LPCWSTR newText) {
  // An empty search text returns 0 at once, since it would otherwise match at every position
  // without end.
  if (oldText == nullptr || *oldText == L'\0') return 0;
  const std::wstring from = oldText;
  const std::wstring to = newText != nullptr ? newText : L"";
  int count = 0;
  for (std::size_t pos = m_str.find(from); pos != std::wstring::npos;
       pos = m_str.find(from, pos + to.size())) {
    m_str.replace(pos, from.size(), to);
    ++count;
  }
  return count;
}

// An empty entry is reported the same as a missing one: the string is emptied and FALSE is
// returned.
BOOL CStringW::LoadStringW(UINT id) {
  const auto text = afx_details::find_string(id);
  m_str.assign(text.data(), text.size());
  return text.empty() ? FALSE : TRUE;
}

BOOL CStringW::LoadStringW(HINSTANCE instance, UINT id) {
  const auto text = afx_details::find_string_in(instance, id);
  m_str.assign(text.data(), text.size());
  return text.empty() ? FALSE : TRUE;
}

void CStringW::Format(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CStringW::Format(UINT formatId, ...) {
  CStringW format;
  // A format id with no string throws rather than formatting with an empty pattern.
  if (!format.LoadStringW(formatId)) AfxThrowInvalidArgException();
  va_list args;
  va_start(args, formatId);
  FormatV(format, args);
  va_end(args);
}

void CStringW::AppendFormat(LPCWSTR format, ...) {
  // The new text is formatted into a separate string first, so the existing content is untouched
  // if formatting throws.
  CStringW more;
  va_list args;
  va_start(args, format);
  more.FormatV(format, args);
  va_end(args);
  m_str += more.m_str;
}

// Formatting takes two passes. The first counts the characters, excluding the terminator, on a
// copy of the argument list, because a va_list can be walked only once. The second writes into a
// buffer one longer for the null, which the final resize drops. "%d-%d" with 12 and 345 counts 6
// and uses a 7-character buffer.
void CStringW::FormatV(LPCWSTR format, va_list args) {
  if (format == nullptr) AfxThrowInvalidArgException();
  // msvcrt's own wide printf: %s takes a wide text, as the framework's
  // Format expects (the C++ library's replacement stdio would not).
  va_list count_args;
  va_copy(count_args, args);
  const int length = _vscwprintf(format, count_args);
  va_end(count_args);
  // A negative count means the format could not be processed.
  if (length < 0) AfxThrowInvalidArgException();
  std::wstring result(static_cast<std::size_t>(length) + 1, L'\0');
  _vsnwprintf(result.data(), result.size(), format, args);
  result.resize(static_cast<std::size_t>(length));
  m_str = std::move(result);
}

void CStringW::FormatMessageW(LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatMessageV(format, &args);
  va_end(args);
}

void CStringW::FormatMessageW(UINT formatId, ...) {
  CStringW format;
  if (!format.LoadStringW(formatId)) AfxThrowInvalidArgException();
  va_list args;
  va_start(args, formatId);
  FormatMessageV(format, &args);
  va_end(args);
}

void CStringW::FormatMessageV(LPCWSTR format, va_list* args) {
  LPWSTR buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the output, which is copied and then freed with
  // LocalFree. Inserts are written %1, %2 and so on.
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                        format, 0, 0, reinterpret_cast<LPWSTR>(&buffer), 0, args);
  // A zero length is treated as failure and throws, including for a format that produces no text.
  if (length == 0 || buffer == nullptr) AfxThrowMemoryException();
  m_str.assign(buffer, length);
  ::LocalFree(buffer);
}

CStringW operator+(const CStringW& a, const CStringW& b) {
  CStringW r(a);
  r += b;
  return r;
}

CStringW operator+(const CStringW& a, LPCWSTR b) {
  CStringW r(a);
  r += b;
  return r;
}

// Starting empty lets a null a count as empty, through the null check in operator+=.
CStringW operator+(LPCWSTR a, const CStringW& b) {
  CStringW r;
  r += a;
  r += b;
  return r;
}

CStringW operator+(const CStringW& a, wchar_t b) {
  CStringW r(a);
  r += b;
  return r;
}

bool operator==(const CStringW& a, const CStringW& b) noexcept {
  // Comparing lengths first separates strings that differ only after an embedded null, where
  // Compare alone would stop.
  return a.GetLength() == b.GetLength() && a.Compare(b) == 0;
}

bool operator==(const CStringW& a, LPCWSTR b) noexcept { return a.Compare(b) == 0; }

// The ordering is ordinal and case-sensitive, following wcscmp.
bool operator<(const CStringW& a, const CStringW& b) noexcept { return a.Compare(b) < 0; }

int AfxLoadString(UINT id, LPWSTR buffer, UINT maxLength) {
  if (buffer == nullptr || maxLength == 0) return 0;
  const auto text = afx_details::find_string(id);
  // At most maxLength - 1 characters are copied, so the terminator always fits. "Hello" with
  // maxLength 4 gives "Hel" and returns 3; a missing id gives an empty buffer and 0.
  const std::size_t n = std::min<std::size_t>(text.size(), maxLength - 1);
  std::wmemcpy(buffer, text.data(), n);
  buffer[n] = L'\0';
  return static_cast<int>(n);
}

BOOL AfxExtractSubString(CStringW& result, LPCWSTR text, int index, wchar_t separator) {
  result.Empty();
  if (text == nullptr || index < 0) return FALSE;
  const wchar_t* p = text;
  // Each loop step skips past one separator. With "a;b;c" and index 1, p lands on "b;c" and the
  // result is "b". An index past the last field returns FALSE with an empty result.
  for (; index > 0; --index) {
    p = std::wcschr(p, separator);
    // With a null separator, wcschr finds the terminator, so this check rejects every index above
    // 0. Index 0 then yields the whole text.
    if (p == nullptr || separator == L'\0') return FALSE;
    ++p;
  }
  const wchar_t* end = separator != L'\0' ? std::wcschr(p, separator) : nullptr;
  result = end != nullptr ? CStringW(p, static_cast<int>(end - p)) : CStringW(p);
  return TRUE;
}

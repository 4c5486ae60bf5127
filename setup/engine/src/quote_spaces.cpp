#include "quote_spaces.hpp"

std::wstring QuoteSpaces(const std::wstring& path) {
  // PathQuoteSpacesW does the same within MAX_PATH characters, and leaves a
  // longer path unquoted.
  if (path.find(L' ') == std::wstring::npos) return path;
  return L"\"" + path + L"\"";
}

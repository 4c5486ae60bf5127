#include "string_table.hpp"

namespace afx_details {

std::wstring_view find_string_in(HINSTANCE module, UINT id) {
  if (module == nullptr) return {};
  // With a buffer size of 0 LoadStringW hands out a read-only pointer into
  // the module's string table and the whole length.
  const wchar_t* text = nullptr;
  const int length = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || text == nullptr) return {};
  return {text, static_cast<std::size_t>(length)};
}

std::wstring_view find_string(UINT id) {
  const HINSTANCE resource = AfxGetResourceHandle();
  auto text = find_string_in(resource, id);
  if (text.empty()) {
    const HINSTANCE exe = ::GetModuleHandleW(nullptr);
    if (exe != resource) text = find_string_in(exe, id);
  }
  return text;
}

}  // namespace afx_details

// Loading DLLs of the system folder.
#include "mv/system_library.hpp"

#include <string>

namespace mv::details {

HMODULE load_system_library(const wchar_t* name) {
  const HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  // The flag is unknown to this system (no AddDllDirectory: an unpatched
  // Windows 7 or older).
  return load_system_library_by_path(name);
}

HMODULE load_system_library_by_path(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0) return nullptr;
  if (length >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  std::wstring path(folder, length);
  if (path.back() != L'\\') path += L'\\';
  path += name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace mv::details

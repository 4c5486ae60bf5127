// Links that an ordinary user could plant, made for the tests by the host's
// ln (Wine's CreateSymbolicLinkW answers TRUE and makes nothing; Wine runs a
// host program that CreateProcessW is given). A folder link stands in for a
// junction.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

namespace planted_test {

// The host's path of a Windows path (Wine's own export).
inline std::string unix_path(const std::wstring& path) {
  using convert = char*(CDECL*)(const wchar_t*);
  const auto to_unix = reinterpret_cast<convert>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!to_unix) return {};
  char* converted = to_unix(path.c_str());
  if (!converted) return {};
  std::string result = converted;
  HeapFree(GetProcessHeap(), 0, converted);
  return result;
}

// Runs a host program with arguments (host paths) and waits for it; true
// once `link` is there, or gone (`present` false). Wine reports no exit code
// of a host program, and its process may act a moment after the wait ends.
inline bool run_host(const wchar_t* program, const std::wstring& arguments,
                     const std::wstring& link, bool present) {
  std::wstring command = std::wstring(program) + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int i = 0; i < 500; ++i) {
    if ((GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
    Sleep(10);
  }
  return false;
}

inline std::wstring quoted_host_path(const std::wstring& path) {
  const std::string p = unix_path(path);
  return L"\"" + std::wstring(p.begin(), p.end()) + L"\"";
}

// Runs the host's ln with `options`; true when the link is there (its
// target must exist).
inline bool host_ln(const char* options, const std::wstring& target, const std::wstring& link) {
  if (unix_path(target).empty() || unix_path(link).empty()) return false;
  return run_host(L"Z:\\bin\\ln",
                  std::wstring(options, options + std::strlen(options)) + L" " +
                      quoted_host_path(target) + L" " + quoted_host_path(link),
                  link, true);
}

// A symbolic link at `link` to `target` (a folder link stands in for a
// junction), and a second name of a file.
inline bool plant_link(const std::wstring& target, const std::wstring& link) {
  return host_ln("-sfn", target, link);
}
inline bool plant_hard_link(const std::wstring& target, const std::wstring& link) {
  return host_ln("-f", target, link);
}
// Removes a link itself, never what it leads to (Wine's RemoveDirectoryW
// and DeleteFileW refuse a folder link).
inline bool remove_link(const std::wstring& link) {
  return run_host(L"Z:\\bin\\rm", L"-f " + quoted_host_path(link), link, false);
}

}  // namespace planted_test

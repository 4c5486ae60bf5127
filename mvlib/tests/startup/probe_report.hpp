// Report lines of the start-up probes: "key=value" in UTF-8 on stdout.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace probe {

inline std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

inline void put(const char* key, const std::string& value) {
  const std::string line = std::string(key) + "=" + value + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
            nullptr);
}

inline void put(const char* key, const std::wstring& value) { put(key, utf8(value)); }

inline std::string hex(unsigned long value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%lx", value);
  return buffer;
}

// Units held on a global semaphore, read without changing it; -1 when it
// cannot be opened.
inline long semaphore_count(const std::wstring& name) {
  const HANDLE h = OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, (L"Global\\" + name).c_str());
  if (!h) return -1;
  LONG previous = -1;
  if (ReleaseSemaphore(h, 1, &previous)) WaitForSingleObject(h, 0);
  CloseHandle(h);
  return previous;
}

}  // namespace probe

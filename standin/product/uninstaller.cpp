// Stand-in for the product's uninstaller. The real one reads Uninstall.ulog
// beside it; this one only tells where that log is and exits.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring log(path, n < MAX_PATH ? n : 0);
  log = log.substr(0, log.find_last_of(L'\\') + 1) + L"Uninstall.ulog";
  const DWORD attributes = GetFileAttributesW(log.c_str());
  return attributes == INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

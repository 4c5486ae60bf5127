// Stand-in for the installed product's program. Run with "/Register" it
// records its command line and working folder and answers with the exit code
// -10 that tells the setup the registration succeeded. The record goes to the
// file named by ORVANTA_STANDIN_LOG, else to "registration.txt" beside the
// program; ORVANTA_STANDIN_EXIT overrides the exit code, and with
// ORVANTA_STANDIN_HANG set the run never ends after its record (for tests).
// With ORVANTA_STANDIN_MUTEX naming a mutex, the run tries to take it without
// waiting, as the product takes its single-instance mutex, and records
// "mutex=taken" or "mutex=held".
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <string>

namespace {

std::wstring env(const wchar_t* name) {
  wchar_t buf[1024];
  const DWORD n = GetEnvironmentVariableW(name, buf, 1024);
  return n && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

std::wstring default_log_path() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n < MAX_PATH ? n : 0);
  const auto slash = p.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : p.substr(0, slash + 1)) +
         L"registration.txt";
}

struct handle_closer {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

bool has_switch(const wchar_t* cmd, const wchar_t* name) {
  std::wstring line(cmd), want(name);
  for (auto& c : line) c = static_cast<wchar_t>(std::towlower(c));
  for (auto& c : want) c = static_cast<wchar_t>(std::towlower(c));
  return line.find(want) != std::wstring::npos;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const wchar_t* cmd = GetCommandLineW();
  if (!has_switch(cmd, L"/register")) return 0;

  std::wstring log = env(L"ORVANTA_STANDIN_LOG");
  if (log.empty()) log = default_log_path();
  wchar_t cwd[MAX_PATH] = L"";
  GetCurrentDirectoryW(MAX_PATH, cwd);
  const std::wstring mutexName = env(L"ORVANTA_STANDIN_MUTEX");
  const wchar_t* mutexState = L"";
  if (!mutexName.empty()) {
    mutexState = L"mutex=held\n";
    const std::unique_ptr<void, handle_closer> mutex(
        OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, mutexName.c_str()));
    const DWORD waited = mutex ? WaitForSingleObject(mutex.get(), 0) : WAIT_FAILED;
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
      mutexState = L"mutex=taken\n";
      ReleaseMutex(mutex.get());
    }
  }
  if (FILE* f = _wfopen(log.c_str(), L"w, ccs=UTF-8")) {
    std::fwprintf(f, L"command=%ls\nfolder=%ls\n%ls", cmd, cwd, mutexState);
    std::fclose(f);
  }
  if (!env(L"ORVANTA_STANDIN_HANG").empty()) Sleep(INFINITE);
  const std::wstring code = env(L"ORVANTA_STANDIN_EXIT");
  return code.empty() ? -10 : static_cast<int>(std::wcstol(code.c_str(), nullptr, 10));
}

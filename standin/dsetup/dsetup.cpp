// Stand-in for the DirectX setup library "DSetup.dll" that the product's
// payload carries. It exports the three functions the setup calls, reports a
// version fixed at build time and, when DSETUP_STANDIN_LOG names a file,
// appends one line per call there so that tests can see what was called.
// The test variants leave out one export each (DSETUP_NO_VERSION,
// DSETUP_NO_CALLBACK, DSETUP_NO_SETUPW) or fail the version query
// (DSETUP_VERSION_FAILS). With DSETUP_IMPORTS_DEPENDENCY it imports a
// library of its own and logs which copy of it answered.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#ifndef DSETUP_VERSION
#define DSETUP_VERSION 0x00040009u
#endif
#ifndef DSETUP_REVISION
#define DSETUP_REVISION 903u
#endif
#ifndef DSETUP_RESULT
#define DSETUP_RESULT 0
#endif

using dsetup_callback = DWORD(WINAPI*)(DWORD reason, DWORD type, LPSTR message, LPSTR name,
                                       void* info);

namespace {

[[maybe_unused]] dsetup_callback g_callback = nullptr;

#ifdef DSETUP_IMPORTS_DEPENDENCY
extern "C" __declspec(dllimport) int DSetupDependencyKind();
#endif

void log_line(const wchar_t* text) {
  wchar_t path[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"DSETUP_STANDIN_LOG", path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  if (FILE* f = _wfopen(path, L"a, ccs=UTF-8")) {
    std::fwprintf(f, L"%ls\n", text);
    std::fclose(f);
  }
}

}  // namespace

extern "C" {

#ifndef DSETUP_NO_VERSION
__declspec(dllexport) BOOL WINAPI DirectXSetupGetVersion(DWORD* version, DWORD* revision) {
  log_line(L"DirectXSetupGetVersion");
#ifdef DSETUP_IMPORTS_DEPENDENCY
  wchar_t line[64];
  std::swprintf(line, sizeof line / sizeof line[0], L"dependency=%d", DSetupDependencyKind());
  log_line(line);
#endif
  if (version) *version = DSETUP_VERSION;
  if (revision) *revision = DSETUP_REVISION;
#ifdef DSETUP_VERSION_FAILS
  return FALSE;
#else
  return TRUE;
#endif
}
#endif

#ifndef DSETUP_NO_CALLBACK
__declspec(dllexport) INT WINAPI DirectXSetupSetCallback(dsetup_callback callback) {
  log_line(L"DirectXSetupSetCallback");
  g_callback = callback;
  return 0;
}
#endif

#ifndef DSETUP_NO_SETUPW
__declspec(dllexport) INT WINAPI DirectXSetupW(HWND owner, LPWSTR folder, DWORD flags) {
  wchar_t line[MAX_PATH + 64];
  std::swprintf(line, sizeof line / sizeof line[0],
                L"DirectXSetupW owner=%d flags=0x%lx folder=%ls", owner ? 1 : 0,
                static_cast<unsigned long>(flags), folder ? folder : L"");
  log_line(line);
  // A few progress reports, as the real library sends while it works.
  for (int i = 0; i < 3 && g_callback; ++i) {
    char message[] = "progress";
    char name[] = "";
    if (g_callback(18, 0, message, name, nullptr) != 1) log_line(L"callback answered other than 1");
  }
  return DSETUP_RESULT;
}
#endif
}

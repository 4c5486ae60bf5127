// A DLL such as a web page could drop into a downloads folder under the name
// of a system DLL: when a program loads it, it leaves "<its own path>.loaded"
// beside itself. It exports the functions that programs import from the DLLs
// it stands for (planted_dll.def), each a stub that does nothing.
#include <windows.h>

extern "C" int planted_stub() { return 0; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH + 8];
  const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  lstrcatW(path, L".loaded");
  const HANDLE marker =
      CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  return TRUE;
}

// Restricts the DLL search of the process to the system folder before any
// other code of the program runs: from then on a DLL loaded by name (by the
// program, the run time or a system DLL) is never taken from the program's
// own folder or the current folder, where a file of that name may have been
// dropped. DLLs loaded by full path are not affected.
//
// It runs as one of the run time's C initialisers (section .CRT$XI*), which
// come before every C++ static constructor, the library's start-up objects
// (init_priority 101 to 103) among them. Only for executables: it takes no
// other part of the library.
#include <windows.h>

namespace {

void restrict_dll_search() {
  // Only where the system has it (Windows 8 and later, or with the update
  // that brought it to Windows 7 and Vista).
  using set_default_dll_directories_fn = BOOL(WINAPI*)(DWORD flags);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return;
  // Through void(*)(), which converts to any function pointer type.
  const auto set_default_dll_directories = reinterpret_cast<set_default_dll_directories_fn>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (set_default_dll_directories) set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The run time calls the functions of sections .CRT$XIA to .CRT$XIZ in the
// order of the section names.
using c_initializer = void (*)();
[[gnu::used, gnu::section(".CRT$XIU")]] const c_initializer restriction = restrict_dll_search;

}  // namespace

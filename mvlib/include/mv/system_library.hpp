// DLLs of the system folder that the library binds at run time instead of
// importing them. Windows takes a DLL of the import table that it does not
// keep among its known DLLs from the program's own folder first, before any
// code of the program runs; a program started from a downloads folder would
// run any file of that name that was dropped beside it.
#pragma once

#include <windows.h>

namespace mv::details {

// Loads a DLL from the system folder only: never from the program's folder,
// the current folder or PATH. Null on failure (GetLastError tells why).
HMODULE load_system_library(const wchar_t* name);

// The same through the DLL's full path in the system folder, the DLLs it
// imports searched from that folder first: for systems that refuse the
// search flags (load_system_library falls back to it there).
HMODULE load_system_library_by_path(const wchar_t* name);

// One DLL of the system folder, loaded by the constructor and freed by the
// destructor; a DLL that cannot be loaded leaves every entry point null.
class system_library {
public:
  explicit system_library(const wchar_t* name) : m_module(load_system_library(name)) {}
  ~system_library() {
    if (m_module) FreeLibrary(m_module);
  }
  system_library(const system_library&) = delete;
  system_library& operator=(const system_library&) = delete;

  bool loaded() const noexcept { return m_module != nullptr; }

  // The entry point as a function pointer of type Fn; null when missing.
  template <typename Fn>
  Fn entry(const char* name) const {
    if (!m_module) return nullptr;
    // Through void(*)(), which converts to any function pointer type.
    return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(m_module, name)));
  }

private:
  HMODULE m_module;
};

}  // namespace mv::details

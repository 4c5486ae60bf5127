#include "directx_setup.hpp"

#include <mv/shell.hpp>
#include <mv/ui_hooks.hpp>

#include <filesystem>

namespace {

using get_version_fn = BOOL(WINAPI*)(DWORD* version, DWORD* revision);
using callback_fn = DWORD(WINAPI*)(DWORD, DWORD, LPSTR, LPSTR, void*);
using set_callback_fn = INT(WINAPI*)(callback_fn callback);
using setup_fn = INT(WINAPI*)(HWND owner, LPWSTR folder, DWORD flags);

template <typename Fn>
Fn GetEntry(HMODULE module, const char* name) {
  // Through void(*)(), which converts to any function pointer type.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

bool IsDirectXVersionAccepted(std::uint32_t version, std::uint32_t revision) noexcept {
  return version >= kDirectXMinimumVersion && revision >= kDirectXMinimumRevision;
}

bool IsDirectXSetupSuccess(INT result) noexcept { return result == 0 || result == 1; }

// Called by the foreign library: nothing may unwind into it, so a failure
// while pumping is dropped and the setup goes on.
DWORD WINAPI DirectXSetupCallback(DWORD reason, DWORD, LPSTR, LPSTR, void*) {
  if (reason != kDirectXProgressReason) return 1;
  try {
    mv::pump_messages();
  } catch (...) {
    mv::details::discard_exception();
  }
  return 1;
}

DirectXSetup::DirectXSetup(const std::wstring& folder) : m_folder(folder) {
  const std::wstring path = (std::filesystem::path(folder) / L"DSetup.dll").wstring();
  // The library's own imports come from its folder (the private folder) and
  // System32 only.
  LibraryGuard library(mv::load_library_from_folder(path.c_str()));
  if (!library.get()) return;
  const auto getVersion = GetEntry<get_version_fn>(library.get(), "DirectXSetupGetVersion");
  if (!getVersion) return;
  DWORD version = 0;
  DWORD revision = 0;
  if (!getVersion(&version, &revision) || !IsDirectXVersionAccepted(version, revision)) return;
  if (m_library) FreeLibrary(m_library);
  m_library = library.release();
}

DirectXSetup::~DirectXSetup() {
  if (m_library) FreeLibrary(m_library);
}

bool DirectXSetup::Run(HWND owner) {
  if (!m_library) return false;
  const auto setCallback = GetEntry<set_callback_fn>(m_library, "DirectXSetupSetCallback");
  const auto setup = GetEntry<setup_fn>(m_library, "DirectXSetupW");
  if (!setCallback || !setup) return false;
  setCallback(&DirectXSetupCallback);
  return IsDirectXSetupSuccess(setup(owner, m_folder.data(), kDirectXSetupFlags));
}

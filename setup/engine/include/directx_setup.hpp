// The DirectX setup library ("DSetup.dll") that the payload extracts into the
// setup's private temporary folder: loaded from there, accepted from version
// 4.9 revision 903 on, and run with a callback that keeps the window alive.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Frees a library it holds when it goes out of scope.
class LibraryGuard {
public:
  explicit LibraryGuard(HMODULE module = nullptr) noexcept : m_module(module) {}
  ~LibraryGuard() { reset(); }
  LibraryGuard(const LibraryGuard&) = delete;
  LibraryGuard& operator=(const LibraryGuard&) = delete;

  HMODULE get() const noexcept { return m_module; }
  HMODULE release() noexcept {
    HMODULE module = m_module;
    m_module = nullptr;
    return module;
  }
  void reset(HMODULE module = nullptr) noexcept {
    if (m_module) FreeLibrary(m_module);
    m_module = module;
  }

private:
  HMODULE m_module;
};

// The oldest DirectX setup library accepted.
inline constexpr std::uint32_t kDirectXMinimumVersion = 0x00040009u;
inline constexpr std::uint32_t kDirectXMinimumRevision = 903u;
// DSETUP_DXCORE | DSETUP_DDRAWDRV | DSETUP_DSOUNDDRV.
inline constexpr DWORD kDirectXSetupFlags = 0x10018u;
// DSETUP_CB_MSG_PROGRESS.
inline constexpr DWORD kDirectXProgressReason = 18u;

// Whether a version reported by the library is recent enough.
bool IsDirectXVersionAccepted(std::uint32_t version, std::uint32_t revision) noexcept;
// Whether a DirectXSetupW result means success (0, or 1 for "restart needed").
bool IsDirectXSetupSuccess(INT result) noexcept;

// The callback handed to the library: pumps messages on progress and always
// answers 1, so that the library shows no box of its own and goes on.
DWORD WINAPI DirectXSetupCallback(DWORD reason, DWORD messageType, LPSTR message, LPSTR name,
                                  void* info);

class DirectXSetup {
public:
  // Loads folder\DSetup.dll and keeps it only when its version is accepted.
  explicit DirectXSetup(const std::wstring& folder);
  ~DirectXSetup();
  DirectXSetup(const DirectXSetup&) = delete;
  DirectXSetup& operator=(const DirectXSetup&) = delete;

  // True when the setup reported success. False when the library is not
  // loaded or lacks an entry point.
  bool Run(HWND owner);

  bool IsLoaded() const noexcept { return m_library != nullptr; }
  HMODULE GetLibrary() const noexcept { return m_library; }
  const std::wstring& GetFolder() const noexcept { return m_folder; }

private:
  std::wstring m_folder;
  HMODULE m_library = nullptr;
};

// The three bcrypt.dll functions that Boost.Uuid's random source calls by name
// (mv::new_uuid). They are defined here, and the program links no import
// library of bcrypt.dll: each one calls the system's function, bound at run
// time from the system folder, so that bcrypt.dll (no known DLL) stays out of
// the import table. Without the DLL they fail with an NTSTATUS, which Boost
// reports as its entropy error.
#include "mv/system_library.hpp"

#include <bcrypt.h>

namespace {

struct bcrypt_functions {
  mv::details::system_library dll{L"bcrypt.dll"};
  decltype(&BCryptOpenAlgorithmProvider) open =
      dll.entry<decltype(open)>("BCryptOpenAlgorithmProvider");
  decltype(&BCryptGenRandom) generate = dll.entry<decltype(generate)>("BCryptGenRandom");
  decltype(&BCryptCloseAlgorithmProvider) close =
      dll.entry<decltype(close)>("BCryptCloseAlgorithmProvider");

  // What a call answers when its entry point is missing.
  NTSTATUS unavailable() const {
    constexpr auto dll_not_found = static_cast<NTSTATUS>(0xC0000135);
    constexpr auto entry_point_not_found = static_cast<NTSTATUS>(0xC0000139);
    return dll.loaded() ? entry_point_not_found : dll_not_found;
  }
};

// Bound together on the first call, freed at exit after the random source
// that the first call opened has been closed.
const bcrypt_functions& bcrypt() {
  static const bcrypt_functions functions;
  return functions;
}

}  // namespace

extern "C" {

NTSTATUS WINAPI BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* algorithm, LPCWSTR id,
                                            LPCWSTR implementation, ULONG flags) {
  const bcrypt_functions& f = bcrypt();
  return f.open ? f.open(algorithm, id, implementation, flags) : f.unavailable();
}

NTSTATUS WINAPI BCryptGenRandom(BCRYPT_ALG_HANDLE algorithm, PUCHAR buffer, ULONG length,
                                ULONG flags) {
  const bcrypt_functions& f = bcrypt();
  return f.generate ? f.generate(algorithm, buffer, length, flags) : f.unavailable();
}

NTSTATUS WINAPI BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags) {
  const bcrypt_functions& f = bcrypt();
  return f.close ? f.close(algorithm, flags) : f.unavailable();
}

}  // extern "C"

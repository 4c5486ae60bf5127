// A program that imports bcrypt.dll, as the setup program once did: the
// planted-DLL scenario shows with it that a DLL dropped beside such a program
// does run inside it.
#include <windows.h>

#include <bcrypt.h>

int wmain() {
  UCHAR bytes[16];
  const NTSTATUS status =
      BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return status == 0 ? 0 : 1;
}

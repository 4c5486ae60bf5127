// A library that a DSetup.dll stand-in imports, as the real one imports
// libraries that are no known DLLs: the genuine copy travels beside
// DSetup.dll, and a planted copy of the same name is what a user could drop
// beside the setup program. Each tells which one it is.
#include <windows.h>

#ifndef DSETUP_DEPENDENCY_KIND
#define DSETUP_DEPENDENCY_KIND 1
#endif

extern "C" __declspec(dllexport) int DSetupDependencyKind() { return DSETUP_DEPENDENCY_KIND; }

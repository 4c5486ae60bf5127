/* Resource-only module for the framework's tests. */
#include <windows.h>

__declspec(dllexport) int afx_test_resources_marker(void) { return 1; }

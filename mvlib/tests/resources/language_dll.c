/* Resource-only language module of the resource tests. */
#include <windows.h>

__declspec(dllexport) int mv_test_language_marker(void) { return 1; }

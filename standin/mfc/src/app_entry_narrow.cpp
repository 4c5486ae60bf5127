// Narrow entry point (programs linked without -municode): the command line is
// taken as wide text from the system.
#include "afxwin.h"

extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR /*lpCmdLine*/,
                              int nCmdShow) {
  // The part after the program name, as wWinMain would receive it.
  LPWSTR line = ::GetCommandLineW();
  bool quoted = false;
  while (*line && (quoted || (*line != L' ' && *line != L'\t'))) {
    if (*line == L'"') quoted = !quoted;
    ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return AfxWinMain(hInstance, hPrevInstance, line, nCmdShow);
}

// The framework's module state and its handle accessors.
#include <afx.h>

AFX_MODULE_STATE* AfxGetModuleState() {
  // Function-local so that static constructors of any translation unit can
  // use it; the handles start as the executable's own.
  static AFX_MODULE_STATE state = [] {
    AFX_MODULE_STATE s;
    s.m_hCurrentInstanceHandle = ::GetModuleHandleW(nullptr);
    s.m_hCurrentResourceHandle = s.m_hCurrentInstanceHandle;
    return s;
  }();
  return &state;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

HINSTANCE AfxGetResourceHandle() { return AfxGetModuleState()->m_hCurrentResourceHandle; }

void AfxSetResourceHandle(HINSTANCE resource) {
  AfxGetModuleState()->m_hCurrentResourceHandle = resource;
}

LPCWSTR AfxGetAppName() { return AfxGetModuleState()->m_lpszCurrentAppName; }

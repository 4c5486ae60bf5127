// Helpers of the framework's tests.
#pragma once

#include <afx.h>

#include <string>

namespace afx_test {

// The resource DLL next to the test program (loaded once, never freed).
inline HMODULE resource_dll() {
  static HMODULE module = [] {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    dir.resize(dir.find_last_of(L'\\') + 1);
    return ::LoadLibraryW((dir + L"afx_test_resources.dll").c_str());
  }();
  return module;
}

// Makes a module the framework's resource handle for one scope.
class resource_handle_scope {
public:
  explicit resource_handle_scope(HMODULE module) : saved_(AfxGetResourceHandle()) {
    AfxSetResourceHandle(module);
  }
  ~resource_handle_scope() { AfxSetResourceHandle(saved_); }
  resource_handle_scope(const resource_handle_scope&) = delete;
  resource_handle_scope& operator=(const resource_handle_scope&) = delete;

private:
  HINSTANCE saved_;
};

// Runs f, which must throw a framework exception of type E; the exception
// is freed. Returns whether it did.
template <class E, class F>
bool throws_framework(F&& f) {
  try {
    f();
  } catch (E* e) {
    e->Delete();
    return true;
  } catch (CException* e) {
    e->Delete();
    return false;
  }
  return false;
}

}  // namespace afx_test

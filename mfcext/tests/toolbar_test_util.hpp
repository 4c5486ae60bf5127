// Helpers of the toolbar tests: an application object for one test, a frame
// with a toolbar, a scratch registry key and the message pump.
#pragma once

#include <afxcontrolbars.h>
#include <malloc.h>

#include <memory>
#include <string>
#include <vector>

#include "MvToolBar.h"
#include "MvWinApp.h"

namespace toolbar_test {

// Under HKEY_CURRENT_USER: SOFTWARE\<kRegistryKey>\<kProfile>\...
inline constexpr wchar_t kRegistryKey[] = L"MvTests";
inline constexpr wchar_t kProfile[] = L"ToolbarLayouts";
inline constexpr wchar_t kScratch[] = L"SOFTWARE\\MvTests\\ToolbarLayouts";

// The application object of one test (a CWinApp or a mfc::winapp) with the
// scratch registry key; the previous application comes back afterwards.
template <class App = CWinApp>
class app_scope {
public:
  app_scope() : previous_(AfxGetModuleState()->m_pCurrentWinApp), app_(std::make_unique<App>()) {
    app_->m_pszRegistryKey = _wcsdup(kRegistryKey);
    app_->m_pszProfileName = _wcsdup(kProfile);
  }
  ~app_scope() {
    app_.reset();
    AfxGetModuleState()->m_pCurrentWinApp = previous_;
  }
  App* operator->() { return app_.get(); }
  App& operator*() { return *app_; }

private:
  CWinApp* previous_;
  std::unique_ptr<App> app_;
};

inline void delete_scratch() { ::RegDeleteTreeW(HKEY_CURRENT_USER, kScratch); }

inline bool key_exists(const std::wstring& path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  ::RegCloseKey(key);
  return true;
}

inline bool value_exists(const std::wstring& path, const wchar_t* name) {
  return ::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
}

inline void pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// The menus this process holds. GetGuiResources is not implemented in Wine,
// so the user handles are walked instead: under Wine a handle's low word is
// 0x20 + twice its index, and names the handle whatever its high word.
inline int live_menus() {
  int n = 0;
  for (UINT_PTR low = 0x20; low <= 0xFFFF; low += 2)
    if (::IsMenu(reinterpret_cast<HMENU>(low))) ++n;
  return n;
}

// The process heap and the C runtime's heap are whole.
inline bool heap_whole() {
  return ::HeapValidate(::GetProcessHeap(), 0, nullptr) && _heapchk() == _HEAPOK;
}

// A frame that records the commands it receives.
class CTestFrame : public CFrameWnd {
public:
  std::vector<std::pair<WPARAM, LPARAM>> commands;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.emplace_back(wParam, lParam);
    return TRUE;
  }
  BOOL create() {
    return Create(nullptr, L"toolbar test", WS_OVERLAPPEDWINDOW, CRect(0, 0, 500, 200));
  }
};

// The command ids of a toolbar's buttons, in order.
inline std::vector<UINT> ids(const CMFCToolBar& bar) {
  std::vector<UINT> v;
  for (int i = 0; i < bar.GetCount(); ++i) v.push_back(bar.GetButton(i)->m_nID);
  return v;
}

}  // namespace toolbar_test

// Helpers of the property grid tests: an owner window that records the
// grid's messages, a grid created from its window class, and properties
// whose behaviour the tests steer.
#pragma once

#include "property_grid.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace grid_test {

constexpr UINT kGridId = 77;

// A top-level window that records what the grid sends it. It stays hidden:
// under Wine on Xvfb showing and activating a window costs about two seconds.
class COwnerWnd : public CWnd {
public:
  struct selchange {
    WPARAM id;
    CMFCPropertyGridProperty* now;
    CMFCPropertyGridProperty* before;
  };
  std::vector<selchange> selchanges;
  std::vector<CMFCPropertyGridProperty*> changed;
  std::function<void(CMFCPropertyGridProperty*)> onChanged;

  BOOL CreateOwner(DWORD exStyle = WS_EX_CONTROLPARENT) {
    return CreateEx(exStyle, nullptr, L"owner", WS_POPUP, 10, 10, 500, 400, nullptr, nullptr);
  }

protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == MVMSG_PROPERTYGRID_SELCHANGE) {
      auto** props = reinterpret_cast<CMFCPropertyGridProperty**>(lParam);
      selchanges.push_back({wParam, props[0], props[1]});
      return 0;
    }
    if (message == AFX_WM_PROPERTY_CHANGED) {
      auto* prop = reinterpret_cast<CMFCPropertyGridProperty*>(lParam);
      changed.push_back(prop);
      if (onChanged) onChanged(prop);
      return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A grid made through its window class, the way a dialog template makes it.
inline CMvPropertyGridCtrl* create_grid(CWnd& owner, int cx = 300, int cy = 200, DWORD exStyle = 0,
                                        DWORD style = WS_VISIBLE) {
  HWND h = ::CreateWindowExW(
      exStyle, L"MvPropertyGridCtrl", L"", WS_CHILD | WS_TABSTOP | style, 0, 0, cx, cy,
      owner.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kGridId)), nullptr, nullptr);
  return dynamic_cast<CMvPropertyGridCtrl*>(CWnd::FromHandlePermanent(h));
}

// A property whose hooks the test fills in.
class CTestProperty : public CMvPropertyGridProperty {
public:
  using CMvPropertyGridProperty::CMvPropertyGridProperty;
  std::function<void(int, int)> onButton;
  std::function<bool(int)> onSpin;
  std::function<void()> onUpdateValue;  // runs before the value is taken
  DWORD editStyle = 0;                  // extra styles of the in-place edit

  void DoButtonAction(int x, int y) override {
    if (onButton) onButton(x, y);
  }
  BOOL OnUpdateValue() override {
    if (onUpdateValue) onUpdateValue();
    return CMvPropertyGridProperty::OnUpdateValue();
  }
  bool OnSpinDelta(int delta) override { return onSpin ? onSpin(delta) : false; }
  CWnd* CreateInPlaceEdit(CRect rect, BOOL& bDefaultFormat) override {
    if (editStyle == 0) return CMvPropertyGridProperty::CreateInPlaceEdit(rect, bDefaultFormat);
    auto* edit = new CEdit;
    edit->Create(WS_CHILD | WS_VISIBLE | editStyle, rect, m_pWndList, AFX_PROPLIST_ID_INPLACE);
    bDefaultFormat = TRUE;
    return edit;
  }
};

inline CString editor_text(CMFCPropertyGridProperty* prop) {
  CString text;
  if (prop->m_pWndInPlace != nullptr) prop->m_pWndInPlace->GetWindowText(text);
  return text;
}

inline void set_editor_text(CMFCPropertyGridProperty* prop, LPCWSTR text) {
  ASSERT_NE(prop->m_pWndInPlace, nullptr);
  prop->m_pWndInPlace->SetWindowText(text);
}

inline long int_value(CMFCPropertyGridProperty* prop) { return prop->GetValue().lVal; }

// Sets the keyboard's modifier state for GetKeyState.
class key_state {
public:
  explicit key_state(const std::vector<int>& down) {
    ::GetKeyboardState(saved_);
    BYTE state[256];
    std::memcpy(state, saved_, sizeof state);
    for (int k : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LSHIFT, VK_LCONTROL, VK_LMENU}) state[k] = 0;
    for (int k : down) state[k] = 0x80;
    ::SetKeyboardState(state);
  }
  ~key_state() { ::SetKeyboardState(saved_); }

private:
  BYTE saved_[256];
};

inline MSG key_msg(HWND hwnd, UINT message, WPARAM key) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = key;
  m.lParam = 1;
  return m;
}

// Removes every posted message and answers whether one of the kind was there.
inline bool take_posted(HWND hwnd, UINT message, WPARAM* wParam = nullptr) {
  MSG m;
  bool found = false;
  while (::PeekMessageW(&m, hwnd, message, message, PM_REMOVE)) {
    found = true;
    if (wParam != nullptr) *wParam = m.wParam;
  }
  return found;
}

// Lets posted messages of this thread run.
inline void pump() {
  MSG m;
  while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&m);
    ::DispatchMessageW(&m);
  }
}

class GridFixture : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(owner.CreateOwner());
    grid = create_grid(owner);
    ASSERT_NE(grid, nullptr);
  }
  void TearDown() override {
    if (owner.m_hWnd != nullptr) owner.DestroyWindow();
    pump();
  }

  template <class P, class... A>
  P* add(A&&... args) {
    auto* p = new P(std::forward<A>(args)...);
    grid->AddProperty(p);
    return p;
  }

  COwnerWnd owner;
  CMvPropertyGridCtrl* grid = nullptr;
};

}  // namespace grid_test

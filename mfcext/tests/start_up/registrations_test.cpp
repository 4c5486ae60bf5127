// A host program that links the library and names nothing of it: the
// library's start-up has still listed its run-time classes and registered
// the property grid's window class, so that archives and dialog templates
// can name them.
#include <afxwin.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(StartUpRegistrations, EveryRunTimeClassIsListedAndCreatable) {
  for (const char* name : {"CMvToolBar", "CMvToolBarEditBoxButton", "CMvToolBarComboBoxButton",
                           "CMvToolBarSliderButton", "CMvToolBarMenuButton"}) {
    const CRuntimeClass* cls = CRuntimeClass::FromName(name);
    ASSERT_NE(cls, nullptr) << name;
    std::unique_ptr<CObject> object(cls->CreateObject());
    ASSERT_NE(object, nullptr) << name;
    EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, name);
  }
}

TEST(StartUpRegistrations, PropertyGridWindowClassMakesGrids) {
  WNDCLASSW wc{};
  ASSERT_TRUE(::GetClassInfoW(::GetModuleHandleW(nullptr), L"MvPropertyGridCtrl", &wc));
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&icc);
  HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
  HWND grid = ::CreateWindowExW(0, L"MvPropertyGridCtrl", L"", WS_CHILD, 0, 0, 150, 80, parent,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(grid, nullptr);
  CWnd* object = CWnd::FromHandlePermanent(grid);
  ASSERT_NE(object, nullptr);
  EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, "CMvPropertyGridCtrl");
  ::DestroyWindow(parent);
  EXPECT_EQ(CWnd::FromHandlePermanent(grid), nullptr);
}

}  // namespace

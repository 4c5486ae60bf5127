// The application object: start-up through AfxWinMain, names, modeless and
// wait-cursor counting, message boxes.
#include "wnd_test_util.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A recording application whose InitInstance makes a popup main window and returns initResult;
// when that is TRUE it first posts a quit message carrying exitCode, so the message loop ends at
// once with that code.
class CStartApp : public wnd_test::CRecordingApp {
public:
  BOOL initResult = FALSE;
  int exitCode = 0;
  HWND mainHwnd = nullptr;
  CWnd* mainWnd = nullptr;
  bool ranExit = false;

  BOOL InitInstance() override {
    CWinApp::InitInstance();
    mainWnd = new CWnd;
    wnd_test::create_popup(*mainWnd);
    mainHwnd = mainWnd->m_hWnd;
    m_pMainWnd = mainWnd;
    // Posted before the loop starts, so Run finds WM_QUIT waiting; without it the TRUE test would
    // never return.
    if (initResult) ::PostQuitMessage(exitCode);
    return initResult;
  }
  int ExitInstance() override {
    ranExit = true;
    return CWinApp::ExitInstance();
  }
  // The CWnd object stays owned here even when start-up has already destroyed its window and
  // cleared m_pMainWnd.
  ~CStartApp() override { delete mainWnd; }
};

// Constructing the app makes it both the current application and the current thread, which
// AfxWinMain then drives.
TEST(AppStartup, FalseFromInitInstanceClosesTheMainWindowAndExits) {
  CStartApp app;
  EXPECT_EQ(AfxGetApp(), &app);
  EXPECT_EQ(AfxGetThread(), &app);
  EXPECT_EQ(AfxWinMain(::GetModuleHandleW(nullptr), nullptr, const_cast<LPWSTR>(L""), SW_SHOW), 0);
  EXPECT_TRUE(app.ranExit);
  EXPECT_FALSE(::IsWindow(app.mainHwnd));
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

TEST(AppStartup, TrueFromInitInstanceRunsTheLoopUntilQuit) {
  CStartApp app;
  app.initResult = TRUE;
  app.exitCode = 9;
  // AfxWinMain returns the quit code 9 posted in InitInstance, and ExitInstance still runs.
  EXPECT_EQ(AfxWinMain(::GetModuleHandleW(nullptr), nullptr, const_cast<LPWSTR>(L""), SW_SHOW), 9);
  EXPECT_TRUE(app.ranExit);
  EXPECT_EQ(AfxGetMainWnd(), app.mainWnd);
}

TEST(AppStartup, NamesAreAllocatedAndReplaceable) {
  {
    CWinApp app;
    EXPECT_EQ(app.m_pszAppName, nullptr);  // set at start-up
    AfxWinInit(::GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW);
    ASSERT_NE(app.m_pszAppName, nullptr);
    CString title;
    // The fallback name is checked only when the resources hold no AFX_IDS_APP_TITLE string.
    if (!title.LoadString(AFX_IDS_APP_TITLE)) {
      EXPECT_STREQ(app.m_pszAppName, L"mfc_standin_tests");
    }
    EXPECT_STREQ(app.m_pszProfileName, app.m_pszAppName);
    EXPECT_EQ(app.m_pszRegistryKey, nullptr);
    EXPECT_EQ(AfxGetAppName(), app.m_pszAppName);
    // As the setup does: free the name, put a copy of its own in place.
    std::free(const_cast<LPWSTR>(app.m_pszAppName));
    app.m_pszAppName = _wcsdup(L"Replaced");
    // The module state keeps its own pointer to the name, so it is repointed after the free;
    // otherwise AfxGetAppName would return freed memory.
    AfxGetModuleState()->m_lpszCurrentAppName = app.m_pszAppName;
    EXPECT_STREQ(AfxGetAppName(), L"Replaced");
  }
  // Destroying the app clears both the current application and the module's name.
  EXPECT_EQ(AfxGetApp(), nullptr);
  EXPECT_EQ(AfxGetAppName(), nullptr);

  CWinApp named(L"Given");
  EXPECT_STREQ(named.m_pszAppName, L"Given");
  named.SetRegistryKey(L"Morvane");
  EXPECT_STREQ(named.m_pszRegistryKey, L"Morvane");
  // Setting a registry key leaves the profile name equal to the app name.
  EXPECT_STREQ(named.m_pszProfileName, L"Given");
}

TEST(AppCounters, ModelessAndWaitCursorAreCountedAndBalanced) {
  CWinApp app;
  // Two disables then one enable leave a count of 1; enables past zero keep it at 0.
  app.DoEnableModeless(FALSE);
  app.DoEnableModeless(FALSE);
  app.DoEnableModeless(TRUE);
  EXPECT_EQ(app.GetModelessDisableCount(), 1);
  app.DoEnableModeless(TRUE);
  app.DoEnableModeless(TRUE);  // unbalanced enable: ignored
  EXPECT_EQ(app.GetModelessDisableCount(), 0);

  CCmdTarget target;
  // The wait-cursor count lives on the application, not on the target, and extra ends stop at
  // zero.
  target.BeginWaitCursor();
  target.BeginWaitCursor();
  target.EndWaitCursor();
  EXPECT_EQ(app.GetWaitCursorCount(), 1);
  target.EndWaitCursor();
  target.EndWaitCursor();
  EXPECT_EQ(app.GetWaitCursorCount(), 0);
}

TEST(AppMessageBox, TextOrIdReachesTheApplication) {
  wnd_test::CRecordingApp app;
  AfxMessageBox(L"plain", MB_YESNO);
  // The id form loads its string before recording it, as the test's comparison shows.
  AfxMessageBox(AFX_IDS_INVALID_ARG_EXCEPTION, MB_OK);
  ASSERT_EQ(app.boxes.size(), 2u);
  EXPECT_EQ(app.boxes[0], L"plain");
  CString expected;
  expected.LoadString(AFX_IDS_INVALID_ARG_EXCEPTION);
  EXPECT_EQ(app.boxes[1], std::wstring(expected));
  EXPECT_EQ(app.box_types[0], static_cast<UINT>(MB_YESNO));
}

}  // namespace

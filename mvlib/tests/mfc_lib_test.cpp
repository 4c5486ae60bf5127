// The MFC flavour's providers, read from an application object of the test.
#include <mv/mfc_lib.hpp>

#include <mv/startup.hpp>
#include <mv/ui_hooks.hpp>
#include <mv/version_info.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>
#include <functional>
#include <stdexcept>

namespace {

// Replaces one of the application's malloc'd names.
void set_name(LPCTSTR& field, const wchar_t* value) {
  // The old copy is freed before _wcsdup makes a new one. A null value leaves the field null,
  // which the tests use to reach the fallbacks.
  std::free(const_cast<wchar_t*>(field));
  field = value ? _wcsdup(value) : nullptr;
}

// The MFC flavour fills the hooks once per process: the suite takes its
// providers once, gives them to every test and puts the earlier ones back.
class MfcLib : public ::testing::Test {
protected:
  // Saves the hooks in force, then lets initialize_mfc_lib install its providers and captures
  // them. The capture has to come after the initialisation to see the providers.
  static void SetUpTestSuite() {
    saved_hooks() = mv::get_ui_hooks();
    saved_exception_hook() = mv::details::exception_message_hook();
    ASSERT_TRUE(mv::details::initialize_mfc_lib());
    mfc_hooks() = mv::get_ui_hooks();
    mfc_exception_hook() = mv::details::exception_message_hook();
  }
  // Puts back the hooks saved before the suite, so that other suites find them as they were.
  static void TearDownTestSuite() {
    mv::get_ui_hooks() = saved_hooks();
    mv::details::exception_message_hook() = saved_exception_hook();
  }
  // Reinstalls the captured providers before each test, so a test that changed the hooks cannot
  // affect the next one.
  void SetUp() override {
    mv::get_ui_hooks() = mfc_hooks();
    mv::details::exception_message_hook() = mfc_exception_hook();
  }

private:
  using exception_hook = std::function<std::wstring(const std::exception&)>;
  // Function-local statics hold the four saved values because the static suite functions have no
  // instance to keep them in.
  static mv::ui_hooks& saved_hooks() {
    static mv::ui_hooks hooks;
    return hooks;
  }
  static mv::ui_hooks& mfc_hooks() {
    static mv::ui_hooks hooks;
    return hooks;
  }
  static exception_hook& saved_exception_hook() {
    static exception_hook hook;
    return hook;
  }
  static exception_hook& mfc_exception_hook() {
    static exception_hook hook;
    return hook;
  }
};

TEST_F(MfcLib, ProvidersReadThePlainApplication) {
  CWinApp app(L"Probe App");
  set_name(app.m_pszAppName, L"Probe App");
  set_name(app.m_pszProfileName, L"Probe Profile");
  EXPECT_EQ(mv::app_title(), L"Probe App");
  EXPECT_EQ(mv::get_ui_hooks().profile_name(), L"Probe Profile");
  // The resource instance is expected to be the framework's current resource handle.
  EXPECT_EQ(mv::resource_instance(), AfxGetResourceHandle());
  // A plain CWinApp registers no quiet-mode source and no icon record.
  EXPECT_FALSE(mv::get_ui_hooks().quiet());
  EXPECT_EQ(mv::app_icon(), nullptr);
  ASSERT_TRUE(mv::details::exception_message_hook());
  // The exception hook turns any std::exception into a message that is not empty.
  EXPECT_FALSE(mv::details::exception_message_hook()(std::runtime_error("x")).empty());

  // enable_modeless(false) raises the application's modeless disable count by one and true lowers
  // it again, so the calls must come in pairs.
  mv::enable_modeless(false);
  EXPECT_EQ(app.GetModelessDisableCount(), 1);
  mv::enable_modeless(true);
  EXPECT_EQ(app.GetModelessDisableCount(), 0);

  // Without an application name the title is the display name of the own
  // version block (tests/startup/test_version.rc).
  set_name(app.m_pszAppName, nullptr);
  EXPECT_EQ(mv::app_title(), L"Library Tests 3.1");
  set_name(app.m_pszProfileName, nullptr);
  // With no profile name set, the provider gives an empty string.
  EXPECT_EQ(mv::get_ui_hooks().profile_name(), L"");
}

class CQuietApp : public mfc::basic_app {
public:
  // Returning true here is what makes the quiet hook report quiet mode for this application.
  bool run_quietly() const override { return true; }
};

TEST_F(MfcLib, BasicAppAnswersTitleAndQuietMode) {
  CQuietApp app;
  set_name(app.m_pszAppName, nullptr);
  EXPECT_EQ(mv::app_title(), L"Library Tests 3.1");
  EXPECT_EQ(mv::details::basic_app_title(app), L"Library Tests 3.1");
  EXPECT_EQ(mv::details::fallback_product_name(), L"Library Tests");

  EXPECT_TRUE(mv::get_ui_hooks().quiet());
  // Quiet: no window, no modeless switching.
  EXPECT_EQ(mv::message_box(L"quietly", MB_OK), IDOK);
  // message_box gives IDOK straight away, and the modeless disable count stays at 0.
  EXPECT_EQ(app.GetModelessDisableCount(), 0);
}

TEST_F(MfcLib, OwnerComesFromTheSafeOwner) {
  CWinApp app(L"Owner App");
  CWnd main;
  ASSERT_TRUE(
      main.Attach(CreateWindowExW(0, L"Static", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)));
  app.m_pMainWnd = &main;
  {
    mv::modal_scope scope(false);
    // The scope takes its owner from the main window's safe handle and disables modeless windows
    // while it lives. Leaving the block brings the count back to 0 and leaves the main window
    // enabled.
    EXPECT_EQ(scope.owner, main.GetSafeHwnd());
    EXPECT_EQ(app.GetModelessDisableCount(), 1);
  }
  EXPECT_EQ(app.GetModelessDisableCount(), 0);
  EXPECT_TRUE(IsWindowEnabled(main.GetSafeHwnd()));
  // The main window pointer is cleared before the window is destroyed, so that the application
  // never refers to a destroyed CWnd.
  app.m_pMainWnd = nullptr;
  DestroyWindow(main.Detach());
}

TEST_F(MfcLib, IconOnceTheMainWindowExists) {
  {
    // The test program carries icon 77.
    mfc::basic_app app(MAKEINTRESOURCEW(77));
    EXPECT_EQ(mv::app_icon(), nullptr);  // no main window yet
    CWnd main;
    ASSERT_TRUE(
        main.Attach(CreateWindowExW(0, L"Static", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                    nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)));
    app.m_pMainWnd = &main;
    const HICON icon = mv::app_icon();
    EXPECT_NE(icon, nullptr);
    // The icon must be the shared one that LoadImageW returns for resource 77, so both calls give
    // the same handle.
    EXPECT_EQ(icon, static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(77),
                                                  IMAGE_ICON, 0, 0, LR_SHARED | LR_DEFAULTSIZE)));
    app.m_pMainWnd = nullptr;
    DestroyWindow(main.Detach());
  }
  // Once that basic_app has been destroyed, no application record stays registered.
  EXPECT_EQ(mv::details::registered_app_record(), nullptr);

  // An application without an icon registers no record.
  mfc::basic_app plain;
  CWnd other;
  ASSERT_TRUE(
      other.Attach(CreateWindowExW(0, L"Static", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)));
  plain.m_pMainWnd = &other;
  // An application built without an icon gives a null icon even after it has a main window.
  EXPECT_EQ(mv::app_icon(), nullptr);
  plain.m_pMainWnd = nullptr;
  DestroyWindow(other.Detach());
}

class CPickyApp : public CWinApp {
public:
  CPickyApp() : CWinApp(L"Picky") {}
  // Consumes and counts WM_APP + 3, and hands every other message to the default translation.
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_APP + 3) {
      ++consumed;
      return TRUE;
    }
    return CWinApp::PreTranslateMessage(msg);
  }
  int consumed = 0;
};

int pump_dispatched = 0;

LRESULT CALLBACK pump_probe_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Counts only the two probe messages that reach dispatch.
  if (m == WM_APP + 3 || m == WM_APP + 4) ++pump_dispatched;
  return DefWindowProcW(w, m, wp, lp);
}

// A window that counts WM_APP + 3 and + 4, with both posted to it.
HWND pump_probe_window() {
  pump_dispatched = 0;
  WNDCLASSW wc{};
  wc.lpfnWndProc = pump_probe_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"MvPumpMfcProbe";
  // Later calls fail once the class exists, and the result is ignored, so later tests reuse the
  // class.
  RegisterClassW(&wc);
  const HWND target = CreateWindowExW(0, L"MvPumpMfcProbe", L"", WS_POPUP, 0, 0, 10, 10, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
  // Both messages are posted, so they wait in the queue until pump_messages drains it.
  PostMessageW(target, WM_APP + 3, 0, 0);
  PostMessageW(target, WM_APP + 4, 0, 0);
  return target;
}

TEST_F(MfcLib, PumpOffersMessagesToTheApplicationFirst) {
  CPickyApp app;
  const HWND target = pump_probe_window();
  mv::pump_messages();
  EXPECT_EQ(app.consumed, 1);
  // The application swallowed WM_APP + 3, so only WM_APP + 4 reached the window procedure.
  EXPECT_EQ(pump_dispatched, 1);
  DestroyWindow(target);
}

class CFailingApp : public CWinApp {
public:
  CFailingApp() : CWinApp(L"Failing") {}
  BOOL PreTranslateMessage(MSG* msg) override {
    // Throws a framework exception while translating WM_APP + 3, and only for that message.
    if (msg->message == WM_APP + 3) AfxThrowInvalidArgException();
    return CWinApp::PreTranslateMessage(msg);
  }
};

TEST_F(MfcLib, PumpDispatchesAMessageWhoseTranslationThrows) {
  CFailingApp app;
  const HWND target = pump_probe_window();
  EXPECT_NO_THROW(mv::pump_messages());
  // pump_messages contains the exception and still dispatches the message whose translation threw,
  // so both probe messages are counted.
  EXPECT_EQ(pump_dispatched, 2);
  DestroyWindow(target);
}

}  // namespace

// User-interface hooks, modal scope, message boxes and task dialogs. Boxes and
// dialogs are real windows (the harness runs an X server), read and closed by
// the test.
#include <mv/ui_hooks.hpp>

#include <mv/error.hpp>
#include <mv/exception_message.hpp>
#include <mv/language.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#ifndef DBG_PRINTEXCEPTION_WIDE_C
// These are defined only when the headers lack them; debug_output's handler compares exception
// codes against these two.
#define DBG_PRINTEXCEPTION_WIDE_C 0x4001000AL
#endif
#ifndef DBG_PRINTEXCEPTION_C
#define DBG_PRINTEXCEPTION_C 0x40010006L
#endif

namespace {

// What a shown box looked like.
struct seen_box {
  // Stays false when no dialog-class window showed up before the watcher stopped.
  bool found = false;
  std::wstring text;
  std::wstring caption;
  // Icon of the first visible static icon control in the box, or null if it has none.
  HICON icon = nullptr;
  LONG ex_style = 0;
  HWND owner = nullptr;
};

// Callback for EnumChildWindows. It stores the icon of the first visible Static child with the
// SS_ICON type in the HICON that param points to, and returns FALSE to end the enumeration. The
// 16-character buffer is enough for "Static".
BOOL CALLBACK find_icon(HWND child, LPARAM param) {
  wchar_t cls[16] = {};
  GetClassNameW(child, cls, 16);
  if (lstrcmpiW(cls, L"Static") == 0 &&
      (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && IsWindowVisible(child)) {
    *reinterpret_cast<HICON*>(param) =
        reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    return FALSE;
  }
  return TRUE;
}

// Callback for EnumThreadWindows. It takes the first visible window of the standard dialog class,
// which message boxes and task dialogs use, and stops there.
BOOL CALLBACK find_dialog(HWND window, LPARAM param) {
  wchar_t cls[16] = {};
  GetClassNameW(window, cls, 16);
  if (lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
  }
  return TRUE;
}

// Watches the calling thread's windows from a second thread; the first box
// that appears is read and answered with the given command.
class box_closer {
public:
  // The thread id is taken on the constructing thread, which is the one that then blocks in the
  // box call. The worker starts in the body, so every member is set before watch reads it.
  explicit box_closer(int answer) : thread_id_(GetCurrentThreadId()), answer_(answer) {
    worker_ = std::thread([this] { watch(); });
  }
  // Joining keeps the worker from outliving the members it writes.
  ~box_closer() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
  }
  // Call this after the box call has returned. Joining first means box_ is read only after the
  // worker's last write. If no box appeared, stop_ ends the polling loop within about 20 ms.
  seen_box result() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    return box_;
  }

private:
  // Polls every 20 ms for up to 20 seconds. It answers only the first box it finds and then
  // returns.
  void watch() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stop_ && std::chrono::steady_clock::now() < deadline) {
      HWND box = nullptr;
      EnumThreadWindows(thread_id_, &find_dialog, reinterpret_cast<LPARAM>(&box));
      if (box) {
        // Let the box finish its own set-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        box_.found = true;
        wchar_t text[512] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 512);
        box_.text = text;
        wchar_t caption[256] = {};
        GetWindowTextW(box, caption, 256);
        box_.caption = caption;
        EnumChildWindows(box, &find_icon, reinterpret_cast<LPARAM>(&box_.icon));
        box_.ex_style = GetWindowLongW(box, GWL_EXSTYLE);
        box_.owner = GetWindow(box, GW_OWNER);
        // A posted WM_COMMAND with a button id closes the box as if that button were pressed, so
        // the blocked call returns answer_.
        PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(answer_), 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  DWORD thread_id_;
  int answer_;
  std::atomic<bool> stop_{false};
  seen_box box_;
  std::thread worker_;
};

// Collects what the process writes to the debugger output.
class debug_output {
public:
  // The first argument of 1 puts the handler at the front of the vectored chain. sink_ is static,
  // so only one live debug_output collects at a time.
  debug_output() {
    sink_ = this;
    handle_ = AddVectoredExceptionHandler(1, &handler);
  }
  ~debug_output() {
    RemoveVectoredExceptionHandler(handle_);
    sink_ = nullptr;
  }
  // Wide text wins when present. Narrow text is widened one char at a time, which keeps ASCII as
  // it is.
  std::wstring text() const {
    return wide_.empty() ? std::wstring(narrow_.begin(), narrow_.end()) : wide_;
  }

private:
  // ExceptionInformation[0] is treated as a length that counts a terminator, so one less is
  // appended. For example, "quiet text\n" (11 characters) arrives with 12.
  static LONG CALLBACK handler(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* rec = info->ExceptionRecord;
    if (sink_ && rec->NumberParameters >= 2 && rec->ExceptionInformation[0] > 0) {
      const auto length = static_cast<std::size_t>(rec->ExceptionInformation[0] - 1);
      if (rec->ExceptionCode == static_cast<DWORD>(DBG_PRINTEXCEPTION_WIDE_C))
        sink_->wide_.append(reinterpret_cast<const wchar_t*>(rec->ExceptionInformation[1]), length);
      else if (rec->ExceptionCode == static_cast<DWORD>(DBG_PRINTEXCEPTION_C))
        sink_->narrow_.append(reinterpret_cast<const char*>(rec->ExceptionInformation[1]), length);
    }
    // Continuing the search leaves the system's own handling of the debug-print exception
    // unchanged.
    return EXCEPTION_CONTINUE_SEARCH;
  }
  static inline debug_output* sink_ = nullptr;
  PVOID handle_ = nullptr;
  std::wstring wide_;
  std::string narrow_;
};

// The class is registered once per process through the static initializer. A failed registration
// is ignored and the name is returned anyway.
const wchar_t* plain_class() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"MvPlainTestWindow";
    return RegisterClassW(&wc) != 0;
  }();
  (void)registered;
  return L"MvPlainTestWindow";
}

// A top-level window of the test thread, destroyed at the end.
struct test_window {
  // With the defaults this creates an unowned, top-level window of the plain class. It is hidden
  // unless the style includes WS_VISIBLE.
  explicit test_window(DWORD style, DWORD ex_style = 0, HWND owner = nullptr,
                       const wchar_t* cls = plain_class()) {
    handle = CreateWindowExW(ex_style, cls, L"owner", style, 10, 10, 200, 100, owner, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  }
  // handle is null when creation failed, so nothing is destroyed.
  ~test_window() {
    if (handle) DestroyWindow(handle);
  }
  // Copying is deleted so that each window is destroyed exactly once.
  test_window(const test_window&) = delete;
  test_window& operator=(const test_window&) = delete;
  HWND handle = nullptr;
};

// Every test starts with an empty hook table and leaves it as it found it.
class UiHooks : public ::testing::Test {
protected:
  // The whole table is saved, then cleared. A fixed title provider is installed so that caption
  // checks compare against "Hook Title".
  void SetUp() override {
    saved_ = mv::get_ui_hooks();
    mv::get_ui_hooks() = mv::ui_hooks{};
    mv::get_ui_hooks().app_title = [] { return std::wstring(L"Hook Title"); };
  }
  // Restores the saved copy, which undoes any providers a test replaced.
  void TearDown() override { mv::get_ui_hooks() = saved_; }

private:
  mv::ui_hooks saved_;
};

// In each case the closer is made before message_box, because message_box blocks this thread until
// the box is answered. OK-only and OK/Cancel boxes get the exclamation icon, yes/no boxes get the
// question icon, an explicit error icon is kept, and retry/cancel and MB_USERICON boxes show none.
TEST_F(UiHooks, DefaultIconsFollowTheButtons) {
  struct icon_case {
    UINT type;
    const wchar_t* icon;  // expected system icon, or null for none
    int answer;
  };
  const icon_case cases[] = {
      {MB_OK, IDI_EXCLAMATION, IDOK},
      {MB_OKCANCEL, IDI_EXCLAMATION, IDCANCEL},
      {MB_YESNO, IDI_QUESTION, IDNO},
      {MB_YESNOCANCEL, IDI_QUESTION, IDCANCEL},
      {MB_OK | MB_ICONERROR, IDI_ERROR, IDOK},
      {MB_RETRYCANCEL, nullptr, IDCANCEL},
      {MB_USERICON, nullptr, IDOK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.type);
    box_closer closer(c.answer);
    const int result = mv::message_box(L"box text", c.type);
    const seen_box box = closer.result();
    ASSERT_TRUE(box.found);
    EXPECT_EQ(result, c.answer);
    EXPECT_EQ(box.text, L"box text");
    EXPECT_EQ(box.caption, L"Hook Title");
    // A null expectation means that no visible static icon control was found in the box.
    EXPECT_EQ(box.icon, c.icon ? LoadIconW(nullptr, c.icon) : nullptr);
  }
}

TEST_F(UiHooks, TextsFromResourceIdsAndTitleFallback) {
  // Without a title provider, message_box falls back to the name from the module's version
  // resource.
  mv::get_ui_hooks().app_title = nullptr;
  {
    // Id 0 and a missing string give an empty text.
    box_closer closer(IDOK);
    mv::message_box(MAKEINTRESOURCEW(0), MB_OK);
    const seen_box box = closer.result();
    ASSERT_TRUE(box.found);
    EXPECT_EQ(box.text, L"");
    // Without a title provider: the display name of the own version block
    // (tests/startup/test_version.rc).
    EXPECT_EQ(box.caption, L"Library Tests 3.1");
  }
  {
    box_closer closer(IDOK);
    // This second block checks the missing-string case with a nonzero id.
    mv::message_box(MAKEINTRESOURCEW(0xFFFE), MB_OK);
    const seen_box box = closer.result();
    ASSERT_TRUE(box.found);
    EXPECT_EQ(box.text, L"");
  }
}

// While quiet returns true, an OK-only box is not shown. message_box returns IDOK and writes the
// text plus a newline to the debugger output. The modeless hook records calls: the quiet path
// makes none, and a shown box disables and then re-enables.
TEST_F(UiHooks, QuietModeWritesOkBoxesToTheDebuggerOutput) {
  mv::get_ui_hooks().quiet = [] { return true; };
  std::vector<bool> modeless;
  mv::get_ui_hooks().enable_modeless = [&](bool enable) { modeless.push_back(enable); };
  {
    debug_output output;
    box_closer closer(IDOK);
    EXPECT_EQ(mv::message_box(L"quiet text", MB_OK), IDOK);
    // found is false because no dialog appeared before result stopped the watcher.
    EXPECT_FALSE(closer.result().found);
    EXPECT_EQ(output.text(), L"quiet text\n");
  }
  EXPECT_TRUE(modeless.empty());
  {
    // Only the single OK button can be quiet.
    box_closer closer(IDCANCEL);
    EXPECT_EQ(mv::message_box(L"asked", MB_OKCANCEL), IDCANCEL);
    EXPECT_TRUE(closer.result().found);
  }
  // The shown OK/Cancel box makes two calls in order: false before the box and true after it.
  EXPECT_EQ(modeless, (std::vector<bool>{false, true}));
}

// The owner provider disables top as a side effect. After each message_box, quiet or shown, top
// must be enabled again.
TEST_F(UiHooks, TopWindowDisabledByTheOwnerProviderIsEnabledAgain) {
  test_window top(WS_OVERLAPPEDWINDOW);
  ASSERT_TRUE(top.handle);
  mv::get_ui_hooks().owner = [&] {
    EnableWindow(top.handle, FALSE);
    return std::pair<HWND, HWND>(top.handle, top.handle);
  };
  for (const bool quiet : {true, false}) {
    SCOPED_TRACE(quiet ? "quiet" : "shown");
    mv::get_ui_hooks().quiet = [quiet] { return quiet; };
    box_closer closer(IDOK);
    mv::message_box(L"text", MB_OK);
    const seen_box box = closer.result();
    EXPECT_EQ(box.found, !quiet);
    if (!quiet) {
      EXPECT_EQ(box.owner, top.handle);
    }
    EXPECT_TRUE(IsWindowEnabled(top.handle));
  }
}

TEST_F(UiHooks, ScopeEnablesAnOwnerThatIsNotTheDisabledTop) {
  test_window top(WS_OVERLAPPEDWINDOW);
  test_window owner(WS_OVERLAPPEDWINDOW);
  EnableWindow(owner.handle, FALSE);
  // The provider returns a pair of owner and top, in that order. Both windows are disabled before
  // the scope opens.
  mv::get_ui_hooks().owner = [&] { return std::pair<HWND, HWND>(owner.handle, top.handle); };
  EnableWindow(top.handle, FALSE);
  {
    mv::modal_scope scope(false);
    EXPECT_EQ(scope.owner, owner.handle);
    EXPECT_EQ(scope.top, top.handle);
    EXPECT_FALSE(scope.quiet);
    // Inside the scope only the owner is enabled again. The top stays disabled until the scope
    // ends.
    EXPECT_TRUE(IsWindowEnabled(owner.handle));
    EXPECT_FALSE(IsWindowEnabled(top.handle));
  }
  EXPECT_TRUE(IsWindowEnabled(top.handle));
}

// The arguments of the last box, recorded in place of showing it.
struct recorded_box {
  // Counts calls since recording_boxes last reset last_box.
  int calls = 0;
  HWND owner = nullptr;
  std::wstring text;
  std::wstring caption;
  UINT style = 0;
};
// Global because record_box has the plain message-box signature and no context argument.
recorded_box last_box;

// Records the arguments in place of showing a box. Null strings become "(null)" so they can be
// told apart from empty ones. It returns IDRETRY, which none of the tested buttons produce, so the
// tests can see that the result is passed through.
int WINAPI record_box(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
  ++last_box.calls;
  last_box.owner = owner;
  last_box.text = text ? text : L"(null)";
  last_box.caption = caption ? caption : L"(null)";
  last_box.style = style;
  return IDRETRY;
}

class recording_boxes {
public:
  // The previous function, returned by set_message_box_function, is restored in the destructor.
  // last_box is reset so each user starts from zero calls.
  recording_boxes() : previous_(mv::details::set_message_box_function(&record_box)) {
    last_box = {};
  }
  ~recording_boxes() { mv::details::set_message_box_function(previous_); }
  recording_boxes(const recording_boxes&) = delete;
  recording_boxes& operator=(const recording_boxes&) = delete;

private:
  mv::details::message_box_function previous_;
};

TEST_F(UiHooks, RightToLeftReadingFollowsTheOwner) {
  // Wine's message box ignores MB_RTLREADING, so the style handed to the
  // system is checked here.
  recording_boxes recording;
  test_window rtl(WS_OVERLAPPEDWINDOW, WS_EX_LAYOUTRTL);
  test_window ltr(WS_OVERLAPPEDWINDOW);
  struct rtl_case {
    HWND owner;
    bool rtl;
  };
  // Without an owner the user's default among the available languages
  // decides; the record offers French only.
  for (const auto& c :
       {rtl_case{rtl.handle, true}, rtl_case{ltr.handle, false}, rtl_case{nullptr, false}}) {
    // The provider returns the case's owner and no top. An owner with right-to-left layout adds
    // MB_RTLREADING. A null owner adds nothing, because only French is available.
    mv::get_ui_hooks().owner = [&c] { return std::pair<HWND, HWND>(c.owner, nullptr); };
    EXPECT_EQ(mv::message_box(L"text", MB_YESNO), IDRETRY);
    EXPECT_EQ(last_box.owner, c.owner);
    EXPECT_EQ((last_box.style & MB_RTLREADING) != 0, c.rtl);
    // A yes/no box also gets the question icon in its style.
    EXPECT_EQ(last_box.style & MB_ICONMASK, static_cast<UINT>(MB_ICONQUESTION));
  }
}

TEST_F(UiHooks, UserIconBitsAreClearedAndNullTextIsEmpty) {
  recording_boxes recording;
  // MB_USERICON is removed and the other bits are kept. The null text reaches the system as empty
  // text, not as a null pointer, since "(null)" is not recorded.
  mv::message_box(static_cast<const wchar_t*>(nullptr), MB_USERICON | MB_OKCANCEL | MB_TOPMOST);
  EXPECT_EQ(last_box.calls, 1);
  EXPECT_EQ(last_box.text, L"");
  EXPECT_EQ(last_box.caption, L"Hook Title");
  EXPECT_EQ(last_box.style, static_cast<UINT>(MB_OKCANCEL | MB_TOPMOST));
}

TEST_F(UiHooks, ErrorAndExceptionBoxes) {
  recording_boxes recording;
  mv::error_message_box(ERROR_ACCESS_DENIED);
  EXPECT_EQ(last_box.text, mv::error_text(ERROR_ACCESS_DENIED));
  // MB_OK is zero, so this box and the exception box below carry the same style bits. Both go
  // through the recorded function, which gives two calls.
  EXPECT_EQ(last_box.style, static_cast<UINT>(MB_ICONEXCLAMATION));
  const std::invalid_argument failure("bad");
  mv::report_exception(failure);
  EXPECT_EQ(last_box.text, mv::exception_message(failure));
  EXPECT_FALSE(last_box.text.empty());
  EXPECT_EQ(last_box.style, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
  EXPECT_EQ(last_box.calls, 2);
}

// The search looks only at this thread's windows. A popup without a caption is never chosen, but
// an uncaptioned window owned by a captioned one leads to the captioned one.
TEST_F(UiHooks, OwnerSearch) {
  // Nothing of this thread: no owner.
  EXPECT_EQ(mv::modal_owner_window(), nullptr);
  {
    test_window plain(WS_POPUP);
    EXPECT_EQ(mv::modal_owner_window(), nullptr);
    test_window captioned(WS_OVERLAPPEDWINDOW);
    // An uncaptioned window owned by the captioned one leads to it.
    test_window tool(WS_POPUP, 0, captioned.handle);
    EXPECT_EQ(mv::modal_owner_window(), captioned.handle);
  }
  {
    test_window main(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    test_window popup(WS_POPUP | WS_VISIBLE, 0, main.handle);
    // Activation needs visible windows. The ASSERT stops the test if the environment did not
    // activate the popup.
    SetActiveWindow(popup.handle);
    ASSERT_EQ(GetActiveWindow(), popup.handle);
    // The active window's root owner, then its last active popup.
    EXPECT_EQ(mv::modal_owner_window(), popup.handle);
    box_closer closer(IDOK);
    // With no owner provider, message_box uses the same search, so the box is owned by the popup.
    mv::get_ui_hooks().owner = nullptr;
    mv::message_box(L"owned", MB_OK);
    EXPECT_EQ(closer.result().owner, popup.handle);
  }
}

// The match ignores case and compares a prefix of the class name: "EditorPane" passes for "Edit",
// but "Edit" fails for "EditorPane".
TEST_F(UiHooks, WindowClassTest) {
  test_window edit(WS_POPUP, 0, nullptr, L"Edit");
  test_window button(WS_POPUP, 0, nullptr, L"Button");
  EXPECT_TRUE(mv::is_window_class(edit.handle, L"edit"));
  EXPECT_TRUE(mv::is_window_class(edit.handle, L"EDIT"));
  EXPECT_FALSE(mv::is_window_class(button.handle, L"Edit"));
  // A class whose name begins with the sought name passes too.
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"EditorPane";
  RegisterClassW(&wc);
  test_window editor(WS_POPUP, 0, nullptr, L"EditorPane");
  EXPECT_TRUE(mv::is_window_class(editor.handle, L"Edit"));
  EXPECT_FALSE(mv::is_window_class(edit.handle, L"EditorPane"));
}

// Global because the window procedure has no context pointer.
int pump_probe_dispatched = 0;

LRESULT CALLBACK pump_probe_proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_APP + 1) ++pump_probe_dispatched;
  return DefWindowProcW(w, m, wp, lp);
}

// pump_messages dispatches messages until it reaches WM_QUIT, stops there and posts the quit again
// with its code 7. So WM_APP + 2 stays queued ahead of the re-posted quit, and only WM_APP + 1
// reaches the window procedure.
TEST_F(UiHooks, PumpStopsAtQuitAndPostsItAgain) {
  int& dispatched = pump_probe_dispatched;
  dispatched = 0;
  WNDCLASSW wc{};
  wc.lpfnWndProc = pump_probe_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"MvPumpProbe";
  RegisterClassW(&wc);
  test_window target(WS_POPUP, 0, nullptr, L"MvPumpProbe");
  PostMessageW(target.handle, WM_APP + 1, 0, 0);
  PostMessageW(target.handle, WM_QUIT, 7, 0);
  PostMessageW(target.handle, WM_APP + 2, 0, 0);
  mv::pump_messages();
  EXPECT_EQ(dispatched, 1);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 2));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
}

// app_icon returns whatever the current provider yields, or null without one. resource_instance is
// the executable's module here.
TEST_F(UiHooks, IconProviderIsReplaced) {
  const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  mv::set_app_icon_provider([icon] { return icon; });
  EXPECT_EQ(mv::app_icon(), icon);
  mv::set_app_icon_provider(nullptr);
  EXPECT_EQ(mv::app_icon(), nullptr);
  EXPECT_EQ(mv::resource_instance(), GetModuleHandleW(nullptr));
}

// What the caller's task-dialog callback saw.
struct dialog_seen {
  bool constructed = false;
  std::wstring title;
  LONG style = 0;
  LONG ex_style = 0;
  bool has_close = false;
  HICON small_icon = nullptr;
  HWND owner = nullptr;
  // Holds the callback data the caller's callback received, so a test can check that it got its
  // own pointer back.
  LONG_PTR data = 0;
};

// On TDN_CREATED it reads the dialog's title, styles, close item, small icon and owner, then posts
// a click on OK. The posted click lets task_dialog return without a user.
HRESULT CALLBACK caller_callback(HWND window, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  auto* seen = reinterpret_cast<dialog_seen*>(data);
  if (notification == TDN_DIALOG_CONSTRUCTED) {
    seen->constructed = true;
    seen->data = data;
  }
  if (notification == TDN_CREATED) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    seen->title = title;
    seen->style = GetWindowLongW(window, GWL_STYLE);
    seen->ex_style = GetWindowLongW(window, GWL_EXSTYLE);
    HMENU menu = GetSystemMenu(window, FALSE);
    // GetMenuState returns -1 for a missing item, so has_close is false once the close command has
    // been removed.
    seen->has_close = menu && GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) != static_cast<UINT>(-1);
    seen->small_icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
    seen->owner = GetWindow(window, GW_OWNER);
    PostMessageW(window, TDM_CLICK_BUTTON, IDOK, 0);
  }
  return S_OK;
}

// Builds the smallest config with a caller callback. lpCallbackData points at the local seen,
// which outlives the blocking task_dialog call.
dialog_seen show_task_dialog(HWND parent = nullptr) {
  dialog_seen seen;
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = parent;
  config.pszContent = L"content";
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pfCallback = &caller_callback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&seen);
  EXPECT_EQ(mv::task_dialog(config), S_OK);
  return seen;
}

// The title comes from the hook and the small icon from the provider. The system menu is kept but
// its close item is removed.
TEST_F(UiHooks, TaskDialogGetsTitleAndIconWithoutClose) {
  const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  mv::set_app_icon_provider([icon] { return icon; });
  const dialog_seen seen = show_task_dialog();
  ASSERT_TRUE(seen.constructed);
  EXPECT_EQ(seen.title, L"Hook Title");
  EXPECT_TRUE(seen.style & WS_SYSMENU);
  EXPECT_FALSE(seen.has_close);
  EXPECT_EQ(seen.small_icon, icon);
}

// Writes the notification into data and returns wparam as the result, so the test can check both
// the way in and the way out of forwarding.
HRESULT CALLBACK answering_callback(HWND, UINT notification, WPARAM wparam, LPARAM, LONG_PTR data) {
  *reinterpret_cast<UINT*>(data) = notification;
  return static_cast<HRESULT>(wparam);
}

TEST_F(UiHooks, TaskDialogCallbackAddsASystemMenuOnlyWithAnIcon) {
  // Wine's task dialogs always have a system menu; the callback is checked
  // on a captioned window without one.
  const HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
  // Has no caller callback, so task_dialog_callback forwards nothing.
  TASKDIALOGCONFIG none{};
  for (const bool with_icon : {true, false}) {
    SCOPED_TRACE(with_icon ? "icon" : "no icon");
    // With an icon, the wrapper adds WS_SYSMENU, sets the small icon and removes the close item.
    // Without one, the window's style and icon stay as they were.
    mv::set_app_icon_provider(with_icon ? std::function<HICON()>([icon] { return icon; })
                                        : nullptr);
    test_window window(WS_CAPTION | WS_POPUP);
    const LONG before = GetWindowLongW(window.handle, GWL_STYLE);
    ASSERT_FALSE(before & WS_SYSMENU);
    EXPECT_EQ(mv::details::task_dialog_callback(window.handle, TDN_DIALOG_CONSTRUCTED, 0, 0,
                                                reinterpret_cast<LONG_PTR>(&none)),
              S_OK);
    const LONG after = GetWindowLongW(window.handle, GWL_STYLE);
    const auto small =
        reinterpret_cast<HICON>(SendMessageW(window.handle, WM_GETICON, ICON_SMALL, 0));
    if (with_icon) {
      EXPECT_TRUE(after & WS_SYSMENU);
      EXPECT_EQ(small, icon);
      HMENU menu = GetSystemMenu(window.handle, FALSE);
      ASSERT_TRUE(menu);
      EXPECT_EQ(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1));
    } else {
      EXPECT_EQ(after, before);
      EXPECT_EQ(small, nullptr);
    }
  }
}

// The wrapper's data is the caller's config. It calls config.pfCallback with config.lpCallbackData
// and returns its result, so the S_FALSE passed as wparam comes back.
TEST_F(UiHooks, TaskDialogCallbackForwardsToTheCallersCallback) {
  UINT seen = 0;
  TASKDIALOGCONFIG config{};
  config.pfCallback = &answering_callback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&seen);
  EXPECT_EQ(mv::details::task_dialog_callback(nullptr, TDN_BUTTON_CLICKED, S_FALSE, 0,
                                              reinterpret_cast<LONG_PTR>(&config)),
            S_FALSE);
  EXPECT_EQ(seen, static_cast<UINT>(TDN_BUTTON_CLICKED));
}

TEST_F(UiHooks, TaskDialogLayoutFollowsTheOwner) {
  // The scope's owner decides, as for message boxes.
  test_window rtl(WS_OVERLAPPEDWINDOW, WS_EX_LAYOUTRTL);
  test_window ltr(WS_OVERLAPPEDWINDOW);
  for (const HWND owner : {rtl.handle, ltr.handle}) {
    // The provider's owner becomes the task dialog's owner, and right-to-left layout follows it.
    mv::get_ui_hooks().owner = [owner] { return std::pair<HWND, HWND>(owner, nullptr); };
    const dialog_seen seen = show_task_dialog();
    ASSERT_TRUE(seen.constructed);
    EXPECT_EQ(seen.owner, owner);
    EXPECT_EQ((seen.ex_style & WS_EX_LAYOUTRTL) != 0, owner == rtl.handle);
  }
}

// Makes a language current for one test and puts French back.
class current_language {
public:
  explicit current_language(mv::ui_language language) { mv::set_ui_language(language); }
  // Sets French whatever language was current before the constructor ran.
  ~current_language() { mv::set_ui_language(mv::lang::french); }
  current_language(const current_language&) = delete;
  current_language& operator=(const current_language&) = delete;
};

TEST_F(UiHooks, WithoutOwnerBoxAndTaskDialogReadDifferentLanguages) {
  // A box without owner follows the user's default among the available
  // languages (French only: never right to left); a task dialog follows the
  // current language. With Hebrew current they differ.
  const current_language hebrew(mv::lang::hebrew);
  // Guards the contrast below: if Hebrew did not make the language state right-to-left, the two
  // checks would prove nothing.
  ASSERT_TRUE(mv::get_language_state().rtl);
  mv::get_ui_hooks().owner = [] { return std::pair<HWND, HWND>(nullptr, nullptr); };
  {
    recording_boxes recording;
    mv::message_box(L"text", MB_OK);
    EXPECT_EQ(last_box.calls, 1);
    EXPECT_EQ(last_box.owner, nullptr);
    EXPECT_EQ(last_box.style & MB_RTLREADING, 0u);
  }
  const dialog_seen seen = show_task_dialog();
  ASSERT_TRUE(seen.constructed);
  EXPECT_EQ(seen.owner, nullptr);
  EXPECT_NE(seen.ex_style & WS_EX_LAYOUTRTL, 0);
}

// quiet is ignored for task dialogs. The dialog is still constructed, it is owned by the
// provider's owner, and modeless windows are disabled and then enabled around it.
TEST_F(UiHooks, TaskDialogIsOwnedAndNeverQuiet) {
  test_window owner(WS_OVERLAPPEDWINDOW);
  std::vector<bool> modeless;
  mv::get_ui_hooks().quiet = [] { return true; };
  mv::get_ui_hooks().owner = [&] { return std::pair<HWND, HWND>(owner.handle, nullptr); };
  mv::get_ui_hooks().enable_modeless = [&](bool enable) { modeless.push_back(enable); };
  const dialog_seen seen = show_task_dialog();
  ASSERT_TRUE(seen.constructed);
  EXPECT_EQ(seen.owner, owner.handle);
  EXPECT_EQ(modeless, (std::vector<bool>{false, true}));
}

}  // namespace

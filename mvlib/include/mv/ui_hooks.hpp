// The library's own user interface: the process-wide table of host providers
// (title, icon, resource module, profile name, quiet mode, owner window,
// modeless windows), the modal scope around every modal window of the
// library, message boxes, task dialogs, the owner search, the window-class
// test and the message pump.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace mv {

// Eight replaceable providers. An empty slot falls back to a plain Windows
// answer (see the readers below).
struct ui_hooks {
  std::function<std::wstring()> app_title;       // 0: title of library windows
  std::function<HICON()> app_icon;               // 1: application icon
  std::function<HINSTANCE()> resource_instance;  // 2: module with the library's dialogs
  std::function<std::wstring()> profile_name;    // 3: name the application keeps its settings under
  std::function<bool()> quiet;                   // 4: show nothing, write to the debugger output
  std::function<std::pair<HWND, HWND>()>
      owner;  // 5: owner, and a top-level window the provider disabled
  std::function<void(bool)> enable_modeless;  // 6: disable (false) / enable (true) modeless windows
  std::function<void()> reserved;             // 7: never set
};

// The one table, created on first use (all slots empty).
ui_hooks& get_ui_hooks();

// Title for library windows: slot 0, else the own display name, else the
// executable's stem.
std::wstring app_title();
// Slot 1's icon, or NULL.
HICON app_icon();
// Slot 2's module, or the executable.
HINSTANCE resource_instance();
// Calls slot 6 when it is set.
void enable_modeless(bool enable);
// Replaces slot 1's provider (the old one is destroyed first).
void set_app_icon_provider(std::function<HICON()> provider);

// Lives on the stack around one modal window of the library: asks for quiet
// mode (unless no_query) and for the owner, and disables the host's modeless
// windows for its life (unless quiet).
class modal_scope {
public:
  explicit modal_scope(bool no_query);
  ~modal_scope();
  modal_scope(const modal_scope&) = delete;
  modal_scope& operator=(const modal_scope&) = delete;

  HWND top = nullptr;    // top-level window to enable again at the end, or NULL
  HWND owner = nullptr;  // owner of the modal window, or NULL
  bool quiet = false;    // quiet mode was asked for and granted
};

// A modal message box titled with the application title. The text is a
// pointer or a string-resource id in the pointer's place (MAKEINTRESOURCEW);
// null is the empty text. Returns MessageBoxW's result, or IDOK when quiet.
int message_box(const wchar_t* text, UINT type = MB_OK);
inline int message_box(const std::wstring& text, UINT type = MB_OK) {
  return message_box(text.c_str(), type);
}

// A box with the text of an HRESULT or Win32 code (exclamation icon, OK).
void error_message_box(long code);
// A box with the text of a caught exception.
void report_exception(const std::exception& e);

// A modal task dialog completed with the library's defaults (owner, resource
// module, title, position, right-to-left, icon). Returns TaskDialogIndirect's
// HRESULT; the caller's own callback sees every notification.
HRESULT task_dialog(const TASKDIALOGCONFIG& config);

// The owner of a library window when no provider gives one: the active
// window's root owner, else the first captioned root owner of this thread's
// windows, then its last active popup. NULL when there is none.
HWND modal_owner_window();

// Case-insensitive test of a window's class name; a class name that begins
// with the sought name passes too.
bool is_window_class(HWND window, const wchar_t* name);

// Dispatches the messages waiting in the thread's queue (the current MFC
// application may pre-translate them). A WM_QUIT is posted again and ends it.
void pump_messages();

namespace details {

// The title of a program without a title provider: the display name of its
// own version information, else the stem of its file name.
std::wstring own_title();

// Ends the exception being handled, inside a catch block of code that the
// system or a foreign library calls: a framework exception (thrown as a
// CException pointer) is deleted, any other is dropped.
void discard_exception() noexcept;

// Process-wide function that gives the text of an exception; empty until
// the MFC flavour sets it.
std::function<std::wstring(const std::exception&)>& exception_message_hook();

// Working record of one message box.
struct message_box_params {
  message_box_params(bool no_query, const wchar_t* text, UINT type);
  modal_scope scope;
  const wchar_t* text;
  const wchar_t* caption = nullptr;
  UINT type;
  std::wstring text_buffer;
  std::wstring caption_buffer;
};

// The system call that shows a message box: MessageBoxW unless a test
// installs another (null restores it). Returns the previous one.
using message_box_function = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
message_box_function set_message_box_function(message_box_function function);

HRESULT CALLBACK task_dialog_callback(HWND window, UINT notification, WPARAM wparam, LPARAM lparam,
                                      LONG_PTR reference);
BOOL CALLBACK find_captioned_window(HWND window, LPARAM found);

}  // namespace details
}  // namespace mv

// The library's user-interface hooks, modal scope, message boxes and task
// dialogs.
#include <mv/ui_hooks.hpp>

#include <mv/error.hpp>
#include <mv/exception_message.hpp>
#include <mv/language.hpp>
#include <mv/resource.hpp>
#include <mv/startup.hpp>
#include <mv/version_info.hpp>

#include <afxwin.h>

#include <vector>

namespace mv {
namespace {

bool window_is_rtl(HWND window) {
  return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
}

// A text given as a pointer or as a string-resource id in the pointer's place.
const wchar_t* resolve_text(const wchar_t* text, std::wstring& buffer) {
  if (!text) return L"";
  if (IS_INTRESOURCE(text)) {
    buffer = string_id{static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(text))}.str();
    return buffer.c_str();
  }
  return text;
}

details::message_box_function show_box = nullptr;

}  // namespace

ui_hooks& get_ui_hooks() {
  static ui_hooks hooks;
  return hooks;
}

std::wstring app_title() {
  auto& hooks = get_ui_hooks();
  if (hooks.app_title) return hooks.app_title();
  return details::own_title();
}

HICON app_icon() {
  auto& hooks = get_ui_hooks();
  return hooks.app_icon ? hooks.app_icon() : nullptr;
}

HINSTANCE resource_instance() {
  auto& hooks = get_ui_hooks();
  return hooks.resource_instance ? hooks.resource_instance() : GetModuleHandleW(nullptr);
}

void enable_modeless(bool enable) {
  auto& hooks = get_ui_hooks();
  if (hooks.enable_modeless) hooks.enable_modeless(enable);
}

void set_app_icon_provider(std::function<HICON()> provider) {
  auto& slot = get_ui_hooks().app_icon;
  slot = nullptr;
  slot = std::move(provider);
}

modal_scope::modal_scope(bool no_query) {
  auto& hooks = get_ui_hooks();
  if (!no_query && hooks.quiet) quiet = hooks.quiet();
  if (hooks.owner) {
    const auto windows = hooks.owner();
    owner = windows.first;
    top = windows.second;
  } else {
    owner = modal_owner_window();
  }
  if (!quiet) {
    try {
      enable_modeless(false);
    } catch (...) {
      // No destructor runs for a scope that failed to start.
      if (top) EnableWindow(top, TRUE);
      throw;
    }
    if (owner && owner != top) EnableWindow(owner, TRUE);
  }
}

modal_scope::~modal_scope() {
  // The owner provider may have disabled a top-level window for the modal
  // window; it is enabled again also when the scope stayed quiet, else it
  // would stay disabled for good.
  if (top) EnableWindow(top, TRUE);
  if (!quiet) {
    try {
      enable_modeless(true);
    } catch (...) {
      // A destructor cannot pass the provider's failure on.
    }
  }
}

namespace details {

std::wstring own_title() {
  std::wstring title = version_info().display_name();
  if (title.empty()) title = module_path().stem().wstring();
  return title;
}

message_box_params::message_box_params(bool no_query, const wchar_t* text_, UINT type_)
    : scope(no_query), text(text_), type(type_) {}

message_box_function set_message_box_function(message_box_function function) {
  const auto previous = show_box;
  show_box = function;
  return previous;
}

std::function<std::wstring(const std::exception&)>& exception_message_hook() {
  static std::function<std::wstring(const std::exception&)> hook;
  return hook;
}

}  // namespace details

int message_box(const wchar_t* text, UINT type) {
  details::message_box_params params((type & MB_TYPEMASK) != 0, text, type);

  if ((params.type & MB_ICONMASK) == 0) {
    switch (params.type & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL:
        params.type |= MB_ICONEXCLAMATION;
        break;
      case MB_YESNOCANCEL:
      case MB_YESNO:
        params.type |= MB_ICONQUESTION;
        break;
      default:
        break;
    }
  }

  const bool rtl = params.scope.owner ? window_is_rtl(params.scope.owner)
                                      : is_rtl_language(default_ui_language(0));
  if (rtl) params.type |= MB_RTLREADING;

  const wchar_t* shown = resolve_text(params.text, params.text_buffer);
  if (params.scope.quiet) {
    std::wstring line(shown);
    line += L'\n';
    OutputDebugStringW(line.c_str());
    return IDOK;
  }

  const wchar_t* caption = nullptr;
  if (!params.caption || (!IS_INTRESOURCE(params.caption) && !*params.caption)) {
    params.caption_buffer = app_title();
    caption = params.caption_buffer.c_str();
  } else {
    caption = resolve_text(params.caption, params.caption_buffer);
  }

  UINT style = params.type;
  if ((style & MB_ICONMASK) == MB_USERICON) style &= ~static_cast<UINT>(MB_ICONMASK);
  return (show_box ? show_box : &MessageBoxW)(params.scope.owner, shown, caption, style);
}

void error_message_box(long code) {
  const std::wstring text = error_text(code);
  message_box(text.c_str(), MB_ICONEXCLAMATION);
}

void report_exception(const std::exception& e) {
  const std::wstring text = exception_message(e);
  message_box(text.c_str(), MB_OK);
}

namespace details {

HRESULT CALLBACK task_dialog_callback(HWND window, UINT notification, WPARAM wparam, LPARAM lparam,
                                      LONG_PTR reference) {
  if (notification == TDN_DIALOG_CONSTRUCTED) {
    // Nothing may unwind through the dialog's own frames: a failing icon
    // provider counts as no icon.
    HICON icon = nullptr;
    try {
      icon = app_icon();
    } catch (...) {
      icon = nullptr;
    }
    if (icon) {
      SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
      const LONG style = GetWindowLongW(window, GWL_STYLE);
      if (!(style & WS_SYSMENU)) {
        // The title bar shows the icon without offering Close.
        SetWindowLongW(window, GWL_STYLE, style | WS_SYSMENU);
        if (HMENU menu = GetSystemMenu(window, FALSE)) RemoveMenu(menu, SC_CLOSE, MF_BYCOMMAND);
      }
    }
  }
  const auto* config = reinterpret_cast<const TASKDIALOGCONFIG*>(reference);
  if (config && config->pfCallback)
    return config->pfCallback(window, notification, wparam, lparam, config->lpCallbackData);
  return S_OK;
}

}  // namespace details

HRESULT task_dialog(const TASKDIALOGCONFIG& config) {
  modal_scope scope(true);
  TASKDIALOGCONFIG copy = config;
  std::wstring title;
  if (!copy.hwndParent) copy.hwndParent = scope.owner;
  if (!copy.hInstance) copy.hInstance = resource_instance();
  if (!copy.pszWindowTitle) {
    title = app_title();
    copy.pszWindowTitle = title.c_str();
  }
  copy.dwFlags |= TDF_POSITION_RELATIVE_TO_WINDOW;
  const bool rtl = scope.owner ? window_is_rtl(scope.owner) : get_language_state().rtl;
  if (rtl) copy.dwFlags |= TDF_RTL_LAYOUT;
  copy.pfCallback = &details::task_dialog_callback;
  copy.lpCallbackData = reinterpret_cast<LONG_PTR>(&config);
  return TaskDialogIndirect(&copy, nullptr, nullptr, nullptr);
}

namespace details {

BOOL CALLBACK find_captioned_window(HWND window, LPARAM found) {
  const HWND root = GetAncestor(window, GA_ROOTOWNER);
  if (root && (GetWindowLongW(root, GWL_STYLE) & WS_CAPTION) == WS_CAPTION) {
    *reinterpret_cast<HWND*>(found) = root;
    return FALSE;
  }
  return TRUE;
}

}  // namespace details

HWND modal_owner_window() {
  HWND window = GetActiveWindow();
  if (window)
    window = GetAncestor(window, GA_ROOTOWNER);
  else
    EnumThreadWindows(GetCurrentThreadId(), &details::find_captioned_window,
                      reinterpret_cast<LPARAM>(&window));
  return window ? GetLastActivePopup(window) : nullptr;
}

bool is_window_class(HWND window, const wchar_t* name) {
  const int n = lstrlenW(name);
  std::vector<wchar_t> buffer(static_cast<std::size_t>(n) + 1, L'\0');
  GetClassNameW(window, buffer.data(), n + 1);
  return lstrcmpiW(buffer.data(), name) == 0;
}

void details::discard_exception() noexcept {
  try {
    throw;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
}

namespace {

// Whether the current MFC application's PreTranslateMessage consumes the
// message. The pump runs inside callbacks of foreign code (DirectX setup), so
// an exception of the application's never leaves it: the message is then
// dispatched as usual.
bool application_takes(MSG& msg) {
  CWinApp* app = AfxGetModuleState()->m_pCurrentWinApp;
  if (app == nullptr) return false;
  try {
    return app->PreTranslateMessage(&msg) != FALSE;
  } catch (...) {
    details::discard_exception();
  }
  return false;
}

}  // namespace

void pump_messages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (application_takes(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace mv

// Forwards to the foundation library's start-up and user-interface layer.
// Until that layer is part of the build, plain Windows equivalents stand in,
// so that the setup's own code and tests build either way.
#include "app_services.hpp"

#if __has_include(<mv/ui_hooks.hpp>) && __has_include(<mv/startup.hpp>)
#define SETUP_HAS_UI_HOOKS 1
#include <mv/startup.hpp>
#include <mv/ui_hooks.hpp>
#else
#define SETUP_HAS_UI_HOOKS 0
#include <mv/error.hpp>
#include <mv/kernel_objects.hpp>
#include <mv/version_info.hpp>
#include <vector>
#endif

namespace app_services {

#if SETUP_HAS_UI_HOOKS

std::wstring ApplicationId() { return mv::application_id(); }
std::filesystem::path ModulePath() { return mv::module_path(); }
unsigned RunningInstanceCount() { return mv::running_instance_count(); }
void ErrorMessageBox(long code) { mv::error_message_box(code); }
void PumpMessages() { mv::pump_messages(); }
void SetAppIconProvider(std::function<HICON()> provider) {
  mv::set_app_icon_provider(std::move(provider));
}

#else

std::filesystem::path ModulePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring ApplicationId() {
  const mv::version_info own;
  std::wstring id = own.value(L"ApplicationId");
  if (id.empty()) id = own.product_name();
  if (id.empty()) id = ModulePath().stem().wstring();
  return id;
}

unsigned RunningInstanceCount() {
  // This process's unit is held from the first call to the end.
  static mv::named_semaphore semaphore = mv::details::make_instance_semaphore(ApplicationId());
  return mv::details::instance_count(semaphore);
}

void ErrorMessageBox(long code) {
  const std::wstring text = mv::error_text(code);
  MessageBoxW(GetActiveWindow(), text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void SetAppIconProvider(std::function<HICON()>) {}

#endif

}  // namespace app_services

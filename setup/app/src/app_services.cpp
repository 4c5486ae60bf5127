// Forwards to the foundation library's start-up and user-interface layer.
#include "app_services.hpp"

#include <mv/kernel_objects.hpp>
#include <mv/startup.hpp>
#include <mv/ui_hooks.hpp>

namespace app_services {

// Each function hands its call to the mv library function of the same role and returns its answer
// as it is, so callers get exactly the library's results and failures.
std::wstring ApplicationId() { return mv::application_id(); }
std::filesystem::path ModulePath() { return mv::module_path(); }
unsigned RunningInstanceCount() { return mv::running_instance_count(); }
void ErrorMessageBox(long code) { mv::error_message_box(code); }
void PumpMessages() { mv::pump_messages(); }
// The provider is moved into the library. CInstallApp's destructor passes an empty function here
// to withdraw its icon.
void SetAppIconProvider(std::function<HICON()> provider) {
  mv::set_app_icon_provider(std::move(provider));
}
HICON AppIcon() { return mv::app_icon(); }

}  // namespace app_services

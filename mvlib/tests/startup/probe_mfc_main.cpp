// An MFC program that takes the library's MFC start-up and reports what its
// application object and main found.
#include "probe_report.hpp"

#include <mv/mfc_lib.hpp>
#include <mv/startup.hpp>
#include <mv/ui_hooks.hpp>

namespace {

HICON const probe_icon = reinterpret_cast<HICON>(static_cast<ULONG_PTR>(0x5A5A));

class CProbeApp : public mfc::basic_app {
public:
  CProbeApp() {
    const auto& hooks = mv::get_ui_hooks();
    seen_id = mv::application_id();
    seen_flags = std::string(mv::details::runtime_started() ? "1" : "0") +
                 (mv::details::lib_started() ? "1" : "0") +
                 (mv::details::mfc_lib_started() ? "1" : "0");
    seen_hooks = hooks.app_title && hooks.app_icon && hooks.resource_instance &&
                 hooks.profile_name && hooks.quiet && hooks.owner && hooks.enable_modeless &&
                 !hooks.reserved && mv::details::exception_message_hook();
    // The application's own provider replaces the library's.
    mv::set_app_icon_provider([] { return probe_icon; });
  }
  std::wstring seen_id;
  std::string seen_flags;
  bool seen_hooks = false;
};

CProbeApp theApp;

}  // namespace

int main() {
  probe::put("observer_id", theApp.seen_id);
  probe::put("observer_flags", theApp.seen_flags);
  probe::put("observer_hooks", std::string(theApp.seen_hooks ? "1" : "0"));
  probe::put("application_id", mv::application_id());
  probe::put("semaphore", std::to_string(probe::semaphore_count(
                              mv::details::instance_semaphore_name(mv::application_id()))));
  probe::put("instances", std::to_string(mv::running_instance_count()));
  // Entering the flavours again runs no step again: the application's
  // provider stays in place.
  mv::details::initialize_lib();
  mv::details::initialize_mfc_lib();
  probe::put("icon_replaced", std::string(mv::app_icon() == probe_icon ? "1" : "0"));
  probe::put("resource_instance",
             std::string(mv::resource_instance() == AfxGetResourceHandle() ? "1" : "0"));
  probe::put("title", mv::app_title());
  // No application name is set: the title follows the basic application's rule.
  probe::put("title_rule",
             std::string(mv::app_title() == mv::details::basic_app_title(theApp) ? "1" : "0"));
  return 0;
}

// A program that takes the library's start-up and reports what it found.
#include "probe_report.hpp"

#include <mv/startup.hpp>
#include <mv/ui_hooks.hpp>

#include <comdef.h>

#include <locale>
#include <system_error>

namespace {

// A global of the program: built after the library's start-up objects.
struct early_observer {
  std::wstring id = mv::application_id();
  bool runtime = mv::details::runtime_started();
  bool lib = mv::details::lib_started();
} observer;

}  // namespace

int main() {
  probe::put("observer_id", observer.id);
  probe::put("observer_flags",
             std::string(observer.runtime ? "1" : "0") + (observer.lib ? "1" : "0"));
  probe::put("application_id", mv::application_id());
  probe::put("module_path", mv::module_path().wstring());
  probe::put("title", mv::app_title());
  probe::put("error_mode", probe::hex(GetErrorMode()));
  probe::put("locale", std::locale().name());
  probe::put("semaphore", std::to_string(probe::semaphore_count(
                              mv::details::instance_semaphore_name(mv::application_id()))));
  try {
    _com_issue_error(E_OUTOFMEMORY);
  } catch (const std::system_error& e) {
    probe::put("com", probe::hex(static_cast<unsigned long>(e.code().value())));
  } catch (...) {
    probe::put("com", "other");
  }
  probe::put("start_time",
             std::string(mv::process_start_time().is_not_a_date_time() ? "none" : "set"));
  return 0;
}

// MFC flavour of the library start-up and its hook providers.
#include <mv/mfc_lib.hpp>

#include <mv/exception_message.hpp>
#include <mv/startup.hpp>
#include <mv/ui_hooks.hpp>
#include <mv/version_info.hpp>

#include "run_once.hpp"

namespace mv::details {
namespace {

// Guards the one-time hook installation in initialize_mfc_lib; through run_once, a step that
// throws leaves it open, so the next call tries the installation again.
INIT_ONCE mfc_once = INIT_ONCE_STATIC_INIT;

// Set by the newest basic_app and cleared by its destructor; the quiet hook reads it at each call,
// and null means not quiet.
const quiet_mode_source* quiet_source = nullptr;
const app_record* application_record = nullptr;

template <class Slot, class Provider>
void replace(Slot& slot, Provider&& provider) {
  slot = nullptr;
  slot = std::forward<Provider>(provider);
}

// Hooks call this each time rather than caching it, so they follow whichever CWinApp the module
// state holds at that moment.
CWinApp* current_app() { return AfxGetModuleState()->m_pCurrentWinApp; }

// Gives no icon until a thread with a main window exists and an app record with an icon name is
// registered; the icon is loaded at default size from the current instance module.
HICON mfc_app_icon() {
  CWinThread* thread = AfxGetThread();
  if (!thread || !thread->m_pMainWnd || !application_record) return nullptr;
  return static_cast<HICON>(LoadImageW(AfxGetModuleState()->m_hCurrentInstanceHandle,
                                       application_record->icon_name, IMAGE_ICON, 0, 0,
                                       LR_SHARED | LR_DEFAULTSIZE));
}

}  // namespace

void register_quiet_mode_source(const quiet_mode_source* source) { quiet_source = source; }

void register_app_record(const app_record* record) { application_record = record; }

const quiet_mode_source* registered_quiet_mode_source() { return quiet_source; }

const app_record* registered_app_record() { return application_record; }

// Uses the market product name from the version information, or the application id when that name
// is empty.
std::wstring fallback_product_name() {
  std::wstring name = version_info().market_product_name();
  if (name.empty()) name = application_id();
  return name;
}

std::wstring basic_app_title(const mfc::basic_app&) {
  std::wstring name = version_info().display_name();
  if (name.empty()) name = fallback_product_name();
  return name;
}

// An MFC application name wins. A basic_app without one gets its version-info title. Anything
// else, including no app at all (dynamic_cast of null gives null), gets own_title.
std::wstring mfc_app_title() {
  CWinApp* app = current_app();
  if (app && app->m_pszAppName) return app->m_pszAppName;
  if (const auto* basic = dynamic_cast<const mfc::basic_app*>(app)) return basic_app_title(*basic);
  return own_title();
}

// Runtime initialisation, the application step and the start mark run on every call; only the hook
// installation runs once. It returns true unless a step throws.
bool initialize_mfc_lib() {
  initialize_runtime();
  run_application_step();
  run_once(mfc_once, [] {
    replace(exception_message_hook(), [](const std::exception& e) { return exception_message(e); });
    auto& hooks = get_ui_hooks();
    replace(hooks.app_title, &mfc_app_title);
    set_app_icon_provider(&mfc_app_icon);
    replace(hooks.resource_instance, [] { return AfxGetModuleState()->m_hCurrentResourceHandle; });
    replace(hooks.profile_name, []() -> std::wstring {
      CWinApp* app = current_app();
      return app && app->m_pszProfileName ? std::wstring(app->m_pszProfileName) : std::wstring();
    });
    // The source is read when the hook runs, not when it is installed, so an app registered later
    // is still consulted.
    replace(hooks.quiet, [] { return quiet_source ? quiet_source->run_quietly() : false; });
    replace(hooks.owner, []() -> std::pair<HWND, HWND> {
      HWND top = nullptr;
      CWnd* owner = CWnd::GetSafeOwner(nullptr, &top);
      return {owner ? owner->GetSafeHwnd() : nullptr, top};
    });
    replace(hooks.enable_modeless, [](bool enable) {
      if (CWinApp* app = current_app()) app->DoEnableModeless(enable);
    });
  });
  mark_mfc_lib_started();
  return true;
}

}  // namespace mv::details

namespace mfc {

// Adapts basic_app to quiet_mode_source by forwarding to its virtual run_quietly, and owns the
// app_record whose icon name mfc_app_icon loads.
struct basic_app::record_holder final : mv::details::quiet_mode_source {
  explicit record_holder(const basic_app& owner, const wchar_t* icon) : app(owner) {
    record.icon_name = icon;
  }
  bool run_quietly() const override { return app.run_quietly(); }
  const basic_app& app;
  mv::details::app_record record;
};

// The quiet source is always registered. The record is registered only with an icon name, so
// without one the icon hook returns null. A later basic_app replaces both registrations.
basic_app::basic_app(const wchar_t* icon_name)
    : m_holder(std::make_unique<record_holder>(*this, icon_name)) {
  mv::details::register_quiet_mode_source(m_holder.get());
  if (icon_name) mv::details::register_app_record(&m_holder->record);
}

// Clears each registration only if it still points at this app, so destroying an older app leaves
// a newer app's registration in place.
basic_app::~basic_app() {
  if (mv::details::registered_quiet_mode_source() == m_holder.get())
    mv::details::register_quiet_mode_source(nullptr);
  if (mv::details::registered_app_record() == &m_holder->record)
    mv::details::register_app_record(nullptr);
}

// The default never asks for quiet running; derived apps override it.
bool basic_app::run_quietly() const { return false; }

}  // namespace mfc

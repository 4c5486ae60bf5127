// The MFC flavour of the library start-up: connects the user-interface hooks
// to the MFC application (module state, application object, safe owner,
// modeless windows), and the library's MFC application base.
#pragma once

#include <afxwin.h>

#include <cstdint>
#include <memory>
#include <string>

namespace mfc {

// Application base of the maker's MFC programs. Its title comes from the own
// version information (display name, else market name, else application id)
// when no application name is set. It answers the library's quiet-mode
// question through run_quietly and, given an icon resource, lets the
// library's windows show that icon once the main window exists.
class basic_app : public CWinApp {
public:
  explicit basic_app(const wchar_t* icon_name = nullptr);
  ~basic_app() override;
  basic_app(const basic_app&) = delete;
  basic_app& operator=(const basic_app&) = delete;

  // Whether the library's OK-only message boxes go to the debugger output
  // instead of the screen. The base answers false.
  virtual bool run_quietly() const;

private:
  struct record_holder;
  std::unique_ptr<record_holder> m_holder;
};

}  // namespace mfc

namespace mv::details {

// MFC flavour of the start-up: the plain start-up steps, then, once, the
// providers of the hook table. Returns true.
bool initialize_mfc_lib();

std::wstring mfc_app_title();
std::wstring basic_app_title(const mfc::basic_app& app);
std::wstring fallback_product_name();

// Where the MFC flavour asks whether to run quietly; none by default.
class quiet_mode_source {
public:
  virtual bool run_quietly() const = 0;

protected:
  ~quiet_mode_source() = default;
};

// The registered application's record; its second field names the icon
// resource (a string pointer or an integer id in the pointer's place).
struct app_record {
  std::uint32_t version = 1;
  const wchar_t* icon_name = nullptr;
};

// Registration of the two; null unregisters. Both stay unregistered for a
// plain CWinApp, so its library boxes are never quiet and have no icon.
void register_quiet_mode_source(const quiet_mode_source* source);
void register_app_record(const app_record* record);
const quiet_mode_source* registered_quiet_mode_source();
const app_record* registered_app_record();

}  // namespace mv::details

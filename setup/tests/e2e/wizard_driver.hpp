// Drives the setup program's wizard from another process, the way a person
// would: it starts Setup.exe (or takes its running window), presses the
// frame's buttons, sets the pages' controls, waits for page changes and for
// the installation to end, answers message boxes, reads texts back and saves
// screenshots. Used by the end-to-end tests and by the driver program that
// scripts/run-setup.sh runs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mv::e2e {

// Control ids of the wizard (dialog templates 102 and 132 to 137).
namespace ids {
inline constexpr int next = 1;  // Next / Install
inline constexpr int exit = 2;  // Exit / Cancel
inline constexpr int back = 3;
inline constexpr int status = 1003;
inline constexpr int info = 1016;       // start and end pages
inline constexpr int copyright = 1020;  // start page
inline constexpr int language_label = 1022;
inline constexpr int languages = 1023;
inline constexpr int mode_group = 1021;
inline constexpr int fast = 1018;
inline constexpr int custom = 1019;
inline constexpr int folder_group = 1008;
inline constexpr int folder_label = 1009;
inline constexpr int folder = 1007;  // install folder, or the Start-menu folder on page 3
inline constexpr int browse = 1006;
inline constexpr int menu_group = 1012;
inline constexpr int menu_shortcut = 1011;
inline constexpr int desktop_shortcut = 1010;
inline constexpr int log = 1015;
inline constexpr int progress = 1014;
inline constexpr int about_name = 1019;   // About box
inline constexpr int about_command = 16;  // system-menu item
}  // namespace ids

struct driver_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A message box of the setup program as the driver saw it.
struct message_box {
  HWND window = nullptr;
  std::wstring caption;
  std::wstring text;
};

class wizard_driver {
public:
  // Every action is reported to the sink, one line each (may be empty).
  explicit wizard_driver(std::function<void(const std::wstring&)> report = {});
  ~wizard_driver();
  wizard_driver(const wizard_driver&) = delete;
  wizard_driver& operator=(const wizard_driver&) = delete;

  // Starts the program with extra environment variables and waits for its
  // wizard to show its first page. The program, and every process it starts,
  // runs in a job of the driver's, which ends them all with the driver: a
  // program ended from outside can leave its own child running.
  void start(const std::wstring& program,
             const std::map<std::wstring, std::wstring>& environment = {},
             DWORD timeout_ms = 30000);
  // Takes the wizard of a program that is already running.
  void attach(DWORD process_id, DWORD timeout_ms = 30000);

  HWND frame() const { return m_frame; }
  DWORD process_id() const { return m_pid; }

  // The page shown: 0 start, 1 method, 2 folder, 3 shortcuts, 4 install, 5 end.
  int page() const;
  HWND page_window(int index) const;
  // A control of the page shown, or of the frame (Next, Back, Exit, 1005...).
  HWND item(int id) const;
  std::wstring text(int id) const;
  std::wstring caption() const;
  bool enabled(int id) const;
  bool visible(int id) const;
  bool checked(int id) const;
  int progress() const;

  // The frame's buttons, as clicks (a disabled button ignores them).
  void next();         // waits for the page to change (an ended program is an error)
  void back();         // waits for the page to change
  void press(int id);  // posts the click only
  // The page's controls.
  void choose_method(bool custom);
  void set_text(int id, const std::wstring& text);
  void set_check(int id, bool on);
  // Picks a language of the start page's list by its language index.
  void choose_language(int language);

  // Presses Install and waits until the installation has ended (Exit is
  // enabled again). Any message box shown meanwhile is an error, and so is
  // the end of the program. Returns true when it succeeded (the end page can
  // be reached). `meanwhile` runs right after the press, while the
  // installation starts.
  bool install(DWORD timeout_ms = 120000, const std::function<void()>& meanwhile = {});

  // Waits for a message box of the program; nullopt on time-out.
  std::optional<message_box> wait_box(DWORD timeout_ms = 10000) const;
  // Answers a box (IDYES, IDNO, IDOK...) and waits until it is gone.
  void answer(const message_box& box, int button);
  std::optional<message_box> current_box() const;
  // The About box, when open.
  HWND about_box() const;

  // Exit; returns the box it asked with, if any (unanswered).
  std::optional<message_box> exit();
  // Waits for the program to end; its exit code, or nullopt on time-out.
  std::optional<DWORD> wait_exit(DWORD timeout_ms = 20000);

  // Saves the wizard (its window rectangle on the screen) as a 24-bit BMP.
  void screenshot(const std::wstring& bmp_path);

  // Waits until the predicate holds, pumping this thread meanwhile.
  static bool wait_until(const std::function<bool()>& condition, DWORD timeout_ms);

private:
  void say(const std::wstring& line) const;
  // Whether the program has ended.
  bool ended() const;
  void find_frame(DWORD timeout_ms);
  void wait_page_change(int from, const wchar_t* what);

  std::function<void(const std::wstring&)> m_report;
  HANDLE m_process = nullptr;
  HANDLE m_job = nullptr;
  DWORD m_pid = 0;
  HWND m_frame = nullptr;
};

// Language indexes of the start page's list, in the list's order.
const std::vector<int>& wizard_languages();

}  // namespace mv::e2e

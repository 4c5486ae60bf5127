// The wizard driver: finds the setup program's windows by their process and
// control ids, and talks to them only with messages that cross processes
// (posted clicks, WM_GETTEXT/WM_SETTEXT, button and combo-box messages).
#include "wizard_driver.hpp"

#include <commctrl.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mv::e2e {

namespace {

// Milliseconds that wait_until sleeps between checks of its condition, after it has dispatched
// this thread's pending messages.
constexpr DWORD kPoll = 30;
// Milliseconds that each cross-process SendMessageTimeoutW may block before the driver reports
// that the setup program does not answer.
constexpr UINT kSendTimeout = 5000;

// GetClassNameW cuts names longer than 63 characters; the names compared here, "#32770" and
// "Static", fit.
std::wstring class_name(HWND wnd) {
  wchar_t name[64] = {};
  ::GetClassNameW(wnd, name, 64);
  return name;
}

// The driver tells the frame, its pages, the About box and message boxes apart by their controls,
// because it treats all of them as windows of this dialog class.
bool is_dialog(HWND wnd) { return class_name(wnd) == L"#32770"; }

// Text of any window, also of another process's edit control.
std::wstring window_text(HWND wnd, UINT timeout = kSendTimeout) {
  if (wnd == nullptr) return {};
  // The text length is asked for first so that the buffer can be sized; either message timing out
  // becomes a driver_error.
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(wnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, timeout, &length))
    throw driver_error("the setup program does not answer");
  // One extra slot holds the terminator that WM_GETTEXT writes, so passing text.size() as the
  // limit lets all length characters be copied.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  if (!::SendMessageTimeoutW(wnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, timeout, &got))
    throw driver_error("the setup program does not answer");
  // Trims to the characters actually copied. For example, a 5-character text gives length 5, a
  // 6-slot buffer, got 5 and a 5-character string; a text that shrank between the two messages
  // gives fewer.
  text.resize(std::min<size_t>(got, length));
  return text;
}

// SMTO_ABORTIFHUNG plus the time-out turn a busy or hung setup program into a driver_error instead
// of a blocked test.
LRESULT send(HWND wnd, UINT msg, WPARAM wp = 0, LPARAM lp = 0, UINT timeout = kSendTimeout) {
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(wnd, msg, wp, lp, SMTO_ABORTIFHUNG, timeout, &result))
    throw driver_error("the setup program does not answer");
  return static_cast<LRESULT>(result);
}

// State passed through EnumWindows' LPARAM: the process to match, and the visible top-level
// windows of that process found so far.
struct top_windows {
  DWORD pid;
  std::vector<HWND> found;
};

// Returning TRUE each time makes the enumeration visit every top-level window. Hidden windows are
// skipped, so a dialog that has been hidden no longer counts.
BOOL CALLBACK collect_window(HWND wnd, LPARAM lp) {
  auto* d = reinterpret_cast<top_windows*>(lp);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(wnd, &owner);
  if (owner == d->pid && ::IsWindowVisible(wnd)) d->found.push_back(wnd);
  return TRUE;
}

// Each call takes a fresh snapshot, so windows that appeared or closed since the last poll are
// seen.
std::vector<HWND> windows_of(DWORD pid) {
  top_windows data{pid, {}};
  ::EnumWindows(collect_window, reinterpret_cast<LPARAM>(&data));
  return data.found;
}

// The frame is the dialog that holds both control 1005 and the IDOK-id button, which is ids::next.
bool is_frame(HWND wnd) {
  return is_dialog(wnd) && ::GetDlgItem(wnd, 1005) != nullptr && ::GetDlgItem(wnd, IDOK) != nullptr;
}

bool is_about(HWND wnd) {
  return is_dialog(wnd) && ::GetDlgItem(wnd, ids::about_name) != nullptr &&
         ::GetDlgItem(wnd, ids::copyright) != nullptr;
}

// A message box's text: its static controls' texts (the icon has none).
std::wstring box_text(HWND box) {
  // Only direct children of class Static, compared without case, are read, so the buttons'
  // captions are left out.
  std::vector<HWND> statics;
  for (HWND child = ::GetWindow(box, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT))
    if (_wcsicmp(class_name(child).c_str(), L"Static") == 0) statics.push_back(child);
  std::wstring text;
  for (HWND s : statics) {
    std::wstring t = window_text(s);
    if (t.empty()) continue;
    // Non-empty texts are joined with newlines; for example, statics "Error" and "Disk full" give
    // "Error\nDisk full".
    if (!text.empty()) text += L"\n";
    text += t;
  }
  return text;
}

// Flattens line breaks for the one-line reports; "\r\n" becomes two spaces.
std::wstring one_line(std::wstring text) {
  for (auto& c : text)
    if (c == L'\r' || c == L'\n') c = L' ';
  return text;
}

// The environment block of this process with some variables replaced.
std::wstring environment_block(const std::map<std::wstring, std::wstring>& extra) {
  std::vector<std::wstring> entries;
  if (wchar_t* env = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = env; *p != L'\0'; p += wcslen(p) + 1) {
      std::wstring entry(p);
      // Starting the search at index 1 keeps entries whose names begin with '=' whole: their name
      // runs up to the second '='.
      const auto eq = entry.find(L'=', 1);
      const std::wstring name = entry.substr(0, eq);
      // Names are compared without case, as Windows treats environment names. Any inherited entry
      // named in extra is dropped, so the extra value wins.
      const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& kv) {
        return _wcsicmp(kv.first.c_str(), name.c_str()) == 0;
      });
      if (!replaced) entries.push_back(entry);
    }
    ::FreeEnvironmentStringsW(env);
  }
  // Extra entries follow the inherited ones, unsorted.
  for (const auto& [name, value] : extra) entries.push_back(name + L"=" + value);
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block.push_back(L'\0');
  }
  // Each entry ends in a NUL and one more NUL ends the block, the layout CreateProcessW takes with
  // CREATE_UNICODE_ENVIRONMENT.
  block.push_back(L'\0');
  return block;
}

// How many processes of the job still run.
DWORD job_processes(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  // A failed query reads as no process left, so the destructor then skips TerminateJobObject.
  if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                   nullptr))
    return 0;
  return info.ActiveProcesses;
}

}  // namespace

const std::vector<int>& wizard_languages() {
  // The entry at position i is the language index of item i in the start page's combo box;
  // choose_language selects by that position.
  static const std::vector<int> order = {0, 1, 2,  3,  11, 4,  5,  15, 14,
                                         7, 9, 12, 10, 16, 17, 19, 20};
  return order;
}

wizard_driver::wizard_driver(std::function<void(const std::wstring&)> report)
    : m_report(std::move(report)) {}

// The setup process is ended first if it still runs, then any process left in its job, each with a
// bounded wait so that the destructor cannot hang.
wizard_driver::~wizard_driver() {
  if (m_process != nullptr) {
    // A zero time-out only polls whether the process has ended.
    if (::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) {
      say(L"the setup program still runs: ended");
      ::TerminateProcess(m_process, 1);
      ::WaitForSingleObject(m_process, 5000);
    }
    ::CloseHandle(m_process);
  }
  if (m_job != nullptr) {
    // Only a started program has a job; an attached one leaves m_job null.
    if (const DWORD left = job_processes(m_job); left != 0) {
      say(std::to_wstring(left) + L" processes that the setup program started still run: ended");
      ::TerminateJobObject(m_job, 1);
      // Waits up to 10 seconds for the job to empty before its handle is closed.
      wait_until([this] { return job_processes(m_job) == 0; }, 10000);
    }
    ::CloseHandle(m_job);
  }
}

// Reports nothing when no sink was given.
void wizard_driver::say(const std::wstring& line) const {
  if (m_report) m_report(line);
}

// The condition is checked before the deadline, so one that already holds returns true even with a
// zero time-out. Between checks the thread's messages are dispatched and the thread sleeps kPoll.
bool wizard_driver::wait_until(const std::function<bool()>& condition, DWORD timeout_ms) {
  const ULONGLONG end = ::GetTickCount64() + timeout_ms;
  for (;;) {
    if (condition()) return true;
    if (::GetTickCount64() >= end) return false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
    ::Sleep(kPoll);
  }
}

void wizard_driver::start(const std::wstring& program,
                          const std::map<std::wstring, std::wstring>& environment,
                          DWORD timeout_ms) {
  // The path is quoted so that spaces keep it one argument; the program gets no other arguments.
  std::wstring command = L"\"" + program + L"\"";
  std::wstring env = environment_block(environment);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  m_job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // With JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE, closing the last handle to the job ends every process
  // still in it, also when the driver process itself ends.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (m_job == nullptr ||
      !::SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
    throw driver_error("cannot make a job object");
  // Suspended until it is in the job, so that nothing it starts escapes it.
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, env.data(), nullptr, &si,
                        &pi)) {
    std::ostringstream what;
    what << "cannot start the setup program (error " << ::GetLastError() << ")";
    throw driver_error(what.str());
  }
  m_process = pi.hProcess;
  m_pid = pi.dwProcessId;
  // The main thread is resumed only once the process is in the job; if assignment fails, the
  // process stays suspended.
  const bool in_job = ::AssignProcessToJobObject(m_job, pi.hProcess) != FALSE;
  if (in_job) ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  // m_process and m_job are already set at this point, so the destructor ends the suspended
  // process and closes the job.
  if (!in_job) throw driver_error("cannot put the setup program in a job");
  say(L"started " + program);
  find_frame(timeout_ms);
}

void wizard_driver::attach(DWORD process_id, DWORD timeout_ms) {
  // These rights are the ones that ended(), wait_exit and the destructor's TerminateProcess need.
  // Without a job, only this process can be ended later.
  m_process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                            FALSE, process_id);
  if (m_process == nullptr) throw driver_error("no such process");
  m_pid = process_id;
  find_frame(timeout_ms);
}

void wizard_driver::find_frame(DWORD timeout_ms) {
  // Polls until a frame of the process shows page 0 and answers WM_NULL within 200 ms, or until
  // the process has ended.
  const bool found = wait_until(
      [this] {
        for (HWND w : windows_of(m_pid))
          if (is_frame(w)) {
            m_frame = w;
            // Shown, and its message loop runs (the frame is visible
            // already while it lays out its pages).
            DWORD_PTR ignored = 0;
            return page() == 0 &&
                   ::SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 200, &ignored) != 0;
          }
        // An ended process also stops the wait with true, possibly before any frame was found.
        return m_process != nullptr && ::WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0;
      },
      timeout_ms);
  // m_frame is checked as well because an ended process makes found true.
  if (!found || m_frame == nullptr) {
    if (auto box = current_box())
      throw driver_error("the setup program shows a box instead of its wizard");
    throw driver_error("the setup program shows no wizard");
  }
  say(L"wizard: \"" + caption() + L"\"");
}

// Each dialog child of the frame is classified by the first marker it holds: languages, fast,
// folder_group, menu_group, log give 0 to 4. The start page also has info, so languages must be
// tested before info decides page 5.
HWND wizard_driver::page_window(int index) const {
  static const int marks[] = {ids::languages, ids::fast, ids::folder_group, ids::menu_group,
                              ids::log};
  for (HWND child = ::GetWindow(m_frame, GW_CHILD); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!is_dialog(child)) continue;
    int which = 5;
    for (int i = 0; i < 5; ++i)
      if (::GetDlgItem(child, marks[i]) != nullptr) {
        which = i;
        break;
      }
    // A dialog with no marker and no info control is not a page and is skipped.
    if (which == 5 && ::GetDlgItem(child, ids::info) == nullptr) continue;
    if (which == index) return child;
  }
  return nullptr;
}

int wizard_driver::page() const {
  // Returns -1 before the frame is found, or while no page is visible.
  if (m_frame == nullptr) return -1;
  for (int i = 0; i < 6; ++i) {
    HWND p = page_window(i);
    if (p != nullptr && ::IsWindowVisible(p)) return i;
  }
  return -1;
}

HWND wizard_driver::item(int id) const {
  // On the frame, only ids below 1003 (Next, Exit, Back) and 1005 are taken. Any other id, status
  // included, is looked up on the page shown.
  if (HWND own = ::GetDlgItem(m_frame, id); own != nullptr && (id < 1003 || id == 1005)) return own;
  const int shown = page();
  if (shown < 0) return nullptr;
  // Returns nullptr when no page is visible.
  return ::GetDlgItem(page_window(shown), id);
}

std::wstring wizard_driver::text(int id) const {
  // Unlike enabled, visible and checked, which read a missing control as false, a missing control
  // here throws.
  HWND wnd = item(id);
  if (wnd == nullptr) throw driver_error("no control " + std::to_string(id) + " on this page");
  return window_text(wnd);
}

std::wstring wizard_driver::caption() const { return window_text(m_frame); }

bool wizard_driver::enabled(int id) const {
  HWND wnd = item(id);
  return wnd != nullptr && ::IsWindowEnabled(wnd);
}

bool wizard_driver::visible(int id) const {
  HWND wnd = item(id);
  return wnd != nullptr && ::IsWindowVisible(wnd);
}

bool wizard_driver::checked(int id) const {
  HWND wnd = item(id);
  return wnd != nullptr && send(wnd, BM_GETCHECK) == BST_CHECKED;
}

int wizard_driver::progress() const {
  HWND wnd = item(ids::progress);
  // Returns -1 when the page shown has no progress control; otherwise the position that PBM_GETPOS
  // reports.
  return wnd == nullptr ? -1 : static_cast<int>(send(wnd, PBM_GETPOS));
}

void wizard_driver::press(int id) {
  // The click is posted with the button's handle as lParam, as a real click's notification carries
  // it. Posting returns at once, so a modal box that the click opens cannot block the driver.
  HWND button = ::GetDlgItem(m_frame, id);
  ::PostMessageW(m_frame, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

bool wizard_driver::ended() const {
  // False before start or attach, since there is no process handle yet.
  return m_process != nullptr && ::WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0;
}

void wizard_driver::wait_page_change(int from, const wchar_t* what) {
  // Waits up to 10 seconds. A box that appears is reported and returned normally so that the
  // caller can answer it; an ended program is an error.
  if (!wait_until([&] { return ended() || page() != from || current_box().has_value(); }, 10000))
    throw driver_error("the wizard stays on its page");
  if (ended()) throw driver_error("the setup program has ended");
  if (auto box = current_box()) {
    say(std::wstring(what) + L": box \"" + one_line(box->text) + L"\"");
    return;
  }
  say(std::wstring(what) + L": page " + std::to_wstring(from) + L" -> " + std::to_wstring(page()));
}

void wizard_driver::next() {
  // The page is read before the press, since wait_page_change compares against it.
  const int from = page();
  if (!enabled(ids::next)) throw driver_error("Next is disabled");
  press(ids::next);
  wait_page_change(from, L"next");
}

void wizard_driver::back() {
  const int from = page();
  if (!enabled(ids::back)) throw driver_error("Back is disabled");
  press(ids::back);
  wait_page_change(from, L"back");
}

void wizard_driver::choose_method(bool custom) {
  // Acts on page 1 whatever page is shown. Unlike set_check, no WM_COMMAND follows, so the page
  // gets no click notification.
  HWND page1 = page_window(1);
  send(::GetDlgItem(page1, ids::fast), BM_SETCHECK, custom ? BST_UNCHECKED : BST_CHECKED);
  send(::GetDlgItem(page1, ids::custom), BM_SETCHECK, custom ? BST_CHECKED : BST_UNCHECKED);
  say(custom ? L"method: Custom" : L"method: Fast");
}

void wizard_driver::set_text(int id, const std::wstring& value) {
  HWND wnd = item(id);
  if (wnd == nullptr) throw driver_error("no control " + std::to_string(id) + " on this page");
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()),
                             SMTO_ABORTIFHUNG, kSendTimeout, &result))
    throw driver_error("the setup program does not answer");
  say(L"control " + std::to_wstring(id) + L" := \"" + value + L"\"");
}

void wizard_driver::set_check(int id, bool on) {
  HWND wnd = item(id);
  if (wnd == nullptr) throw driver_error("no control " + std::to_string(id) + " on this page");
  // The check state is set first, so that the handler of the notification below reads the new
  // state.
  send(wnd, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED);
  // The page hears of it as of a click (the Start-menu check enables its folder).
  send(::GetParent(wnd), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(wnd));
  say(L"check " + std::to_wstring(id) + (on ? L" on" : L" off"));
}

void wizard_driver::choose_language(int language) {
  const auto& order = wizard_languages();
  const auto it = std::find(order.begin(), order.end(), language);
  if (it == order.end()) throw driver_error("language not offered");
  HWND page0 = page_window(0);
  HWND combo = ::GetDlgItem(page0, ids::languages);
  // The combo box position is the language's place in wizard_languages; for example, language 15
  // is at position 7.
  send(combo, CB_SETCURSEL, static_cast<WPARAM>(it - order.begin()));
  // Sent, not posted, so that the texts are renewed when this returns; a
  // box of the language change keeps the sender waiting, hence the short wait.
  DWORD_PTR result = 0;
  ::SendMessageTimeoutW(page0, WM_COMMAND, MAKEWPARAM(ids::languages, CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(combo), SMTO_NORMAL, 1000, &result);
  say(L"language " + std::to_wstring(language));
}

bool wizard_driver::install(DWORD timeout_ms, const std::function<void()>& meanwhile) {
  // Throws unless the install page (page 4) is shown.
  if (page() != 4) throw driver_error("not on the install page");
  // The log text before the press; a change in it is one sign that the installation has started.
  const std::wstring summary = text(ids::log);
  press(ids::next);
  if (meanwhile) meanwhile();
  // Started: the buttons went off, or the log changed already.
  if (!wait_until(
          [&] {
            if (ended() || !enabled(ids::exit)) return true;
            std::wstring now;
            try {
              // A short 200 ms read: a program too busy to answer is itself taken as a started
              // installation.
              now = window_text(item(ids::log), 200);
            } catch (const driver_error&) {
              return true;  // busy: the installation runs
            }
            return now != summary;
          },
          10000))
    throw driver_error("the installation does not start");
  if (ended()) throw driver_error("the setup program has ended");
  say(L"install: started");
  std::optional<message_box> box;
  if (!wait_until(
          [&] {
            // The Exit/Cancel button becoming enabled again marks the end of the installation.
            if (ended() || ::IsWindowEnabled(::GetDlgItem(m_frame, IDCANCEL))) return true;
            // Any other dialog of the process except the About box counts as a message box and
            // ends the wait.
            for (HWND w : windows_of(m_pid))
              if (w != m_frame && is_dialog(w) && !is_about(w)) {
                box = message_box{w, {}, {}};
                return true;
              }
            return false;
          },
          timeout_ms))
    throw driver_error("the installation does not end");
  if (ended()) throw driver_error("the setup program has ended");
  if (box) {
    box = current_box();
    throw driver_error("a box during the installation");
  }
  // After the end, a disabled Back button is read as success and an enabled one as failure.
  const bool done = !enabled(ids::back);
  say(std::wstring(L"install: ") + (done ? L"done" : L"failed") + L"; status \"" +
      text(ids::status) + L"\"");
  return done;
}

std::optional<message_box> wizard_driver::current_box() const {
  // Returns the first visible dialog of the process other than the frame and the About box. Its
  // caption and text are read at once, so a box that does not answer throws.
  for (HWND w : windows_of(m_pid)) {
    if (w == m_frame || !is_dialog(w) || is_about(w)) continue;
    message_box box{w, window_text(w), box_text(w)};
    return box;
  }
  return std::nullopt;
}

HWND wizard_driver::about_box() const {
  for (HWND w : windows_of(m_pid))
    if (is_about(w)) return w;
  return nullptr;
}

std::optional<message_box> wizard_driver::wait_box(DWORD timeout_ms) const {
  std::optional<message_box> box;
  // A time-out is not an error; the box from the last poll, or nullopt, is returned.
  wait_until(
      [&] {
        box = current_box();
        return box.has_value();
      },
      timeout_ms);
  if (box) say(L"box: \"" + one_line(box->text) + L"\"");
  return box;
}

void wizard_driver::answer(const message_box& box, int button) {
  ::PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(::GetDlgItem(box.window, button)));
  // The wait ends when the box window is destroyed or hidden, up to 10 seconds.
  if (!wait_until([&] { return !::IsWindow(box.window) || !::IsWindowVisible(box.window); }, 10000))
    throw driver_error("the box stays");
  say(L"answered " + std::to_wstring(button));
}

std::optional<message_box> wizard_driver::exit() {
  press(ids::exit);
  std::optional<message_box> box;
  wait_until(
      [&] {
        // The wait also ends when the process ends or the frame window is destroyed, with no box
        // returned.
        if (::WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0 || !::IsWindow(m_frame))
          return true;
        box = current_box();
        return box.has_value();
      },
      10000);
  if (box)
    say(L"exit: box \"" + one_line(box->text) + L"\"");
  else
    say(L"exit: closed");
  return box;
}

std::optional<DWORD> wizard_driver::wait_exit(DWORD timeout_ms) {
  // Returns nullopt when nothing was started or attached, or when the process outlives the
  // time-out.
  if (m_process == nullptr || ::WaitForSingleObject(m_process, timeout_ms) != WAIT_OBJECT_0)
    return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(m_process, &code);
  say(L"ended with " + std::to_wstring(code));
  return code;
}

void wizard_driver::screenshot(const std::wstring& bmp_path) {
  ::SetForegroundWindow(m_frame);
  ::RedrawWindow(m_frame, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // Let the program paint (it runs in another process).
  wait_until([] { return false; }, 400);
  RECT r{};
  ::GetWindowRect(m_frame, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  // A minimized or destroyed frame gives an empty rectangle.
  if (width <= 0 || height <= 0) throw driver_error("the wizard has no size");
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  ::SelectObject(memory, old);

  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = width;
  // A positive height makes a bottom-up DIB, the row order that BMP files store.
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  // Rows are padded to multiples of 4 bytes; for example, a width of 101 gives 303 bytes, rounded
  // up to 304.
  const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
  std::vector<char> pixels(static_cast<size_t>(stride) * static_cast<size_t>(height));
  ::GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(),
              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  // The pixels follow the two headers directly; 24-bit pixels need no colour table.
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  std::ofstream out(std::filesystem::path(bmp_path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info), sizeof info);
  out.write(pixels.data(), static_cast<std::streamsize>(pixels.size()));
  // The stream's fail state persists, so a single check after all three writes catches a failure
  // in any of them.
  if (!out) throw driver_error("cannot write the screenshot");
  say(L"screenshot of page " + std::to_wstring(page()) + L": " + bmp_path);
}

}  // namespace mv::e2e

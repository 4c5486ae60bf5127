// WizardDriver: runs the setup program and drives its wizard by a list of
// steps, reporting each on standard output.
//
//   WizardDriver [--shots FOLDER] SETUP.EXE STEP...
//   WizardDriver --hold     keeps a hidden window until ended (see below)
//
// Steps, in order:
//   next, back            press the button and wait for the page to change
//   fast, custom          choose the method (page 1)
//   lang=N                choose the language of index N (page 0)
//   folder=TEXT           type into the page's folder edit (pages 2 and 3)
//   menu=on|off, desktop=on|off   the shortcut check boxes (page 3)
//   install               press Install and wait for the installation's end
//   timed-install         the same, then print how long it took and the slowest
//                         answer of the wizard to WM_NULL, sent every 20 ms
//                         from another thread meanwhile (the benchmark's)
//   shot                  save the wizard as FOLDER\<k>-page-<n>.bmp (k counts the shots)
//   texts                 print the texts of the page shown
//   yes, no, ok           wait for a message box and answer it
//   exit                  press Exit (a box that asks stays for yes/no)
//   wait                  wait for the program to end
// At the end it prints where the product was installed, when it was.
#include "wizard_driver.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

void print(const std::wstring& line) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), n,
                        nullptr, nullptr);
  std::printf("driver: %s\n", utf8.c_str());
  std::fflush(stdout);
}

std::wstring installed_program() {
  wchar_t path[MAX_PATH] = {};
  DWORD size = sizeof path;
  if (::SHGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Morvane", L"Orvanta 7 Path", nullptr, path,
                    &size) != ERROR_SUCCESS)
    return {};
  return path;
}

void print_texts(const mv::e2e::wizard_driver& driver) {
  static const int controls[][8] = {{1022, 1020, 1016, 1003, 0},
                                    {1021, 1018, 1019, 1003, 0},
                                    {1008, 1009, 1007, 1006, 1003, 0},
                                    {1012, 1011, 1007, 1006, 1010, 1003, 0},
                                    {1015, 1003, 0},
                                    {1016, 1003, 0}};
  const int page = driver.page();
  print(L"page " + std::to_wstring(page) + L", caption \"" + driver.caption() + L"\"");
  if (page < 0) return;
  for (const int* id = controls[page]; *id != 0; ++id)
    print(L"  " + std::to_wstring(*id) + L": " + driver.text(*id));
  for (int id : {mv::e2e::ids::back, mv::e2e::ids::next, mv::e2e::ids::exit})
    print(L"  button " + std::to_wstring(id) + L": " + driver.text(id) +
          (driver.enabled(id) ? L"" : L" (disabled)"));
}

// Installs while another thread measures how long the wizard takes to answer
// WM_NULL, once every 20 ms. The registration run blocks the wizard on
// purpose, while the status shows the registry step: the answers of that
// step count on their own.
void timed_install(mv::e2e::wizard_driver& driver) {
  using clock = std::chrono::steady_clock;
  constexpr std::wstring_view registry_step = L"Registry Data Writing...";
  std::atomic<bool> done{false};
  double slowest = 0, slowest_registration = 0;
  std::thread probe;
  // The probe ends with the installation, however that ends.
  struct stop_probe {
    std::atomic<bool>& done;
    std::thread& probe;
    ~stop_probe() {
      done = true;
      if (probe.joinable()) probe.join();
    }
  } stopper{done, probe};
  // Answers slower than 250 ms, with the status line shown right after.
  std::vector<std::wstring> slow;
  const auto start = clock::now();
  const HWND status = driver.item(mv::e2e::ids::status);
  const bool ok = driver.install(600000, [&] {
    probe = std::thread([&, frame = driver.frame()] {
      while (!done) {
        // Another process's control: its text is read without a message.
        wchar_t before[200] = {}, text[200] = {};
        ::GetWindowTextW(status, before, static_cast<int>(std::size(before)));
        const auto sent = clock::now();
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(frame, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &ignored);
        const double took = std::chrono::duration<double>(clock::now() - sent).count();
        ::GetWindowTextW(status, text, static_cast<int>(std::size(text)));
        double& figure =
            before == registry_step || text == registry_step ? slowest_registration : slowest;
        figure = std::max(figure, took);
        if (took > 0.25 && slow.size() < 20) {
          slow.push_back(std::to_wstring(static_cast<int>(took * 1000)) + L" ms at " +
                         std::to_wstring(std::chrono::duration<double>(sent - start).count()) +
                         L" s, then \"" + text + L"\"");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  });
  const double seconds = std::chrono::duration<double>(clock::now() - start).count();
  done = true;
  if (probe.joinable()) probe.join();
  if (!ok) print(L"the installation failed");
  for (const auto& line : slow) print(L"slow answer: " + line);
  wchar_t line[160];
  swprintf(line, std::size(line),
           L"timed install: %.3f s, slowest WM_NULL answer %.0f ms, in the registration step %.0f "
           L"ms",
           seconds, slowest * 1000, slowest_registration * 1000);
  print(line);
}

}  // namespace

// Under Wine the desktop process starts with the first window of a session
// and ends with the last one, and each start waits about 10 s for a service
// that does not come up on these machines. A hidden window held for the whole
// session keeps the desktop up, so the setup program starts at once.
int hold() {
  HWND wnd = ::CreateWindowExW(0, L"STATIC", L"wizard driver", WS_POPUP, 0, 0, 1, 1, nullptr,
                               nullptr, nullptr, nullptr);
  if (wnd == nullptr) return 1;
  // The session waits for this line: the desktop is up from here on.
  std::printf("holding\n");
  std::fflush(stdout);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == L"--hold") return hold();
  std::wstring shots;
  if (args.size() >= 2 && args[0] == L"--shots") {
    shots = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) {
    std::fprintf(stderr, "usage: WizardDriver [--shots FOLDER] SETUP.EXE STEP...\n");
    return 2;
  }
  try {
    mv::e2e::wizard_driver driver(print);
    driver.start(args[0]);
    int shot = 0;
    for (size_t i = 1; i < args.size(); ++i) {
      const std::wstring& step = args[i];
      auto value = [&](const wchar_t* prefix) -> std::wstring {
        const size_t n = wcslen(prefix);
        return step.compare(0, n, prefix) == 0 ? step.substr(n) : std::wstring(L"\x1");
      };
      if (step == L"next")
        driver.next();
      else if (step == L"back")
        driver.back();
      else if (step == L"fast" || step == L"custom")
        driver.choose_method(step == L"custom");
      else if (auto v = value(L"lang="); v != L"\x1")
        driver.choose_language(std::stoi(v));
      else if (auto v = value(L"folder="); v != L"\x1")
        driver.set_text(mv::e2e::ids::folder, v);
      else if (auto v = value(L"menu="); v != L"\x1")
        driver.set_check(mv::e2e::ids::menu_shortcut, v == L"on");
      else if (auto v = value(L"desktop="); v != L"\x1")
        driver.set_check(mv::e2e::ids::desktop_shortcut, v == L"on");
      else if (step == L"install") {
        if (!driver.install()) print(L"the installation failed");
      } else if (step == L"timed-install") {
        timed_install(driver);
      } else if (step == L"shot") {
        if (shots.empty()) throw mv::e2e::driver_error("shot needs --shots FOLDER");
        driver.screenshot(shots + L"\\" + std::to_wstring(++shot) + L"-page-" +
                          std::to_wstring(driver.page()) + L".bmp");
      } else if (step == L"texts")
        print_texts(driver);
      else if (step == L"yes" || step == L"no" || step == L"ok") {
        auto box = driver.wait_box();
        if (!box) throw mv::e2e::driver_error("no message box");
        driver.answer(*box, step == L"yes" ? IDYES : step == L"no" ? IDNO : IDOK);
      } else if (step == L"exit")
        driver.exit();
      else if (step == L"wait") {
        if (!driver.wait_exit()) throw mv::e2e::driver_error("the setup program does not end");
      } else {
        std::fprintf(stderr, "unknown step: %ls\n", step.c_str());
        return 2;
      }
    }
    const std::wstring program = installed_program();
    if (!program.empty()) {
      wchar_t folder[MAX_PATH] = {};
      lstrcpynW(folder, program.c_str(), MAX_PATH);
      ::PathRemoveFileSpecW(folder);
      print(std::wstring(L"installed in ") + folder);
    } else {
      print(L"nothing installed");
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "driver: %s\n", e.what());
    return 1;
  }
}

// Runs a test program as a child process: its exit code, its standard output
// and the message boxes it shows, which are read and closed while it runs.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace child {

struct result {
  bool started = false;
  int exit_code = 0;
  std::string output;
  std::vector<std::wstring> box_texts;
  std::vector<std::wstring> box_captions;
  bool timed_out = false;

  // The "key=value" lines of the output.
  std::map<std::string, std::string> values() const {
    std::map<std::string, std::string> out;
    std::size_t at = 0;
    while (at < output.size()) {
      std::size_t end = output.find('\n', at);
      if (end == std::string::npos) end = output.size();
      std::string line = output.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto eq = line.find('=');
      if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
      at = end + 1;
    }
    return out;
  }
};

// The folder of the running test program, where the child programs are built.
inline std::filesystem::path program_folder() {
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return std::filesystem::path(buffer).parent_path();
}

struct box_search {
  DWORD pid;
  HWND found;
};

inline BOOL CALLBACK find_box(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<box_search*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t cls[16] = {};
  GetClassNameW(window, cls, 16);
  if (pid == search->pid && lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Environment block of this process with some variables replaced.
inline std::wstring environment_with(
    const std::vector<std::pair<std::wstring, std::wstring>>& changes) {
  std::map<std::wstring, std::wstring> vars;
  std::vector<std::wstring> order;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      std::wstring entry(p);
      const auto eq = entry.find(L'=', 1);
      if (eq == std::wstring::npos) continue;
      vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) vars[name] = value;
  std::wstring out;
  for (const auto& [name, value] : vars) {
    out += name + L"=" + value;
    out.push_back(L'\0');
  }
  out.push_back(L'\0');
  return out;
}

// Runs the program; boxes it shows are read and answered with `answer`.
inline result run(const std::filesystem::path& program, const std::wstring& arguments = {},
                  const std::vector<std::pair<std::wstring, std::wstring>>& environment = {},
                  int answer = IDOK) {
  result r;
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &sa, 0)) return r;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null_in;
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + program.wstring() + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  std::wstring env = environment_with(environment);
  r.started = CreateProcessW(program.wstring().c_str(), command.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr, &si, &pi) != FALSE;
  CloseHandle(write_end);
  if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
  if (!r.started) {
    CloseHandle(read_end);
    return r;
  }

  std::thread reader([&] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
      r.output.append(buffer, n);
  });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  HWND answered = nullptr;
  while (WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      TerminateProcess(pi.hProcess, 99);
      WaitForSingleObject(pi.hProcess, INFINITE);
      break;
    }
    box_search search{pi.dwProcessId, nullptr};
    EnumWindows(&find_box, reinterpret_cast<LPARAM>(&search));
    if (search.found && search.found != answered) {
      wchar_t text[512] = {};
      GetDlgItemTextW(search.found, 0xFFFF, text, 512);
      wchar_t caption[256] = {};
      GetWindowTextW(search.found, caption, 256);
      r.box_texts.emplace_back(text);
      r.box_captions.emplace_back(caption);
      answered = search.found;
      PostMessageW(search.found, WM_COMMAND, static_cast<WPARAM>(answer), 0);
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  r.exit_code = static_cast<int>(code);
  reader.join();
  CloseHandle(read_end);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return r;
}

}  // namespace child

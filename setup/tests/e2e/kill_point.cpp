// The kill tests' seam, linked only into a copy of the setup program: it ends
// the program from inside with TerminateProcess, as Task Manager or a logoff
// would, at a point that the environment variable MV_TEST_KILL_AT names:
//   read:N   once the extraction (after the whole-stream test) has read N
//            bytes of the compressed payload, wherever the archive is then
//   sync:N   the N-th time the journal file reaches the disk, right before
//            the change it describes
//   kind:K   the first time the journal file reaches the disk for an entry
//            of kind K (5: the Uninstall key, after the files and shortcuts)
//   partial:NAME  when the partial file of NAME has been created
//   commit:NAME   when the finished partial file of NAME is about to take
//            its name (its group's records and backups are on the disk)
// and it waits at the steps that the environment variable MV_TEST_PAUSE_AT
// lists, separated by commas, each the first time it is reached:
//   backup[:NAME]   what stands at a file's destination is about to be
//            opened, to be saved when it is there
//   partial[:NAME]  a partial file is being written (of the file NAME)
//   commit[:NAME]   a finished partial file is about to be committed
//   rollback        the installation, or an interrupted one, is rolled back
//   recovery        an interrupted installation is about to be rolled back
// There it signals the test's auto-reset event "mv_test_paused" and waits
// for its event "mv_test_resume"; without the test's events it goes on.
// Without either variable the copy installs as the setup program does.
#include "install_app.hpp"
#include "install_sequence.hpp"
#include "step_pause.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace {

[[noreturn]] void end_here() {
  TerminateProcess(GetCurrentProcess(), 9);
  ExitProcess(9);
}

struct kill_point {
  std::string what;
  unsigned long long count = 0;
  std::wstring name;  // partial and commit
};

kill_point read_kill_point() {
  kill_point k;
  wchar_t text[64] = {};
  if (!GetEnvironmentVariableW(L"MV_TEST_KILL_AT", text, 64)) return k;
  std::wstring value = text;
  const auto colon = value.find(L':');
  if (colon == std::wstring::npos) return k;
  k.what.assign(value.begin(), value.begin() + std::ptrdiff_t(colon));
  k.count = std::wcstoull(value.c_str() + colon + 1, nullptr, 10);
  k.name = value.substr(colon + 1);
  return k;
}

// The payload resource, read the way the setup program reads it; the
// second pass over it (the extraction) counts its bytes.
class counting_payload : public std::streambuf {
public:
  counting_payload(const char* data, std::size_t size, unsigned long long limit)
      : m_data(data), m_size(size), m_limit(limit) {
    setg(const_cast<char*>(m_data), const_cast<char*>(m_data), const_cast<char*>(m_data));
  }

protected:
  int_type underflow() override {
    const std::size_t pos = static_cast<std::size_t>(gptr() - m_data);
    if (pos >= m_size) return traits_type::eof();
    if (m_pass == 2 && m_limit && pos >= m_limit) end_here();
    const std::size_t piece = std::min<std::size_t>(4096, m_size - pos);
    char* begin = const_cast<char*>(m_data) + pos;
    setg(begin, begin, begin + piece);
    return traits_type::to_int_type(*begin);
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type base = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::cur ? gptr() - m_data
                                                      : off_type(m_size);
    return seekpos(pos_type(base + off), std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    if (pos < 0 || std::size_t(pos) > m_size) return pos_type(off_type(-1));
    if (pos == 0) ++m_pass;
    char* at = const_cast<char*>(m_data) + std::size_t(pos);
    setg(at, at, at);
    return pos;
  }

private:
  const char* m_data;
  std::size_t m_size;
  unsigned long long m_limit;
  int m_pass = 1;
};

class payload_stream : public std::istream {
public:
  payload_stream(const char* data, std::size_t size, unsigned long long limit)
      : std::istream(nullptr), m_buffer(data, size, limit) {
    rdbuf(&m_buffer);
  }

private:
  counting_payload m_buffer;
};

std::unique_ptr<std::istream> open_payload() {
  const kill_point k = read_kill_point();
  if (k.what == "sync" || k.what == "kind") {
    InstallJournal::Settings settings = theApp.m_journal.GetSettings();
    settings.beforeChange = [k, syncs = 0ull]() mutable {
      ++syncs;
      const auto& entries = theApp.m_journal.GetNewEntries();
      if ((k.what == "sync" && syncs == k.count) ||
          (k.what == "kind" && !entries.empty() && entries.back().kind == k.count))
        end_here();
    };
    theApp.m_journal.SetSettings(settings);
  }
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(134), MAKEINTRESOURCEW(260));
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  const std::size_t size = found ? SizeofResource(nullptr, found) : 0;
  return std::make_unique<payload_stream>(data, size, k.what == "read" ? k.count : 0);
}

struct pause_point {
  std::wstring step, name;
  bool reached = false;
};

std::vector<pause_point> read_pause_points() {
  std::vector<pause_point> points;
  wchar_t text[512] = {};
  const DWORD n = GetEnvironmentVariableW(L"MV_TEST_PAUSE_AT", text, 512);
  if (n == 0 || n >= 512) return points;
  const std::wstring value = text;
  for (std::size_t start = 0; start <= value.size();) {
    const std::size_t comma = std::min(value.find(L',', start), value.size());
    const std::wstring item = value.substr(start, comma - start);
    const std::size_t colon = item.find(L':');
    if (!item.empty())
      points.push_back({item.substr(0, colon),
                        colon == std::wstring::npos ? std::wstring() : item.substr(colon + 1)});
    start = comma + 1;
  }
  return points;
}

void wait_for_the_test() {
  const HANDLE paused = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, L"mv_test_paused");
  const HANDLE resume = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, L"mv_test_resume");
  if (paused && resume) {
    SetEvent(paused);
    WaitForSingleObject(resume, INFINITE);
  }
  if (paused) CloseHandle(paused);
  if (resume) CloseHandle(resume);
}

void pause_at(std::string_view step, const std::wstring& path) {
  static std::mutex m;
  static std::vector<pause_point> points = read_pause_points();
  static const kill_point kill = read_kill_point();
  const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  if (kill.what == step && _wcsicmp(kill.name.c_str(), name.c_str()) == 0) end_here();
  bool wait = false;
  {
    std::lock_guard lock(m);
    for (pause_point& p : points) {
      if (p.reached || std::wstring(step.begin(), step.end()) != p.step ||
          (!p.name.empty() && _wcsicmp(p.name.c_str(), name.c_str()) != 0))
        continue;
      p.reached = wait = true;
      break;
    }
  }
  if (wait) wait_for_the_test();
}

struct install_kill_point {
  install_kill_point() {
    ExchangePayloadOpener(&open_payload);
    const std::string kill = read_kill_point().what;
    if (GetEnvironmentVariableW(L"MV_TEST_PAUSE_AT", nullptr, 0) || kill == "partial" ||
        kill == "commit")
      mv::details::exchange_step_pause(&pause_at);
  }
} const installed;

}  // namespace

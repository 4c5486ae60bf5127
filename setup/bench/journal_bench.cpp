// What the install journal's file costs an installation: the same payload
// installed with the journal recording every file, with its journal file and
// without, side by side.
//
//   journal_bench.exe PAYLOAD.bz2 [ROUNDS] [FOLDER]
//
// Each round installs the payload twice into a fresh scratch folder, once
// without and once with the journal file, the two in turn, and removes it
// after each (not timed). Prints the best of each and their ratio.
#include "install_journal.hpp"
#include "payload.hpp"

#include <mv/memstream.hpp>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

struct run {
  double seconds = 0;
  std::uint64_t files = 0;
  std::uint64_t syncs = 0;
};

void remove_tree(const fs::path& folder) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error))
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
  fs::remove_all(folder, error);
}

bool install(const std::string& data, const fs::path& folder, bool with_file, run& result) {
  remove_tree(folder);
  const fs::path private_folder = folder / L"private";
  fs::create_directories(private_folder);
  InstallJournal journal;
  InstallJournal::Settings settings;
  settings.productKey = L"Orvanta 7";
  settings.backupFolder = private_folder.wstring();
  settings.beforeChange = [&result] { ++result.syncs; };
  journal.SetSettings(settings);
  if (with_file && !journal.StartJournalFile(private_folder.wstring())) return false;

  // Every shell folder lies in the scratch folder too.
  const auto previous_lookup = mv::details::exchange_folder_lookup(
      [&folder](int csidl) { return (folder / (L"csidl-" + std::to_wstring(csidl))).wstring(); });
  mv::imemstream in(data.data(), data.size(), std::ios_base::in);
  const auto start = clock_type::now();
  // What the install sequence journals for each file.
  const bool ok = mv::extract_archive(
      in, {(folder / L"install").native(), L"Examples", private_folder.native()},
      [&](mv::notification n) {
        if (auto b = n.get_if<mv::notification::entry_begin>()) {
          const auto& entry = *b->entry;
          if (entry.type == mv::archive_entry::temporary) return mv::notification::proceed;
          const bool copy = entry.type == mv::archive_entry::keep_existing;
          if (!journal.AddFile(entry.destination, int(entry.type), copy))
            return mv::notification::abort;
        } else if (auto e = n.get_if<mv::notification::entry_end>()) {
          if (e->entry->type != mv::archive_entry::temporary) journal.SetResult(true);
          ++result.files;
        }
        return mv::notification::proceed;
      });
  journal.DeleteBackups();
  journal.EndJournalFile();
  result.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
  mv::details::exchange_folder_lookup(previous_lookup);
  remove_tree(folder);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: journal_bench PAYLOAD.bz2 [ROUNDS] [FOLDER]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
  const fs::path folder = argc > 3
                              ? fs::path(argv[3])
                              : fs::temp_directory_path() /
                                    (L"journal-bench-" + std::to_wstring(GetCurrentProcessId()));
  std::ifstream file(fs::path(argv[1]), std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (data.empty()) {
    std::fprintf(stderr, "journal_bench: cannot read %ls\n", argv[1]);
    return 2;
  }

  std::vector<double> without, with;
  run last_with;
  for (int round = 0; round < rounds; ++round)
    for (const bool with_file : {false, true}) {
      run r;
      if (!install(data, folder, with_file, r)) {
        std::fprintf(stderr, "journal_bench: the installation failed\n");
        return 1;
      }
      (with_file ? with : without).push_back(r.seconds);
      if (with_file) last_with = r;
    }
  const double off = *std::min_element(without.begin(), without.end());
  const double on = *std::min_element(with.begin(), with.end());
  std::printf("payload: %.1f MB compressed, %llu files, %d rounds (best of each)\n",
              static_cast<double>(data.size()) / 1e6,
              static_cast<unsigned long long>(last_with.files), rounds);
  std::printf("journal file off: %7.3f s\n", off);
  std::printf("journal file on:  %7.3f s  (%llu writes to the disk)\n", on,
              static_cast<unsigned long long>(last_with.syncs));
  std::printf("ratio on/off: %.3f (%+.1f %%)\n", on / off, (on / off - 1) * 100);
  return 0;
}

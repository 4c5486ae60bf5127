// Throughput of the payload reader against decoding the bzip2 stream alone.
//
//   payload_bench.exe PAYLOAD.bz2 [ROUNDS] [FOLDER]
//   (MV_DECODER_THREADS=1 for the single-threaded decoder; default: every core)
//
// Each round decodes the whole stream into a null sink with the
// single-threaded decompressor, runs the whole-stream test (test_archive) and
// extracts it with extract_archive (file writes and CRC-32 checks) into a
// scratch folder, which is removed after each round (not timed). Every shell
// folder the payload names (<CommonData> and the like) lies inside the
// scratch folder too, so each round creates its files afresh. Prints the
// median round of each.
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
#include <thread>
#include <vector>

#include <boost/iostreams/compose.hpp>
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/null.hpp>
#include <boost/iostreams/filter/bzip2.hpp>

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Counts what the decompressor gives.
struct counting_sink {
  using char_type = char;
  using category = boost::iostreams::sink_tag;
  std::uint64_t* count;
  std::streamsize write(const char*, std::streamsize n) {
    *count += static_cast<std::uint64_t>(n);
    return n;
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: payload_bench PAYLOAD.bz2 [ROUNDS] [FOLDER]\n");
    return 2;
  }
  const std::filesystem::path payload = argv[1];
  // MV_DECODER_THREADS picks the decoder: 1 for the single-threaded one.
  const unsigned threads = [] {
    const wchar_t* set = _wgetenv(L"MV_DECODER_THREADS");
    return set ? static_cast<unsigned>(_wtoi(set)) : 0u;
  }();
  mv::details::exchange_decoder_threads(threads);
  const int rounds = argc > 2 ? std::max(1, _wtoi(argv[2])) : 3;
  const std::filesystem::path folder =
      argc > 3 ? std::filesystem::path(argv[3])
               : std::filesystem::temp_directory_path() /
                     (L"payload-bench-" + std::to_wstring(GetCurrentProcessId()));

  std::ifstream file(payload, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (data.empty()) {
    std::fprintf(stderr, "payload_bench: cannot read %ls\n", payload.c_str());
    return 2;
  }

  // Shell folders inside the scratch folder, one per CSIDL, each made when it
  // is looked up, as a shell folder is there on Windows: the checks of what
  // lies below one start at it.
  mv::details::exchange_folder_lookup([&folder](int csidl) {
    const std::filesystem::path shell = folder / (L"shell" + std::to_wstring(csidl));
    std::error_code error;
    std::filesystem::create_directories(shell, error);
    return shell.native();
  });

  std::vector<double> decode_times, test_times, extract_times;
  std::uint64_t decoded = 0, total = 0, files = 0;
  for (int round = 0; round < rounds; ++round) {
    {
      mv::imemstream in(data.data(), data.size(), std::ios_base::in);
      decoded = 0;
      const auto start = clock_type::now();
      boost::iostreams::copy(in,
                             boost::iostreams::compose(boost::iostreams::bzip2_decompressor(),
                                                       counting_sink{&decoded}),
                             4096);
      decode_times.push_back(seconds_since(start));
    }
    {
      mv::imemstream in(data.data(), data.size(), std::ios_base::in);
      const auto start = clock_type::now();
      const bool ok = mv::test_archive(in);
      test_times.push_back(seconds_since(start));
      if (!ok) {
        std::fprintf(stderr, "payload_bench: the whole-stream test failed\n");
        return 1;
      }
    }
    {
      std::filesystem::remove_all(folder);
      mv::imemstream in(data.data(), data.size(), std::ios_base::in);
      files = 0;
      std::string failure;
      const auto start = clock_type::now();
      const bool ok = mv::extract_archive(
          in, {(folder / L"install").native(), L"Examples", (folder / L"temp").native()},
          [&](mv::notification n) {
            if (auto e = n.get_if<mv::notification::end>())
              total = e->total;
            else if (n.get_if<mv::notification::entry_end>())
              ++files;
            else if (auto e = n.get_if<mv::notification::error>())
              failure = e->code.message();
            return mv::notification::proceed;
          });
      extract_times.push_back(seconds_since(start));
      std::filesystem::remove_all(folder);
      if (!ok) {
        std::fprintf(stderr, "payload_bench: extraction failed: %s\n", failure.c_str());
        return 1;
      }
    }
  }

  const double decode = median(decode_times);
  const double test = median(test_times);
  const double extract = median(extract_times);
  const double mb = static_cast<double>(decoded) / 1e6;
  std::printf(
      "payload: %.1f MB compressed, %.1f MB archive, %llu files, %d rounds (median of each), "
      "%u decoder threads\n",
      static_cast<double>(data.size()) / 1e6, mb, static_cast<unsigned long long>(files), rounds,
      threads != 0 ? threads : std::thread::hardware_concurrency());
  std::printf("decode only:     %7.3f s  %7.1f MB/s\n", decode, mb / decode);
  std::printf("test_archive:    %7.3f s  %7.1f MB/s\n", test, mb / test);
  std::printf("extract_archive: %7.3f s  %7.1f MB/s\n", extract,
              static_cast<double>(total) / 1e6 / extract);
  // The ratio of each round, whose two timings ran back to back.
  std::vector<double> ratios;
  for (std::size_t i = 0; i < extract_times.size(); ++i)
    ratios.push_back(extract_times[i] / decode_times[i]);
  const double ratio = median(ratios);
  std::printf("ratio extract/decode time (median of the rounds' ratios): %.3f (%+.1f %%)\n", ratio,
              (ratio - 1) * 100);
  return 0;
}

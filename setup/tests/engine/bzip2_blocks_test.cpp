// The multi-core bzip2 decoder against the single-threaded Boost.Iostreams
// one, on the same streams: intact, cut, damaged and followed by other bytes,
// with bzip2's smallest and largest blocks. The reader must give the same
// bytes in the same pieces, or the same error after the same notifications.
#include "bzip2_blocks.hpp"

#include "payload_support.hpp"

#include <mv/memstream.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

using namespace payload_test;

namespace {

constexpr std::uint64_t block_magic = 0x314159265359;
constexpr std::uint64_t end_magic = 0x177245385090;

// Selects the decoder of inputs in memory while it lives.
class decoder_threads {
public:
  explicit decoder_threads(unsigned n) : previous_(mv::details::exchange_decoder_threads(n)) {}
  ~decoder_threads() { mv::details::exchange_decoder_threads(previous_); }

private:
  unsigned previous_;
};

// The bytes whose presence in a block makes bzip2 write the three 16-bit
// maps 0x3141, 0x5926, 0x5359 of bytes 0x00 to 0x2F, which read as a block
// magic 121 bits after the block's own (after its magic, CRC, randomised
// bit, original pointer and the map of used 16-byte ranges).
std::vector<char> look_alike_bytes() {
  std::vector<char> bytes;
  const std::uint16_t maps[] = {0x3141, 0x5926, 0x5359};
  for (int range = 0; range < 3; ++range)
    for (int j = 0; j < 16; ++j)
      if ((maps[range] >> (15 - j)) & 1) bytes.push_back(static_cast<char>(range * 16 + j));
  return bytes;
}

// About 2.4 MB: mixed text and noise around a long stretch whose blocks, at
// either level, hold only the look-alike bytes.
std::string test_data() {
  std::mt19937 random(20261216);
  const std::vector<char> alike = look_alike_bytes();
  std::string data;
  auto mixed = [&](std::size_t n) {
    const std::size_t end = data.size() + n;
    while (data.size() < end) {
      if (random() % 3 == 0)
        for (int i = 0; i < 600; ++i) data.push_back(static_cast<char>(random()));
      else
        data += "vertex " + std::to_string(random() % 5000) + " layer mesh shadow\n";
    }
  };
  mixed(50'000);
  // No byte repeats the one before it: bzip2's run-length step would add
  // its count bytes to the block.
  for (std::size_t i = 0; i < 1'900'000; ++i) {
    char next;
    do next = alike[random() % alike.size()];
    while (next == data.back());
    data.push_back(next);
  }
  mixed(450'000);
  return data;
}

// A payload archive of a few files that hold the test data.
std::string test_archive_bytes() {
  static const std::string raw = [] {
    const std::string data = test_data();
    archive_spec a;
    const std::size_t cuts[] = {0, 70'000, 70'005, 1'300'000, 2'000'000, data.size()};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i)
      a.entries.push_back({L"part" + std::to_wstring(i) + L".bin", L"<InstallPath>",
                           data.substr(cuts[i], cuts[i + 1] - cuts[i]), 0});
    return a.raw();
  }();
  return raw;
}

std::vector<std::pair<std::uint64_t, bool>> magics(const std::string& s) {
  std::vector<std::pair<std::uint64_t, bool>> found;
  mv::details::find_bzip2_magics(
      s.data(), s.size(), 0, std::uint64_t{s.size()} * 8,
      [&](std::uint64_t bit, bool end) { found.emplace_back(bit, end); });
  return found;
}

void flip_bit(std::string& s, std::uint64_t bit) {
  s[bit / 8] = static_cast<char>(s[bit / 8] ^ (0x80 >> (bit % 8)));
}

void write_bits(std::string& s, std::uint64_t bit, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) {
    const bool on = (value >> (count - 1 - i)) & 1;
    const std::uint64_t b = bit + i;
    const char mask = static_cast<char>(0x80 >> (b % 8));
    s[b / 8] = static_cast<char>(on ? (s[b / 8] | mask) : (s[b / 8] & ~mask));
  }
}

// What one extraction showed.
struct outcome {
  bool tested = false;
  bool extracted = false;
  std::vector<std::string> events;
  int code = 0;
  std::wstring error_file;
  std::uint64_t compressed = 0;
  std::map<std::wstring, std::string> files;
};

// The extraction alone, with the decoder selected.
outcome extract(const std::string& stream, const std::function<void()>& idle = {}) {
  outcome o;
  scratch_folder folder;
  recorder rec;
  mv::imemstream in(stream.data(), stream.size(), std::ios_base::in);
  o.extracted = mv::extract_archive(
      in, {(folder / L"install").native(), L"Examples", (folder / L"temp").native()}, std::ref(rec),
      idle);
  o.events = rec.events;
  o.code = rec.code.value();
  o.error_file = std::filesystem::path(rec.error_path).filename().native();
  o.compressed = rec.compressed;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path, ec))
    if (e.is_regular_file())
      o.files[std::filesystem::relative(e.path(), folder.path).native()] = read_all(e.path());
  return o;
}

outcome run(const std::string& stream, unsigned threads) {
  decoder_threads use(threads);
  bool tested = false;
  {
    mv::imemstream in(stream.data(), stream.size(), std::ios_base::in);
    tested = mv::test_archive(in);
  }
  outcome o = extract(stream);
  o.tested = tested;
  return o;
}

struct stream_case {
  std::string name;
  std::string stream;
  bool intact;           // one sound stream and nothing else
  bool passes = intact;  // what the single-threaded whole-stream test says
};

std::vector<stream_case> cases_at_level(int level) {
  const std::string good = bzip2(test_archive_bytes(), level);
  const auto found = magics(good);
  // The true block boundaries: the look-alikes sit 121 bits after them.
  std::vector<std::uint64_t> blocks;
  for (const auto& [bit, end] : found)
    if (!end && (blocks.empty() || blocks.back() + 121 != bit)) blocks.push_back(bit);
  const std::uint64_t eos = found.back().first;
  const std::string at = " at level " + std::to_string(level);
  std::vector<stream_case> cases;
  cases.push_back({"intact" + at, good, true});

  for (const std::size_t keep : {good.size() - 1, good.size() / 2, std::size_t(blocks[1] / 8 + 1),
                                 std::size_t(eos / 8 + 3), std::size_t(3), std::size_t(0)})
    cases.push_back(
        {"cut to " + std::to_string(keep) + " bytes" + at, good.substr(0, keep), false});

  // Damage in a block's body, its CRC, a block magic, the end marker and its
  // CRC; a look-alike end marker inside a block.
  const std::uint64_t middle = (blocks[1] + blocks[2]) / 2;
  for (const auto& [what, bit] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"a body bit", middle},
           {"a block CRC bit", blocks[1] + 50},
           {"a block magic bit", blocks[2] + 7},
           {"the first block's last bit", blocks[1] - 1},
           {"an end marker bit", eos + 20},
           {"a combined CRC bit", eos + 60},
           {"the level", 31}}) {
    std::string damaged = good;
    flip_bit(damaged, bit);
    cases.push_back({"flipped " + what + at, damaged, false});
  }
  std::string fake_end = good;
  write_bits(fake_end, middle, end_magic, 48);
  cases.push_back({"an end marker inside a block" + at, fake_end, false});
  std::string fake_block = good;
  write_bits(fake_block, middle, block_magic, 48);
  cases.push_back({"a block magic inside a block" + at, fake_block, false});

  cases.push_back({"a byte after the stream" + at, good + "x", false});
  cases.push_back({"zeros after the stream" + at, good + std::string(16, '\0'), false});
  // Boost's decompressor reads a second stream after the first; the
  // multi-core decoder leaves that to it.
  cases.push_back({"the stream twice" + at, good + good, false, true});
  return cases;
}

}  // namespace

// The test data's blocks carry the magic where bzip2 writes their byte maps,
// so the decoder meets candidate boundaries that only decoding rules out.
TEST(bzip2_blocks, data_has_false_boundaries) {
  for (int level : {1, 9}) {
    const std::string stream = bzip2(test_archive_bytes(), level);
    std::vector<std::uint64_t> blocks;
    for (const auto& [bit, end] : magics(stream))
      if (!end) blocks.push_back(bit);
    const bool look_alike = std::any_of(blocks.begin(), blocks.end(), [&](std::uint64_t bit) {
      return std::find(blocks.begin(), blocks.end(), bit + 121) != blocks.end();
    });
    EXPECT_TRUE(look_alike) << "level " << level;
    EXPECT_GE(blocks.size(), level == 1 ? 20u : 3u) << "level " << level;
  }
}

// The decoder itself: a sound stream is decoded whole, in pieces of the
// given size; anything else is left to the single-threaded decoder, after
// whole pieces only.
TEST(bzip2_blocks, decodes_sound_streams_and_stops_at_anything_else) {
  const std::string raw = test_archive_bytes();
  for (int level : {1, 9}) {
    for (const auto& c : cases_at_level(level)) {
      SCOPED_TRACE(c.name);
      std::string out;
      std::vector<std::size_t> sizes;
      mv::bzip2_blocks_options options;
      options.workers = 4;
      options.sink = [&](const char* p, std::size_t n) {
        out.append(p, n);
        sizes.push_back(n);
      };
      const auto result = mv::decode_bzip2_blocks(c.stream.data(), c.stream.size(), options);
      EXPECT_EQ(result.complete, c.intact);
      EXPECT_EQ(result.delivered, out.size());
      for (std::size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], 4096u) << i;
      if (c.intact) {
        EXPECT_TRUE(out == raw);
      } else {
        EXPECT_EQ(out.size() % 4096, 0u);
        EXPECT_TRUE(raw.compare(0, out.size(), out) == 0);
      }
    }
  }
}

// A stream of no blocks (an empty archive is no archive, but a sound stream)
// and one of a single block.
TEST(bzip2_blocks, empty_and_single_block_streams) {
  for (const std::string& raw : {std::string(), std::string("one small block")}) {
    const std::string stream = bzip2(raw, 9);
    std::string out;
    mv::bzip2_blocks_options options;
    options.workers = 2;
    options.sink = [&](const char* p, std::size_t n) { out.append(p, n); };
    const auto result = mv::decode_bzip2_blocks(stream.data(), stream.size(), options);
    EXPECT_TRUE(result.complete) << raw;
    EXPECT_EQ(out, raw);
  }
}

// The reader on every core and on one: same test result, notifications,
// error, compressed count and files.
TEST(bzip2_blocks, reader_gives_what_the_single_threaded_decoder_gives) {
  for (int level : {1, 9}) {
    for (const auto& c : cases_at_level(level)) {
      SCOPED_TRACE(c.name);
      const outcome one = run(c.stream, 1);
      const outcome many = run(c.stream, 4);
      EXPECT_EQ(one.tested, c.passes);
      EXPECT_EQ(many.tested, one.tested);
      EXPECT_EQ(many.extracted, one.extracted);
      EXPECT_EQ(many.events, one.events);
      EXPECT_EQ(many.code, one.code);
      EXPECT_EQ(many.error_file, one.error_file);
      EXPECT_EQ(many.compressed, one.compressed);
      EXPECT_TRUE(many.files == one.files);
    }
  }
}

// The waiting thread is called back while the workers decode.
TEST(bzip2_blocks, idle_runs_on_the_calling_thread) {
  const std::string stream = bzip2(test_archive_bytes(), 1);
  const auto caller = std::this_thread::get_id();
  int calls = 0;
  bool elsewhere = false;
  mv::bzip2_blocks_options options;
  options.workers = 2;
  options.idle = [&] {
    ++calls;
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
  };
  EXPECT_TRUE(mv::decode_bzip2_blocks(stream.data(), stream.size(), options).complete);
  EXPECT_GT(calls, 0);
  EXPECT_FALSE(elsewhere);
}

namespace {

// Starts the decoder's threads while it lives: counts those still running,
// refuses to start one (as the system does when it runs out of resources)
// or holds one back, before it runs, until released.
class thread_seam {
public:
  std::optional<unsigned> refuse;  // the index of the thread that cannot start
  std::optional<unsigned> hold;    // the index of the thread held back

  thread_seam() {
    previous_ = mv::details::exchange_thread_start(
        [this](std::function<void()> body) { return start(std::move(body)); });
  }
  ~thread_seam() {
    release();
    mv::details::exchange_thread_start(std::move(previous_));
  }
  thread_seam(const thread_seam&) = delete;
  thread_seam& operator=(const thread_seam&) = delete;

  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    released_changed_.notify_all();
  }
  unsigned calls() const { return calls_; }
  int running() const { return running_; }

private:
  std::thread start(std::function<void()> body) {
    const unsigned index = calls_++;
    if (refuse == index)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    const bool held = hold == index;
    ++running_;
    try {
      return std::thread([this, held, body = std::move(body)] {
        if (held) {
          std::unique_lock lock(mutex_);
          released_changed_.wait(lock, [this] { return released_; });
        }
        body();
        --running_;
      });
    } catch (...) {
      --running_;
      throw;
    }
  }

  mv::details::thread_start_function previous_;
  std::atomic<unsigned> calls_{0};
  std::atomic<int> running_{0};
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
};

struct idle_stop : std::runtime_error {
  idle_stop() : std::runtime_error("idle stop") {}
};

// What one decoding gave: its result, the idle function's exception, or
// another exception's text.
struct decoding {
  mv::bzip2_blocks_result result;
  bool stopped = false;
  std::string error;
  std::string out;
};

decoding decode(const std::string& stream, unsigned workers, std::function<void()> idle) {
  decoding d;
  mv::bzip2_blocks_options options;
  options.workers = workers;
  options.sink = [&d](const char* p, std::size_t n) { d.out.append(p, n); };
  options.idle = std::move(idle);
  try {
    d.result = mv::decode_bzip2_blocks(stream.data(), stream.size(), options);
  } catch (const idle_stop&) {
    d.stopped = true;
  } catch (const std::exception& e) {
    d.error = e.what();
  }
  return d;
}

// Whole pieces from the start of the output, or all of it.
bool sound_output(const decoding& d, const std::string& raw) {
  if (d.result.complete) return d.out == raw && d.result.delivered == raw.size();
  return d.out.size() % 4096 == 0 && raw.compare(0, d.out.size(), d.out) == 0;
}

bool same_outcome(const outcome& a, const outcome& b) {
  return a.extracted == b.extracted && a.events == b.events && a.code == b.code &&
         a.error_file == b.error_file && a.compressed == b.compressed && a.files == b.files;
}

// What went wrong in a child process: shown on its stderr, and its exit code
// is 1 (the parent's death-test check shows both).
struct child_problems {
  std::string text;
  void check(bool ok, const std::string& what) {
    if (!ok) text += what + "\n";
  }
  [[noreturn]] void exit() {
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    std::exit(text.empty() ? 0 : 1);
  }
};

}  // namespace

namespace {

// The cases of the two tests below, run in a child process.
child_problems idle_cases() {
  const std::string raw = test_archive_bytes();
  const std::string stream = bzip2(raw, 1);
  child_problems problems;
  for (const unsigned workers : {1u, 3u}) {
    unsigned threads = 0;
    {
      thread_seam seam;
      const decoding d = decode(stream, workers, {});
      problems.check(d.result.complete && d.out == raw, "not decoded");
      threads = seam.calls();
    }
    for (unsigned hold = 0; hold <= threads; ++hold) {
      for (const int throw_at : {1, 3}) {
        const std::string name = std::to_string(workers) + " workers, " +
                                 (hold < threads ? "thread " + std::to_string(hold) + " held"
                                                 : std::string("none held")) +
                                 ", idle throws at call " + std::to_string(throw_at);
        thread_seam seam;
        if (hold < threads) seam.hold = hold;
        int calls = 0;
        const decoding d = decode(stream, workers, [&] {
          if (++calls != throw_at) return;
          seam.release();
          throw idle_stop();
        });
        problems.check(d.error.empty(), name + ": " + d.error);
        // Held back, a thread keeps the decoder waiting until the idle function throws.
        problems.check(d.stopped || (hold == threads && d.result.complete),
                       name + ": the idle function's exception was lost");
        problems.check(sound_output(d, raw), name + ": output");
        problems.check(seam.running() == 0, name + ": threads left running");
      }
    }
  }
  // Through the reader the exception fails the extraction with the
  // single-threaded decoder's error.
  for (const int throw_at : {1, 3}) {
    const auto throwing = [throw_at]() -> std::function<void()> {
      return [throw_at, calls = std::make_shared<int>(0)] {
        if (++*calls == throw_at) throw idle_stop();
      };
    };
    const std::string name = "reader, idle throws at call " + std::to_string(throw_at);
    outcome one, many;
    {
      decoder_threads use(1);
      one = extract(stream, throwing());
    }
    {
      decoder_threads use(3);
      thread_seam seam;
      many = extract(stream, throwing());
      problems.check(seam.running() == 0, name + ": threads left running");
    }
    problems.check(!one.extracted && !many.extracted && many.code == one.code,
                   name + ": the extraction's outcome differs");
  }
  return problems;
}

child_problems thread_start_cases() {
  const std::string raw = test_archive_bytes();
  const std::string stream = bzip2(raw, 1);
  child_problems problems;
  const outcome one = [&] {
    decoder_threads use(1);
    return extract(stream);
  }();
  problems.check(one.extracted, "not extracted by the single-threaded decoder");
  for (const unsigned workers : {1u, 4u}) {
    unsigned threads = 0;
    {
      thread_seam seam;
      decode(stream, workers, {});
      threads = seam.calls();
    }
    for (unsigned refuse = 0; refuse < threads; ++refuse) {
      const std::string name =
          std::to_string(workers) + " workers, thread " + std::to_string(refuse) + " refused";
      {
        thread_seam seam;
        seam.refuse = refuse;
        const decoding d = decode(stream, workers, {});
        problems.check(d.error.empty(), name + ": " + d.error);
        problems.check(sound_output(d, raw), name + ": output");
        problems.check(seam.running() == 0, name + ": threads left running");
      }
      if (workers > 1) {
        decoder_threads use(workers);
        thread_seam seam;
        seam.refuse = refuse;
        problems.check(same_outcome(extract(stream), one), name + ": extraction differs");
        problems.check(seam.running() == 0, name + ": threads left running after extraction");
      }
    }
  }
  return problems;
}

}  // namespace

// The idle function may throw (the window's thread pumps its messages
// there). Whether it throws during the boundary search (a search thread
// held back), while the first block is awaited (a worker held back) or
// later, its exception leaves the decoder after whole pieces only, with
// every thread stopped; through the reader it fails the extraction as it
// does with the single-threaded decoder. The cases run in a child process,
// so that a decoder that ends the process fails this test, not the test
// program.
TEST(bzip2_blocks, idle_that_throws_leaves_through_the_caller) {
  EXPECT_EXIT(idle_cases().exit(), ::testing::ExitedWithCode(0), "");
}

// A thread that the system cannot start, at each thread in turn: the decoder
// goes on with those that did start or leaves the stream to the
// single-threaded decoder, never ending the process nor throwing, and the
// reader gives what the single-threaded decoder gives. In a child process,
// as above.
TEST(bzip2_blocks, thread_that_cannot_start_changes_nothing) {
  EXPECT_EXIT(thread_start_cases().exit(), ::testing::ExitedWithCode(0), "");
}

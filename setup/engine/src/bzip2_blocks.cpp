// The multi-core bzip2 decoder: the calling thread finds the block
// boundaries, workers decode blocks ahead of it, and it hands their output
// over in order.
#include "bzip2_blocks.hpp"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace mv {

namespace {

constexpr std::uint64_t block_magic = 0x314159265359;
constexpr std::uint64_t end_magic = 0x177245385090;
constexpr std::uint64_t magic_mask = (std::uint64_t{1} << 48) - 1;
constexpr std::uint64_t header_bits = 32;             // "BZh" and the level
constexpr std::uint64_t block_header_bits = 48 + 32;  // magic and block CRC
constexpr auto idle_interval = std::chrono::milliseconds(30);

std::mutex& thread_start_mutex() {
  static std::mutex m;
  return m;
}

details::thread_start_function& thread_start() {
  static details::thread_start_function f;
  return f;
}

std::thread start_thread(std::function<void()> body) {
  details::thread_start_function start;
  {
    std::lock_guard lock(thread_start_mutex());
    start = thread_start();
  }
  return start ? start(std::move(body)) : std::thread(std::move(body));
}

// The threads of one decoding. Each is joined before the group goes, on the
// way out of an exception too: a thread still joinable when destroyed would
// end the process.
class thread_group {
public:
  thread_group() = default;
  ~thread_group() { join(); }
  thread_group(const thread_group&) = delete;
  thread_group& operator=(const thread_group&) = delete;

  // False when the system cannot start another thread.
  bool start(std::function<void()> body) {
    threads_.emplace_back();
    try {
      threads_.back() = start_thread(std::move(body));
    } catch (const std::system_error&) {
      threads_.pop_back();
      return false;
    }
    return true;
  }
  bool empty() const { return threads_.empty(); }
  void join() {
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    threads_.clear();
  }

private:
  std::vector<std::thread> threads_;
};

std::uint64_t load_be64(const unsigned char* p, std::size_t available) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8; ++i) w = (w << 8) | (i < available ? p[i] : 0);
  return w;
}

// The `count` bits at bit offset `bit` (count at most 57).
std::uint64_t read_bits(const unsigned char* data, std::size_t size, std::uint64_t bit,
                        unsigned count) {
  const std::size_t byte = static_cast<std::size_t>(bit / 8);
  const std::uint64_t w = load_be64(data + byte, size - byte);
  return (w >> (64 - count - bit % 8)) & ((std::uint64_t{1} << count) - 1);
}

// Appends bits to a byte string, highest bit first.
class bit_writer {
public:
  explicit bit_writer(std::string& out) : out_(out) {}
  void put(std::uint64_t value, unsigned count) {
    while (count-- > 0) {
      acc_ = (acc_ << 1) | ((value >> count) & 1);
      if (++bits_ == 8) {
        out_.push_back(static_cast<char>(acc_));
        acc_ = 0;
        bits_ = 0;
      }
    }
  }
  // Bits [first, last) of data, the bulk a byte at a time.
  void copy(const unsigned char* data, std::size_t size, std::uint64_t first, std::uint64_t last) {
    while (first < last && bits_ != 0) {
      put(read_bits(data, size, first, 1), 1);
      ++first;
    }
    const std::size_t whole = static_cast<std::size_t>((last - first) / 8);
    const std::size_t q = static_cast<std::size_t>(first / 8);
    const unsigned r = static_cast<unsigned>(first % 8);
    const std::size_t start = out_.size();
    out_.resize(start + whole);
    char* o = out_.data() + start;
    if (r == 0) {
      std::memcpy(o, data + q, whole);
    } else {
      for (std::size_t k = 0; k < whole; ++k)
        o[k] = static_cast<char>((data[q + k] << r) | (data[q + k + 1] >> (8 - r)));
    }
    first += std::uint64_t{whole} * 8;
    if (first < last) {
      const auto rest = static_cast<unsigned>(last - first);
      put(read_bits(data, size, first, rest), rest);
    }
  }
  void pad() {
    if (bits_ != 0) put(0, 8 - bits_);
  }

private:
  std::string& out_;
  unsigned acc_ = 0;
  unsigned bits_ = 0;
};

struct bz_stream_owner {
  bz_stream stream{};
  bool ready = false;
  bz_stream_owner() { ready = BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK; }
  ~bz_stream_owner() {
    if (ready) BZ2_bzDecompressEnd(&stream);
  }
  bz_stream_owner(const bz_stream_owner&) = delete;
  bz_stream_owner& operator=(const bz_stream_owner&) = delete;
};

// Decodes bits [first, last) of the stream, one block, as a stream of its
// own whose combined CRC is the block's CRC. True when libbzip2 reached that
// stream's end on its last byte; `out` then holds the block's output.
bool decode_block(const unsigned char* data, std::size_t size, char level, std::uint64_t first,
                  std::uint64_t last, std::string& scratch, std::string* out) {
  scratch.assign({'B', 'Z', 'h', level});
  bit_writer writer(scratch);
  writer.copy(data, size, first, last);
  writer.put(end_magic, 48);
  writer.put(read_bits(data, size, first + 48, 32), 32);
  writer.pad();

  bz_stream_owner bz;
  if (!bz.ready) return false;
  bz.stream.next_in = scratch.data();
  bz.stream.avail_in = static_cast<unsigned>(scratch.size());
  std::array<char, 64 * 1024> sink_buffer;
  std::size_t used = 0;
  if (out) out->clear();
  for (;;) {
    char* target;
    std::size_t room;
    if (out) {
      if (out->size() - used < 64 * 1024)
        out->resize(std::max<std::size_t>(out->size() * 2, used + (1 << 20)));
      target = out->data() + used;
      room = std::min<std::size_t>(out->size() - used, 1u << 30);
    } else {
      target = sink_buffer.data();
      room = sink_buffer.size();
    }
    bz.stream.next_out = target;
    bz.stream.avail_out = static_cast<unsigned>(room);
    const int ret = BZ2_bzDecompress(&bz.stream);
    if (out) used += room - bz.stream.avail_out;
    if (ret == BZ_STREAM_END) {
      if (out) out->resize(used);
      return bz.stream.avail_in == 0;
    }
    if (ret != BZ_OK) return false;
    // libbzip2 wants more input than the block has: the range is too short.
    if (bz.stream.avail_in == 0 && bz.stream.avail_out != 0) return false;
  }
}

// A candidate boundary and what a worker found from it.
struct candidate {
  std::uint64_t bit = 0;
  bool end_marker = false;
  enum state_type { waiting, taken, done, dropped } state = waiting;
  bool ok = false;
  std::size_t next = 0;  // index of the candidate where the block ends
  std::uint32_t crc = 0;
  std::string output;
};

class block_decoder {
public:
  block_decoder(const char* data, std::size_t size, const bzip2_blocks_options& options)
      : data_(reinterpret_cast<const unsigned char*>(data)), size_(size), options_(options) {}

  ~block_decoder() { stop(); }
  block_decoder(const block_decoder&) = delete;
  block_decoder& operator=(const block_decoder&) = delete;

  bzip2_blocks_result run() {
    if (size_ < 4 || std::memcmp(data_, "BZh", 3) != 0 || data_[3] < '1' || data_[3] > '9')
      return result_;
    level_ = static_cast<char>(data_[3]);
    // A block compresses to at most a little over its size; a range this long
    // holds no boundary that decodes, so nothing longer is tried.
    max_block_bits_ = (std::uint64_t(level_ - '0') * 100000 * 5 / 4 + 1024) * 8;
    if (!find_candidates()) return result_;
    if (candidates_.empty() || candidates_.front().bit != header_bits) return result_;

    // Without a single worker the single-threaded decoder takes the stream
    // over; with fewer than asked for, those that started do the work.
    const unsigned workers = std::max(1u, options_.workers);
    for (unsigned i = 0; i < workers; ++i)
      if (!threads_.start([this] { work(); })) break;
    if (threads_.empty()) return result_;
    consume();
    stop();
    return result_;
  }

private:
  // False when a search thread could not start: the single-threaded
  // decoder then takes the stream over.
  bool find_candidates() {
    // Each worker's share of the bits is searched by a thread of its own.
    const std::uint64_t bits = std::uint64_t{size_} * 8;
    const unsigned parts =
        std::max(1u, std::min<unsigned>(options_.workers, static_cast<unsigned>(size_ >> 20) + 1));
    std::vector<std::vector<std::pair<std::uint64_t, bool>>> found(parts);
    unsigned searched = 0;
    // Joined before what the threads write to goes, whatever ends the search.
    thread_group search;
    for (unsigned p = 0; p < parts; ++p) {
      const std::uint64_t first = header_bits + (bits - header_bits) * p / parts;
      const std::uint64_t last = header_bits + (bits - header_bits) * (p + 1) / parts;
      const bool started = search.start([this, first, last, &list = found[p], &searched] {
        details::find_bzip2_magics(
            reinterpret_cast<const char*>(data_), size_, first, last,
            [&list](std::uint64_t bit, bool end) { list.emplace_back(bit, end); });
        std::lock_guard guard(mutex_);
        ++searched;
        block_done_.notify_all();
      });
      if (!started) return false;
    }
    {
      // The calling thread stays idle-called while the threads search.
      std::unique_lock lock(mutex_);
      while (!block_done_.wait_for(lock, idle_interval, [&] { return searched == parts; }))
        if (options_.idle) {
          lock.unlock();
          options_.idle();
          lock.lock();
        }
    }
    search.join();
    for (const auto& list : found)
      for (const auto& [bit, end] : list) {
        candidates_.emplace_back();
        candidates_.back().bit = bit;
        candidates_.back().end_marker = end;
      }
    return true;
  }

  // Worker: takes the next waiting block candidate within the window ahead
  // of the consumer and decodes from it to the nearest candidate that gives
  // a whole block.
  void work() {
    std::string scratch;
    std::unique_lock lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [this] { return stopping_ || claimable() < candidates_.size(); });
      if (stopping_) return;
      const std::size_t index = claimable();
      candidate& c = candidates_[index];
      c.state = candidate::taken;
      next_claim_ = index + 1;
      const std::uint64_t first = c.bit;
      lock.unlock();

      bool ok = false;
      std::size_t next = index + 1;
      std::string output;
      try {
        for (; next < candidates_.size(); ++next) {
          const std::uint64_t last = candidates_[next].bit;
          if (last - first > max_block_bits_) break;
          if (last - first < block_header_bits) continue;
          if (decode_block(data_, size_, level_, first, last, scratch,
                           options_.sink ? &output : nullptr)) {
            ok = true;
            break;
          }
          if (stopping_flag()) break;
        }
      } catch (const std::exception&) {
        ok = false;  // out of memory: the single-threaded decoder takes over
      }

      lock.lock();
      if (c.state == candidate::taken) {
        c.state = candidate::done;
        c.ok = ok;
        c.next = next;
        c.crc = static_cast<std::uint32_t>(read_bits(data_, size_, first + 48, 32));
        c.output = std::move(output);
      }
      block_done_.notify_all();
    }
  }

  bool stopping_flag() {
    std::lock_guard guard(mutex_);
    return stopping_;
  }

  // The first waiting block candidate from the chain's head on, within the
  // window; candidates_.size() when there is none.
  std::size_t claimable() const {
    const std::size_t workers = std::max(1u, options_.workers);
    std::size_t i = std::max(next_claim_, head_);
    for (; i < candidates_.size() && i < head_ + window_of(workers); ++i)
      if (candidates_[i].state == candidate::waiting && !candidates_[i].end_marker) return i;
    return candidates_.size();
  }
  static std::size_t window_of(std::size_t workers) { return workers + 1; }

  // The calling thread: follows the chain of blocks from the header to the
  // end marker and delivers each block's output.
  void consume() {
    std::uint32_t combined = 0;
    std::string carry;
    std::unique_lock lock(mutex_);
    for (;;) {
      candidate& c = candidates_[head_];
      if (c.end_marker) {
        lock.unlock();
        const std::uint64_t crc_end = c.bit + 48 + 32;
        if ((crc_end + 7) / 8 != size_ || read_bits(data_, size_, c.bit + 48, 32) != combined)
          return;
        if (!carry.empty()) deliver(carry.data(), carry.size());
        result_.complete = true;
        return;
      }
      while (c.state != candidate::done) {
        if (block_done_.wait_for(lock, idle_interval) == std::cv_status::timeout && options_.idle) {
          lock.unlock();
          options_.idle();
          lock.lock();
        }
      }
      if (!c.ok || c.next >= candidates_.size()) return;
      combined = ((combined << 1) | (combined >> 31)) ^ c.crc;
      std::string output = std::move(c.output);
      const std::size_t next = c.next;
      for (std::size_t i = head_; i < next; ++i) {
        candidates_[i].state = candidate::dropped;
        candidates_[i].output = std::string();
      }
      head_ = next;
      work_ready_.notify_all();
      lock.unlock();
      if (options_.sink) pass_on(output, carry);
      if (options_.idle) options_.idle();
      lock.lock();
    }
  }

  // Hands a block's output on in whole pieces; what does not fill a piece
  // waits in `carry` for the next block.
  void pass_on(const std::string& output, std::string& carry) {
    const std::size_t piece = std::max<std::size_t>(1, options_.piece);
    std::size_t pos = 0;
    if (!carry.empty()) {
      const std::size_t take = std::min(piece - carry.size(), output.size());
      carry.append(output, 0, take);
      pos = take;
      if (carry.size() < piece) return;
      deliver(carry.data(), carry.size());
      carry.clear();
    }
    for (; output.size() - pos >= piece; pos += piece) deliver(output.data() + pos, piece);
    carry.assign(output, pos, std::string::npos);
  }

  void deliver(const char* p, std::size_t n) {
    options_.sink(p, n);
    result_.delivered += n;
  }

  void stop() {
    {
      std::lock_guard guard(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    threads_.join();
  }

  const unsigned char* data_;
  std::size_t size_;
  const bzip2_blocks_options& options_;
  char level_ = '9';
  std::uint64_t max_block_bits_ = 0;
  std::deque<candidate> candidates_;
  thread_group threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable block_done_;
  std::size_t head_ = 0;
  std::size_t next_claim_ = 0;
  bool stopping_ = false;
  bzip2_blocks_result result_;
};

}  // namespace

bzip2_blocks_result decode_bzip2_blocks(const char* data, std::size_t size,
                                        const bzip2_blocks_options& options) {
  block_decoder decoder(data, size, options);
  return decoder.run();
}

namespace details {

thread_start_function exchange_thread_start(thread_start_function f) {
  std::lock_guard lock(thread_start_mutex());
  return std::exchange(thread_start(), std::move(f));
}

void find_bzip2_magics(const char* data, std::size_t size, std::uint64_t first_bit,
                       std::uint64_t last_bit, std::function<void(std::uint64_t, bool)> found) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const std::uint64_t bits = std::uint64_t{size} * 8;
  last_bit = std::min(last_bit, bits >= 48 ? bits - 47 : 0);
  if (first_bit >= last_bit) return;
  // The second byte of a window holds eight bits of the magic whatever its
  // shift: a table of those bytes lets most windows go at one look.
  std::array<bool, 256> second{};
  for (unsigned shift = 0; shift < 8; ++shift) {
    second[(block_magic >> (32 + shift)) & 0xFF] = true;
    second[(end_magic >> (32 + shift)) & 0xFF] = true;
  }
  for (std::size_t i = static_cast<std::size_t>(first_bit / 8); i * 8 < last_bit; ++i) {
    if (i + 1 < size && !second[p[i + 1]]) continue;
    const std::uint64_t w = load_be64(p + i, size - i);
    for (unsigned shift = 0; shift < 8; ++shift) {
      const std::uint64_t bit = std::uint64_t{i} * 8 + shift;
      if (bit < first_bit || bit >= last_bit) continue;
      const std::uint64_t v = (w >> (16 - shift)) & magic_mask;
      if (v == block_magic || v == end_magic) found(bit, v == end_magic);
    }
  }
}

}  // namespace details

}  // namespace mv

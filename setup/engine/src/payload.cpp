// The payload reader: the bzip2 stream is decoded straight into archive_sink,
// which parses the header, writes each file and checks it.
#include "payload.hpp"

#include "bzip2_blocks.hpp"
#include "payload_files.hpp"
#include "unlinked_paths.hpp"

#include <mv/memstream.hpp>

#include <windows.h>

#include <bcrypt.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <istream>
#include <limits>
#include <optional>
#include <thread>

#include <boost/crc.hpp>
#include <boost/iostreams/compose.hpp>
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/null.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/system/system_error.hpp>

namespace mv {

namespace {

// Maps each compress_errc value to a fixed message; any value without a case here reads as
// "unknown error".
class compress_category_impl final : public std::error_category {
public:
  const char* name() const noexcept override { return "compress"; }
  std::string message(int value) const override {
    switch (static_cast<compress_errc>(value)) {
      case compress_errc::invalid_checksum:
        return "invalid checksum";
      case compress_errc::interrupted:
        return "interrupted";
      case compress_errc::bzip2_error:
        return "bzip2 error";
      case compress_errc::unexpected_error:
        return "unexpected error";
      default:
        return "unknown error";
    }
  }
};

// Errors of this reader travel as std::system_error with a compress-category code, which
// error_from_exception takes over unchanged.
[[noreturn]] void raise(compress_errc e) { throw std::system_error(make_error_code(e)); }

// Serves both as the piece size of the multi-core decoder and as the buffer of the Boost copy, so
// both hand the sink pieces of at most this size.
constexpr std::streamsize copy_buffer_size = 4096;
constexpr std::size_t crc_piece = 4096;
// The 8-byte header length followed by the 4-byte entry count.
constexpr std::size_t min_header_length = 12;
// A record with two empty strings: two 4-byte unit counts, then type (4), size (8) and CRC-32 (4),
// 24 bytes in all.
constexpr std::size_t min_record_length = 4 + 4 + 4 + 8 + 4;

// Assembles the value byte by byte, least significant first: bytes 01 02 00 00 read as
// std::uint32_t give 0x0201, 513.
template <class T>
T read_le(const char* p) {
  T v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    v |= static_cast<T>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

// Reads a length-prefixed UTF-16LE string at `pos`, bounded by `length`.
std::wstring read_text(const char* data, std::size_t length, std::size_t& pos) {
  // Callers keep pos no greater than length, so this subtraction cannot wrap.
  if (length - pos < 4) raise(compress_errc::invalid_archive);
  const std::size_t units = read_le<std::uint32_t>(data + pos);
  pos += 4;
  // Comparing against half the remaining bytes avoids computing 2 * units, which could overflow;
  // with 7 bytes left, at most 3 units fit.
  if ((length - pos) / 2 < units) raise(compress_errc::invalid_archive);
  std::wstring text(units, L'\0');
  for (std::size_t i = 0; i < units; ++i)
    text[i] = static_cast<wchar_t>(read_le<std::uint16_t>(data + pos + 2 * i));
  pos += 2 * units;
  return text;
}

// A file name taken from the archive must name a file inside its folder.
bool is_plain_file_name(const std::filesystem::path& name) {
  const std::wstring& s = name.native();
  // It is called on filename(), so separators are already gone; a rooted or empty name is refused
  // outright.
  if (s.empty() || name.has_root_path()) return false;
  // Refuses names made only of dots and spaces that contain a dot, such as "." or ". .", which
  // would name the folder or its parent; a name of spaces alone passes the second test.
  return s.find_first_not_of(L". ") != std::wstring::npos || s.find(L'.') == std::wstring::npos;
}

// Recognises ERROR_SHARING_VIOLATION in the system category of either std or Boost errors;
// file_crc32 retries only on this.
bool is_sharing_violation(const std::exception& e) {
  if (auto se = dynamic_cast<const std::system_error*>(&e))
    return se->code().category() == std::system_category() &&
           se->code().value() == ERROR_SHARING_VIOLATION;
  if (auto be = dynamic_cast<const boost::system::system_error*>(&e))
    return be->code().category() == boost::system::system_category() &&
           be->code().value() == ERROR_SHARING_VIOLATION;
  return false;
}

std::atomic<unsigned>& decoder_threads_setting() {
  // Zero means no setting, so the count is chosen from the hardware.
  static std::atomic<unsigned> threads{0};
  return threads;
}

// The workers of the multi-core decoder; 1 means the single-threaded one.
unsigned decoder_threads() {
  const unsigned set = decoder_threads_setting().load();
  // Capped at 16 workers; if hardware_concurrency reports 0, the result is 0 and decode_stream
  // uses the single-threaded path.
  return std::min(set != 0 ? set : std::thread::hardware_concurrency(), 16u);
}

// The input's bytes from its position on, when it is a stream over memory
// (the payload resource is).
std::optional<std::pair<const char*, std::size_t>> memory_of(std::istream& input) {
  // Only a basic_membuf exposes its bytes; any other stream returns nullopt and is decoded on one
  // thread.
  auto* buffer = dynamic_cast<basic_membuf<char>*>(input.rdbuf());
  if (!buffer) return std::nullopt;
  const auto [data, length] = buffer->view();
  const std::streamoff pos = input.tellg();
  if (!data || pos < 0 || static_cast<std::size_t>(pos) > length) return std::nullopt;
  // With 100 bytes buffered and the stream at 30, this yields data + 30 and 70 bytes.
  return std::pair{data + pos, length - static_cast<std::size_t>(pos)};
}

// Passes the decoder's output on to `sink`, less the first `skip` bytes,
// which the multi-core decoder delivered already; idle runs between pieces.
template <class Sink>
struct resuming_sink {
  using char_type = char;
  using category = boost::iostreams::sink_tag;
  Sink* sink;
  std::uint64_t skip;
  const std::function<void()>* idle;
  std::streamsize write(const char* s, std::streamsize n) {
    // Idle runs on every call, even for an empty piece.
    if (*idle) (*idle)();
    if (n <= 0) return n;
    // With skip 5000, a first 4096-byte piece is dropped whole (skip becomes 904); the next drops
    // 904 and passes on 3192.
    const auto dropped = static_cast<std::streamsize>(std::min<std::uint64_t>(skip, n));
    skip -= static_cast<std::uint64_t>(dropped);
    if (dropped < n) sink->write(s + dropped, n - dropped);
    // Always reports the whole piece taken, so the copy sees it consumed even when part of it was
    // dropped.
    return n;
  }
};

// Decodes the bzip2 stream read from `input` into `sink`, a Boost.Iostreams
// sink (none: the stream is only checked), and returns the compressed bytes
// read. An input in memory is decoded on every core while it is sound; the
// Boost.Iostreams decompressor takes over wherever it is not, from the start
// of the input but skipping what was delivered, so that errors are its own.
template <class Sink>
std::streamsize decode_stream(std::istream& input, Sink* sink, const std::function<void()>& idle) {
  // Bytes the multi-core decoder already handed to the sink before it stopped.
  std::uint64_t delivered = 0;
  if (const unsigned workers = decoder_threads(); workers > 1) {
    if (const auto memory = memory_of(input)) {
      bzip2_blocks_options options;
      options.workers = workers;
      options.piece = copy_buffer_size;
      options.idle = idle;
      if (sink)
        options.sink = [sink](const char* p, std::size_t n) {
          sink->write(p, static_cast<std::streamsize>(n));
        };
      // The fallback restarts from this position, so the Boost decompressor sees the stream from
      // its first byte.
      const std::streampos start = input.tellg();
      const bzip2_blocks_result result =
          decode_bzip2_blocks(memory->first, memory->second, options);
      // On success the input is moved to its end, and every byte from the start position on counts
      // as compressed input.
      if (result.complete) {
        input.seekg(0, std::ios_base::end);
        return static_cast<std::streamsize>(memory->second);
      }
      // The Boost decompressor regenerates these bytes from the start; resuming_sink drops them so
      // the sink does not receive them twice.
      delivered = result.delivered;
      input.seekg(start);
    }
  }
  boost::iostreams::null_sink none;
  // When there is no sink (the test path), a local null_sink stands in so resuming_sink always has
  // something to write to; the check compiles only for null_sink.
  if constexpr (std::is_same_v<Sink, boost::iostreams::null_sink>)
    if (!sink) sink = &none;
  resuming_sink<Sink> rest{sink, delivered, &idle};
  return boost::iostreams::copy(
      input, boost::iostreams::compose(boost::iostreams::bzip2_decompressor(), boost::ref(rest)),
      copy_buffer_size);
}

}  // namespace

namespace details {
// Sets the worker count and returns the previous one; 0 restores the automatic choice, and 1
// forces the single-threaded decoder.
unsigned exchange_decoder_threads(unsigned threads) {
  return decoder_threads_setting().exchange(threads);
}
}  // namespace details

const std::error_category& compress_category() noexcept {
  // One instance for the process, so category comparisons by identity hold.
  static const compress_category_impl category;
  return category;
}

std::error_code make_compress_error(int value) noexcept { return {value, compress_category()}; }

// Parses source, destination, then 16 bytes of type, size and CRC-32; with two empty names the
// record ends 24 bytes after offset, and the returned offset is where the next record starts.
std::size_t archive_entry::read(const char* data, std::size_t length, std::size_t offset) {
  if (offset > length) raise(compress_errc::invalid_archive);
  std::size_t pos = offset;
  source = read_text(data, length, pos);
  destination = read_text(data, length, pos);
  if (length - pos < 16) raise(compress_errc::invalid_archive);
  type = read_le<std::uint32_t>(data + pos);
  size = read_le<std::uint64_t>(data + pos + 4);
  crc32 = read_le<std::uint32_t>(data + pos + 12);
  return pos + 16;
}

// --- archive_sink ----------------------------------------------------------

archive_sink::archive_sink(extract_paths paths, extract_callback callback)
    : install_path_(std::move(paths.install_path)),
      sample_name_(std::move(paths.sample_name)),
      temporary_path_(std::move(paths.temporary_path)),
      output_(details::new_header_buffer()),
      callback_(std::move(callback)) {}

archive_sink::~archive_sink() = default;

std::wstring archive_sink::entry_in_progress() const {
  // index_ is 1-based, with 0 meaning the header is still arriving; while a group is committing,
  // failures name their own file, so no entry is reported.
  if (!committing_ && entry_open_ && index_ >= 1 && index_ <= entries_.size())
    return entries_[index_ - 1].destination;
  return {};
}

notification::result archive_sink::send(notification n) {
  if (!callback_) return notification::proceed;
  const auto answer = callback_(std::move(n));
  // Any answer other than abort or skip is treated as proceed.
  return answer == notification::abort || answer == notification::skip ? answer
                                                                       : notification::proceed;
}

std::streamsize archive_sink::write(const char* s, std::streamsize n) {
  // After a failure, later pieces are accepted and dropped, so nothing more reaches the disk for
  // an archive that has already failed.
  if (failed_) return n;
  try {
    // The whole piece is taken, across the header's end and entry boundaries.
    std::streamsize pos = 0;
    while (pos < n)
      pos += index_ == 0 ? take_header(s + pos, n - pos) : take_entry(s + pos, n - pos);
    return n;
  } catch (...) {
    failed_ = true;
    throw;
  }
}

std::streamsize archive_sink::take_header(const char* s, std::streamsize n) {
  const std::uint64_t buffered = details::header_buffer_size(*output_);
  std::streamsize take;
  // The first 8 bytes hold the header's total length, including those 8; a piece of 5 bytes and
  // then one of 4096 give 5, then 3, after which the loop goes on with the rest.
  if (buffered < 8) {
    take = static_cast<std::streamsize>(std::min<std::uint64_t>(n, 8 - buffered));
    output_->write(s, take);
    if (buffered + take == 8) {
      header_len_ = read_le<std::uint64_t>(details::header_buffer_view(*output_).first);
      // Refuse a length that cannot hold the count, or that no real header
      // has, before buffering anything of it.
      if (header_len_ < min_header_length || header_len_ > max_header_length)
        raise(compress_errc::invalid_archive);
    }
    return take;
  }
  // Takes only up to the header's end; the rest of the piece goes on to the entries in the next
  // turn of write's loop.
  take = static_cast<std::streamsize>(std::min<std::uint64_t>(n, header_len_ - buffered));
  output_->write(s, take);
  if (buffered + take == header_len_) complete_header();
  return take;
}

void archive_sink::complete_header() {
  const auto [data, length] = details::header_buffer_view(*output_);
  const std::uint32_t count = read_le<std::uint32_t>(data + 8);
  // Each record needs at least 24 bytes, so a 60-byte header can hold at most (60 - 12) / 24 = 2;
  // a larger count is refused before resize allocates for it.
  if (count > (length - min_header_length) / min_record_length)
    raise(compress_errc::invalid_archive);
  entries_.resize(count);
  std::size_t pos = min_header_length;
  // Each read starts where the previous one ended and throws if a record runs past the header.
  for (auto& entry : entries_) pos = entry.read(data, length, pos);

  std::uint64_t total = header_len_;
  for (auto& entry : entries_) {
    // Only the last element of the source is kept, so no path from the archive can leave its
    // destination folder.
    const std::filesystem::path name = std::filesystem::path(entry.source).filename();
    if (!is_plain_file_name(name)) raise(compress_errc::invalid_archive);
    entry.destination = (expand_destination(entry.destination) / name).native();
    // Records last_root_ and last_shared_ as they stand after expand_destination for this entry,
    // one element per entry.
    roots_.push_back(last_root_);
    shared_.push_back(last_shared_);
    // Refuses sizes whose sum would wrap; total starts at header_len_, so progress counts the
    // header as already done.
    if (entry.size > std::numeric_limits<std::uint64_t>::max() - total)
      raise(compress_errc::invalid_archive);
    total += entry.size;
  }
  // Before anything is written.
  check_existing_folders();
  total_ = total;
  done_ = header_len_;
  if (send(notification::progress{done_, total_}) == notification::abort)
    raise(compress_errc::interrupted);
  // Entries start at 1; leading empty entries are created at once, since no byte will arrive for
  // them.
  index_ = 1;
  finish_empty_entries();
}

void archive_sink::begin_entry() {
  archive_entry& entry = entries_[index_ - 1];
  // A folder is made, and recorded, before the file in it: what waits goes
  // first.
  if (!group_.empty()) {
    const DWORD folder =
        GetFileAttributesW(std::filesystem::path(entry.destination).parent_path().c_str());
    // A missing or non-folder parent means the waiting group must be committed first.
    if (folder == INVALID_FILE_ATTRIBUTES || !(folder & FILE_ATTRIBUTE_DIRECTORY)) commit_group();
  }
  const auto answer = send(notification::entry_begin{&entry});
  if (answer == notification::abort) raise(compress_errc::interrupted);
  remaining_ = entry.size;
  entry_open_ = true;
  // A skipped entry opens no file, but its bytes are still consumed and counted.
  skip_ = answer == notification::skip;
  if (!skip_) {
    // Releases the previous stream (the header buffer, for the first entry) before opening the
    // next file.
    output_.reset();
    output_ = open_output(entry.destination);
    // From here a failed write throws instead of only setting a flag.
    output_->exceptions(std::ios_base::failbit | std::ios_base::badbit);
  }
}

std::streamsize archive_sink::take_entry(const char* s, std::streamsize n) {
  // Decoded bytes after the last entry mean the stream holds more than the header declared.
  if (index_ - 1 >= entries_.size()) raise(compress_errc::unexpected_error);
  if (!entry_open_) begin_entry();
  // Takes no more than the entry still needs; the rest of the piece belongs to the next entry.
  const auto take = static_cast<std::streamsize>(std::min<std::uint64_t>(n, remaining_));
  if (!skip_) details::write_file(*output_, s, take, entries_[index_ - 1].destination);
  remaining_ -= take;
  done_ += take;
  // Progress is reported after every piece, so abort takes effect within one piece.
  if (send(notification::progress{done_, total_}) == notification::abort)
    raise(compress_errc::interrupted);
  if (remaining_ == 0) {
    finish_entry();
    finish_empty_entries();
  }
  return take;
}

void archive_sink::finish_entry() {
  if (!skip_) {
    archive_entry& entry = entries_[index_ - 1];
    // What is checked is what the file holds; only a file that passes takes
    // the destination's place. One that does not is deleted with its stream.
    if (details::finish_file(*output_, entry.destination, idle_) != entry.crc32)
      raise(compress_errc::invalid_checksum);
    // Ungrouped files are flushed and renamed one at a time; grouped ones wait to be made durable
    // together.
    if (!grouped_) {
      details::commit_file(*output_, entry.destination);
      output_.reset();
    } else {
      group_.push_back({std::move(output_), entry.destination});
      group_bytes_ += entry.size;
      // Entries of these types, or a group reaching its file or byte limit, close the group at
      // once.
      if (entry.type == archive_entry::keep_existing || entry.type == archive_entry::temporary ||
          group_.size() >= groups_.max_files || group_bytes_ >= groups_.max_bytes)
        commit_group();
    }
    if (send(notification::entry_end{&entry}) == notification::abort)
      raise(compress_errc::interrupted);
  }
  // Skipped entries send no entry_end but still advance the index.
  ++index_;
  entry_open_ = false;
  skip_ = false;
  // After the last entry, whatever still waits is committed.
  if (index_ > entries_.size()) commit_group();
}

void archive_sink::commit_group() {
  if (group_.empty()) return;
  // group_ is emptied before any step that can throw; files left unrenamed after a failure are
  // released with this local vector.
  std::vector<details::waiting_file> group = std::exchange(group_, {});
  group_bytes_ = 0;
  // What fails from here on names its own file (or none), whichever entry
  // is in progress.
  committing_ = true;
  // All files of the group reach the disk before any of them is renamed.
  details::make_files_durable(group, idle_);
  if (groups_.before_commit) groups_.before_commit();
  for (details::waiting_file& file : group) {
    details::rename_file(*file.output, file.destination);
    file.output.reset();
    // Each file is reported as soon as it takes its destination's place.
    if (groups_.committed) groups_.committed(file.destination.native());
    if (idle_) idle_();
  }
  committing_ = false;
}

// Empty entries have no byte that would bring them to the sink: they are
// created as soon as the entry before them is complete.
void archive_sink::finish_empty_entries() {
  // A zero-size entry is opened, reported and finished, which leaves an empty file, and the loop
  // goes on through consecutive empty entries.
  while (index_ - 1 < entries_.size() && entries_[index_ - 1].size == 0) {
    begin_entry();
    if (send(notification::progress{done_, total_}) == notification::abort)
      raise(compress_errc::interrupted);
    finish_entry();
  }
}

// --- the reader ------------------------------------------------------------

bool extract_archive(std::istream& input, extract_paths paths, extract_callback callback) {
  return extract_archive(input, std::move(paths), std::move(callback), {});
}

namespace {

bool run_extraction(std::istream& input, extract_paths paths, extract_callback callback,
                    const std::function<void()>& idle, std::optional<commit_groups> groups) {
  std::wstring error_path;
  std::pair<std::error_code, std::wstring> failure;
  std::wstring refused;
  try {
    // The begin notification comes before the sink exists, so it is sent even when the sink's
    // construction throws.
    callback(notification::begin{});
    archive_sink sink(std::move(paths), callback);
    sink.set_idle(idle);
    if (groups) sink.set_groups(std::move(*groups));
    try {
      const std::streamsize compressed = decode_stream(input, &sink, idle);
      // total is at least header_len_ and so at least 12 once a header completes; 0 means no
      // complete header arrived, and a mismatch means the stream ended early.
      if (sink.total() == 0 || sink.done() != sink.total()) raise(compress_errc::unexpected_error);
      callback(notification::end{static_cast<std::uint64_t>(compressed), sink.total()});
    } catch (...) {
      // Read while the sink still exists; it is destroyed when the outer try ends.
      error_path = sink.entry_in_progress();
      throw;
    }
    return true;
  } catch (const std::exception& e) {
    failure = error_from_exception(e, std::move(error_path));
    if (const auto* folder = dynamic_cast<const refused_folder*>(&e))
      refused = folder->path1().native();
  }
  // Only std::exception failures reach this notification; anything else propagates.
  callback(notification::error{failure.first, std::move(failure.second), std::move(refused)});
  return false;
}

}  // namespace

bool extract_archive(std::istream& input, extract_paths paths, extract_callback callback,
                     const std::function<void()>& idle) {
  return run_extraction(input, std::move(paths), std::move(callback), idle, std::nullopt);
}

bool extract_archive(std::istream& input, extract_paths paths, extract_callback callback,
                     const std::function<void()>& idle, commit_groups groups) {
  return run_extraction(input, std::move(paths), std::move(callback), idle, std::move(groups));
}

bool test_archive(std::istream& input) { return test_archive(input, {}); }

bool test_archive(std::istream& input, const std::function<void()>& idle) {
  try {
    decode_stream<boost::iostreams::null_sink>(input, nullptr, idle);
    // Beyond decoding cleanly, the input must be positioned at its end, so trailing bytes fail the
    // test.
    return input.good() && input.rdbuf()->sgetc() == std::char_traits<char>::eof();
  } catch (const std::exception&) {
    return false;
  }
}

std::pair<std::error_code, std::wstring> error_from_exception(const std::exception& e,
                                                              std::wstring path) {
  std::error_code code;
  // Checked first, since the decompressor's error carries no code worth keeping.
  if (dynamic_cast<const boost::iostreams::bzip2_error*>(&e)) {
    code = make_error_code(compress_errc::bzip2_error);
  } else if (auto f = dynamic_cast<const std::ios_base::failure*>(&e);
             f && f->code().value() != 0) {
    code = f->code();
  } else if (auto se = dynamic_cast<const std::system_error*>(&e)) {
    code = se->code();
  } else if (auto be = dynamic_cast<const boost::system::system_error*>(&e)) {
    const auto& bc = be->code();
    // Boost generic and system codes are carried over by value into the matching std categories;
    // any other category becomes unexpected_error.
    if (bc.category() == boost::system::generic_category())
      code = {bc.value(), std::generic_category()};
    else if (bc.category() == boost::system::system_category())
      code = {bc.value(), std::system_category()};
    else
      code = make_error_code(compress_errc::unexpected_error);
  } else {
    code = make_error_code(compress_errc::unexpected_error);
  }
  // A path supplied by the caller wins over the one a filesystem_error carries.
  if (path.empty())
    if (auto fe = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
      path = fe->path1().native();
  return {code, std::move(path)};
}

// --- file checksums --------------------------------------------------------

namespace {
// 16 random bytes give 32 hexadecimal digits.
constexpr std::size_t partial_random_digits = 32;
}

std::filesystem::path new_partial_file_path(const std::filesystem::path& destination) {
  unsigned char random[partial_random_digits / 2];
  const NTSTATUS status =
      BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  // An empty path, with the last error set, tells the caller no name could be drawn.
  if (!BCRYPT_SUCCESS(status)) {
    SetLastError(RtlNtStatusToDosError(status));
    return {};
  }
  std::wstring name = destination.native() + L".";
  for (const unsigned char byte : random) {
    // Each byte gives two lowercase digits, high half first.
    name += L"0123456789abcdef"[byte >> 4];
    name += L"0123456789abcdef"[byte & 0xF];
  }
  return std::filesystem::path(name + partial_file_ending);
}

bool is_partial_file_name(std::wstring_view name) {
  const std::wstring_view ending = partial_file_ending;
  // A name, a dot, the digits and the ending.
  if (name.size() < 2 + partial_random_digits + ending.size()) return false;
  const std::wstring_view tail = name.substr(name.size() - ending.size());
  // The ending is compared without regard to case, and the digits accept either case as well.
  if (CompareStringOrdinal(tail.data(), int(tail.size()), ending.data(), int(ending.size()),
                           TRUE) != CSTR_EQUAL)
    return false;
  const std::wstring_view digits =
      name.substr(name.size() - ending.size() - partial_random_digits, partial_random_digits);
  return name[name.size() - ending.size() - partial_random_digits - 1] == L'.' &&
         std::all_of(digits.begin(), digits.end(), [](wchar_t c) {
           return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
         });
}

std::uint32_t read_file_crc32(const std::filesystem::path& path,
                              const std::function<void()>& idle) {
  details::shared_ifstream in(path);
  boost::crc_32_type crc;
  std::array<char, crc_piece> piece;
  // A short final read still counts its bytes through gcount.
  while (in.good()) {
    in.read(piece.data(), piece.size());
    crc.process_bytes(piece.data(), static_cast<std::size_t>(in.gcount()));
    if (idle) idle();
  }
  // Setting failbit and badbit as exceptions on a stream already in that state throws at once, so
  // a file that failed to open or stopped short of its end raises instead of returning a partial
  // CRC.
  if (!in.eof() || details::crt_error_recorded())
    in.exceptions(std::ios_base::failbit | std::ios_base::badbit);
  return crc.checksum();
}

std::uint32_t file_crc32(const std::filesystem::path& path) { return file_crc32(path, {}); }

std::uint32_t file_crc32(const std::filesystem::path& path, const std::function<void()>& idle) {
  // Up to four attempts, a second apart; any other error, or the fourth sharing violation, is
  // rethrown.
  for (int attempt = 1;; ++attempt) {
    try {
      return details::with_paths([&] { return read_file_crc32(path, idle); }, path);
    } catch (const std::exception& e) {
      if (attempt >= 4 || !is_sharing_violation(e)) throw;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace mv

// The payload archive: the product's files inside the setup program, and the
// reader that installs them.
//
// The embedded archive (resource type 260, id 134) is one bzip2 stream whose
// content is, with little-endian unsigned integers:
//
//   u64 header_len   bytes from offset 0 up to the first file body
//   u32 count        number of entry records
//   count records    u32 n, n UTF-16LE units: source path (its file name is used)
//                    u32 m, m UTF-16LE units: destination folder ("<Macro>\a\b")
//                    u32 kind, u64 size, u32 crc32 (zlib's CRC-32 of the body)
//   bodies           back to back in record order, from header_len on
//
// tools/pack_payload.py writes it; extract_archive reads it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <boost/iostreams/categories.hpp>

namespace mv {

// Failures of the payload reader, in compress_category().
enum class compress_errc {
  invalid_checksum = 3,
  invalid_archive = 4,
  interrupted = 5,
  bzip2_error = 6,
  unexpected_error = 7,
};

// The reader's error category, named "compress".
const std::error_category& compress_category() noexcept;
std::error_code make_compress_error(int value) noexcept;
inline std::error_code make_error_code(compress_errc e) noexcept {
  return make_compress_error(static_cast<int>(e));
}

// One entry record of the archive.
struct archive_entry {
  // What the install sequence does with the file; the reader passes it through.
  enum kind : std::uint32_t {
    normal = 0,
    program = 1,
    uninstaller = 2,
    keep_existing = 3,
    skip_on_update = 4,
    temporary = 5,
  };

  std::wstring source;       // source path as packed; only its file name is used
  std::wstring destination;  // the folder as read; once the header is complete, the file to write
  std::uint32_t type = normal;
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;

  // Reads the record at `offset` of the header bytes [data, data + length) and
  // returns the offset after it. A record that runs past `length` raises
  // invalid_archive.
  std::size_t read(const char* data, std::size_t length, std::size_t offset);
};

// The folders the destination macros need.
struct extract_paths {
  std::wstring install_path;    // <InstallPath>
  std::wstring sample_name;     // <SamplePath>: a name on the common desktop, or an absolute folder
  std::wstring temporary_path;  // <Temporary>
};

// What the reader reports to its caller, one alternative at a time.
class notification {
public:
  enum result { proceed = 0, abort = 1, skip = 2 };

  struct begin {};
  struct end {
    std::uint64_t compressed = 0;  // bytes read from the input
    std::uint64_t total = 0;       // archive length
  };
  struct entry_begin {
    const archive_entry* entry = nullptr;
  };
  struct entry_end {
    const archive_entry* entry = nullptr;
  };
  struct progress {
    std::uint64_t processed = 0;  // archive bytes taken, header included
    std::uint64_t total = 0;
  };
  struct error {
    std::error_code code;
    std::wstring path;
    // The folder refused as the place of the files (mv::refused_folder),
    // else empty.
    std::wstring folder;
  };

  using value_type = std::variant<begin, end, entry_begin, entry_end, progress, error>;

  template <class T>
  requires std::is_constructible_v<value_type, T&&> notification(T&& alternative)
      : value_(std::forward<T>(alternative)) {}

  std::size_t index() const noexcept { return value_.index(); }
  const value_type& value() const noexcept { return value_; }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&value_);
  }

private:
  value_type value_;
};

using extract_callback = std::function<notification::result(notification)>;

// Extracts the archive read from `input` (from its current position) into the
// folders of `paths`, asking `callback` about every step. False after a
// failure, which the callback has received as notification::error.
bool extract_archive(std::istream& input, extract_paths paths, extract_callback callback);
// The same, calling `idle` on the calling thread between pieces of work and
// while it waits for the decoder's workers (at least every few tens of
// milliseconds), so that a window's thread can pump its messages.
bool extract_archive(std::istream& input, extract_paths paths, extract_callback callback,
                     const std::function<void()>& idle);

// How written files take their names when an installation's journal must
// know of each change first. Without it every file takes its name once its
// CRC-32 matched, before its entry_end. With it a checked file waits under
// its partial name, and the files wait in a group, which ends when it holds
// max_files files or max_bytes bytes, before an entry whose folder does not
// exist yet, with a keep_existing or temporary file (its caller needs it at
// its name by its entry_end) and after the last entry. A group's data is
// made durable, then `before_commit` runs (the caller makes the records
// that undo the group durable; it throws to stop the group, with a
// filesystem_error naming the file that stops it, if any), then each file
// takes its name, and `committed` is told of it (its destination). A file's
// entry_end may come before it has taken its name; a failure from the
// group's flush on names the file that failed (notification::error's path),
// not the entry in progress.
struct commit_groups {
  std::size_t max_files = 64;
  std::uint64_t max_bytes = std::uint64_t{8} << 20;
  std::function<void()> before_commit;
  std::function<void(const std::wstring& destination)> committed;
};

// The same, committing the files in groups.
bool extract_archive(std::istream& input, extract_paths paths, extract_callback callback,
                     const std::function<void()>& idle, commit_groups groups);

// True when `input` holds one intact bzip2 stream, read to its last byte.
// Writes nothing; the caller rewinds the input before extracting.
bool test_archive(std::istream& input);
// The same, calling `idle` as extract_archive does.
bool test_archive(std::istream& input, const std::function<void()>& idle);

// Where an entry's file is written until its CRC-32 has been checked: beside
// the destination, in the same folder, under the destination's name, a dot,
// 32 hexadecimal digits from the system's random source and ".mvpart"
// ("a.dll.<32 digits>.mvpart"), new at each call, so that no one can make or
// hold that name before the file is created there. It then replaces the
// destination in one step. Empty, with the last error set, when the random
// source fails.
std::filesystem::path new_partial_file_path(const std::filesystem::path& destination);
// Whether a file name has the shape that new_partial_file_path gives: the
// shape alone tells an interrupted installation's rollback what such a file
// is, and a name that merely ends in ".mvpart" is none.
bool is_partial_file_name(std::wstring_view name);
// The ending of every partial file's name. Earlier runs named a partial file
// by the destination's name and this ending alone ("a.dll.mvpart",
// "a.dll.1.mvpart"); a journal file that such a run left says so.
inline constexpr wchar_t partial_file_ending[] = L".mvpart";

// CRC-32 of a file, opened denying other writers; a sharing violation is
// tried again three times, one second apart.
std::uint32_t file_crc32(const std::filesystem::path& path);
// The same, calling `idle` between the pieces it reads.
std::uint32_t file_crc32(const std::filesystem::path& path, const std::function<void()>& idle);
// One attempt of file_crc32.
std::uint32_t read_file_crc32(const std::filesystem::path& path,
                              const std::function<void()>& idle = {});

// The code and path that notification::error carries for a caught exception.
std::pair<std::error_code, std::wstring> error_from_exception(const std::exception& e,
                                                              std::wstring path);

// Shell folder by CSIDL, with a fallback CSIDL when allowed; unexpected_error
// when neither gives a folder.
std::wstring special_folder_path(int csidl, int fallback, bool allow_fallback);

namespace details {
// Seams for the tests: how a recorded folder, open as `handle`, is opened to
// the Users group (default mv::allow_users_access on the handle) and how a
// shell folder is looked up by CSIDL (default SHGetFolderPathW; an empty
// result means not found). Each returns the previous function; an empty
// function restores the default.
using users_grant_function = std::function<bool(void* handle, const std::wstring& folder,
                                                std::uint32_t mask, std::uint32_t inheritance)>;
users_grant_function exchange_users_grant(users_grant_function f);
using folder_lookup_function = std::function<std::wstring(int csidl)>;
folder_lookup_function exchange_folder_lookup(folder_lookup_function f);
// How many threads decode the bzip2 stream of an input in memory: 0 (the
// default) for one per core, 1 for the single-threaded Boost.Iostreams
// decompressor alone. Returns the previous setting.
unsigned exchange_decoder_threads(unsigned threads);
// How a group's volume is flushed as a whole (`root`: "C:\"; default
// FlushFileBuffers on the volume's handle, which needs an administrator);
// false lets each file of the group be flushed on its own. Returns the
// previous function; an empty function restores the default.
using volume_flush_function = std::function<bool(const std::wstring& root)>;
volume_flush_function exchange_volume_flush(volume_flush_function f);
// How a payload file's buffer hands its bytes to the C run time (default
// std::fwrite; the result is the number of bytes written), and how many
// bytes the volume of an open file still has for this process (default
// GetDiskFreeSpaceExW on the file's folder; empty when it cannot be told).
// Each returns the previous function; an empty function restores the
// default. Each call runs a copy of the function set.
using file_write_function =
    std::function<std::size_t(std::FILE* file, const char* data, std::size_t size)>;
file_write_function exchange_file_write(file_write_function f);
using free_space_function = std::function<std::optional<std::uint64_t>(void* file)>;
free_space_function exchange_free_space(free_space_function f);
// How the data of a partial file, open as `file`, is made durable before it
// takes its name (default FlushFileBuffers); false with the last error set
// fails the file. Returns the previous function; an empty function restores
// the default.
using file_flush_function = std::function<bool(void* file)>;
file_flush_function exchange_file_flush(file_flush_function f);
// How the thread that flushes a group's files, while the calling thread is
// idle-called, is started (default: a std::thread that runs `body`); it may
// throw std::system_error as thread creation does. Returns the previous
// function; an empty function restores the default.
using flush_thread_start_function = std::function<std::thread(std::function<void()> body)>;
flush_thread_start_function exchange_flush_thread_start(flush_thread_start_function f);

// The destination folders an extraction has checked, each held open.
struct checked_folders;

// A checked file of a commit group, under its partial name.
struct waiting_file {
  std::unique_ptr<std::ostream> output;
  std::filesystem::path destination;
};
}  // namespace details

// The Boost.Iostreams sink behind the bzip2 decompressor: parses the header
// as it arrives, writes every entry straight to its destination, checks its
// CRC-32 and reports each step through the callback. It lives for one
// extract_archive call.
class archive_sink {
public:
  using char_type = char;
  using category = boost::iostreams::sink_tag;

  // Users get modify access (read, write, execute, delete; not the right to
  // change permissions or owner) on folders created under the shared macros,
  // inherited by files and subfolders.
  static constexpr std::uint32_t users_access_mask = 0x1301BF;
  static constexpr std::uint32_t users_inheritance =
      3;  // OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE
  // A header is a few kilobytes; anything beyond this is no archive of ours.
  static constexpr std::uint64_t max_header_length = std::uint64_t{64} << 20;

  struct created_folder {
    std::wstring path;
    bool granted = false;
    // The shell folder it lies below, and whether it was there before this
    // installation (then it is never granted, and must be owned by
    // administrators).
    std::wstring root;
    bool existed = false;
  };

  archive_sink(extract_paths paths, extract_callback callback);
  ~archive_sink();
  archive_sink(const archive_sink&) = delete;
  archive_sink& operator=(const archive_sink&) = delete;

  // Takes n > 0 decompressed bytes; returns n or raises. After a failure every
  // further byte is taken and dropped.
  std::streamsize write(const char* s, std::streamsize n);
  // Called while a written file is read back for its CRC-32 (the caller's
  // window pumps its messages).
  void set_idle(std::function<void()> idle) { idle_ = std::move(idle); }
  // Commits the written files in groups (extract_archive with groups).
  void set_groups(commit_groups groups) {
    groups_ = std::move(groups);
    grouped_ = true;
  }

  // Destination macros and folder access.
  std::filesystem::path expand_destination(const std::filesystem::path& folder);
  std::unique_ptr<std::ostream> open_output(const std::filesystem::path& file);
  void add_created_folder(const std::filesystem::path& folder, const std::filesystem::path& root);
  // Refuses (filesystem_error, access denied) a recorded folder that was
  // there before this installation and is reached through a link or owned
  // by neither administrators nor the system.
  void check_existing_folders() const;
  void grant_created_folders(const std::filesystem::path& folder);

  // The destination of the entry in progress, else empty; empty too while
  // a group takes its names, whose failures name their own files.
  std::wstring entry_in_progress() const;
  std::uint64_t header_length() const noexcept { return header_len_; }
  std::uint64_t done() const noexcept { return done_; }
  std::uint64_t total() const noexcept { return total_; }
  const std::vector<archive_entry>& entries() const noexcept { return entries_; }
  const std::vector<created_folder>& created_folders() const noexcept { return created_; }

private:
  std::streamsize take_header(const char* s, std::streamsize n);
  std::streamsize take_entry(const char* s, std::streamsize n);
  void complete_header();
  void begin_entry();
  void finish_entry();
  void finish_empty_entries();
  // The waiting files take their names: durable first, then the caller's
  // records, then each file.
  void commit_group();
  notification::result send(notification n);

  std::wstring install_path_;
  std::wstring sample_name_;
  std::wstring temporary_path_;
  std::vector<archive_entry> entries_;
  std::uint64_t header_len_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t total_ = 0;
  std::unique_ptr<std::ostream> output_;
  extract_callback callback_;
  std::uint32_t index_ = 0;
  std::uint64_t remaining_ = 0;
  bool entry_open_ = false;
  bool skip_ = false;
  bool failed_ = false;
  std::vector<created_folder> created_;
  // The shell folder (or the install folder) of each entry's destination,
  // and of the last destination expanded.
  std::vector<std::wstring> roots_;
  std::wstring last_root_;
  // Whether each entry's folder, and the last destination expanded, lies in
  // a shared folder (held_folder).
  std::vector<bool> shared_;
  bool last_shared_ = false;
  // Every folder offered to add_created_folder, so that each is compared
  // with the list once.
  std::unordered_set<std::wstring> offered_;
  std::function<void()> idle_;
  commit_groups groups_;
  bool grouped_ = false;
  // The checked files of the group, under their partial names.
  std::vector<details::waiting_file> group_;
  // A group is being made durable or taking its names.
  bool committing_ = false;
  // Each folder is checked once and held, so that it stays the folder that
  // was checked while its files are written.
  std::unique_ptr<details::checked_folders> checked_;
  std::uint64_t group_bytes_ = 0;
};

}  // namespace mv

template <>
struct std::is_error_code_enum<mv::compress_errc> : std::true_type {};

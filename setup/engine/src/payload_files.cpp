#include "payload_files.hpp"

#include <mv/error.hpp>
#include <mv/memstream.hpp>
#include <mv/shell.hpp>

#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <boost/crc.hpp>

#include "payload.hpp"
#include "step_pause.hpp"
#include "unlinked_paths.hpp"

namespace mv::details {

namespace {

// How many random partial names a file may draw before its creation fails:
// a second one is already more than chance would need.
constexpr int max_partial_names = 4;

constexpr std::size_t file_buffer_size = std::size_t{1} << 16;
constexpr std::size_t crc_piece_size = 4096;

[[noreturn]] void throw_error(DWORD error, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(
      "file", path, std::error_code(static_cast<int>(error), std::system_category()));
}

[[noreturn]] void throw_last_error(const std::filesystem::path& path) {
  throw_error(GetLastError(), path);
}

// One lock for the file seams below: each call only copies the function set.
std::mutex& file_seams_mutex() {
  static std::mutex m;
  return m;
}

file_write_function& file_write() {
  static file_write_function f;
  return f;
}

free_space_function& free_space() {
  static free_space_function f;
  return f;
}

std::size_t write_to_file(std::FILE* file, const char* data, std::size_t size) {
  file_write_function write;
  {
    std::lock_guard lock(file_seams_mutex());
    write = file_write();
  }
  return write ? write(file, data, size) : std::fwrite(data, 1, size, file);
}

// The bytes the volume of an open file still has for this process.
std::optional<std::uint64_t> room_on_volume(HANDLE file) {
  free_space_function told;
  {
    std::lock_guard lock(file_seams_mutex());
    told = free_space();
  }
  if (told) return told(file);
  const std::wstring path = final_path(file);
  const auto folder_end = path.find_last_of(L'\\');
  if (folder_end == std::wstring::npos) return std::nullopt;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(path.substr(0, folder_end + 1).c_str(), &available, nullptr, nullptr))
    return std::nullopt;
  return available.QuadPart;
}

// A write that stops short with no error recorded for it, on a volume with
// no room for the rest, is recorded as the full disk it is, as Windows fails
// such a write (ERROR_DISK_FULL, ENOSPC). Wine's write takes what fits and
// reports success; its run time then records only its default, EINVAL. An
// error the write did record stays.
void record_full_volume(std::FILE* file, std::size_t unwritten) {
  const int crt_error = errno;
  if (_doserrno != 0 || (crt_error != 0 && crt_error != EINVAL)) return;
  const auto room = room_on_volume(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
  if (!room || *room >= unwritten) return;
  _doserrno = ERROR_DISK_FULL;
  errno = ENOSPC;
}

file_flush_function& file_flush() {
  static file_flush_function f;
  return f;
}

bool flush_file(HANDLE file) {
  file_flush_function flush;
  {
    std::lock_guard lock(file_seams_mutex());
    flush = file_flush();
  }
  return flush ? flush(file) : FlushFileBuffers(file) != FALSE;
}

}  // namespace

file_write_function exchange_file_write(file_write_function f) {
  std::lock_guard lock(file_seams_mutex());
  return std::exchange(file_write(), std::move(f));
}

free_space_function exchange_free_space(free_space_function f) {
  std::lock_guard lock(file_seams_mutex());
  return std::exchange(free_space(), std::move(f));
}

file_flush_function exchange_file_flush(file_flush_function f) {
  std::lock_guard lock(file_seams_mutex());
  return std::exchange(file_flush(), std::move(f));
}

file_streambuf::file_streambuf(std::FILE* file, std::ios_base::openmode mode)
    : file_(file), buffer_(file_buffer_size) {
  std::setvbuf(file_, nullptr, _IONBF, 0);
  if (mode & std::ios_base::out)
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  else
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

bool file_streambuf::flush_buffer() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  if (n == 0) return true;
  const std::size_t written = write_to_file(file_, pbase(), n);
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  if (written == n) return true;
  record_full_volume(file_, n - written);
  return false;
}

file_streambuf::int_type file_streambuf::overflow(int_type c) {
  if (!pbase() || !flush_buffer()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) return sputc(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

file_streambuf::int_type file_streambuf::underflow() {
  if (pbase()) return traits_type::eof();
  const std::size_t n = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  if (n == 0 && std::ferror(file_))
    throw std::ios_base::failure("read error");  // the stream sets badbit
  setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
  return n == 0 ? traits_type::eof() : traits_type::to_int_type(buffer_[0]);
}

int file_streambuf::sync() {
  return !pbase() || (flush_buffer() && std::fflush(file_) == 0) ? 0 : -1;
}

partial_ofstream::partial_ofstream(file_handle folder, const std::filesystem::path& destination)
    : std::ostream(nullptr), folder_(std::move(folder)), destination_(destination) {
  file_handle created;
  // A name of its own that no one could know in advance; what stands at a
  // name already taken is never touched, and a new name is drawn instead.
  for (int attempt = 1;; ++attempt) {
    const std::filesystem::path partial = new_partial_file_path(destination.filename());
    if (partial.empty()) throw_last_error(destination);
    // Others may read it; no one may write, rename or delete it but through
    // this stream.
    created = open_in_folder(folder_.get(), partial.native(), GENERIC_READ | GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ, CREATE_NEW);
    if (created) break;
    const DWORD error = GetLastError();
    if ((error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) ||
        attempt == max_partial_names)
      throw_error(error, destination);
  }
  const HANDLE handle = created.get();
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  file_ = descriptor == -1 ? nullptr : _fdopen(descriptor, "w+b");
  if (!file_) {
    const DWORD error = GetLastError();
    delete_on_close(handle);
    if (descriptor != -1) {
      static_cast<void>(created.release());
      _close(descriptor);
    }
    throw_error(error ? error : ERROR_NOT_ENOUGH_MEMORY, destination);
  }
  static_cast<void>(created.release());
  buf_ = std::make_unique<file_streambuf>(file_, std::ios_base::out);
  rdbuf(buf_.get());
  pause_at_step("partial", destination_.native());
}

partial_ofstream::~partial_ofstream() {
  if (!file_) return;
  delete_on_close(handle());
  std::fclose(file_);
}

HANDLE partial_ofstream::handle() const {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
}

std::uint32_t partial_ofstream::read_back_crc32(const std::function<void()>& idle) {
  const HANDLE h = handle();
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) throw_last_error(destination_);
  boost::crc_32_type crc;
  std::vector<char> piece(crc_piece_size);
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(h, piece.data(), static_cast<DWORD>(piece.size()), &read, nullptr))
      throw_last_error(destination_);
    if (read == 0) break;
    crc.process_bytes(piece.data(), read);
    if (idle) idle();
  }
  return crc.checksum();
}

void partial_ofstream::commit() {
  // The data is on the disk before the destination's name leads to it.
  flush_data();
  take_place();
}

void partial_ofstream::flush_data() {
  if (!flush_file(handle())) throw_last_error(destination_);
}

void partial_ofstream::take_place() {
  const HANDLE h = handle();
  const std::wstring name = destination_.filename().native();
  // What is in the destination's place is replaced in one step, which a
  // read-only file refuses; a link there is replaced as itself. One name of
  // a file with others is removed as a name first, with nothing of the file
  // changed. A folder there stays, and says so.
  if (const file_handle existing =
          open_in_folder(folder_.get(), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         share_all, OPEN_EXISTING)) {
    if (name_count(existing.get()) == 1 ? !clear_read_only(existing.get())
                                        : !delete_name(existing.get()))
      throw_last_error(destination_);
  } else if (GetLastError() == not_a_file_error) {
    throw_last_error(destination_);
  }
  pause_at_step("commit", destination_.native());
  // Replaces what is there in one step, in the folder that was checked: the
  // bare name, by the folder's handle, and this very file by its own.
  if (!rename_into(h, folder_.get(), name, true)) {
    DWORD error = GetLastError();
    // A folder put there meanwhile says so too.
    if (!open_in_folder(folder_.get(), name, FILE_READ_ATTRIBUTES, share_all, OPEN_EXISTING) &&
        GetLastError() == not_a_file_error)
      error = not_a_file_error;
    throw_error(error, destination_);
  }
  std::FILE* file = std::exchange(file_, nullptr);
  folder_.reset();
  if (std::fclose(file) != 0) throw_error(ERROR_WRITE_FAULT, destination_);
}

namespace {

volume_flush_function& volume_flush() {
  static volume_flush_function f;
  return f;
}

bool flush_volume(const std::wstring& root) {
  volume_flush_function flush;
  {
    std::lock_guard lock(file_seams_mutex());
    flush = volume_flush();
  }
  if (flush) return flush(root);
  // "C:\" as the volume's device, "\\.\C:"; a share has none.
  if (root.size() != 3 || root[1] != L':') return false;
  const file_handle volume(
      CreateFileW((L"\\\\.\\" + root.substr(0, 2)).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  // Wine flushes no volume (ERROR_INVALID_FUNCTION): each file is flushed.
  return volume && FlushFileBuffers(volume.get());
}

flush_thread_start_function& flush_thread_start() {
  static flush_thread_start_function f;
  return f;
}

std::thread start_flush_thread(std::function<void()> body) {
  flush_thread_start_function start;
  {
    std::lock_guard lock(file_seams_mutex());
    start = flush_thread_start();
  }
  return start ? start(std::move(body)) : std::thread(std::move(body));
}

// Runs `work` on a thread of its own while the calling thread runs `idle`,
// so that a window's thread goes on answering; without `idle`, or when no
// thread can start, on the calling thread.
void run_while_idle(const std::function<void()>& work, const std::function<void()>& idle) {
  if (!idle) return work();
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread worker;
  try {
    worker = start_flush_thread([&task] { task(); });
  } catch (const std::system_error&) {
    return work();
  }
  // The work is waited for on every way out.
  struct joiner {
    std::thread& thread;
    ~joiner() {
      if (thread.joinable()) thread.join();
    }
  } const join{worker};
  while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) idle();
  done.get();
}

}  // namespace

volume_flush_function exchange_volume_flush(volume_flush_function f) {
  std::lock_guard lock(file_seams_mutex());
  return std::exchange(volume_flush(), std::move(f));
}

flush_thread_start_function exchange_flush_thread_start(flush_thread_start_function f) {
  std::lock_guard lock(file_seams_mutex());
  return std::exchange(flush_thread_start(), std::move(f));
}

void make_files_durable(std::vector<waiting_file>& files, const std::function<void()>& idle) {
  std::vector<partial_ofstream*> partials;
  for (waiting_file& file : files)
    partials.push_back(&dynamic_cast<partial_ofstream&>(*file.output));
  run_while_idle(
      [&] {
        // One flush per volume; the files of a volume that cannot be
        // flushed as a whole, each on its own.
        std::vector<std::wstring> roots;
        for (const waiting_file& file : files) {
          const std::wstring root = file.destination.root_path().native();
          if (std::none_of(roots.begin(), roots.end(),
                           [&](const std::wstring& r) { return path_element_equal(r, root); }))
            roots.push_back(root);
        }
        for (const std::wstring& root : roots) {
          if (flush_volume(root)) continue;
          for (std::size_t i = 0; i < files.size(); ++i)
            if (path_element_equal(files[i].destination.root_path().native(), root))
              with_paths([&] { partials[i]->flush_data(); }, files[i].destination);
        }
      },
      idle);
}

void rename_file(std::ostream& out, const std::filesystem::path& path) {
  with_paths([&] { dynamic_cast<partial_ofstream&>(out).take_place(); }, path);
}

shared_ifstream::shared_ifstream(const std::filesystem::path& path) : std::istream(nullptr) {
  file_ = _wfsopen(path.c_str(), L"rb", _SH_DENYWR);
  if (!file_) {
    setstate(std::ios_base::failbit);
    return;
  }
  buf_ = std::make_unique<file_streambuf>(file_, std::ios_base::in);
  rdbuf(buf_.get());
}

shared_ifstream::~shared_ifstream() {
  if (file_) std::fclose(file_);
}

std::unique_ptr<std::ostream> new_header_buffer() {
  return std::make_unique<memstream>(std::ios_base::in | std::ios_base::out);
}

std::uint64_t header_buffer_size(std::ostream& buffer) {
  return static_cast<memstream&>(buffer).view().second;
}

std::pair<const char*, std::size_t> header_buffer_view(std::ostream& buffer) {
  return static_cast<memstream&>(buffer).view();
}

bool crt_error_recorded() { return has_crt_error(); }

void clear_crt_errors() { clear_crt_error(); }

void rethrow_file_error(const std::exception& e, const std::filesystem::path& path) {
  rethrow_with_paths(e, path);
}

// A failed write or close is reported with the error that the C run time
// recorded for it, so that a full disk shows as ERROR_DISK_FULL and a denied
// write as access denied, where the stream's own failure (iostream category)
// would show only as an unexpected error (7). When the run time records
// nothing, the stream failure is what is reported.
void write_file(std::ostream& out, const char* s, std::streamsize n,
                const std::filesystem::path& path) {
  with_paths([&] { out.write(s, n); }, path);
}

std::uint32_t finish_file(std::ostream& out, const std::filesystem::path& path,
                          const std::function<void()>& idle) {
  return with_paths(
      [&] {
        // A failed last write sets badbit (and raises when asked to).
        out.flush();
        return dynamic_cast<partial_ofstream&>(out).read_back_crc32(idle);
      },
      path);
}

void commit_file(std::ostream& out, const std::filesystem::path& path) {
  with_paths([&] { dynamic_cast<partial_ofstream&>(out).commit(); }, path);
}

}  // namespace mv::details

#include "payload_files.hpp"

#include <mv/error.hpp>
#include <mv/memstream.hpp>

#include <share.h>

namespace mv::details {

namespace {

constexpr std::size_t file_buffer_size = std::size_t{1} << 16;

}  // namespace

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
  const std::size_t written = std::fwrite(pbase(), 1, n, file_);
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return written == n;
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

shared_ofstream::shared_ofstream(const std::filesystem::path& path) : std::ostream(nullptr) {
  file_ = _wfsopen(path.c_str(), L"wb", _SH_DENYWR);
  if (!file_) {
    setstate(std::ios_base::failbit);
    return;
  }
  buf_ = std::make_unique<file_streambuf>(file_, std::ios_base::out);
  rdbuf(buf_.get());
}

shared_ofstream::~shared_ofstream() {
  if (file_) {
    buf_->flush_buffer();
    std::fclose(file_);
  }
}

void shared_ofstream::close() {
  if (!file_) return;
  bool ok = buf_->flush_buffer();
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok) setstate(std::ios_base::badbit);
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

void close_file(std::ostream& out, const std::filesystem::path& path) {
  with_paths(
      [&] {
        if (auto file = dynamic_cast<shared_ofstream*>(&out)) file->close();
      },
      path);
}

}  // namespace mv::details

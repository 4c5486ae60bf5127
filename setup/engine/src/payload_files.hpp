// File streams and buffers of the payload reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <utility>

#include <streambuf>
#include <vector>

namespace mv::details {

// A buffered stream buffer over a C file in binary mode, moving data in large
// blocks (the decompressor hands over 4096 bytes at a time).
class file_streambuf : public std::streambuf {
public:
  file_streambuf(std::FILE* file, std::ios_base::openmode mode);
  // Writes what is buffered; false on failure.
  bool flush_buffer();

protected:
  int_type overflow(int_type c) override;
  int_type underflow() override;
  int sync() override;

private:
  std::FILE* file_;
  std::vector<char> buffer_;
};

// A binary file stream that lets others read the file but denies other
// writers while it is open (std::fstream cannot ask for that). A file that
// cannot be opened leaves the stream in the failed state.
class shared_ofstream : public std::ostream {
public:
  explicit shared_ofstream(const std::filesystem::path& path);
  ~shared_ofstream() override;
  // Flushes and closes; a failure sets badbit (and raises when asked to).
  void close();

private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<file_streambuf> buf_;
};

class shared_ifstream : public std::istream {
public:
  explicit shared_ifstream(const std::filesystem::path& path);
  ~shared_ifstream() override;

private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<file_streambuf> buf_;
};

// The header buffer: the sink's first output.
std::unique_ptr<std::ostream> new_header_buffer();
std::uint64_t header_buffer_size(std::ostream& buffer);
std::pair<const char*, std::size_t> header_buffer_view(std::ostream& buffer);

// File operations whose failures carry the path and the C run time's error.
void write_file(std::ostream& out, const char* s, std::streamsize n,
                const std::filesystem::path& path);
void close_file(std::ostream& out, const std::filesystem::path& path);
bool crt_error_recorded();
void clear_crt_errors();
[[noreturn]] void rethrow_file_error(const std::exception& e, const std::filesystem::path& path);

template <class F>
auto with_paths(F&& f, const std::filesystem::path& path) {
  clear_crt_errors();
  try {
    return f();
  } catch (const std::exception& e) {
    rethrow_file_error(e, path);
  }
}

}  // namespace mv::details

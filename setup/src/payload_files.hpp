// File streams and buffers of the payload reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <memory>
#include <ostream>
#include <utility>

#include <ext/stdio_filebuf.h>

namespace mv::details {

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
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf_;
};

class shared_ifstream : public std::istream {
public:
  explicit shared_ifstream(const std::filesystem::path& path);
  ~shared_ifstream() override;

private:
  std::FILE* file_ = nullptr;
  std::unique_ptr<__gnu_cxx::stdio_filebuf<char>> buf_;
};

// The header buffer: the sink's first output.
std::unique_ptr<std::ostream> new_header_buffer();
std::uint64_t header_buffer_size(std::ostream& buffer);
std::pair<const char*, std::size_t> header_buffer_view(std::ostream& buffer);

// File operations whose failures carry the path and the C run time's error.
void write_file(std::ostream& out, const char* s, std::streamsize n, const std::filesystem::path& path);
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

// File streams and buffers of the payload reader.
#pragma once

#include "unlinked_paths.hpp"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <utility>

#include <streambuf>
#include <unordered_map>
#include <vector>

namespace mv::details {

struct waiting_file;

struct checked_folders {
  std::unordered_map<std::wstring, held_folder> held;
};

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

// The file written for one entry. It is a partial file beside its
// destination (new_partial_file_path), created new in the destination's folder,
// which the stream holds open from the check of its path until the commit so
// that no one can rename or replace it meanwhile; the file is created and
// committed by that folder's handle, never through a path or a link, in
// binary mode. Others may read it, but no one may write, rename or delete
// it. Once its content is checked it takes the destination's place in one
// step; until then a reader of the destination sees only what was there
// before. A partial file that is never committed is deleted when the stream
// goes.
class partial_ofstream : public std::ostream {
public:
  // `folder`: the destination's folder, opened as checked and held
  // (share_held). Throws std::filesystem::filesystem_error (naming the
  // destination) when the partial file cannot be created.
  partial_ofstream(file_handle folder, const std::filesystem::path& destination);
  ~partial_ofstream() override;
  // The CRC-32 of what the partial file holds, read back through its handle;
  // `idle` runs between the pieces read.
  std::uint32_t read_back_crc32(const std::function<void()>& idle);
  // Makes the data durable, then puts the partial file in the destination's
  // place (replacing what is there) and closes it. Throws filesystem_error
  // naming the destination.
  void commit();
  // The two steps of commit on their own: the data made durable, and the
  // file put in its place and closed.
  void flush_data();
  void take_place();
  HANDLE handle() const;

private:
  file_handle folder_;
  std::filesystem::path destination_;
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
// Finishes a partial file: writes what is buffered, then gives its CRC-32 as
// written (`idle` runs while it is read back).
std::uint32_t finish_file(std::ostream& out, const std::filesystem::path& path,
                          const std::function<void()>& idle);
// Puts a finished partial file in its destination's place.
void commit_file(std::ostream& out, const std::filesystem::path& path);
// Makes the data of a group's finished partial files durable: each volume
// they lie on flushed once, else each file; `idle` runs while it waits.
void make_files_durable(std::vector<waiting_file>& files, const std::function<void()>& idle);
// Puts a finished partial file whose data is durable in its destination's
// place.
void rename_file(std::ostream& out, const std::filesystem::path& path);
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

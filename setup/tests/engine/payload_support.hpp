// Helpers of the payload reader's tests: archives built by hand, a recording
// callback and a scratch folder.
#pragma once

#include "payload.hpp"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/crc.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

namespace payload_test {

inline std::uint32_t crc_of(const std::string& s) {
  boost::crc_32_type crc;
  crc.process_bytes(s.data(), s.size());
  return crc.checksum();
}

inline std::string bzip2(const std::string& raw, int block_size = 9) {
  std::string out;
  {
    boost::iostreams::filtering_ostream f;
    f.push(boost::iostreams::bzip2_compressor(boost::iostreams::bzip2_params(block_size)));
    f.push(boost::iostreams::back_inserter(out));
    f.write(raw.data(), static_cast<std::streamsize>(raw.size()));
  }
  return out;
}

inline void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline void put_text(std::string& out, const std::wstring& s) {
  put_le(out, s.size(), 4);
  for (wchar_t c : s) put_le(out, static_cast<std::uint16_t>(c), 2);
}

struct spec_entry {
  std::wstring source;
  std::wstring destination;
  std::string body;
  std::uint32_t kind = 0;
  std::optional<std::uint32_t> crc;   // default: the body's
  std::optional<std::uint64_t> size;  // default: the body's
};

// The archive's bytes, as the packer writes them; the options break it.
struct archive_spec {
  std::vector<spec_entry> entries;
  std::size_t padding = 0;                  // bytes between the records and the first body
  std::optional<std::uint64_t> header_len;  // default: the true one
  std::optional<std::uint32_t> count;       // default: the number of entries
  std::string trailing;                     // bytes after the last body

  std::string records() const {
    std::string r;
    for (const auto& e : entries) {
      put_text(r, e.source);
      put_text(r, e.destination);
      put_le(r, e.kind, 4);
      put_le(r, e.size.value_or(e.body.size()), 8);
      put_le(r, e.crc.value_or(crc_of(e.body)), 4);
    }
    return r;
  }
  std::uint64_t true_header_len() const { return 12 + records().size() + padding; }
  std::string raw() const {
    std::string out;
    put_le(out, header_len.value_or(true_header_len()), 8);
    put_le(out, count.value_or(static_cast<std::uint32_t>(entries.size())), 4);
    out += records();
    out.append(padding, '\xAB');
    for (const auto& e : entries) out += e.body;
    return out + trailing;
  }
};

inline std::string narrow(const std::wstring& w) { return std::filesystem::path(w).string(); }

// Records every notification as a line and answers from a table keyed by
// those lines ("entry_begin b.txt", "progress 40/90").
struct recorder {
  std::vector<std::string> events;
  std::map<std::string, mv::notification::result> answers;
  std::error_code code;
  std::wstring error_path;
  std::uint64_t compressed = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::function<void(const mv::notification&)> hook;

  mv::notification::result operator()(mv::notification n) {
    std::string line;
    if (n.get_if<mv::notification::begin>()) {
      line = "begin";
    } else if (auto e = n.get_if<mv::notification::end>()) {
      compressed = e->compressed;
      line = "end " + std::to_string(e->total);
    } else if (auto e = n.get_if<mv::notification::entry_begin>()) {
      line = "entry_begin " + narrow(std::filesystem::path(e->entry->destination).filename());
    } else if (auto e = n.get_if<mv::notification::entry_end>()) {
      line = "entry_end " + narrow(std::filesystem::path(e->entry->destination).filename());
    } else if (auto e = n.get_if<mv::notification::progress>()) {
      progress.emplace_back(e->processed, e->total);
      line = "progress " + std::to_string(e->processed) + "/" + std::to_string(e->total);
    } else if (auto e = n.get_if<mv::notification::error>()) {
      code = e->code;
      error_path = e->path;
      line = "error " + std::to_string(e->code.value());
    }
    events.push_back(line);
    if (hook) hook(n);
    auto it = answers.find(line);
    return it == answers.end() ? mv::notification::proceed : it->second;
  }

  // The events without the progress lines.
  std::vector<std::string> steps() const {
    std::vector<std::string> r;
    for (const auto& e : events)
      if (e.rfind("progress ", 0) != 0) r.push_back(e);
    return r;
  }
};

// A fresh folder under the temporary folder, removed afterwards.
struct scratch_folder {
  std::filesystem::path path;
  scratch_folder() {
    static int counter = 0;
    path = std::filesystem::temp_directory_path() /
           (L"payload-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter));
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~scratch_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path operator/(const std::wstring& rel) const { return path / rel; }
};

inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The partial files of a destination that stand in its folder now.
inline std::vector<std::filesystem::path> partial_files_of(
    const std::filesystem::path& destination) {
  std::vector<std::filesystem::path> found;
  const std::wstring start = destination.filename().native() + L".";
  std::error_code error;
  for (std::filesystem::directory_iterator it(destination.parent_path(), error), end;
       !error && it != end; it.increment(error)) {
    const std::wstring name = it->path().filename().native();
    if (name.size() == start.size() + 32 + 7 && name.compare(0, start.size(), start) == 0 &&
        mv::is_partial_file_name(name))
      found.push_back(it->path());
  }
  return found;
}

inline bool has_partial_file(const std::filesystem::path& destination) {
  return !partial_files_of(destination).empty();
}

}  // namespace payload_test

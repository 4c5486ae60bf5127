// Base64 text files: whole-file reading and writing over the text streams.
#include "mv/txtf.hpp"

#include "mv/error.hpp"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <algorithm>

namespace mv::txtf {
namespace {

bool is_base64_char(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

}  // namespace

std::string read_base64_text(const std::filesystem::path& path) {
  try {
    mv::details::clear_crt_error();
    ifstream in(path);
    in.exceptions(std::ios_base::badbit);
    // A failed open is reported with its own error; once open, what the
    // reads fail with is theirs, not what the open left behind.
    if (in.is_open()) mv::details::clear_crt_error();
    const auto blank = boost::algorithm::is_classified(
        std::ctype_base::space | std::ctype_base::blank, std::locale());
    std::string result;
    std::string line;
    while (std::getline(in, line)) {
      boost::algorithm::trim_if(line, blank);
      for (const char c : line) {
        if (!is_base64_char(static_cast<unsigned char>(c)))
          throw archive_exception(archive_exception::invalid_format);
      }
      result += line;
    }
    if (!in.eof()) in.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    return result;
  } catch (const std::exception& e) {
    rethrow_with_paths(e, path);
  }
}

void write_base64_text(const std::filesystem::path& path, const std::string& text) {
  try {
    mv::details::clear_crt_error();
    ofstream out(path, utf8 | no_bom);
    out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    // Opened (a failed open has thrown): what the writes fail with is theirs,
    // not what the open left behind (an existing file leaves
    // ERROR_ALREADY_EXISTS).
    mv::details::clear_crt_error();
    constexpr std::size_t line_length = 64;
    for (std::size_t at = 0; at < text.size(); at += line_length) {
      const std::size_t n = std::min(line_length, text.size() - at);
      out.write(text.data() + at, static_cast<std::streamsize>(n));
      out.put('\n');
    }
    // Closed here rather than by the destructor, so that a failure to
    // write the last buffer (a full disk) is reported, not lost.
    out.close();
  } catch (const std::exception& e) {
    rethrow_with_paths(e, path);
  }
}

}  // namespace mv::txtf

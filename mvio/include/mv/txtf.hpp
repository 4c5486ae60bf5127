// Text-file streams: standard file streams whose buffer converts through the
// text-file facet, so that the program reads and writes UTF-8 with LF while
// the file holds the encoding, BOM and line ends of the mode word. And the
// whole-file readers and writers of base64 text files built on them.
#pragma once

#include "mv/txtf_codecvt.hpp"

#include <filesystem>
#include <fstream>
#include <ios>
#include <locale>
#include <string>

namespace mv::txtf {
namespace details {

// Direction is 1 (input) or 2 (output).
template <template <class, class> class Stream, class Ch, class Tr, unsigned Direction>
class stream_impl : public Stream<Ch, Tr> {
  static_assert(Direction == 1 || Direction == 2);
  static constexpr std::ios_base::openmode own_mode =
      Direction == 1 ? std::ios_base::in : std::ios_base::out;

public:
  // Output: created or truncated; mode 0 is the locale's code page with
  // CRLF and no BOM.
  explicit stream_impl(const std::filesystem::path& path, mode m = 0) requires(Direction == 2)
      : Stream<Ch, Tr>(path, own_mode | std::ios_base::binary) {
    set_up(m == 0 ? default_output_mode : m);
  }

  // Input: encoding, BOM and newline are detected.
  explicit stream_impl(const std::filesystem::path& path) requires(Direction == 1)
      : Stream<Ch, Tr>(path, own_mode | std::ios_base::binary) {
    set_up(0);
  }

  ~stream_impl() override = default;

  // Whether the stream's locale already converts through a text-file facet.
  bool has_txtf_codecvt() const {
    const auto& facet = std::use_facet<std::codecvt<Ch, char, std::mbstate_t>>(this->getloc());
    return dynamic_cast<const codecvt<Ch>*>(&facet) != nullptr;
  }

  static constexpr mode default_output_mode = 0x458;

private:
  // A facet already in the locale stays, with its mode.
  void set_up(mode m) {
    if (has_txtf_codecvt()) return;
    const std::locale loc = this->getloc();
    this->imbue(std::locale(loc, new codecvt<Ch>(m, loc)));
  }
};

}  // namespace details

using ofstream = details::stream_impl<std::basic_ofstream, char, std::char_traits<char>, 2>;
using ifstream = details::stream_impl<std::basic_ifstream, char, std::char_traits<char>, 1>;

// The base64 text of a file of base64 lines (any encoding, BOM and line end),
// each line trimmed of spaces and blanks. A character outside the base64
// alphabet and "=" throws mv::archive_exception (invalid_format); a file
// failure throws std::filesystem::filesystem_error with the path.
std::string read_base64_text(const std::filesystem::path& path);

// Writes text as UTF-8 lines of 64 characters, each ended by CRLF. A file
// failure throws std::filesystem::filesystem_error with the path.
void write_base64_text(const std::filesystem::path& path, const std::string& text);

}  // namespace mv::txtf

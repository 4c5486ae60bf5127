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
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>

namespace mv::txtf {
namespace details {

// What an input text stream reads through: its file buffer, with one
// difference. libstdc++'s basic_filebuf throws "incomplete character in
// file" when the codec answers `partial` at the end of the file, which ends
// the last line with the stream bad. The bytes of a sequence that the end
// of the file cuts short are never converted, and the text before them is
// the file's text: here that failure is the end of the text. Every other
// failure passes on.
template <class Ch, class Tr>
class end_of_text_buffer : public std::basic_streambuf<Ch, Tr> {
public:
  using int_type = typename Tr::int_type;
  using pos_type = typename Tr::pos_type;
  using off_type = typename Tr::off_type;

  void attach(std::basic_filebuf<Ch, Tr>* file) noexcept { file_ = file; }

protected:
  int_type underflow() override {
    return until_cut([this] { return file_->sgetc(); });
  }
  int_type uflow() override {
    return until_cut([this] { return file_->sbumpc(); });
  }
  int_type pbackfail(int_type c) override {
    return Tr::eq_int_type(c, Tr::eof()) ? file_->sungetc() : file_->sputbackc(Tr::to_char_type(c));
  }
  std::streamsize showmanyc() override { return file_->in_avail(); }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override {
    return file_->pubseekoff(off, dir, which);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return file_->pubseekpos(pos, which);
  }
  int sync() override { return file_->pubsync(); }
  void imbue(const std::locale& loc) override { file_->pubimbue(loc); }

private:
  template <class Read>
  int_type until_cut(Read read) {
    try {
      return read();
    } catch (const std::ios_base::failure& e) {
      // libstdc++ names this failure only by its text.
      if (std::string_view(e.what()).find("incomplete character") == std::string_view::npos) throw;
      return Tr::eof();
    }
  }

  std::basic_filebuf<Ch, Tr>* file_ = nullptr;
};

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

  // Input: encoding, BOM and newline are detected. The stream reads through
  // its end_of_text_buffer; rdbuf() is still the file buffer.
  explicit stream_impl(const std::filesystem::path& path) requires(Direction == 1)
      : Stream<Ch, Tr>(path, own_mode | std::ios_base::binary) {
    set_up(0);
    end_of_text_.attach(this->rdbuf());
    const std::ios_base::iostate state = this->rdstate();
    this->std::basic_ios<Ch, Tr>::rdbuf(&end_of_text_);
    this->clear(state);
  }

  ~stream_impl() override = default;
  // The stream's buffer points into this object.
  stream_impl(const stream_impl&) = delete;
  stream_impl& operator=(const stream_impl&) = delete;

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

  struct no_buffer {};
  [[no_unique_address]] std::conditional_t<Direction == 1, end_of_text_buffer<Ch, Tr>, no_buffer>
      end_of_text_;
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

// The conversion facet of the library's text files.
//
// Inside the program a text file is UTF-8 with LF line ends. In the file it
// is UTF-8, UTF-16, UTF-32 or the narrow code page of a locale, with or
// without a byte-order mark, with CRLF, LF or CR line ends and, for UTF-16
// and UTF-32, little- or big-endian. A mode word says which, or asks the
// facet to find out on input. Bad input never fails a conversion: it becomes
// U+FFFD.
//
// All progress lives in the caller's std::mbstate_t (its first 32-bit word);
// the facet itself is immutable after construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <locale>

namespace mv::txtf {

// Mode word: encoding | BOM | newline | byte order.
using mode = std::uint32_t;

// Encoding (bits 0-3).
inline constexpr mode detect = 0x0;
inline constexpr mode utf8 = 0x1;
inline constexpr mode utf16 = 0x2;
inline constexpr mode utf32 = 0x4;
inline constexpr mode code_page = 0x8;
// Byte-order mark (bits 4-5): 0 or with_bom handles one, no_bom never does.
inline constexpr mode with_bom = 0x10;
inline constexpr mode no_bom = 0x20;
// Newline (bits 6-8); 0 detects on input and writes CRLF.
inline constexpr mode crlf = 0x40;
inline constexpr mode lf = 0x80;
inline constexpr mode cr = 0x100;
// Byte order (bits 10-11); 0 means little-endian.
inline constexpr mode little_endian = 0x400;
inline constexpr mode big_endian = 0x800;

inline constexpr mode encoding_field = 0xF;
inline constexpr mode bom_field = 0x30;
inline constexpr mode newline_field = 0x1C0;
inline constexpr mode byte_order_field = 0xC00;

// The mode as the facet uses it: unknown field values reset to 0, the code
// page never with a BOM. Bits outside the fields are kept.
mode normalize_mode(mode m) noexcept;

template <class Ch>
class codecvt;

template <>
class codecvt<char> : public std::codecvt<char, char, std::mbstate_t> {
public:
  using wide_facet = std::codecvt<wchar_t, char, std::mbstate_t>;

  // Throws std::bad_cast when the locale has no wide codecvt facet.
  codecvt(mode m, const std::locale& loc);
  ~codecvt() override;

  mode get_mode() const noexcept { return mode_; }
  const std::locale& get_locale() const noexcept { return locale_; }

protected:
  bool do_always_noconv() const noexcept override;
  int do_max_length() const noexcept override;
  int do_encoding() const noexcept override;
  result do_in(state_type& state, const extern_type* from, const extern_type* from_end,
               const extern_type*& from_next, intern_type* to, intern_type* to_end,
               intern_type*& to_next) const override;
  result do_out(state_type& state, const intern_type* from, const intern_type* from_end,
                const intern_type*& from_next, extern_type* to, extern_type* to_end,
                extern_type*& to_next) const override;
  result do_unshift(state_type& state, extern_type* to, extern_type* to_end,
                    extern_type*& to_next) const override;
  int do_length(state_type& state, const extern_type* from, const extern_type* from_end,
                std::size_t max) const override;

private:
  mode mode_;
  std::locale locale_;
  const wide_facet* narrow_;
  char replacement_ = '?';
};

namespace details {

// Conversion-state word (the first 32 bits of the std::mbstate_t).
inline constexpr std::uint32_t st_encoding = 0x7;  // 1 code page, 2 UTF-8, 3 UTF-16, 4 UTF-32
inline constexpr std::uint32_t st_narrow = 1, st_utf8 = 2, st_utf16 = 3, st_utf32 = 4;
inline constexpr std::uint32_t st_bom = 0x18;
inline constexpr std::uint32_t st_bom_seen = 0x08, st_bom_none = 0x10;
inline constexpr std::uint32_t st_newline = 0xE0;
inline constexpr std::uint32_t st_nl_crlf = 0x20, st_nl_lf = 0x40, st_nl_cr = 0x60,
                               st_nl_mixed = 0x80;
inline constexpr std::uint32_t st_byte_order = 0x300;
inline constexpr std::uint32_t st_le = 0x100, st_be = 0x200;
inline constexpr std::uint32_t st_owed = 0xC00;  // UTF-8 bytes still owed or expected
inline constexpr int st_owed_shift = 10;
inline constexpr std::uint32_t st_bits = 0x3FFFF000;  // low 18 bits of that code point
inline constexpr int st_bits_shift = 12;
inline constexpr std::uint32_t st_cr_pending = 0x40000000;

std::uint32_t load_state(const std::mbstate_t& state) noexcept;
void store_state(std::mbstate_t& state, std::uint32_t word) noexcept;

// One decoded step: the bytes used (0: more bytes are needed) and the code
// point, if the bytes gave one.
struct decoded {
  std::size_t used = 0;
  bool has_code_point = false;
  char32_t code_point = 0;
};

// One UTF-8 sequence of the file; strict follows Unicode's well-formed
// table, lenient takes every form (overlong, 5- and 6-byte, surrogate pairs
// written as two 3-byte forms).
decoded decode_utf8(const unsigned char* p, std::size_t n, bool strict) noexcept;

// One character of the locale's code page.
decoded narrow_decode(const std::codecvt<wchar_t, char, std::mbstate_t>& facet,
                      const unsigned char* p, std::size_t n);

// One code point of the file, after BOM, newline and noncharacter rules.
decoded decode_char(mode m, std::uint32_t& state, const unsigned char* p, std::size_t n,
                    const std::codecvt<wchar_t, char, std::mbstate_t>& facet);

// Up to three code points as UTF-8, all or nothing: bytes written or -1.
int encode_utf8(const char32_t* cps, std::size_t count, unsigned char* out,
                std::size_t room) noexcept;

// One code point to the file's bytes: bytes written or -1 when they do not
// fit (the state may then hold changes the caller has to undo).
int encode_char(mode m, std::uint32_t& state, char32_t cp, unsigned char* out, std::size_t room,
                const std::codecvt<wchar_t, char, std::mbstate_t>& facet, char replacement);

// The next code point of internal UTF-8, resuming a sequence kept in the
// state. Returns false when the input ends inside a sequence (its bytes
// consumed, the sequence kept in the state).
bool utf8_decode_step(std::uint32_t& state, const unsigned char*& p, const unsigned char* end,
                      char32_t& cp) noexcept;

}  // namespace details
}  // namespace mv::txtf

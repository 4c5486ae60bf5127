// The text-file conversion facet: file encodings to internal UTF-8 and back.
#include "mv/txtf_codecvt.hpp"

#include <algorithm>
#include <cstring>

namespace mv::txtf {

using wide_codecvt = std::codecvt<wchar_t, char, std::mbstate_t>;

// Unknown encoding or newline values are cleared from their fields, and both bits set in the BOM
// or byte-order field clears that field. The code page always gets no_bom, so later equality tests
// see only the listed values.
mode normalize_mode(mode m) noexcept {
  const mode enc = m & encoding_field;
  if (enc != detect && enc != utf8 && enc != utf16 && enc != utf32 && enc != code_page)
    m &= ~encoding_field;
  if ((m & encoding_field) == code_page) m = (m & ~bom_field) | no_bom;
  if ((m & bom_field) == bom_field) m &= ~bom_field;
  const mode nl = m & newline_field;
  if (nl != 0 && nl != crlf && nl != lf && nl != cr) m &= ~newline_field;
  if ((m & byte_order_field) == byte_order_field) m &= ~byte_order_field;
  return m;
}

namespace details {

// The facet's state lives in the first four bytes of mbstate_t.
static_assert(sizeof(std::mbstate_t) >= sizeof(std::uint32_t), "the state word must fit");

// memcpy reads the word without assuming anything about mbstate_t's layout or alignment.
std::uint32_t load_state(const std::mbstate_t& state) noexcept {
  std::uint32_t word;
  std::memcpy(&word, &state, sizeof word);
  return word;
}

void store_state(std::mbstate_t& state, std::uint32_t word) noexcept {
  std::memcpy(&state, &word, sizeof word);
}

namespace {

// U+FFFD stands in for undecodable input; U+FEFF is the byte-order mark.
constexpr char32_t replacement_char = 0xFFFD;
constexpr char32_t bom_char = 0xFEFF;

constexpr bool is_surrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDFFF; }
constexpr bool is_high_surrogate(char32_t c) noexcept { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t c) noexcept { return c >= 0xDC00 && c <= 0xDFFF; }
// Matches code points whose low 16 bits are FFFE or FFFF in any plane, for example 0x1FFFF.
constexpr bool is_noncharacter(char32_t c) noexcept { return (c & 0xFFFF) >= 0xFFFE; }

// A decoded value with used 0 means more input is needed. nothing() consumes bytes without
// producing a character.
decoded give(std::size_t used, char32_t cp) noexcept { return {used, true, cp}; }
decoded nothing(std::size_t used) noexcept { return {used, false, 0}; }
decoded need_more() noexcept { return {}; }

// Byte order for UTF-16/32: the state's, else the mode's (little-endian by
// default), which the state then keeps.
bool big_endian_order(mode m, std::uint32_t& state) noexcept {
  // The order is fixed in the state on first use, so later calls keep it even if only the mode
  // supplied it.
  std::uint32_t order = state & st_byte_order;
  if (order == 0) {
    order = (m & byte_order_field) == big_endian ? st_be : st_le;
    state |= order;
  }
  return order == st_be;
}

// A pair such as LE bytes 3D D8 00 DE gives 0xD83D and 0xDE00, then 0x10000 + (0x3D<<10) + 0x200 =
// 0x1F600. A high unit without a low one consumes only 2 bytes, so the next unit is decoded
// afresh.
decoded decode_utf16(mode m, std::uint32_t& state, const unsigned char* p, std::size_t n) noexcept {
  const bool be = big_endian_order(m, state);
  auto unit = [&](std::size_t at) -> char32_t {
    return be ? char32_t(p[at] << 8 | p[at + 1]) : char32_t(p[at + 1] << 8 | p[at]);
  };
  if (n < 2) return need_more();
  const char32_t u0 = unit(0);
  if (is_high_surrogate(u0)) {
    if (n < 4) return need_more();
    const char32_t u1 = unit(2);
    if (!is_low_surrogate(u1)) return give(2, replacement_char);
    return give(4, 0x10000 + ((u0 - 0xD800) << 10) + (u1 - 0xDC00));
  }
  if (is_low_surrogate(u0)) return give(2, replacement_char);
  return give(2, u0);
}

// Surrogates and values above 0x10FFFF give U+FFFD, still consuming all 4 bytes.
decoded decode_utf32(mode m, std::uint32_t& state, const unsigned char* p, std::size_t n) noexcept {
  const bool be = big_endian_order(m, state);
  if (n < 4) return need_more();
  const char32_t c = be ? char32_t(p[0]) << 24 | char32_t(p[1]) << 16 | char32_t(p[2]) << 8 | p[3]
                        : char32_t(p[3]) << 24 | char32_t(p[2]) << 16 | char32_t(p[1]) << 8 | p[0];
  if (is_surrogate(c) || c > 0x10FFFF) return give(4, replacement_char);
  return give(4, c);
}

// Records a newline kind; a second, different kind makes it mixed.
void record_newline(std::uint32_t& state, std::uint32_t kind) noexcept {
  // Once a kind is recorded, any different kind turns the field to mixed, which then stays.
  const std::uint32_t met = state & st_newline;
  if (met == 0)
    state |= kind;
  else if (met != kind)
    state = (state & ~st_newline) | st_nl_mixed;
}

void set_encoding(std::uint32_t& state, std::uint32_t enc) noexcept {
  state = (state & ~st_encoding) | enc;
}

void set_bom(std::uint32_t& state, std::uint32_t bom) noexcept { state = (state & ~st_bom) | bom; }

// Above 0xFFFF, a surrogate pair is written. For example, 0x1F600 minus 0x10000 is 0xF600, giving
// units 0xD83D and 0xDE00.
void put_utf16(char32_t c, bool be, unsigned char*& out) noexcept {
  auto unit = [&](char32_t u) {
    if (be) {
      *out++ = static_cast<unsigned char>(u >> 8);
      *out++ = static_cast<unsigned char>(u);
    } else {
      *out++ = static_cast<unsigned char>(u);
      *out++ = static_cast<unsigned char>(u >> 8);
    }
  };
  if (c >= 0x10000) {
    c -= 0x10000;
    unit(0xD800 + (c >> 10));
    unit(0xDC00 + (c & 0x3FF));
  } else {
    unit(c);
  }
}

// The shift walks from the high byte down for big-endian and from the low byte up otherwise.
void put_utf32(char32_t c, bool be, unsigned char*& out) noexcept {
  for (int i = 0; i < 4; ++i) {
    const int shift = be ? 24 - 8 * i : 8 * i;
    *out++ = static_cast<unsigned char>(c >> shift);
  }
}

// Byte counts matching the branches of encode_utf8.
std::size_t utf8_length(char32_t c) noexcept {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// The code points through the code page's facet; bytes written, -1 when the
// room is too small, or 0 with `failed` when the code page cannot show them.
int narrow_encode(const wide_codecvt& facet, const char32_t* cps, std::size_t count,
                  unsigned char* out, std::size_t room, bool& failed) {
  // Converts to UTF-16 units held in wchar_t. encode_char passes at most three code points, so six
  // units always suffice.
  failed = false;
  wchar_t units[6];
  std::size_t n_units = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = cps[i];
    if (c >= 0x10000) {
      c -= 0x10000;
      units[n_units++] = static_cast<wchar_t>(0xD800 + (c >> 10));
      units[n_units++] = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
    } else {
      units[n_units++] = static_cast<wchar_t>(c);
    }
  }
  constexpr std::size_t buffer_size = 32;
  char buffer[buffer_size];
  // Output is limited to 32 bytes or room, whichever is smaller.
  const std::size_t size = std::min(buffer_size, room);
  std::mbstate_t st{};
  const wchar_t* from = units;
  const wchar_t* const from_end = units + n_units;
  char* to = buffer;
  char* const to_end = buffer + size;
  for (;;) {
    const wchar_t* from_next = from;
    char* to_next = to;
    const auto r = facet.out(st, from, from_end, from_next, to, to_end, to_next);
    const bool progress = from_next != from || to_next != to;
    from = from_next;
    to = to_next;
    // Stops when every unit is consumed. It keeps going while progress is made, and answers -1
    // only when the facet stalls on partial with less room than the buffer. Every other outcome
    // counts as unrepresentable.
    if (r == std::codecvt_base::ok && from == from_end) break;
    if ((r == std::codecvt_base::ok || r == std::codecvt_base::partial) && progress &&
        from != from_end)
      continue;
    if (r == std::codecvt_base::partial && !progress && size < buffer_size) return -1;
    failed = true;
    return 0;
  }
  const std::size_t written = static_cast<std::size_t>(to - buffer);
  std::memcpy(out, buffer, written);
  return static_cast<int>(written);
}

}  // namespace

// strict rejects C0/C1 leads, leads F5 and up, overlong E0/F0 forms and encoded surrogates.
// Lenient mode accepts overlong and 5- or 6-byte forms but still rejects values above 0x10FFFF.
// Too few bytes for the lead's length always asks for more.
decoded decode_utf8(const unsigned char* p, std::size_t n, bool strict) noexcept {
  if (n == 0) return need_more();
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return give(1, b0);
  if (b0 < (strict ? 0xC2 : 0xC0)) return give(1, replacement_char);
  std::size_t len;
  char32_t value;
  if (b0 < 0xE0) {
    len = 2;
    value = b0 & 0x1F;
  } else if (b0 < 0xF0) {
    len = 3;
    value = b0 & 0x0F;
  } else if (b0 < 0xF8) {
    len = 4;
    value = b0 & 0x07;
  } else if (b0 < 0xFC) {
    len = 5;
    value = b0 & 0x03;
  } else {
    len = 6;
    value = b0 & 0x01;
  }
  if (n < len) return need_more();
  for (std::size_t i = 1; i < len; ++i) {
    // A bad continuation at position i consumes only i bytes, so the offending byte is decoded
    // next as a new lead.
    if ((p[i] & 0xC0) != 0x80) return give(i, replacement_char);
    value = value << 6 | (p[i] & 0x3F);
  }
  if (strict) {
    const unsigned char b1 = p[1];
    if (b0 >= 0xF5 || (b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 > 0x9F) ||
        (b0 == 0xF0 && b1 < 0x90) || (b0 == 0xF4 && b1 > 0x8F))
      return give(len, replacement_char);
    return give(len, value);
  }
  // For example, ED A0 BD ED B8 80 decodes to 0xD83D and 0xDE00, which join to 0x1F600.
  if (len == 3 && is_high_surrogate(value)) {
    // A pair written as two 3-byte forms (CESU-8) is joined.
    if (n < 6) return need_more();
    if (p[3] >= 0xE0 && p[3] < 0xF0 && (p[4] & 0xC0) == 0x80 && (p[5] & 0xC0) == 0x80) {
      const char32_t low = char32_t(p[3] & 0x0F) << 12 | char32_t(p[4] & 0x3F) << 6 | (p[5] & 0x3F);
      if (is_low_surrogate(low))
        return give(6, 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00));
    }
    // A high surrogate with no low partner consumes its 3 bytes as U+FFFD.
    return give(3, replacement_char);
  }
  if (is_surrogate(value) || value > 0x10FFFF) return give(len, replacement_char);
  return give(len, value);
}

// Tries prefixes of growing length from a fresh state until the facet stops answering partial. An
// error consumes one byte as U+FFFD, and output with no units counts as consumed without a
// character. If every prefix is partial, more input is asked for.
decoded narrow_decode(const wide_codecvt& facet, const unsigned char* p, std::size_t n) {
  const char* const from = reinterpret_cast<const char*>(p);
  for (std::size_t k = 1; k <= n; ++k) {
    std::mbstate_t st{};
    wchar_t units[2];
    const char* from_next = from;
    wchar_t* to_next = units;
    const auto r = facet.in(st, from, from + k, from_next, units, units + 2, to_next);
    if (r == std::codecvt_base::partial) continue;
    if (r != std::codecvt_base::ok) return give(1, replacement_char);
    const std::size_t used = static_cast<std::size_t>(from_next - from);
    if (used == 0)  // a facet that takes nothing would stall the reader
      return give(1, replacement_char);
    const std::ptrdiff_t got = to_next - units;
    if (got == 0) return nothing(used);
    // Truncating to char16_t keeps the low 16 bits where wchar_t is 32 bits wide.
    const char32_t u0 = static_cast<char16_t>(units[0]);
    if (got == 2 && is_high_surrogate(u0) && is_low_surrogate(static_cast<char16_t>(units[1])))
      return give(used,
                  0x10000 + ((u0 - 0xD800) << 10) + (static_cast<char16_t>(units[1]) - 0xDC00));
    return give(used, is_surrogate(u0) ? replacement_char : u0);
  }
  return need_more();
}

// A fixed encoding in the mode overrides the state. Under detect, the state's recorded encoding is
// used, and 0 means still undecided.
decoded decode_char(mode m, std::uint32_t& state, const unsigned char* p, std::size_t n,
                    const wide_codecvt& facet) {
  const mode enc = m & encoding_field;
  const bool handle_bom = (m & bom_field) != no_bom;
  std::uint32_t in_use = state & st_encoding;
  if (enc == utf8)
    in_use = st_utf8;
  else if (enc == utf16)
    in_use = st_utf16;
  else if (enc == utf32)
    in_use = st_utf32;
  else if (enc == code_page)
    in_use = st_narrow;

  decoded d;
  if (in_use == 0) {
    // BOM sniffing, on the file's first bytes.
    if (handle_bom && (state & st_bom) == 0) {
      if (n == 0) return need_more();
      std::uint32_t found_enc = 0, found_order = 0;
      std::size_t bom_len = 0;
      switch (p[0]) {
        case 0xFF:
          if (n < 4) return need_more();
          if (p[1] == 0xFE && p[2] == 0 && p[3] == 0)
            found_enc = st_utf32, found_order = st_le, bom_len = 4;
          else if (p[1] == 0xFE)
            found_enc = st_utf16, found_order = st_le, bom_len = 2;
          break;
        case 0xFE:
          if (n < 2) return need_more();
          if (p[1] == 0xFF) found_enc = st_utf16, found_order = st_be, bom_len = 2;
          break;
        case 0x00:
          if (n < 4) return need_more();
          if (p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF)
            found_enc = st_utf32, found_order = st_be, bom_len = 4;
          break;
        case 0xEF: {
          const decoded u = decode_utf8(p, n, true);
          if (u.used == 0) return need_more();
          // Only EF BB BF, decoded strictly to U+FEFF, counts as a UTF-8 BOM.
          if (u.used == 3 && u.code_point == bom_char) found_enc = st_utf8, bom_len = 3;
          break;
        }
        default:
          break;
      }
      // The BOM is consumed without output, and its encoding and byte order are recorded.
      if (bom_len != 0) {
        set_encoding(state, found_enc);
        state = (state & ~st_byte_order) | found_order;
        set_bom(state, st_bom_seen);
        return nothing(bom_len);
      }
      // No BOM: marking it none keeps sniffing from running again.
      set_bom(state, st_bom_none);
    }
    // Detection: the first non-ASCII character decides.
    const decoded u = decode_utf8(p, n, true);
    if (u.used == 0) return need_more();
    if (u.code_point == replacement_char) {
      set_encoding(state, st_narrow);
      d = narrow_decode(facet, p, n);
    } else if (u.used > 1) {
      set_encoding(state, st_utf8);
      d = u;
    } else {
      const decoded c = narrow_decode(facet, p, n);
      if (c.used == 0) return need_more();
      if (c.has_code_point && c.code_point == u.code_point && c.used == u.used) {
        d = u;
      } else if (c.has_code_point && c.code_point == replacement_char) {
        set_encoding(state, st_utf8);
        d = u;
      } else {
        set_encoding(state, st_narrow);
        d = c;
      }
    }
  } else if (in_use == st_utf8) {
    d = decode_utf8(p, n, false);
  } else if (in_use == st_utf16) {
    d = decode_utf16(m, state, p, n);
  } else if (in_use == st_utf32) {
    d = decode_utf32(m, state, p, n);
  } else {
    d = narrow_decode(facet, p, n);
  }
  // A need-more or empty result returns at once, skipping the BOM and newline steps.
  if (d.used == 0 || !d.has_code_point) return d;

  // A BOM as the first character of a Unicode file is dropped.
  if ((state & st_encoding) != st_narrow && in_use != st_narrow && handle_bom &&
      (state & st_bom) == 0) {
    if (d.code_point == bom_char) {
      set_bom(state, st_bom_seen);
      return nothing(d.used);
    }
    set_bom(state, st_bom_none);
  }

  // Newlines.
  char32_t c = d.code_point;
  const mode nl = m & newline_field;
  // In lf and cr modes, CR and LF each become LF and are recorded separately, so CR LF gives two
  // newlines and a mixed record.
  if (nl == lf || nl == cr) {
    if (c == U'\r' || c == U'\n') {
      record_newline(state, c == U'\r' ? st_nl_cr : st_nl_lf);
      c = U'\n';
    }
  } else {
    // Otherwise CR is emitted as LF at once and marked pending. An LF right after it is swallowed
    // and recorded as CRLF, while anything else records a lone CR. For example, "a\rb" gives
    // "a\nb" with a CR newline.
    const bool pending = (state & st_cr_pending) != 0;
    if (pending && c != U'\n') record_newline(state, st_nl_cr);
    if (c == U'\r') {
      state |= st_cr_pending;
      c = U'\n';
    } else {
      state &= ~st_cr_pending;
      if (c == U'\n') {
        if (pending) {
          record_newline(state, st_nl_crlf);
          return nothing(d.used);
        }
        record_newline(state, st_nl_lf);
      }
    }
  }
  // Noncharacters become U+FFFD after newline mapping.
  if (is_noncharacter(c)) c = replacement_char;
  return give(d.used, c);
}

// The total is computed first so that nothing is written when it will not fit (-1). For example,
// U+20AC gives E2 82 AC, 3 bytes.
int encode_utf8(const char32_t* cps, std::size_t count, unsigned char* out,
                std::size_t room) noexcept {
  std::size_t need = 0;
  for (std::size_t i = 0; i < count; ++i) need += utf8_length(cps[i]);
  if (need > room) return -1;
  for (std::size_t i = 0; i < count; ++i) {
    const char32_t c = cps[i];
    if (c < 0x80) {
      *out++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<unsigned char>(0xC0 | c >> 6);
      *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = static_cast<unsigned char>(0xE0 | c >> 12);
      *out++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<unsigned char>(0xF0 | c >> 18);
      *out++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<int>(need);
}

// Returns bytes written, -1 when room is too small, or 0 for a dropped CR. Under detect with
// nothing recorded, the code page is chosen and recorded.
int encode_char(mode m, std::uint32_t& state, char32_t cp, unsigned char* out, std::size_t room,
                const wide_codecvt& facet, char replacement) {
  mode enc = m & encoding_field;
  if (enc == detect) {
    switch (state & st_encoding) {
      case st_utf8:
        enc = utf8;
        break;
      case st_utf16:
        enc = utf16;
        break;
      case st_utf32:
        enc = utf32;
        break;
      case st_narrow:
        enc = code_page;
        break;
      default:
        enc = code_page;
        set_encoding(state, st_narrow);
        break;
    }
  }
  // Internal CRs are dropped: the file's line ends come from LF alone.
  if (cp == U'\r') return 0;

  char32_t seq[4];
  std::size_t count = 0;
  // Before the first character of Unicode output, a BOM is added unless the mode says no_bom. The
  // state records the choice so it happens once.
  if (enc != code_page && (state & st_bom) == 0) {
    if ((m & bom_field) == no_bom) {
      set_bom(state, st_bom_none);
    } else {
      set_bom(state, st_bom_seen);
      seq[count++] = bom_char;
    }
  }
  if (is_noncharacter(cp)) cp = replacement_char;
  if (cp == U'\n') {
    // The kind is fixed on the first LF, from the state if decoding recorded one, else from the
    // mode. Mixed and any unset mode write CR LF.
    std::uint32_t kind = state & st_newline;
    if (kind == 0) {
      const mode nl = m & newline_field;
      kind = nl == lf ? st_nl_lf : nl == cr ? st_nl_cr : st_nl_crlf;
      state |= kind;
    }
    if (kind == st_nl_lf) {
      seq[count++] = U'\n';
    } else if (kind == st_nl_cr) {
      seq[count++] = U'\r';
    } else {
      seq[count++] = U'\r';
      seq[count++] = U'\n';
    }
  } else {
    seq[count++] = cp;
  }

  switch (enc) {
    case utf8:
      return encode_utf8(seq, count, out, room);
    case utf16: {
      const bool be = big_endian_order(m, state);
      std::size_t need = 0;
      // Code points above 0xFFFF need a surrogate pair, 4 bytes.
      for (std::size_t i = 0; i < count; ++i) need += seq[i] >= 0x10000 ? 4 : 2;
      if (need > room) return -1;
      for (std::size_t i = 0; i < count; ++i) put_utf16(seq[i], be, out);
      return static_cast<int>(need);
    }
    case utf32: {
      const bool be = big_endian_order(m, state);
      const std::size_t need = 4 * count;
      if (need > room) return -1;
      for (std::size_t i = 0; i < count; ++i) put_utf32(seq[i], be, out);
      return static_cast<int>(need);
    }
    // A code point the page cannot show is written as the single replacement byte, or -1 when
    // there is no room for it.
    default: {
      bool failed = false;
      const int n = narrow_encode(facet, seq, count, out, room, failed);
      if (!failed) return n;
      if (room == 0) return -1;
      *out = static_cast<unsigned char>(replacement);
      return 1;
    }
  }
}

// A resumable UTF-8 reader for do_out. A character cut off at end returns false with its owed
// count and bits saved in the state. Leads outside C2..F4 give U+FFFD. A bad continuation gives
// U+FFFD without consuming that byte.
bool utf8_decode_step(std::uint32_t& state, const unsigned char*& p, const unsigned char* end,
                      char32_t& cp) noexcept {
  std::uint32_t owed = (state & st_owed) >> st_owed_shift;
  char32_t value = (state & st_bits) >> st_bits_shift;
  state &= ~(st_owed | st_bits);
  if (owed == 0) {
    const unsigned char b = *p++;
    if (b < 0x80) {
      cp = b;
      return true;
    }
    if (b < 0xC2 || b > 0xF4) {
      cp = replacement_char;
      return true;
    }
    owed = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    value = b & (b < 0xE0 ? 0x1F : b < 0xF0 ? 0x0F : 0x07);
  }
  while (owed > 0) {
    if (p == end) {
      // The bits are masked to st_bits, so only what fits there survives.
      state |= owed << st_owed_shift | (value << st_bits_shift & st_bits);
      return false;
    }
    if ((*p & 0xC0) != 0x80) {
      cp = replacement_char;
      return true;
    }
    value = value << 6 | (*p++ & 0x3F);
    --owed;
  }
  cp = is_surrogate(value) || value > 0x10FFFF ? replacement_char : value;
  return true;
}

}  // namespace details

using namespace details;

// refs 0 lets the locale own the facet. narrow_ points into the copied locale_, so the code page
// facet lives as long as this one.
codecvt<char>::codecvt(mode m, const std::locale& loc)
    : std::codecvt<char, char, std::mbstate_t>(std::size_t(0)),
      mode_(normalize_mode(m)),
      locale_(loc),
      narrow_(&std::use_facet<wide_facet>(locale_)) {}

codecvt<char>::~codecvt() = default;

// Conversion is always performed, since file bytes and internal UTF-8 can differ.
bool codecvt<char>::do_always_noconv() const noexcept { return false; }

// An upper bound on file bytes per internal character, covering a BOM read along with the first
// character and a CR LF pair. For example, UTF-8 with a BOM gives 3 plus a 6-byte CESU-8 pair,
// which is 9.
int codecvt<char>::do_max_length() const noexcept {
  const bool c = (mode_ & bom_field) == no_bom;
  const mode nl = mode_ & newline_field;
  const bool n = nl == lf || nl == cr;
  const int f = narrow_->max_length();
  switch (mode_ & encoding_field) {
    case utf8:
      return c ? 6 : 9;
    case utf16:
      return c ? 4 : 6;
    case utf32:
      return c ? (n ? 4 : 8) : (n ? 8 : 12);
    case code_page:
      return n ? f : 2 * f;
    default:
      return std::max(2 * f, n ? (c ? 6 : 9) : (c ? 8 : 12));
  }
}

// -1 (state-dependent) when a BOM may appear or the newline form is open, 0 (variable) for CR LF,
// which collapses two characters. Under lf or cr, UTF-32 is a fixed 4, the code page follows its
// facet, and anything else is variable.
int codecvt<char>::do_encoding() const noexcept {
  const mode nl = mode_ & newline_field;
  if ((mode_ & bom_field) != no_bom || nl == 0) return -1;
  if (nl == crlf) return 0;
  switch (mode_ & encoding_field) {
    case utf32:
      return 4;
    case code_page:
      return narrow_->encoding();
    default:
      return 0;
  }
}

// Decodes one character at a time into UTF-8. When output ends inside a character's bytes, the
// remaining count and code point go into the state and one input byte is held back, so the call
// returns partial. For example, U+20AC with one byte of room writes E2, and the next call writes
// 82 AC before advancing.
codecvt<char>::result codecvt<char>::do_in(state_type& state, const extern_type* from,
                                           const extern_type* from_end,
                                           const extern_type*& from_next, intern_type* to,
                                           intern_type* to_end, intern_type*& to_next) const {
  std::uint32_t st = load_state(state);
  const auto* p = reinterpret_cast<const unsigned char*>(from);
  const auto* const end = reinterpret_cast<const unsigned char*>(from_end);
  auto* out = reinterpret_cast<unsigned char*>(to);
  auto* const out_end = reinterpret_cast<unsigned char*>(to_end);

  while (p < end && out < out_end) {
    unsigned char bytes[4];
    std::size_t len = 0;
    std::size_t step;
    char32_t cp;
    const std::uint32_t owed = (st & st_owed) >> st_owed_shift;
    if (owed != 0) {
      // The tail of a character the last call had no room for.
      cp = (st & st_bits) >> st_bits_shift;
      st &= ~(st_owed | st_bits);
      // Counting i down rebuilds the highest remaining 6-bit group first.
      for (std::uint32_t i = owed; i > 0; --i)
        bytes[len++] = static_cast<unsigned char>(0x80 | (cp >> (6 * (i - 1)) & 0x3F));
      // Only the held-back byte remains to be consumed.
      step = 1;
    } else {
      const std::uint32_t before = st;
      const decoded d = decode_char(mode_, st, p, static_cast<std::size_t>(end - p), *narrow_);
      if (d.used == 0) {
        // Restoring the state undoes any byte order or BOM marks decode_char made on the
        // incomplete input.
        st = before;
        break;
      }
      if (!d.has_code_point) {
        p += d.used;
        continue;
      }
      cp = d.code_point;
      len = static_cast<std::size_t>(encode_utf8(&cp, 1, bytes, sizeof bytes));
      step = d.used;
    }
    const std::size_t fit = std::min(len, static_cast<std::size_t>(out_end - out));
    std::memcpy(out, bytes, fit);
    out += fit;
    if (fit < len) {
      // Hold one input byte back so that the caller comes back for the rest.
      const std::uint32_t rest = static_cast<std::uint32_t>(len - fit);
      st |= rest << st_owed_shift | (static_cast<std::uint32_t>(cp) << st_bits_shift & st_bits);
      p += step - 1;
    } else {
      p += step;
    }
  }
  store_state(state, st);
  from_next = reinterpret_cast<const extern_type*>(p);
  to_next = reinterpret_cast<intern_type*>(out);
  // Partial whenever input remains, including when the output filled up.
  return p < end ? partial : ok;
}

// Converts internal UTF-8 to the file encoding. When a character does not fit, the state and
// pointer return to its start and the result is partial. A character cut off at the end is
// consumed into the state and also reported as partial.
codecvt<char>::result codecvt<char>::do_out(state_type& state, const intern_type* from,
                                            const intern_type* from_end,
                                            const intern_type*& from_next, extern_type* to,
                                            extern_type* to_end, extern_type*& to_next) const {
  std::uint32_t st = load_state(state);
  const auto* p = reinterpret_cast<const unsigned char*>(from);
  const auto* const end = reinterpret_cast<const unsigned char*>(from_end);
  auto* out = reinterpret_cast<unsigned char*>(to);
  auto* const out_end = reinterpret_cast<unsigned char*>(to_end);
  result r = ok;
  while (p < end) {
    const std::uint32_t before = st;
    const unsigned char* const start = p;
    char32_t cp;
    if (!utf8_decode_step(st, p, end, cp)) break;
    const int n = encode_char(mode_, st, cp, out, static_cast<std::size_t>(out_end - out), *narrow_,
                              replacement_);
    if (n < 0) {
      st = before;
      p = start;
      r = partial;
      break;
    }
    out += n;
  }
  if (r == ok && (st & st_owed) != 0) r = partial;
  store_state(state, st);
  from_next = reinterpret_cast<const intern_type*>(p);
  to_next = reinterpret_cast<extern_type*>(out);
  return r;
}

// Writes nothing; a partial character left in the state is an error.
codecvt<char>::result codecvt<char>::do_unshift(state_type& state, extern_type* to, extern_type*,
                                                extern_type*& to_next) const {
  to_next = to;
  // The same st_owed bits are tested whichever direction left them.
  return (load_state(state) & st_owed) != 0 ? error : ok;
}

// Runs do_in with one output byte at a time, counting internal bytes up to max, and returns the
// file bytes consumed. The state advances as do_in leaves it. A step with no progress either way
// ends the count.
int codecvt<char>::do_length(state_type& state, const extern_type* from,
                             const extern_type* from_end, std::size_t max) const {
  const extern_type* p = from;
  std::size_t produced = 0;
  while (produced < max && p < from_end) {
    char byte;
    char* to_next = &byte;
    const extern_type* next = p;
    do_in(state, p, from_end, next, &byte, &byte + 1, to_next);
    if (to_next == &byte && next == p) break;
    if (to_next != &byte) ++produced;
    p = next;
  }
  return static_cast<int>(p - from);
}

}  // namespace mv::txtf

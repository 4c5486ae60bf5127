// The text-file facet: detection, decoding, newlines and bad input on the way
// in; BOM, newline and encodings on the way out.
#include "mv/txtf_codecvt.hpp"

#include "test_code_page.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace mv::txtf;
namespace d = mv::txtf::details;
using cvt_base = std::codecvt_base;
using mv_test::test_locale;

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// Result of one in() call: decoded text, result code, bytes consumed and the state word taken from
// the mbstate.
struct in_result {
  std::string text;
  cvt_base::result result;
  std::size_t consumed;
  std::uint32_t state;
};

// One call of in() over the whole file with ample room.
in_result read(mode m, const std::string& file) {
  const codecvt<char> cvt(m, test_locale());
  std::mbstate_t st{};
  // Four output bytes per input byte plus 8 is enough for these rows, so in() never stops early
  // for lack of output space.
  std::string out(file.size() * 4 + 8, '\0');
  const char* from_next = nullptr;
  char* to_next = nullptr;
  const auto r = cvt.in(st, file.data(), file.data() + file.size(), from_next, out.data(),
                        out.data() + out.size(), to_next);
  out.resize(static_cast<std::size_t>(to_next - out.data()));
  // consumed is how far from_next moved, which shows where a following call would have to resume.
  return {out, r, static_cast<std::size_t>(from_next - file.data()), d::load_state(st)};
}

// out() over the internal text, then unshift().
std::string write(mode m, const std::string& text, std::uint32_t* state_out = nullptr) {
  const codecvt<char> cvt(m, test_locale());
  std::mbstate_t st{};
  std::string out(text.size() * 12 + 16, '\0');
  const char* from_next = nullptr;
  char* to_next = nullptr;
  const auto r = cvt.out(st, text.data(), text.data() + text.size(), from_next, out.data(),
                         out.data() + out.size(), to_next);
  // Every call here must take the whole text and report ok; the state word is handed back only
  // when state_out is given.
  EXPECT_EQ(r, cvt_base::ok);
  EXPECT_EQ(from_next, text.data() + text.size());
  out.resize(static_cast<std::size_t>(to_next - out.data()));
  if (state_out) *state_out = d::load_state(st);
  return out;
}

// UTF-8 spellings of the characters used in the expected texts.
const std::string e_acute = "\xC3\xA9";          // U+00E9
const std::string euro = "\xE2\x82\xAC";         // U+20AC
const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
const std::string grin = "\xF0\x9F\x98\x80";     // U+1F600
const std::string han = "\xE4\xB8\x80";          // U+4E00

// normalize_mode resets conflicting or unknown fields and keeps bits outside its fields; code_page
// also gains no_bom.
TEST(TxtfCodecvt, ModeNormalisation) {
  EXPECT_EQ(normalize_mode(0x3), 0x0u);  // unknown encoding
  EXPECT_EQ(normalize_mode(code_page), code_page | no_bom);
  EXPECT_EQ(normalize_mode(utf8 | 0x30), utf8);  // both BOM bits
  EXPECT_EQ(normalize_mode(utf8 | 0xC0), utf8);  // two newline bits
  EXPECT_EQ(normalize_mode(utf16 | 0xC00), utf16);
  EXPECT_EQ(normalize_mode(utf16 | 0x1000 | 0x200), utf16 | 0x1000 | 0x200);  // outside bits kept
}

TEST(TxtfCodecvt, DetectsEncodingAndBom) {
  struct row {
    const char* name;
    std::string file;
    std::string text;
    std::uint32_t encoding, bom, order;
  };
  // Texts are shown as UTF-8. ASCII leaves the encoding undecided; a first non-ASCII sequence that
  // is not accepted as UTF-8 (a surrogate form, or U+FFFD itself) picks the code page, whose table
  // then decodes each byte, e.g. E9 as U+00E9.
  const row rows[] = {
      {"ascii stays undecided", "abc", "abc", 0, d::st_bom_none, 0},
      {"first non-ASCII is UTF-8", "abc\xC3\xA9", "abc" + e_acute, d::st_utf8, d::st_bom_none, 0},
      {"first non-ASCII is code page", "abc\xE9  ", "abc" + e_acute + "  ", d::st_narrow,
       d::st_bom_none, 0},
      {"code page's own table", "\x80x", euro + "x", d::st_narrow, d::st_bom_none, 0},
      {"code page lead byte", bytes({0x81, 0x00, 'z'}), han + "z", d::st_narrow, d::st_bom_none, 0},
      {"U+FFFD itself means code page", "\xEF\xBF\xBD", bytes({0xC3, 0xAF, 0xC2, 0xBF, 0xC2, 0xBD}),
       d::st_narrow, d::st_bom_none, 0},
      {"strict: surrogate pair forms", bytes({0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}),
       "\xC3\xAD\xC2\xA0" + euro + "\xC3\xAD\xC2\xB0" + euro, d::st_narrow, d::st_bom_none, 0},
      {"UTF-16LE BOM", bytes({0xFF, 0xFE, 0x41, 0x00}), "A", d::st_utf16, d::st_bom_seen, d::st_le},
      {"UTF-16BE BOM", bytes({0xFE, 0xFF, 0x00, 0x41}), "A", d::st_utf16, d::st_bom_seen, d::st_be},
      {"UTF-32LE BOM", bytes({0xFF, 0xFE, 0, 0, 0x41, 0, 0, 0}), "A", d::st_utf32, d::st_bom_seen,
       d::st_le},
      {"UTF-32BE BOM", bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 0x41}), "A", d::st_utf32, d::st_bom_seen,
       d::st_be},
      {"UTF-8 BOM",
       "\xEF\xBB\xBF"
       "A",
       "A", d::st_utf8, d::st_bom_seen, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const in_result got = read(detect, r.file);
    EXPECT_EQ(got.text, r.text);
    EXPECT_EQ(got.result, cvt_base::ok);
    EXPECT_EQ(got.consumed, r.file.size());
    // The state word keeps encoding, BOM and byte order in separate fields, checked here through
    // their masks.
    EXPECT_EQ(got.state & d::st_encoding, r.encoding);
    EXPECT_EQ(got.state & d::st_bom, r.bom);
    EXPECT_EQ(got.state & d::st_byte_order, r.order);
  }
}

TEST(TxtfCodecvt, IncompleteInputWaits) {
  struct row {
    const char* name;
    mode m;
    std::string file;
    std::string text;
    std::size_t consumed;
  };
  // FF FE may start either a UTF-16LE or a UTF-32LE BOM, so detection waits for four bytes and
  // consumes none.
  const row rows[] = {
      {"FF FE waits for four bytes", detect, bytes({0xFF, 0xFE}), "", 0},
      {"00 waits for four bytes", detect, bytes({0x00, 0x00, 0xFE}), "", 0},
      {"lead byte without its tail", detect,
       "ab\xE9"
       "A",
       "ab", 2},
      {"lenient UTF-8 too", utf8,
       "ab\xE9"
       "A",
       "ab", 2},
      {"high surrogate waits for the pair", utf8, "x\xED\xA0\x80\xED", "x", 1},
      {"odd UTF-16 byte", utf16, bytes({0x41, 0x00, 0x42}), "A", 2},
      {"UTF-16 high surrogate alone", utf16, bytes({0x41, 0x00, 0x3D, 0xD8}), "A", 2},
      {"code-page lead byte", code_page, "a\x81", "a", 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const in_result got = read(r.m, r.file);
    EXPECT_EQ(got.text, r.text);
    // Each row returns partial, and consumed stops just before the bytes that were held back.
    EXPECT_EQ(got.result, cvt_base::partial);
    EXPECT_EQ(got.consumed, r.consumed);
  }
}

TEST(TxtfCodecvt, DecodesBadInputAsReplacement) {
  struct row {
    const char* name;
    mode m;
    std::string file;
    std::string text;
  };
  // Bad sequences become U+FFFD and decoding goes on with ok: E2 28 A1 gives U+FFFD for E2, '('
  // for 28 and U+FFFD for the lone A1.
  const row rows[] = {
      {"BOM dropped at the start only", utf8,
       "\xEF\xBB\xBF"
       "a\xEF\xBB\xBF",
       "a\xEF\xBB\xBF"},
      {"BOM kept without BOM handling", utf8 | no_bom,
       "\xEF\xBB\xBF"
       "a",
       "\xEF\xBB\xBF"
       "a"},
      {"no byte-order switch outside detect", utf16 | little_endian,
       bytes({0xFE, 0xFF, 0x41, 0x00}), replacement + "A"},
      {"lenient joins a surrogate pair", utf8, bytes({0xED, 0xA0, 0x80, 0xED, 0xB0, 0x80}),
       "\xF0\x90\x80\x80"},
      {"lenient takes overlong forms", utf8, bytes({0xC0, 0xAF, 0x41}), "/A"},
      {"lone surrogate", utf8,
       "\xED\xA0\x80"
       "abc",
       replacement + "abc"},
      {"bad continuation leaves the byte", utf8, "\xE2\x28\xA1", replacement + "(" + replacement},
      {"above U+10FFFF", utf8, "\xF4\x90\x80\x80", replacement},
      {"noncharacter U+FFFE", utf8, "\xEF\xBF\xBE", replacement},
      {"noncharacter U+1FFFF", utf8, "\xF0\x9F\xBF\xBF", replacement},
      {"UTF-16 high surrogate then letter", utf16, bytes({0x00, 0xD8, 0x41, 0x00}),
       replacement + "A"},
      {"UTF-16 lone low surrogate", utf16, bytes({0x00, 0xDC}), replacement},
      {"UTF-16 pair", utf16 | big_endian, bytes({0xD8, 0x3D, 0xDE, 0x00}), grin},
      {"UTF-32 above U+10FFFF", utf32, bytes({0, 0, 0x11, 0}), replacement},
      {"UTF-32 surrogate", utf32 | big_endian, bytes({0, 0, 0xD8, 0}), replacement},
      {"code page invalid byte", code_page,
       "a\x90"
       "b",
       "a" + replacement + "b"},
      {"detected code page, then invalid byte", detect, "\xE9\x90x", e_acute + replacement + "x"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const in_result got = read(r.m, r.file);
    EXPECT_EQ(got.text, r.text);
    EXPECT_EQ(got.result, cvt_base::ok);
  }
}

TEST(TxtfCodecvt, ReadsNewlines) {
  struct row {
    mode m;
    std::string file;
    std::string text;
    std::uint32_t met;
  };
  // Internal text always uses "\n". A CR that does not fit the mode is still read as a newline and
  // marks the state mixed, so lf turns "a\r\nb" into "a\n\nb".
  const row rows[] = {
      {detect, "a\r\nb", "a\nb", d::st_nl_crlf},
      {detect, "a\rb", "a\nb", d::st_nl_cr},
      {detect, "a\nb", "a\nb", d::st_nl_lf},
      {crlf, "a\r\nb", "a\nb", d::st_nl_crlf},
      {crlf, "a\r\r\nb", "a\n\nb", d::st_nl_mixed},
      {detect, "a\r\nb\nc", "a\nb\nc", d::st_nl_mixed},
      {lf, "a\r\nb", "a\n\nb", d::st_nl_mixed},
      {lf, "a\nb\n", "a\nb\n", d::st_nl_lf},
      {cr, "a\rb", "a\nb", d::st_nl_cr},
      {utf16, bytes({'a', 0, '\r', 0, '\n', 0, 'b', 0}), "a\nb", d::st_nl_crlf},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text + " from mode " + std::to_string(r.m));
    const in_result got = read(r.m, r.file);
    EXPECT_EQ(got.text, r.text);
    EXPECT_EQ(got.state & d::st_newline, r.met);
  }
}

TEST(TxtfCodecvt, CrLfSplitAcrossCalls) {
  const codecvt<char> cvt(detect, test_locale());
  std::mbstate_t st{};
  const std::string file = "a\r\nb";
  char out[8];
  const char* next = nullptr;
  char* to_next = nullptr;
  // The CR ends the first call and is emitted as "\n" at once; the state remembers it, so the LF
  // that opens the second call is dropped rather than read as another newline. Both calls must
  // share st.
  ASSERT_EQ(cvt.in(st, file.data(), file.data() + 2, next, out, out + 8, to_next), cvt_base::ok);
  EXPECT_EQ(std::string(out, to_next), "a\n");
  ASSERT_EQ(cvt.in(st, next, file.data() + 4, next, out, out + 8, to_next), cvt_base::ok);
  EXPECT_EQ(std::string(out, to_next), "b");
}

TEST(TxtfCodecvt, CharacterTailOwedToSmallOutput) {
  const codecvt<char> cvt(utf8, test_locale());
  std::mbstate_t st{};
  const char* const file = "\xF0\x9F\x98\x80";
  const char* from = file;
  std::string text;
  const std::size_t expected_next[] = {3, 3, 3, 4};
  // Each call has room for one byte: next reaches 3 on the first call and stays there twice while
  // the rest of the character comes from the state, then reaches 4; the result is partial until
  // the last call, which gives ok.
  for (std::size_t call = 0; call < 4; ++call) {
    char byte = 0;
    char* to_next = nullptr;
    const char* next = nullptr;
    const auto r = cvt.in(st, from, file + 4, next, &byte, &byte + 1, to_next);
    ASSERT_EQ(to_next, &byte + 1) << call;
    text += byte;
    EXPECT_EQ(static_cast<std::size_t>(next - file), expected_next[call]) << call;
    EXPECT_EQ(r, call < 3 ? cvt_base::partial : cvt_base::ok) << call;
    from = next;
  }
  EXPECT_EQ(text, grin);
  // Nothing is left owed once the whole character has been written.
  EXPECT_EQ(d::load_state(st) & d::st_owed, 0u);
}

TEST(TxtfCodecvt, WritesNewlinesAndBom) {
  struct row {
    const char* name;
    mode m;
    std::string text;
    std::string file;
  };
  // In crlf mode a CR without an LF is dropped, newline 0 writes CRLF, characters the code page
  // cannot show become '?', and bad internal UTF-8 becomes U+FFFD.
  const row rows[] = {
      {"CRLF kept", utf8 | no_bom | crlf, "a\r\nb", "a\r\nb"},
      {"lone CR dropped", utf8 | no_bom | crlf, "a\rb", "ab"},
      {"LF", utf8 | no_bom | lf, "a\nb\n", "a\nb\n"},
      {"CR", utf8 | no_bom | cr, "a\nb", "a\rb"},
      {"newline 0 is CRLF", utf8 | no_bom, "a\n", "a\r\n"},
      {"UTF-16LE BOM CRLF", 0x442, "\nx", bytes({0xFF, 0xFE, 0x0D, 0, 0x0A, 0, 0x78, 0})},
      {"dropped CR keeps the BOM", utf8 | crlf, "\r\nx", "\xEF\xBB\xBF\r\nx"},
      {"UTF-16BE pair", utf16 | lf | big_endian, "A" + grin,
       bytes({0xFE, 0xFF, 0, 0x41, 0xD8, 0x3D, 0xDE, 0x00})},
      {"UTF-32LE no BOM", utf32 | no_bom | lf, "A\n", bytes({0x41, 0, 0, 0, 0x0A, 0, 0, 0})},
      {"UTF-32BE BOM", utf32 | big_endian | cr, e_acute, bytes({0, 0, 0xFE, 0xFF, 0, 0, 0, 0xE9})},
      {"code page", code_page | crlf, e_acute + euro + "\xE4\xB8\xAD\n",
       bytes({0xE9, 0x80, 0x81, 0x2D, 0x0D, 0x0A})},
      {"code page cannot show it", code_page | lf,
       "a\xD0\x96"
       "b" +
           grin,
       "a?b?"},
      {"detect writes the code page", detect, "x" + e_acute + "\n", "x\xE9\r\n"},
      {"bad internal bytes", utf8 | no_bom,
       "\xFF"
       "a\xC3(",
       replacement + "a" + replacement + "("},
      {"internal surrogate form", utf8 | no_bom, "\xED\xA0\x80", replacement},
      {"noncharacter", utf16 | no_bom, "\xEF\xBF\xBF", bytes({0xFD, 0xFF})},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(write(r.m, r.text), r.file);
  }
}

TEST(TxtfCodecvt, NewlineKindRecordedWins) {
  // In detect mode the newline kind met while reading is the one written.
  const codecvt<char> cvt(utf8 | no_bom, test_locale());
  std::mbstate_t st{};
  // Seeding LF into the state overrides the mode, which with no newline bits would write "a\r\nb".
  d::store_state(st, d::st_nl_lf);
  const std::string text = "a\nb";
  char out[16];
  const char* next = nullptr;
  char* to_next = nullptr;
  ASSERT_EQ(cvt.out(st, text.data(), text.data() + 3, next, out, out + 16, to_next), cvt_base::ok);
  EXPECT_EQ(std::string(out, to_next), "a\nb");
}

TEST(TxtfCodecvt, OutputRoomAndSplitSequences) {
  const codecvt<char> cvt(utf16 | crlf, test_locale());
  std::mbstate_t st{};
  char out[8];
  const char* next = nullptr;
  char* to_next = nullptr;

  // BOM and first character need four bytes: nothing is written into three.
  const std::string a = "A";
  EXPECT_EQ(cvt.out(st, a.data(), a.data() + 1, next, out, out + 3, to_next), cvt_base::partial);
  EXPECT_EQ(next, a.data());
  EXPECT_EQ(to_next, out);
  // The state stays 0, so a retry with more room writes the BOM again from the start.
  EXPECT_EQ(d::load_state(st), 0u);

  // A character split over two calls: the first leaves it open.
  const std::string e = e_acute;
  // Only the lead byte of é is given: it is consumed and held in the state, and nothing is
  // written.
  EXPECT_EQ(cvt.out(st, e.data(), e.data() + 1, next, out, out + 8, to_next), cvt_base::partial);
  EXPECT_EQ(next, e.data() + 1);
  EXPECT_EQ(to_next, out);
  // unshift reports error while a character is still half read.
  EXPECT_EQ(cvt.unshift(st, out, out + 8, to_next), cvt_base::error);
  EXPECT_EQ(cvt.out(st, e.data() + 1, e.data() + 2, next, out, out + 8, to_next), cvt_base::ok);
  // The BOM FF FE comes first, then é as E9 00 in little-endian order.
  EXPECT_EQ(std::string(out, to_next), bytes({0xFF, 0xFE, 0xE9, 0x00}));
  EXPECT_EQ(cvt.unshift(st, out, out + 8, to_next), cvt_base::ok);
  // unshift writes nothing once the character is complete.
  EXPECT_EQ(to_next, out);
}

TEST(TxtfCodecvt, RoundTrips) {
  const std::string text = "line one\ncaf" + e_acute + " " + euro + " " + han + grin + "\n\nend";
  const mode modes[] = {
      utf8,
      utf8 | crlf,
      utf8 | no_bom | lf,
      utf16,
      utf16 | big_endian | cr,
      utf16 | no_bom | lf,
      utf32 | crlf,
      utf32 | big_endian | no_bom | lf,
      utf16 | little_endian | with_bom,
  };
  for (const mode m : modes) {
    SCOPED_TRACE(m);
    // Writing and then reading with the same mode must give the text back unchanged.
    const std::string file = write(m, text);
    // Only files with a BOM are read back in detect mode too; without one, detection has only the
    // bytes to go on.
    const bool has_bom = (m & bom_field) != no_bom;
    EXPECT_EQ(read(m, file).text, text);
    if (has_bom) {
      EXPECT_EQ(read(detect, file).text, text);
    }
  }
}

TEST(TxtfCodecvt, Length) {
  const codecvt<char> cvt(detect, test_locale());
  const std::string file = bytes({0xFF, 0xFE, 0x41, 0x00, 0xE9, 0x00, 0x42, 0x00});
  struct row {
    std::size_t max;
    int consumed;
  };
  // length counts input bytes needed for at most max internal bytes: max 1 takes the BOM and 'A'
  // (4), max 3 adds é, two UTF-8 bytes from two input bytes (6), max 4 adds 'B' (8).
  const row rows[] = {{0, 0}, {1, 4}, {3, 6}, {4, 8}, {100, 8}};
  for (const row& r : rows) {
    std::mbstate_t st{};
    EXPECT_EQ(cvt.length(st, file.data(), file.data() + file.size(), r.max), r.consumed) << r.max;
  }
  std::mbstate_t st{};
  const std::string odd = bytes({0xFF, 0xFE, 0x41, 0x00, 0x42});
  // The single last byte is not a whole UTF-16 unit, so it is not counted: 4, not 5.
  EXPECT_EQ(cvt.length(st, odd.data(), odd.data() + odd.size(), 10), 4);
}

TEST(TxtfCodecvt, MaxLengthAndEncoding) {
  struct row {
    mode m;
    int max_length, encoding;
  };
  const row rows[] = {
      {0x21, 6, -1}, {0x01, 9, -1},  {0x84, 8, -1}, {0x44, 12, -1}, {0xA4, 4, 4},
      {0x60, 8, 0},  {0x00, 12, -1}, {0x22, 4, -1}, {0x02, 6, -1},  {0x8, 4, -1},
      {0x88, 2, 1},  {0x48, 4, 0},   {0xA1, 6, 0},  {0x82, 6, -1},
  };
  // The code page reports encoding 1, which the code-page rows pass on.
  for (const row& r : rows) {
    const codecvt<char> cvt(r.m, test_locale(1));
    EXPECT_EQ(cvt.max_length(), r.max_length) << std::hex << r.m;
    EXPECT_EQ(cvt.encoding(), r.encoding) << std::hex << r.m;
    EXPECT_FALSE(cvt.always_noconv());
  }
}

}  // namespace

// Byte format of the binary archives: header, checksum, content fields and
// the reader's checks.
#include "bin_archive_test_support.hpp"

#include <boost/serialization/level.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <gmock/gmock.h>

#include <limits>
#include <vector>

using namespace mv::test;
using boost::archive::archive_exception;

namespace {

// Fixed value written after the header in most tests, so the expected bytes show exactly where the
// header ends; little-endian it is the four bytes in marker_bytes.
constexpr std::uint32_t content_marker = 0xC0FFEE01u;

// One layout case: flags go to both archives, and setup is applied to the writer's and the
// reader's test_header alike, so the reader expects the same optional blocks the writer emitted.
struct header_case {
  const char* name;
  unsigned int flags;
  // May be empty, as in Plain and NoVersions; both sides then use a default test_header.
  std::function<void(test_header&)> setup;
  // Compared as hex so a mismatch prints a readable byte diff.
  std::string expected;  // the whole archive: header, then the marker
};

class BinHeaderLayout : public testing::TestWithParam<header_case> {};

// Writes with the configured header, checks every byte, then reads back with an identically
// configured header; the reading archive lives in its own scope so its destructor has run before
// the marker and header state are checked.
TEST_P(BinHeaderLayout, WritesExactBytesAndReadsThemBack) {
  const header_case& c = GetParam();
  test_header writer;
  if (c.setup) c.setup(writer);
  const std::string written =
      write_archive(c.flags, &writer, [](mv::bin_oarchive& ar) { ar << content_marker; });
  EXPECT_EQ(hex(written), hex(c.expected));

  test_header reader;
  if (c.setup) c.setup(reader);
  std::istringstream is(written, std::ios::binary);
  std::uint32_t marker = 0;
  {
    // The reader gets the writer's flags and an equally configured header because the stream
    // carries no marker for the optional blocks (see ValueAndPairBlocksMustBeExpectedOnBothSides).
    mv::bin_iarchive ar(is, c.flags, &reader);
    ar >> marker;
    // The archive's accessors return what it parsed from the header, which must match what setup
    // stored.
    EXPECT_EQ(ar.value64(), reader.value);
    EXPECT_EQ(ar.companion(), reader.companion_value);
    EXPECT_EQ(ar.pair_first(), reader.first);
    EXPECT_EQ(ar.pair_second(), reader.second);
  }
  EXPECT_EQ(marker, content_marker);
  // With no_header no header bytes exist, and the test expects the header object's state to stay
  // 0; otherwise it expects state 2 and each read_ field to hold what was written.
  if ((c.flags & boost::archive::no_header) == 0) {
    EXPECT_EQ(reader.state, 2u);
    EXPECT_EQ(reader.read_value, reader.value);
    EXPECT_EQ(reader.read_companion, reader.companion_value);
    EXPECT_EQ(reader.read_first, reader.first);
    EXPECT_EQ(reader.read_second, reader.second);
  } else {
    EXPECT_EQ(reader.state, 0u);
  }
}

// content_marker in little-endian byte order.
const std::string marker_bytes = bytes({0x01, 0xEE, 0xFF, 0xC0});
// Format version 2 and library version 20, each as a 16-bit little-endian value (see the accessors
// checked in NoHeaderObjectStartsWithSignatureVersionsAndWidth).
const std::string versions = bytes({0x02, 0x00, 0x14, 0x00});
// Size width 4 as a 32-bit little-endian value.
const std::string width4 = bytes({0x04, 0x00, 0x00, 0x00});

// Expected layout order: signature "mv", then ":" plus the tag whenever tag_text is set (an empty
// tag still adds ":"), versions unless no_versions, the 8-byte value and 4-byte companion, the two
// 32-bit pair values, the size width, then content. NoHeader sets checksum yet expects only the
// marker bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinHeaderLayout,
    testing::Values(header_case{"Plain", 0, {}, "mv" + versions + width4 + marker_bytes},
                    header_case{"EmptyTag", 0, [](test_header& h) { h.tag_text = ""; },
                                "mv:" + versions + width4 + marker_bytes},
                    header_case{"Tag", 0, [](test_header& h) { h.tag_text = "Cfg"; },
                                "mv:Cfg" + versions + width4 + marker_bytes},
                    header_case{"NoVersions", mv::no_versions, {}, "mv" + width4 + marker_bytes},
                    header_case{"NoHeader", boost::archive::no_header,
                                [](test_header& h) { h.checksum = true; }, marker_bytes},
                    header_case{"ValueBlock", 0,
                                [](test_header& h) {
                                  // 0x0102030405060708 is stored low byte first as 8..1 and
                                  // companion 9 as 9,0,0,0; ValueWithoutCompanion shows the
                                  // companion's four bytes are written even when it is 0.
                                  h.value = 0x0102030405060708ull;
                                  h.companion_value = 9;
                                },
                                "mv" + versions + bytes({8, 7, 6, 5, 4, 3, 2, 1, 9, 0, 0, 0}) +
                                    width4 + marker_bytes},
                    header_case{"ValueWithoutCompanion", 0, [](test_header& h) { h.value = 1; },
                                "mv" + versions + bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}) +
                                    width4 + marker_bytes},
                    header_case{"PairBlock", 0,
                                [](test_header& h) {
                                  // 0x11223344 is stored as 44 33 22 11, followed by 5 as a 32-bit
                                  // value.
                                  h.first = 0x11223344;
                                  h.second = 5;
                                },
                                "mv" + versions + bytes({0x44, 0x33, 0x22, 0x11, 5, 0, 0, 0}) +
                                    width4 + marker_bytes},
                    header_case{"Everything", mv::no_versions,
                                [](test_header& h) {
                                  // With no_versions the tag is followed directly by the value
                                  // block and pair block, and second is written as four zero bytes
                                  // even though it is 0.
                                  h.tag_text = "x";
                                  h.value = 2;
                                  h.companion_value = 3;
                                  h.first = 4;
                                  h.second = 0;
                                },
                                "mv:x" + bytes({2, 0, 0, 0, 0, 0, 0, 0, 3, 0,
                                                0, 0, 4, 0, 0, 0, 0, 0, 0, 0}) +
                                    width4 + marker_bytes}),
    [](const testing::TestParamInfo<header_case>& info) { return std::string(info.param.name); });

// Passing no header object still yields signature, versions and width; get_library_version, the
// Boost-side accessor, agrees with the archive's own library_version.
TEST(BinArchiveFormat, NoHeaderObjectStartsWithSignatureVersionsAndWidth) {
  const std::string written =
      write_archive(0, nullptr, [](mv::bin_oarchive& ar) { ar << content_marker; });
  EXPECT_EQ(hex(written), hex("mv" + versions + width4 + marker_bytes));
  std::istringstream is(written, std::ios::binary);
  mv::bin_iarchive ar(is);
  EXPECT_EQ(ar.format_version(), 2);
  EXPECT_EQ(ar.library_version(), 20);
  EXPECT_EQ(ar.get_library_version(), 20);
  std::uint32_t marker = 0;
  ar >> marker;
  EXPECT_EQ(marker, content_marker);
}

// With no_versions the archive's own version accessors report 0 because no version bytes were
// read.
TEST(BinArchiveFormat, NoVersionsReaderTakesVersionZero) {
  const std::string written = write_archive(mv::no_versions, nullptr);
  std::istringstream is(written, std::ios::binary);
  mv::bin_iarchive ar(is, mv::no_versions);
  EXPECT_EQ(ar.format_version(), 0);
  EXPECT_EQ(ar.library_version(), 0);
  // Boost goes on reading at the writer's version (see the container round trips).
  EXPECT_EQ(ar.get_library_version(), 20);
}

// ---------------------------------------------------------------------------
// Checksum

TEST(BinArchiveChecksum, StoresHashOfEverythingAfterTheField) {
  // The close hook writes a string when the writer closes, and the checksum must also cover those
  // bytes, so the stored hash is only final after the hook has run.
  test_header h;
  h.checksum = true;
  h.on_out_close = [](mv::bin_oarchive& ar) { ar << std::string("closing"); };
  const std::string written =
      write_archive(0, &h, [](mv::bin_oarchive& ar) { ar << std::string("abc"); });
  // "mv", versions, checksum, width, "abc" with its size, then the close hook's string.
  ASSERT_EQ(written.size(), 2u + 4 + 4 + 4 + 7 + 11);
  // The checksum field sits at offset 6, after "mv" and the four version bytes, and hashes
  // everything from offset 10, the size width, to the end.
  EXPECT_EQ(u32_at(written, 6), hash_of(written.substr(10)));

  // Only the size width: ((4 * 33 + 0) * 33 + 0) * 33 + 0.
  test_header bare;
  // Starting from the first byte 4, each later byte updates the hash as h * 33 + byte, giving
  // 143748, stored as 84 31 02 00.
  bare.checksum = true;
  EXPECT_EQ(hex(write_archive(0, &bare)),
            hex("mv" + versions + bytes({0x84, 0x31, 0x02, 0x00}) + width4));

  // The reading close hook runs when the archive is destroyed, so tail is only filled once the
  // scope below has ended.
  test_header reader;
  reader.checksum = true;
  std::string tail;
  reader.on_in_close = [&](mv::bin_iarchive& ar) { ar >> tail; };
  std::istringstream is(written, std::ios::binary);
  std::string content;
  {
    mv::bin_iarchive ar(is, 0, &reader);
    ar >> content;
  }
  EXPECT_EQ(content, "abc");
  EXPECT_EQ(tail, "closing");
}

// A real hash of 0 cannot be stored as 0, because a zero field is the unfilled placeholder the
// reader rejects (see PlaceholderLeft); checksum_substitute is written in its place and must still
// verify.
TEST(BinArchiveChecksum, ZeroHashIsStoredAsSubstituteAndVerifies) {
  test_header h;
  h.checksum = true;
  // After the size width's hash of 143748 these bytes bring the hash to 0.
  const std::string zeroing = bytes({3, 1, 18, 6, 17, 3, 12});
  // save_binary adds no size prefix, so the hashed region is exactly the width field followed by
  // these seven bytes.
  const std::string written = write_archive(
      0, &h, [&](mv::bin_oarchive& ar) { ar.save_binary(zeroing.data(), zeroing.size()); });
  ASSERT_EQ(hash_of(written.substr(10)), 0u);
  EXPECT_EQ(u32_at(written, 6), mv::details::checksum_substitute);

  std::istringstream is(written, std::ios::binary);
  // Verification runs in the constructor, so building a temporary archive is enough to check it.
  EXPECT_NO_THROW(mv::bin_iarchive(is, 0, &h));
}

// A mutation applied to an otherwise valid checksummed archive.
struct damage_case {
  const char* name;
  std::function<void(std::string&)> damage;
};

class BinChecksumDamage : public testing::TestWithParam<damage_case> {};

// Every mutation must make the constructor throw mv's checksum_error, and the test expects the
// header object's opened count and state to stay 0, so a failed check never reaches the header's
// hooks.
TEST_P(BinChecksumDamage, FailsWithChecksumError) {
  test_header h;
  h.checksum = true;
  std::string written =
      write_archive(0, &h, [](mv::bin_oarchive& ar) { ar << std::string("payload"); });
  GetParam().damage(written);

  test_header reader;
  reader.checksum = true;
  std::istringstream is(written, std::ios::binary);
  EXPECT_EQ(mv_code_of([&] { mv::bin_iarchive ar(is, 0, &reader); }),
            mv::archive_exception::checksum_error);
  EXPECT_EQ(reader.opened, 0);
  EXPECT_EQ(reader.state, 0u);
}

// Offsets follow the checksummed layout: 6..9 is the checksum field and 10 the first width byte.
// An appended byte fails because the hash covers everything to the stream's end, and cutting the
// stream short gives checksum_error rather than an input error.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinChecksumDamage,
    testing::Values(damage_case{"ByteAppended", [](std::string& s) { s += '\0'; }},
                    damage_case{"ContentByteChanged", [](std::string& s) { s.back() ^= 1; }},
                    damage_case{"SizeWidthChanged", [](std::string& s) { s[10] = 8; }},
                    damage_case{"StoredValueChanged", [](std::string& s) { s[7] ^= 0x40; }},
                    damage_case{"PlaceholderLeft",
                                [](std::string& s) { s.replace(6, 4, 4, '\0'); }},
                    damage_case{"CutInsideTheField", [](std::string& s) { s.resize(8); }},
                    damage_case{"CutAfterTheVersions", [](std::string& s) { s.resize(6); }}),
    [](const testing::TestParamInfo<damage_case>& info) { return std::string(info.param.name); });

// Without the field, the reader treats the width bytes as the stored checksum and hashes the
// following bytes, so verification fails.
TEST(BinArchiveChecksum, ReaderExpectingChecksumRefusesArchiveWithout) {
  const std::string written =
      write_archive(0, nullptr, [](mv::bin_oarchive& ar) { ar << content_marker; });
  test_header reader;
  reader.checksum = true;
  std::istringstream is(written, std::ios::binary);
  EXPECT_EQ(mv_code_of([&] { mv::bin_iarchive ar(is, 0, &reader); }),
            mv::archive_exception::checksum_error);
}

// The writer cannot seek back to fill in the hash, so the four zero placeholder bytes remain and
// the reader rejects them.
TEST(BinArchiveChecksum, StreamWithoutPositionKeepsPlaceholderAndFailsVerification) {
  unseekable_buf buf;
  std::ostream os(&buf);
  test_header h;
  h.checksum = true;
  {
    mv::bin_oarchive ar(os, 0, &h);
    ar << content_marker;
  }
  EXPECT_EQ(hex(buf.data), hex("mv" + versions + bytes({0, 0, 0, 0}) + width4 + marker_bytes));

  std::istringstream is(buf.data, std::ios::binary);
  EXPECT_EQ(mv_code_of([&] { mv::bin_iarchive ar(is, 0, &h); }),
            mv::archive_exception::checksum_error);
}

// The archive starts at stream offset 6, so its checksum lands at 6 + 6 = 12 and hashing starts at
// 16; positions are relative to where the archive begins.
TEST(BinArchiveChecksum, ArchiveAfterOtherDataInTheStream) {
  std::stringstream ss(std::ios::in | std::ios::out | std::ios::binary);
  ss << "prefix";
  test_header h;
  h.checksum = true;
  {
    mv::bin_oarchive ar(ss, 0, &h);
    ar << content_marker;
  }
  const std::string all = ss.str();
  EXPECT_EQ(all.substr(0, 6), "prefix");
  EXPECT_EQ(u32_at(all, 12), hash_of(all.substr(16)));

  // The reader must be placed at the archive's start, since it does not skip the prefix itself.
  ss.seekg(6);
  std::uint32_t marker = 0;
  mv::bin_iarchive ar(ss, 0, &h);
  ar >> marker;
  EXPECT_EQ(marker, content_marker);
}

// ---------------------------------------------------------------------------
// Header checks

struct refusal_case {
  // reader_tag is the tag the reader expects; nullopt means it expects none.
  const char* name;
  std::string input;
  unsigned int flags;
  std::optional<std::string> reader_tag;
  archive_exception::exception_code expected;
};

class BinHeaderRefusal : public testing::TestWithParam<refusal_case> {};

// Each input must be refused in the constructor with the given Boost code, and before the header
// object is opened.
TEST_P(BinHeaderRefusal, RaisesTheBoostCode) {
  const refusal_case& c = GetParam();
  test_header reader;
  reader.tag_text = c.reader_tag;
  std::istringstream is(c.input, std::ios::binary);
  EXPECT_EQ(boost_code_of([&] { mv::bin_iarchive ar(is, c.flags, &reader); }), c.expected);
  EXPECT_EQ(reader.opened, 0);
}

// Builds a header with both versions as 16-bit little-endian values and a size width of 4.
std::string with_versions(int format, int library) {
  return "mv" + bytes({format & 0xFF, format >> 8, library & 0xFF, library >> 8}) + width4;
}

// TagWrittenNoneExpected is a version error because the reader takes ':' and 'A' as the format
// version bytes, 0x413A, out of range. Accepted format versions are 1 and 2, library versions 9 to
// 20. Cut inputs give input_stream_error and width values of 0, 2 and 16 give
// incompatible_native_format.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinHeaderRefusal,
    testing::Values(
        refusal_case{"Empty", "", 0, std::nullopt, archive_exception::input_stream_error},
        refusal_case{"OneByte", "m", 0, std::nullopt, archive_exception::input_stream_error},
        refusal_case{"ForeignSignature", "PK" + versions + width4, 0, std::nullopt,
                     archive_exception::invalid_signature},
        refusal_case{"NulInSignature", std::string("m\0", 2) + versions + width4, 0, std::nullopt,
                     archive_exception::invalid_signature},
        refusal_case{"OtherTag", "mv:Abc" + versions + width4, 0, "Abd",
                     archive_exception::invalid_signature},
        refusal_case{"TagExpectedNoneWritten", "mv" + versions + width4, 0, "A",
                     archive_exception::invalid_signature},
        refusal_case{"TagWrittenNoneExpected", "mv:A" + versions + width4, 0, std::nullopt,
                     archive_exception::unsupported_version},
        refusal_case{"FormatVersion0", with_versions(0, 20), 0, std::nullopt,
                     archive_exception::unsupported_version},
        refusal_case{"FormatVersion3", with_versions(3, 20), 0, std::nullopt,
                     archive_exception::unsupported_version},
        refusal_case{"LibraryVersion8", with_versions(2, 8), 0, std::nullopt,
                     archive_exception::unsupported_version},
        refusal_case{"LibraryVersion21", with_versions(2, 21), 0, std::nullopt,
                     archive_exception::unsupported_version},
        refusal_case{"CutInFormatVersion", "mv" + bytes({2}), 0, std::nullopt,
                     archive_exception::input_stream_error},
        refusal_case{"CutInLibraryVersion", "mv" + bytes({2, 0, 20}), 0, std::nullopt,
                     archive_exception::input_stream_error},
        refusal_case{"NoSizeWidth", "mv" + versions, 0, std::nullopt,
                     archive_exception::input_stream_error},
        refusal_case{"CutInSizeWidth", "mv" + versions + bytes({4, 0}), 0, std::nullopt,
                     archive_exception::input_stream_error},
        refusal_case{"SizeWidth0", "mv" + versions + bytes({0, 0, 0, 0}), 0, std::nullopt,
                     archive_exception::incompatible_native_format},
        refusal_case{"SizeWidth2", "mv" + versions + bytes({2, 0, 0, 0}), 0, std::nullopt,
                     archive_exception::incompatible_native_format},
        refusal_case{"SizeWidth16NoVersions", "mv" + bytes({16, 0, 0, 0}), mv::no_versions,
                     std::nullopt, archive_exception::incompatible_native_format}),
    [](const testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.name); });

// Spans both ends of each accepted range: format versions 1 and 2, library versions 9 and 20, with
// 15 between.
TEST(BinArchiveHeader, AcceptsEveryVersionInRange) {
  for (int format : {1, 2}) {
    for (int library : {9, 15, 20}) {
      std::istringstream is(with_versions(format, library), std::ios::binary);
      mv::bin_iarchive ar(is);
      EXPECT_EQ(ar.format_version(), format);
      EXPECT_EQ(ar.library_version(), library);
      EXPECT_EQ(ar.get_library_version(), library);
    }
  }
}

// Width 5 is refused with a message that names the field.
TEST(BinArchiveHeader, SizeWidthErrorNamesTheField) {
  std::istringstream is("mv" + versions + bytes({5, 0, 0, 0}), std::ios::binary);
  try {
    mv::bin_iarchive ar(is);
    FAIL() << "accepted size width 5";
  } catch (const archive_exception& e) {
    EXPECT_EQ(e.code, archive_exception::incompatible_native_format);
    EXPECT_THAT(e.what(), testing::HasSubstr("size of size_t"));
  }
}

// Value 7 begins with 07 00 00 00, which a reader expecting no value block reads as size width 7.
TEST(BinArchiveHeader, ValueAndPairBlocksMustBeExpectedOnBothSides) {
  test_header writer;
  writer.value = 7;
  const std::string written =
      write_archive(0, &writer, [](mv::bin_oarchive& ar) { ar << content_marker; });
  // A reader that does not expect the block takes its first bytes as the size width.
  std::istringstream is(written, std::ios::binary);
  EXPECT_EQ(boost_code_of([&] { mv::bin_iarchive ar(is); }),
            archive_exception::incompatible_native_format);
}

// Maps index 3 to the pair (300, 301); any other index is reported as unknown by returning false.
struct pair_table_header : test_header {
  bool pair_from_index(std::uint8_t index, std::uint32_t& a, std::uint32_t& b) const override {
    if (index != 3) return false;
    a = 300;
    b = 301;
    return true;
  }
};

// Setting first makes the reader expect a pair block. In format version 1 that block is a single
// index byte resolved through pair_from_index; index 4 has no entry and gives mv's invalid_format,
// while a missing index byte gives input_stream_error.
TEST(BinArchiveHeader, FormatVersion1PairIsOneIndexByte) {
  pair_table_header h;
  h.first = 1;
  std::istringstream is("mv" + bytes({1, 0, 20, 0, 3}) + width4, std::ios::binary);
  { mv::bin_iarchive ar(is, 0, &h); }
  EXPECT_EQ(h.read_first, 300u);
  EXPECT_EQ(h.read_second, 301u);
  EXPECT_EQ(h.state, 2u);

  pair_table_header unknown;
  unknown.first = 1;
  std::istringstream bad("mv" + bytes({1, 0, 20, 0, 4}) + width4, std::ios::binary);
  EXPECT_EQ(mv_code_of([&] { mv::bin_iarchive ar(bad, 0, &unknown); }),
            mv::archive_exception::invalid_format);

  pair_table_header cut;
  cut.first = 1;
  std::istringstream short_input("mv" + bytes({1, 0, 20, 0}), std::ios::binary);
  EXPECT_EQ(boost_code_of([&] { mv::bin_iarchive ar(short_input, 0, &cut); }),
            archive_exception::input_stream_error);
}

// ---------------------------------------------------------------------------
// Content fields

struct guid16 {
  // Sixteen raw bytes, serialized verbatim because of the primitive_type setting below.
  unsigned char b[16];
  bool operator==(const guid16&) const = default;
};

}  // namespace

// Marks guid16 as primitive so Boost writes its bytes without class information; the macro
// specializes Boost templates, which is why the anonymous namespace is closed around it.
BOOST_CLASS_IMPLEMENTATION(guid16, boost::serialization::primitive_type)

namespace {

// save writes one value; load_and_check reads it back and compares; expected is the exact field
// bytes.
struct field_case {
  const char* name;
  std::function<void(mv::bin_oarchive&)> save;
  std::function<void(mv::bin_iarchive&)> load_and_check;
  std::string expected;
};

// Both lambdas capture value by copy, so each case owns its data. EXPECT_TRUE with == is used so
// types without a printer, such as guid16, still work.
template <class T>
field_case field(const char* name, T value, std::string expected) {
  return field_case{name, [value](mv::bin_oarchive& ar) { ar << value; },
                    [value](mv::bin_iarchive& ar) {
                      T read{};
                      ar >> read;
                      EXPECT_TRUE(read == value);
                    },
                    std::move(expected)};
}

class BinContentField : public testing::TestWithParam<field_case> {};

// no_header leaves only the field's bytes in the output. The trailing '!' proves the reader
// consumed exactly those bytes and no more.
TEST_P(BinContentField, HasFixedLittleEndianLayoutAndRoundTrips) {
  const field_case& c = GetParam();
  const std::string written = write_archive(boost::archive::no_header, nullptr, c.save);
  EXPECT_EQ(hex(written), hex(c.expected));

  std::istringstream is(written + "!", std::ios::binary);
  {
    mv::bin_iarchive ar(is, boost::archive::no_header);
    c.load_and_check(ar);
  }
  EXPECT_EQ(is.rdbuf()->sgetc(), '!');  // consumed exactly the field
}

// long takes 4 bytes and wchar_t 2 on the wire. The wide string's three characters become four
// 16-bit units because U+1F600 is a surrogate pair (3D D8 00 DE). Char and int32 vectors are a
// count plus raw items with no class information.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinContentField,
    testing::Values(
        field<bool>("BoolTrue", true, bytes({1})), field<bool>("BoolFalse", false, bytes({0})),
        field<char>("Char", 'A', "A"), field<signed char>("SignedChar", -2, bytes({0xFE})),
        field<unsigned char>("UnsignedChar", 0xC8, bytes({0xC8})),
        field<std::int16_t>("Int16", -3, bytes({0xFD, 0xFF})),
        field<std::uint16_t>("UInt16", 0x1234, bytes({0x34, 0x12})),
        field<std::int32_t>("Int32", -2, bytes({0xFE, 0xFF, 0xFF, 0xFF})),
        field<std::uint32_t>("UInt32", 0xA1B2C3D4u, bytes({0xD4, 0xC3, 0xB2, 0xA1})),
        field<long>("Long", 0x01020304L, bytes({4, 3, 2, 1})),
        field<std::int64_t>("Int64", -1LL, bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})),
        field<std::uint64_t>("UInt64", 0x0102030405060708ull, bytes({8, 7, 6, 5, 4, 3, 2, 1})),
        field<float>("Float", 1.0f, bytes({0, 0, 0x80, 0x3F})),
        field<double>("Double", -2.0, bytes({0, 0, 0, 0, 0, 0, 0, 0xC0})),
        field<wchar_t>("WideChar", L'\u20AC', bytes({0xAC, 0x20})),
        field<std::string>("String", "abc", bytes({3, 0, 0, 0}) + "abc"),
        field<std::string>("EmptyString", "", bytes({0, 0, 0, 0})),
        field<std::string>("StringWithNul", std::string("a\0b", 3),
                           bytes({3, 0, 0, 0, 'a', 0, 'b'})),
        field<std::wstring>("WideString", L"h\u00E9\U0001F600",
                            bytes({4, 0, 0, 0, 'h', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE})),
        field<guid16>("SixteenByteValue",
                      guid16{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                      bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})),
        field<std::vector<char>>("CharVectorIsRawBlock", {'x', 'y', 'z'},
                                 bytes({3, 0, 0, 0}) + "xyz"),
        field<std::vector<std::int32_t>>("IntVectorIsRawBlock", {1, -1},
                                         bytes({2, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})),
        // A class type: tracking flag and class version first, then count, item version and items.
        field<std::vector<std::string>>(
            "StringVector", {"a"}, bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a'})),
        field<boost::serialization::collection_size_type>(
            "CollectionCount", boost::serialization::collection_size_type(5), bytes({5, 0, 0, 0}))),
    [](const testing::TestParamInfo<field_case>& info) { return std::string(info.param.name); });

// Archive with size width 8 followed by one string's size field.
std::string wide_size_archive(std::int64_t size, std::size_t keep = 8) {
  // Writes size as 8 little-endian bytes of its two's-complement form; keep trims the field, e.g.
  // keep 5 leaves five of the eight bytes.
  std::string field(8, '\0');
  for (int i = 0; i < 8; ++i)
    field[i] = static_cast<char>(static_cast<std::uint64_t>(size) >> (8 * i));
  return "mv" + versions + bytes({8, 0, 0, 0}) + field.substr(0, keep);
}

// keep is how many of the eight size bytes are present; text must appear in what().
struct wide_size_case {
  const char* name;
  std::int64_t size;
  std::size_t keep;
  archive_exception::exception_code expected;
  const char* text;
};

class BinWideSizeField : public testing::TestWithParam<wide_size_case> {};

// The width 8 header is accepted; reading a string must then fail with the case's code and
// message.
TEST_P(BinWideSizeField, IsRangeChecked) {
  const wide_size_case& c = GetParam();
  std::istringstream is(wide_size_archive(c.size, c.keep), std::ios::binary);
  mv::bin_iarchive ar(is);
  EXPECT_EQ(ar.size_width(), 8u);
  std::string s;
  try {
    ar >> s;
    FAIL() << "read a string of " << s.size();
  } catch (const archive_exception& e) {
    EXPECT_EQ(e.code, c.expected);
    EXPECT_THAT(e.what(), testing::HasSubstr(c.text));
  }
}

// Eight-byte sizes are accepted only within the 32-bit signed range; one past either end is an
// overflow error.
constexpr std::int64_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t i32_max = std::numeric_limits<std::int32_t>::max();

// Sizes inside the range pass the test and then find no characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinWideSizeField,
    testing::Values(
        wide_size_case{"Max", i32_max, 8, archive_exception::input_stream_error, "input stream"},
        wide_size_case{"Min", i32_min, 8, archive_exception::input_stream_error, "input stream"},
        wide_size_case{"AboveMax", i32_max + 1, 8, archive_exception::incompatible_native_format,
                       "overflow"},
        wide_size_case{"BelowMin", i32_min - 1, 8, archive_exception::incompatible_native_format,
                       "overflow"},
        wide_size_case{"CutShort", 3, 5, archive_exception::incompatible_native_format,
                       "overflow"}),
    [](const testing::TestParamInfo<wide_size_case>& info) {
      return std::string(info.param.name);
    });

// With width 8 both size fields take eight bytes; the wide string's characters are still two bytes
// each.
TEST(BinWideSizeField, ReadsStringsWithEightByteSizes) {
  std::istringstream is(
      wide_size_archive(3) + "abc" + bytes({2, 0, 0, 0, 0, 0, 0, 0, 'h', 0, 'i', 0}),
      std::ios::binary);
  mv::bin_iarchive ar(is);
  std::string s;
  std::wstring w;
  ar >> s >> w;
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(w, L"hi");
}

struct short_content_case {
  const char* name;
  std::string content;
  std::function<void(mv::bin_iarchive&)> read;
};

class BinShortContent : public testing::TestWithParam<short_content_case> {};

// no_header puts the read directly at the bytes given, and every short input must fail with
// Boost's input_stream_error.
TEST_P(BinShortContent, RaisesInputStreamError) {
  std::istringstream is(GetParam().content, std::ios::binary);
  mv::bin_iarchive ar(is, boost::archive::no_header);
  EXPECT_EQ(boost_code_of([&] { GetParam().read(ar); }), archive_exception::input_stream_error);
}

template <class T>
std::function<void(mv::bin_iarchive&)> reads() {
  // Reads one value and discards it; only the exception matters.
  return [](mv::bin_iarchive& ar) {
    T value{};
    ar >> value;
  };
}

// HugeWideStringSize declares 0x7FFFFFFF units with only three bytes behind them.
INSTANTIATE_TEST_SUITE_P(
    Cases, BinShortContent,
    testing::Values(
        short_content_case{"UInt32", bytes({1, 2}), reads<std::uint32_t>()},
        short_content_case{"Double", bytes({1, 2, 3, 4, 5, 6, 7}), reads<double>()},
        short_content_case{"StringSize", bytes({1, 0}), reads<std::string>()},
        short_content_case{"StringChars", bytes({5, 0, 0, 0}) + "abc", reads<std::string>()},
        short_content_case{"WideStringUnits", bytes({2, 0, 0, 0, 'a', 0, 'b'}),
                           reads<std::wstring>()},
        // A damaged size on a short stream is an input error, not an allocation of 4 GB.
        short_content_case{"HugeStringSize", bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "abc",
                           reads<std::string>()},
        short_content_case{"HugeWideStringSize", bytes({0xFF, 0xFF, 0xFF, 0x7F}) + "abc",
                           reads<std::wstring>()},
        short_content_case{"RawBlock", bytes({4, 0, 0, 0}) + "ab", reads<std::vector<char>>()}),
    [](const testing::TestParamInfo<short_content_case>& info) {
      return std::string(info.param.name);
    });

// A class name is a 4-byte length followed by its characters. The buffer is one longer than
// Boost's key size limit; the test expects 127 characters to read and 128 to fail with
// invalid_class_name.
TEST(BinArchiveFormat, ClassNameOf127CharactersReadsAnd128Fails) {
  for (std::size_t length : {127u, 128u}) {
    const std::string name(length, 'n');
    std::istringstream is(bytes({static_cast<int>(length), 0, 0, 0}) + name, std::ios::binary);
    mv::bin_iarchive ar(is, boost::archive::no_header);
    char buffer[BOOST_SERIALIZATION_MAX_KEY_SIZE + 1] = {};
    boost::archive::class_name_type class_name(buffer);
    if (length == 127) {
      ar >> class_name;
      EXPECT_EQ(std::string(buffer), name);
    } else {
      EXPECT_EQ(boost_code_of([&] { ar >> class_name; }), archive_exception::invalid_class_name);
    }
  }
}

TEST(BinArchiveFormat, ShortWriteRaisesOutputStreamError) {
  // full_buf accepts only capacity bytes. The 10-byte header (signature, versions, width) is cut
  // by 0 and 1 in the signature and by 9 in the width; 12 cuts the string's size field. Each short
  // write must surface as output_stream_error, whether in the constructor or in the write.
  for (std::size_t capacity : {0u, 1u, 9u, 12u}) {
    full_buf buf(capacity);
    std::ostream os(&buf);
    EXPECT_EQ(boost_code_of([&] {
                mv::bin_oarchive ar(os);
                ar << std::string("content");
              }),
              archive_exception::output_stream_error)
        << "capacity " << capacity;
  }
}

}  // namespace

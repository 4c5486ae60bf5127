// Base64 and bzip2 transforms into memory streams.
#include "mv/transforms.hpp"

#include <boost/iostreams/filter/bzip2.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Reads from the current get position to the end, so the stream is used up afterwards.
std::string all_of(mv::memstream& s) {
  return {std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>()};
}

std::string decode(const std::string& text) {
  mv::memstream s = mv::base64_decode_stream(text.data(), text.data() + text.size());
  return all_of(s);
}

// Test vectors of RFC 4648 and the padding cases.
struct base64_row {
  std::string bytes;
  std::string text;
};
// Covers each padding case: one byte ends in "==", two in "=", three in none; the last row's text
// exercises '/' and '+'.
const base64_row base64_rows[] = {
    {"", ""},
    {std::string(1, '\0'), "AA=="},
    {std::string(2, '\0'), "AAA="},
    {std::string(3, '\0'), "AAAA"},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
    {"\xFF\xFE\xFD\xFB\xEF", "//79++8="},
};

TEST(Base64, Encodes) {
  for (const auto& r : base64_rows) {
    EXPECT_EQ(mv::base64_encode(r.bytes), r.text);
    mv::memstream s = mv::base64_encode_stream(r.bytes.data(), r.bytes.data() + r.bytes.size());
    // The start position is checked only when there is output.
    if (!r.text.empty()) {
      EXPECT_EQ(s.tellg(), std::streampos(0));
    }
    EXPECT_EQ(all_of(s), r.text);
  }
  // The container overloads also take vector<unsigned char> and array<std::byte>, not just
  // strings.
  const std::vector<unsigned char> bytes = {0xFB, 0xFF};
  EXPECT_EQ(mv::base64_encode(bytes), "+/8=");
  const std::array<std::byte, 1> one = {std::byte{0x3E}};
  EXPECT_EQ(mv::base64_encode(one), "Pg==");
}

TEST(Base64, Decodes) {
  for (const auto& r : base64_rows) EXPECT_EQ(decode(r.text), r.bytes) << r.text;
  // The unused low bits before the padding carry nothing and are not checked.
  EXPECT_EQ(decode("AB=="), std::string(1, '\0'));
  // Every byte value from 0 to 255 goes through encode and decode.
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
  EXPECT_EQ(decode(mv::base64_encode(all)), all);
}

TEST(Base64, RejectsIllegalText) {
  const std::string texts[] = {
      "A===",         "=AAA",    "A=AA",    "AA=A",  // padding out of place
      "Zm9vYg==Zm9v",                                // data after the padded group
      "Zm9vYg==AA==",
      "Zm9",  // not whole groups
      "Zm9vY",        "Zm 9",    "Zm9v\n",  "Zm-v",
      "Zm_v",         "Zm9\xC3", "Zm9\x80", std::string("\0AAA", 4),
  };
  // Each text must throw std::invalid_argument with exactly this message; any other exception
  // escapes and fails the test.
  for (const std::string& t : texts) {
    try {
      decode(t);
      ADD_FAILURE() << "accepted " << t;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "illegal char sequence") << t;
    }
  }
}

// Data that compresses but is not trivial: a counter mixed into text.
std::string sample(std::size_t size) {
  std::string s;
  s.reserve(size);
  for (std::size_t i = 0; s.size() < size; ++i)
    s += "line " + std::to_string(i * 7919 % 100003) + " of the sample\n";
  s.resize(size);
  return s;
}

TEST(Bzip2, RoundTrip) {
  for (const std::size_t size :
       {std::size_t(0), std::size_t(1), std::size_t(5000), std::size_t(1200000)}) {
    SCOPED_TRACE(size);
    const std::string data = sample(size);
    mv::imemstream in(data.data(), data.size());
    mv::memstream packed = mv::bzip2_compress(in);
    const std::string bz = all_of(packed);
    ASSERT_GE(bz.size(), 4u);
    // Every output starts with the bzip2 magic "BZh" and block-size digit 9, even for empty input.
    EXPECT_EQ(bz.substr(0, 4), "BZh9");

    mv::memstream from_pointer = mv::bzip2_decompress(bz.data(), bz.size());
    if (size != 0) {
      EXPECT_EQ(from_pointer.tellg(), std::streampos(0));
    }
    EXPECT_TRUE(all_of(from_pointer) == data);
    const std::vector<unsigned char> bytes(bz.begin(), bz.end());
    mv::memstream from_vector = mv::bzip2_decompress(bytes);
    EXPECT_TRUE(all_of(from_vector) == data);
  }
}

TEST(Bzip2, CompressesWhatRemainsOfTheStream) {
  const std::string data = "skipped|kept";
  mv::imemstream in(data.data(), data.size());
  // Compression starts at get position 8, so only "kept" is packed.
  in.seekg(8);
  mv::memstream packed = mv::bzip2_compress(in);
  const std::string bz = all_of(packed);
  mv::memstream back = mv::bzip2_decompress(bz.data(), bz.size());
  EXPECT_EQ(all_of(back), "kept");
}

TEST(Bzip2, RejectsDataThatIsNotBzip2) {
  const std::string data = sample(20000);
  mv::imemstream in(data.data(), data.size());
  mv::memstream packed = mv::bzip2_compress(in);
  const std::string bz = all_of(packed);
  std::string corrupt = bz;
  // XOR with 0x55 changes the middle byte, so the stream keeps its length and magic but must fail
  // while decoding.
  corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);

  const std::string inputs[] = {
      "plain text, not compressed",
      "BZh9" + std::string(40, 'x'),
      bz.substr(0, bz.size() / 2),  // cut short
      corrupt,
  };
  // Each bad input must throw bzip2_error through both the pointer overload and the vector
  // overload.
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.size());
    EXPECT_THROW(mv::bzip2_decompress(input.data(), input.size()), boost::iostreams::bzip2_error);
    const std::vector<unsigned char> bytes(input.begin(), input.end());
    EXPECT_THROW(mv::bzip2_decompress(bytes), boost::iostreams::bzip2_error);
  }
}

}  // namespace

// Base64 and bzip2 transforms into memory streams.
#include "mv/transforms.hpp"

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <algorithm>

#include <stdexcept>

namespace mv {
namespace io = boost::iostreams;

namespace {

// Standard base64 alphabet; the index of a character is its 6-bit value.
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::streamsize buffer_size = 4096;

// Values of the 128 ASCII characters: 0..63 for the alphabet, 0 for "=",
// -1 for everything else.
struct decode_table {
  signed char value[128];
  // Built at compile time. '=' maps to 0 so padded groups still decode arithmetically, while
  // base64_decode_chars checks where padding may appear.
  constexpr decode_table() : value() {
    for (auto& v : value) v = -1;
    for (int i = 0; i < 64; ++i)
      value[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    value[static_cast<unsigned char>('=')] = 0;
  }
};
constexpr decode_table table;

[[noreturn]] void illegal() { throw std::invalid_argument("illegal char sequence"); }

// Throws invalid_argument for bytes 128 and above and for any ASCII character outside the alphabet
// and '='.
int value_of(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 128 || table.value[u] < 0) illegal();
  return table.value[u];
}

// The bytes of a vector as a character source. (A range of transform
// iterators pushed as the source instead delivered wrong data after its first
// 4096 characters, so long inputs failed to decompress.)
struct byte_source {
  using char_type = char;
  using category = io::source_tag;

  // Returns -1 at the end, the Boost source convention for end of stream; otherwise copies up to n
  // bytes through byte_to_char and advances pos.
  std::streamsize read(char* s, std::streamsize n) {
    const std::size_t left = bytes->size() - pos;
    if (left == 0) return -1;
    const std::size_t count = std::min(left, static_cast<std::size_t>(n));
    const auto first = bytes->begin() + static_cast<std::ptrdiff_t>(pos);
    std::transform(first, first + static_cast<std::ptrdiff_t>(count), s, details::byte_to_char());
    pos += count;
    return static_cast<std::streamsize>(count);
  }

  // Not owned: the vector must outlive the source.
  const std::vector<unsigned char>* bytes;
  std::size_t pos;
};

}  // namespace

namespace details {

// Each 3 bytes become 4 characters. For example, "Man" (0x4D 0x61 0x6E) gives indices 19, 22, 5,
// 46, which spell "TWFu". Empty input gives an empty stream.
memstream base64_encode_bytes(const unsigned char* first, const unsigned char* last) {
  memstream out;
  char group[4];
  for (; last - first >= 3; first += 3) {
    const unsigned b0 = first[0], b1 = first[1], b2 = first[2];
    group[0] = alphabet[b0 >> 2];
    group[1] = alphabet[(b0 & 3) << 4 | b1 >> 4];
    group[2] = alphabet[(b1 & 15) << 2 | b2 >> 6];
    group[3] = alphabet[b2 & 63];
    out.write(group, 4);
  }
  // A leftover byte gives two characters plus "==", and two leftover bytes give three characters
  // plus "=".
  if (last - first == 1) {
    const unsigned b0 = first[0];
    group[0] = alphabet[b0 >> 2];
    group[1] = alphabet[(b0 & 3) << 4];
    group[2] = group[3] = '=';
    out.write(group, 4);
  } else if (last - first == 2) {
    const unsigned b0 = first[0], b1 = first[1];
    group[0] = alphabet[b0 >> 2];
    group[1] = alphabet[(b0 & 3) << 4 | b1 >> 4];
    group[2] = alphabet[(b1 & 15) << 2];
    group[3] = '=';
    out.write(group, 4);
  }
  return out;
}

// The length must be a multiple of 4. '=' may appear only in the last two positions, and a group
// like "ab=c" is rejected. For example, "TQ==" gives 19<<2 | 16>>4 = 0x4D, one byte.
memstream base64_decode_chars(const char* first, const char* last) {
  if ((last - first) % 4 != 0) illegal();
  memstream out;
  for (; first != last; first += 4) {
    const char* g = first;
    if (g[0] == '=' || g[1] == '=' || (g[2] == '=' && g[3] != '=')) illegal();
    const int a = value_of(g[0]), b = value_of(g[1]), c = value_of(g[2]), d = value_of(g[3]);
    // The masks drop bits shifted above the low byte.
    const char bytes[3] = {static_cast<char>(a << 2 | b >> 4),
                           static_cast<char>((b << 4 | c >> 2) & 0xFF),
                           static_cast<char>((c << 6 | d) & 0xFF)};
    if (g[3] == '=') {
      // A padded group anywhere but last is illegal.
      if (last - first != 4) illegal();
      out.write(bytes, g[2] == '=' ? 1 : 2);
      break;
    }
    out.write(bytes, 3);
  }
  return out;
}

}  // namespace details

memstream bzip2_compress(std::istream& in) {
  memstream result;
  io::filtering_ostream out;
  // Block size 9 and work factor 30 are passed to bzip2.
  out.push(io::bzip2_compressor(io::bzip2_params(9, 30), buffer_size));
  out.push(static_cast<std::ostream&>(result));
  io::copy(in, out, buffer_size);
  return result;
}

memstream bzip2_decompress(const std::vector<unsigned char>& data) {
  memstream result;
  {
    io::filtering_ostream out;
    // false selects bzip2's normal-memory decompression rather than its small-memory mode.
    out.push(io::bzip2_decompressor(false, buffer_size));
    out.push(static_cast<std::ostream&>(result));
    io::filtering_istream in;
    // The source reads the vector from position 0 and does not copy it.
    in.push(byte_source{&data, 0});
    io::copy(in, out, buffer_size);
  }
  return result;
}

memstream bzip2_decompress(const void* data, std::size_t size) {
  memstream result;
  {
    io::filtering_ostream out;
    out.push(io::bzip2_decompressor(false, buffer_size));
    out.push(static_cast<std::ostream&>(result));
    // Reads size bytes straight from data, which must stay valid for the call.
    io::array_source in(static_cast<const char*>(data), size);
    io::copy(in, out, buffer_size);
  }
  return result;
}

}  // namespace mv

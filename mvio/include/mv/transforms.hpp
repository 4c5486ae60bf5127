// Whole-buffer transforms whose result is a memory stream: base64 (RFC 4648,
// no line breaks, strict decoding) and bzip2 through Boost.Iostreams' filters.
//
// Every result stream is open for reading and writing, its read position at
// the start of the data.
#pragma once

#include "mv/memstream.hpp"

#include <cstddef>
#include <istream>
#include <iterator>
#include <ranges>
#include <string>
#include <type_traits>
#include <vector>

namespace mv {
namespace details {

template <class T>
concept byte_like = sizeof(T) == 1 && std::is_trivially_copyable_v<T>;

memstream base64_encode_bytes(const unsigned char* first, const unsigned char* last);
memstream base64_decode_chars(const char* first, const char* last);

// Turns the bytes of a vector into the characters a stream reads.
struct byte_to_char {
  char operator()(unsigned char b) const noexcept { return static_cast<char>(b); }
};

}  // namespace details

// Base64 of the bytes [first, last), without separators.
template <details::byte_like T>
memstream base64_encode_stream(const T* first, const T* last) {
  return details::base64_encode_bytes(reinterpret_cast<const unsigned char*>(first),
                                      reinterpret_cast<const unsigned char*>(last));
}

// Base64 of a contiguous range of bytes, as a string.
template <std::ranges::contiguous_range R>
requires details::byte_like<std::ranges::range_value_t<R>> std::string base64_encode(
    const R& bytes) {
  const auto* first = std::ranges::data(bytes);
  memstream s = base64_encode_stream(first, first + std::ranges::size(bytes));
  const auto [data, size] = s.view();
  return data ? std::string(data, size) : std::string();
}

// The bytes of the base64 text [first, last). Anything but whole, strictly
// padded groups of the alphabet throws std::invalid_argument
// ("illegal char sequence").
template <details::byte_like T>
memstream base64_decode_stream(const T* first, const T* last) {
  return details::base64_decode_chars(reinterpret_cast<const char*>(first),
                                      reinterpret_cast<const char*>(last));
}

// One bzip2 stream (900 000-byte blocks, work factor 30) of everything the
// input stream still holds.
memstream bzip2_compress(std::istream& in);

// The bytes of bzip2 data. Data that is not bzip2 or is damaged throws
// boost::iostreams::bzip2_error.
memstream bzip2_decompress(const std::vector<unsigned char>& data);
memstream bzip2_decompress(const void* data, std::size_t size);

}  // namespace mv

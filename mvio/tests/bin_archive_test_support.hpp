// Helpers shared by the binary archive tests: byte strings, a configurable
// header object and stream buffers that misbehave on purpose.
#pragma once

#include <mv/bin_archive.hpp>
#include <mv/error.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>

namespace mv::test {

// Each int becomes one char, so values from 0 to 255 make exact binary strings, embedded zeros
// included.
inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Two lowercase hex digits per byte, separated by single spaces with none trailing: {0xFF, 0x00}
// gives "ff 00" and an empty string gives "".
inline std::string hex(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Little-endian: the loop starts at offset+3 and shifts left, so bytes 01 02 03 04 give
// 0x04030201; at() throws std::out_of_range if fewer than four bytes remain.
inline std::uint32_t u32_at(const std::string& s, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s.at(offset + i));
  return v;
}

// The writer's recurrence, computed independently.
inline std::uint32_t hash_of(const std::string& s) {
  std::uint32_t h = 0;
  // h = h*33 + byte starting from 0 and wrapping modulo 2^32: "ab" gives 97, then 97*33+98 = 3299;
  // empty input gives 0.
  for (unsigned char c : s) h = h * 33u + c;
  return h;
}

// A header object whose answers and hooks the test sets.
struct test_header : bin_archive_header {
  std::optional<std::string> tag_text;
  bool checksum = false;
  std::uint64_t value = 0;
  std::uint32_t companion_value = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;

  // Each hook raises its counter before calling the test's function, so a call whose function
  // throws is still counted.
  int opened = 0;
  int closed = 0;
  bool throw_on_close = false;
  std::function<void(bin_oarchive&)> on_out_close;
  std::function<void(bin_iarchive&)> on_in_close;
  std::function<void(bin_oarchive&)> on_out_open;
  std::function<void(bin_iarchive&)> on_in_open;

  // Null when no tag is set; otherwise the pointer stays valid only while tag_text is left
  // unchanged.
  const char* tag() const override { return tag_text ? tag_text->c_str() : nullptr; }
  bool use_checksum() const override { return checksum; }
  std::uint64_t value64() const override { return value; }
  std::uint32_t companion() const override { return companion_value; }
  std::uint32_t pair_first() const override { return first; }
  std::uint32_t pair_second() const override { return second; }

  void on_open(bin_oarchive& ar) override {
    ++opened;
    if (on_out_open) on_out_open(ar);
  }
  void on_open(bin_iarchive& ar) override {
    ++opened;
    if (on_in_open) on_in_open(ar);
  }
  void on_close(bin_oarchive& ar) override {
    ++closed;
    if (on_out_close) on_out_close(ar);
    // The test's function runs before the throw, so bytes it writes are already in the archive
    // when the hook fails.
    if (throw_on_close) throw std::runtime_error("close hook failed");
  }
  void on_close(bin_iarchive& ar) override {
    ++closed;
    if (on_in_close) on_in_close(ar);
    if (throw_on_close) throw std::runtime_error("close hook failed");
  }
};

// Writes an archive and returns its bytes.
inline std::string write_archive(unsigned int flags, bin_archive_header* header,
                                 const std::function<void(bin_oarchive&)>& content = {}) {
  std::ostringstream os(std::ios::binary);
  {
    // The archive lives in its own block so its destructor, close hook included, runs before
    // os.str() takes the bytes.
    bin_oarchive ar(os, flags, header);
    if (content) content(ar);
  }
  return os.str();
}

// Output buffer that keeps what it is given but cannot tell its position.
class unseekable_buf : public std::streambuf {
public:
  // No put area is set and seekoff is not overridden, so each character goes through overflow or
  // xsputn and position queries get the base default of -1.
  std::string data;

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) data += traits_type::to_char_type(c);
    // An eof argument stores nothing and is answered with a non-eof value, so such a call never
    // reports failure.
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    data.append(s, static_cast<std::size_t>(n));
    return n;
  }
};

// Output buffer that takes at most `capacity` bytes.
class full_buf : public std::streambuf {
public:
  explicit full_buf(std::size_t capacity) : capacity_(capacity) {}
  std::string data;

protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Stores min(n, bytes left) and returns that count, so a write past capacity comes back short;
    // at capacity it returns 0.
    const auto room = static_cast<std::streamsize>(capacity_ - data.size());
    const std::streamsize put = n < room ? n : room;
    data.append(s, static_cast<std::size_t>(put));
    return put;
  }
  int_type overflow(int_type c) override {
    // Once full, a single character is refused with eof, which the stream treats as a failed
    // write.
    if (traits_type::eq_int_type(c, traits_type::eof()) || data.size() >= capacity_)
      return traits_type::eof();
    data += traits_type::to_char_type(c);
    return c;
  }

private:
  std::size_t capacity_;
};

// Runs fn and returns the Boost archive code it raised; fails the test when
// nothing or something else is raised.
template <class Fn>
std::optional<boost::archive::archive_exception::exception_code> boost_code_of(Fn&& fn) {
  // mv::archive_exception is caught first, so it is reported by its own code and never reaches the
  // later handlers.
  try {
    fn();
  } catch (const mv::archive_exception& e) {
    ADD_FAILURE() << "mv::archive_exception code " << e.code;
    return std::nullopt;
  } catch (const boost::archive::archive_exception& e) {
    return e.code;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception: " << e.what();
    return std::nullopt;
  }
  // Reached only when fn returns without throwing.
  ADD_FAILURE() << "nothing raised";
  return std::nullopt;
}

// Like boost_code_of but expects mv::archive_exception; a Boost archive exception falls into the
// std::exception handler and fails the test.
template <class Fn>
std::optional<std::int32_t> mv_code_of(Fn&& fn) {
  try {
    fn();
  } catch (const mv::archive_exception& e) {
    return e.code;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception: " << e.what();
    return std::nullopt;
  }
  ADD_FAILURE() << "nothing raised";
  return std::nullopt;
}

}  // namespace mv::test

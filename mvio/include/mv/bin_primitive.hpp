// Field layer of the library's binary archives: how every value that
// Boost.Serialization hands to mv::bin_oarchive / mv::bin_iarchive is laid out
// in the stream, and the running checksum.
//
// Every value has a fixed width and every multi-byte value is little-endian;
// strings and collection counts carry a size field (written as a u32, read
// with the width that the archive's header announced). All reads and writes
// go straight to the stream buffer.
#pragma once

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/basic_streambuf_locale_saver.hpp>
#include <boost/archive/codecvt_null.hpp>
#include <boost/serialization/array_wrapper.hpp>
#include <boost/serialization/collection_size_type.hpp>
#include <boost/serialization/is_bitwise_serializable.hpp>
#include <boost/serialization/item_version_type.hpp>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <streambuf>
#include <string>
#include <type_traits>

namespace mv::details {

static_assert(std::endian::native == std::endian::little, "the archive format is little-endian");
static_assert(sizeof(wchar_t) == 2, "wide strings are stored as UTF-16 units");

// Stored in place of a running hash of 0, so that a checksum of 0 always
// means "never written back".
inline constexpr std::uint32_t checksum_substitute = 0x2357BD11u;

// The output side's checksum: where the checksum field lies and the hash of
// every byte written after it.
struct checksum_state {
  std::int64_t slot = -1;  // stream position of the checksum field; -1: none kept
  std::uint32_t hash = 0;
};

// hash = hash * 33 + byte (mod 2^32) over the bytes.
std::uint32_t update_checksum(std::uint32_t hash, const void* data, std::size_t count) noexcept;

// Writes the bytes to the stream buffer and hashes them while a checksum is
// kept; a short write raises output_stream_error.
void put_bytes(std::streambuf& sb, checksum_state& cs, const void* data, std::size_t count);
// A size field: always a u32; a size that does not fit raises
// incompatible_native_format ("overflow") instead of being cut.
void put_size(std::streambuf& sb, checksum_state& cs, std::size_t size);
// Reserves the checksum field at the current put position and writes its
// placeholder 0. false when the stream cannot tell its position (no checksum
// is then kept).
bool reserve_checksum(std::streambuf& sb, checksum_state& cs);
// Writes the running hash into the reserved field and returns to the end.
// false when nothing could be written back; the field then keeps its 0.
bool write_checksum(std::streambuf& sb, checksum_state& cs);

// Reads exactly count bytes; a short read raises input_stream_error.
void get_bytes(std::streambuf& sb, void* data, std::size_t count);
// Reads a size field of the given width (4 or 8).
std::size_t get_size(std::streambuf& sb, std::uint32_t width);
void get_string(std::streambuf& sb, std::uint32_t width, std::string& s);
void get_string(std::streambuf& sb, std::uint32_t width, std::wstring& s);
// Reads the stored checksum and compares it with the hash of everything from
// there to the end of the stream; the stream is left right after the field.
bool verify_checksum(std::streambuf& sb);

template <class T>
inline constexpr bool is_plain_field_v = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>;

// Output primitives of mv::bin_oarchive.
template <class Archive, class Elem, class Tr>
class basic_bin_oprimitive {
  static_assert(std::is_same_v<Elem, char>, "the archives are byte archives");

public:
  using streambuf_type = std::basic_streambuf<Elem, Tr>;

  // Fixed-width values: their bytes.
  template <class T>
  void save(const T& t) {
    static_assert(is_plain_field_v<T>, "not a fixed-width value");
    save_binary(&t, sizeof(T));
  }
  void save(bool t) {
    const unsigned char b = t ? 1 : 0;
    save_binary(&b, 1);
  }
  void save(const std::string& s) {
    put_size(m_sb, m_checksum, s.size());
    save_binary(s.data(), s.size());
  }
  void save(const std::wstring& s) {
    put_size(m_sb, m_checksum, s.size());
    save_binary(s.data(), s.size() * sizeof(wchar_t));
  }
  void save(const boost::serialization::collection_size_type& n) { put_size(m_sb, m_checksum, n); }
  void save(const boost::serialization::item_version_type& v) {
    save(static_cast<std::uint32_t>(v));
  }

  void save_binary(const void* address, std::size_t count) {
    put_bytes(m_sb, m_checksum, address, count);
  }

  // Arrays of bitwise values (the data of a std::vector<char>, say) are
  // written as the bytes they occupy in memory.
  struct use_array_optimization {
    template <class T>
    struct apply : public boost::serialization::is_bitwise_serializable<T> {};
  };
  template <class V>
  void save_array(const boost::serialization::array_wrapper<V>& a, unsigned int) {
    save_binary(a.address(), a.count() * sizeof(V));
  }

  bool reserve_checksum() { return details::reserve_checksum(m_sb, m_checksum); }
  bool write_checksum() { return details::write_checksum(m_sb, m_checksum); }
  const checksum_state& checksum() const noexcept { return m_checksum; }

protected:
  basic_bin_oprimitive(streambuf_type& sb, bool no_codecvt)
      : m_sb(sb), m_facet(1), m_locale_saver(sb), m_archive_locale(sb.getloc(), &m_facet) {
    if (!no_codecvt) {
      m_sb.pubsync();
      m_sb.pubimbue(m_archive_locale);
    }
  }
  // An archive whose construction failed after reserving the checksum
  // still writes it back; the locale saver then flushes and restores the
  // stream buffer's locale.
  ~basic_bin_oprimitive() {
    try {
      if (m_checksum.slot >= 0) write_checksum();
    } catch (...) {
    }
  }

  streambuf_type& m_sb;
  // Lives as long as the archive; the locale never deletes it.
  boost::archive::codecvt_null<Elem> m_facet;
  boost::archive::basic_streambuf_locale_saver<Elem, Tr> m_locale_saver;
  std::locale m_archive_locale;
  checksum_state m_checksum;
};

// Input primitives of mv::bin_iarchive.
template <class Archive, class Elem, class Tr>
class basic_bin_iprimitive {
  static_assert(std::is_same_v<Elem, char>, "the archives are byte archives");

public:
  using streambuf_type = std::basic_streambuf<Elem, Tr>;

  template <class T>
  void load(T& t) {
    static_assert(is_plain_field_v<T>, "not a fixed-width value");
    load_binary(&t, sizeof(T));
  }
  void load(bool& t) {
    unsigned char b = 0;
    load_binary(&b, 1);
    t = b != 0;
  }
  void load(std::string& s) { get_string(m_sb, m_size_width, s); }
  void load(std::wstring& s) { get_string(m_sb, m_size_width, s); }
  void load(boost::serialization::collection_size_type& n) {
    n = boost::serialization::collection_size_type(load_size());
  }
  void load(boost::serialization::item_version_type& v) {
    std::uint32_t x = 0;
    load(x);
    v = boost::serialization::item_version_type(x);
  }

  void load_binary(void* address, std::size_t count) { get_bytes(m_sb, address, count); }
  std::size_t load_size() { return get_size(m_sb, m_size_width); }

  struct use_array_optimization {
    template <class T>
    struct apply : public boost::serialization::is_bitwise_serializable<T> {};
  };
  template <class V>
  void load_array(boost::serialization::array_wrapper<V>& a, unsigned int) {
    load_binary(a.address(), a.count() * sizeof(V));
  }

  bool verify_checksum() { return details::verify_checksum(m_sb); }
  std::uint32_t size_width() const noexcept { return m_size_width; }

protected:
  basic_bin_iprimitive(streambuf_type& sb, bool no_codecvt)
      : m_sb(sb), m_facet(1), m_locale_saver(sb), m_archive_locale(sb.getloc(), &m_facet) {
    if (!no_codecvt) {
      m_sb.pubsync();
      m_sb.pubimbue(m_archive_locale);
    }
  }
  ~basic_bin_iprimitive() = default;

  streambuf_type& m_sb;
  boost::archive::codecvt_null<Elem> m_facet;
  boost::archive::basic_streambuf_locale_saver<Elem, Tr> m_locale_saver;
  std::locale m_archive_locale;
  std::uint32_t m_size_width = 4;
};

}  // namespace mv::details

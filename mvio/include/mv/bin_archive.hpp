// The library's binary serialization archives: mv::bin_oarchive writes and
// mv::bin_iarchive reads, through Boost.Serialization's operators.
//
//     std::ofstream file(path, std::ios::binary);
//     mv::bin_oarchive out(file);
//     out << settings;
//
// An archive starts with a short header: the signature "mv" (or "mv:" and an
// application tag), the format and library versions, the optional checksum,
// value and pair blocks, and the width of size fields. Which optional blocks
// are present is not recorded: writer and reader are given header objects
// that answer alike.
#pragma once

#include <mv/bin_primitive.hpp>

#include <boost/archive/basic_archive.hpp>
#include <boost/archive/detail/common_iarchive.hpp>
#include <boost/archive/detail/common_oarchive.hpp>
#include <boost/archive/detail/register_archive.hpp>
#include <boost/serialization/array_optimization.hpp>
#include <boost/serialization/library_version_type.hpp>

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace mv {

// Archive flag of the library: no version fields in the header. Boost's
// no_header (1) leaves out the whole header, no_codecvt (2) leaves the
// stream's locale alone; other Boost flags pass through to Boost.
inline constexpr unsigned int no_versions = 16;

class bin_oarchive;
class bin_iarchive;

// What a header object says about the optional header blocks. Writer and
// reader must answer alike.
class bin_archive_properties {
public:
  virtual ~bin_archive_properties() = default;

  // Application tag written after "mv:"; null for none (an empty tag still
  // writes the ":").
  virtual const char* tag() const { return nullptr; }
  // Whether the archive carries a checksum of everything after it.
  virtual bool use_checksum() const { return false; }
  // A value block (u64 value, u32 companion) when not 0.
  virtual std::uint64_t value64() const { return 0; }
  virtual std::uint32_t companion() const { return 0; }
  // A pair block (two u32) when the first is not 0.
  virtual std::uint32_t pair_first() const { return 0; }
  virtual std::uint32_t pair_second() const { return 0; }
};

// The application's header object: answers the properties, is told when an
// archive opens and closes, and receives what an input archive read. It is
// owned by the application and must outlive the archive.
class bin_archive_header : public virtual bin_archive_properties {
public:
  // At the end of the archive's construction; may write or read further
  // data through the archive (on the output side covered by the checksum).
  virtual void on_open(bin_oarchive& archive);
  virtual void on_open(bin_iarchive& archive);
  // First in the archive's destruction; exceptions are dropped.
  virtual void on_close(bin_oarchive& archive);
  virtual void on_close(bin_iarchive& archive);

  // Format version 1 stored the pair block as one byte, an index into the
  // application's table. Fills the pair and returns true when the index
  // names one; the default knows no table.
  virtual bool pair_from_index(std::uint8_t index, std::uint32_t& first,
                               std::uint32_t& second) const;

  // Filled by an input archive from its header: state 2 and the values of
  // the blocks (0 for a block that is absent).
  std::uint32_t state = 0;
  std::uint64_t read_value = 0;
  std::uint32_t read_companion = 0;
  std::uint32_t read_first = 0;
  std::uint32_t read_second = 0;
};

namespace details {

inline constexpr std::uint16_t bin_format_version = 2;
inline constexpr std::uint16_t bin_library_version = 20;
inline constexpr std::uint32_t bin_size_width = 4;

// "mv", or "mv:" and the header object's tag.
std::string bin_archive_signature(const bin_archive_header* header);

// mv::archive_exception with code checksum_error / invalid_format.
[[noreturn]] void throw_bin_checksum_error();
[[noreturn]] void throw_bin_invalid_format();

// Boost's archive part of the output archive: the layout of Boost's own
// bookkeeping fields.
template <class Archive>
class basic_bin_oarchive : public boost::archive::detail::common_oarchive<Archive> {
  friend class boost::archive::detail::interface_oarchive<Archive>;
  using common_base = boost::archive::detail::common_oarchive<Archive>;

protected:
  explicit basic_bin_oarchive(unsigned int flags) : common_base(flags) {}

  template <class T>
  void save_override(T& t) {
    this->common_base::save_override(t);
  }
  void save_override(const boost::archive::tracking_type& t) {
    this->This()->save(static_cast<bool>(t.t));
  }
  void save_override(const boost::archive::class_name_type& t) {
    this->This()->save(std::string(static_cast<const char*>(t)));
  }
  void save_override(const boost::archive::class_id_reference_type& t) {
    this->This()->save(static_cast<std::int16_t>(t));
  }
  void save_override(const boost::archive::class_id_optional_type&) {}
  void save_override(const boost::archive::class_id_type& t) {
    this->This()->save(static_cast<std::int16_t>(t));
  }
  void save_override(const boost::archive::object_reference_type& t) {
    this->This()->save(static_cast<std::uint32_t>(t));
  }
  void save_override(const boost::archive::object_id_type& t) {
    this->This()->save(static_cast<std::uint32_t>(t));
  }
  void save_override(const boost::archive::version_type& t) {
    this->This()->save(static_cast<std::uint32_t>(t));
  }

  // Writes the header before the size width: signature, versions and the
  // blocks the header object asks for.
  void init(const bin_archive_header* header) {
    Archive& ar = *this->This();
    const std::string signature = bin_archive_signature(header);
    ar.save_binary(signature.data(), signature.size());
    if ((this->get_flags() & no_versions) == 0) {
      ar.save(bin_format_version);
      ar.save(bin_library_version);
    }
    if (header != nullptr) {
      if (header->use_checksum()) ar.reserve_checksum();
      if (const std::uint64_t value = header->value64(); value != 0) {
        ar.save(value);
        ar.save(header->companion());
      }
      if (const std::uint32_t first = header->pair_first(); first != 0) {
        ar.save(first);
        ar.save(header->pair_second());
      }
    }
  }

private:
  void vsave(const boost::archive::tracking_type t) override { save_override(t); }
  void vsave(const boost::archive::class_name_type& t) override { save_override(t); }
  void vsave(const boost::archive::class_id_reference_type t) override { save_override(t); }
  void vsave(const boost::archive::class_id_optional_type t) override { save_override(t); }
  void vsave(const boost::archive::class_id_type t) override { save_override(t); }
  void vsave(const boost::archive::object_reference_type t) override { save_override(t); }
  void vsave(const boost::archive::object_id_type t) override { save_override(t); }
  void vsave(const boost::archive::version_type t) override { save_override(t); }
};

template <class Archive, class Elem, class Tr>
class bin_oarchive_impl : public basic_bin_oprimitive<Archive, Elem, Tr>,
                          public basic_bin_oarchive<Archive> {
  friend class boost::archive::detail::interface_oarchive<Archive>;
  friend class basic_bin_oarchive<Archive>;

public:
  bin_archive_header* header() const noexcept { return m_header; }

protected:
  bin_oarchive_impl(std::basic_ostream<Elem, Tr>& os, unsigned int flags,
                    bin_archive_header* header)
      : basic_bin_oprimitive<Archive, Elem, Tr>(checked(os.rdbuf()),
                                                (flags & boost::archive::no_codecvt) != 0),
        basic_bin_oarchive<Archive>(flags),
        m_header(header) {
    if ((flags & boost::archive::no_header) == 0) {
      this->basic_bin_oarchive<Archive>::init(header);
      this->This()->save(bin_size_width);
    }
  }

  // On close: the header object's hook, then the checksum written back.
  // Nothing here throws.
  void close() noexcept {
    if (m_header != nullptr) {
      try {
        m_header->on_close(*this->This());
      } catch (...) {
      }
    }
    try {
      if (this->m_checksum.slot >= 0) this->write_checksum();
    } catch (...) {
    }
  }

private:
  static std::basic_streambuf<Elem, Tr>& checked(std::basic_streambuf<Elem, Tr>* sb) {
    if (sb == nullptr)
      throw boost::archive::archive_exception(
          boost::archive::archive_exception::output_stream_error);
    return *sb;
  }

  bin_archive_header* m_header;
};

// Boost's archive part of the input archive, with what the header gave.
template <class Archive>
class basic_bin_iarchive : public boost::archive::detail::common_iarchive<Archive> {
  friend class boost::archive::detail::interface_iarchive<Archive>;
  using common_base = boost::archive::detail::common_iarchive<Archive>;

public:
  // The header's versions; 0 under no_versions (and under no_header the
  // format version 0 and the library version 20).
  std::uint16_t format_version() const noexcept { return m_format_version; }
  std::uint16_t library_version() const noexcept { return m_library_version; }
  std::uint64_t value64() const noexcept { return m_value; }
  std::uint32_t companion() const noexcept { return m_companion; }
  std::uint32_t pair_first() const noexcept { return m_first; }
  std::uint32_t pair_second() const noexcept { return m_second; }

protected:
  explicit basic_bin_iarchive(unsigned int flags) : common_base(flags) {
    this->set_library_version(boost::serialization::library_version_type(bin_library_version));
  }

  template <class T>
  void load_override(T& t) {
    this->common_base::load_override(t);
  }
  void load_override(boost::archive::tracking_type& t) {
    bool b = false;
    this->This()->load(b);
    t = boost::archive::tracking_type(b);
  }
  void load_override(boost::archive::class_name_type& t) {
    const std::size_t n = this->This()->load_size();
    if (n > max_class_name)
      throw boost::archive::archive_exception(
          boost::archive::archive_exception::invalid_class_name);
    this->This()->load_binary(t.t, n);
    t.t[n] = '\0';
  }
  void load_override(boost::archive::class_id_optional_type&) {}
  void load_override(boost::archive::class_id_type& t) {
    std::int16_t x = 0;
    this->This()->load(x);
    t = boost::archive::class_id_type(x);
  }
  void load_override(boost::archive::object_id_type& t) {
    std::uint32_t x = 0;
    this->This()->load(x);
    t = boost::archive::object_id_type(x);
  }
  void load_override(boost::archive::version_type& t) {
    std::uint32_t x = 0;
    this->This()->load(x);
    t = boost::archive::version_type(x);
  }

  // Reads and checks the header up to the size width; verifies the
  // checksum at once when the header object asks for one.
  void init(bin_archive_header* header) {
    using boost::archive::archive_exception;
    Archive& ar = *this->This();

    // Only as many bytes as the expected signature has are read. An archive
    // written with a longer tag than the reader's ("mv:abc" read as "mv" or
    // "mv:ab") therefore passes this test, and the rest of its tag is read
    // as the versions, which fail with unsupported_version instead of
    // invalid_signature. Reading further would need a length that the
    // format does not store.
    const std::string expected = bin_archive_signature(header);
    std::string signature(expected.size() + 1, '\0');
    ar.load_binary(signature.data(), expected.size());
    if (std::char_traits<char>::length(signature.c_str()) != expected.size() ||
        signature.compare(0, expected.size(), expected) != 0)
      throw archive_exception(archive_exception::invalid_signature);

    if ((this->get_flags() & no_versions) == 0) {
      ar.load(m_format_version);
      if (m_format_version < 1 || m_format_version > bin_format_version)
        throw archive_exception(archive_exception::unsupported_version);
      ar.load(m_library_version);
      this->set_library_version(boost::serialization::library_version_type(m_library_version));
      if (m_library_version < 9 || m_library_version > bin_library_version)
        throw archive_exception(archive_exception::unsupported_version);
    } else {
      // Without versions the archive still holds what this library's
      // writer gives Boost (item versions of collections included), so
      // Boost keeps reading at the writer's library version: at 0 its
      // collection serializers would skip fields that are there.
      m_library_version = 0;
    }

    if (header == nullptr) return;
    if (header->use_checksum() && !ar.verify_checksum()) throw_bin_checksum_error();
    if (header->value64() != 0) {
      ar.load(m_value);
      ar.load(m_companion);
    }
    if (header->pair_first() != 0) {
      if (m_format_version == 1) {
        std::uint8_t index = 0;
        ar.load(index);
        if (!header->pair_from_index(index, m_first, m_second)) throw_bin_invalid_format();
      } else {
        ar.load(m_first);
        ar.load(m_second);
      }
    }
    header->read_value = m_value;
    header->read_companion = m_companion;
    header->read_first = m_first;
    header->read_second = m_second;
    header->state = 2;
  }

private:
  static constexpr std::size_t max_class_name = 127;

  std::uint16_t m_format_version = 0;
  std::uint16_t m_library_version = bin_library_version;
  std::uint64_t m_value = 0;
  std::uint32_t m_companion = 0;
  std::uint32_t m_first = 0;
  std::uint32_t m_second = 0;
};

template <class Archive, class Elem, class Tr>
class bin_iarchive_impl : public basic_bin_iprimitive<Archive, Elem, Tr>,
                          public basic_bin_iarchive<Archive> {
  friend class boost::archive::detail::interface_iarchive<Archive>;
  friend class basic_bin_iarchive<Archive>;

public:
  bin_archive_header* header() const noexcept { return m_header; }

protected:
  bin_iarchive_impl(std::basic_istream<Elem, Tr>& is, unsigned int flags,
                    bin_archive_header* header)
      : basic_bin_iprimitive<Archive, Elem, Tr>(checked(is.rdbuf()),
                                                (flags & boost::archive::no_codecvt) != 0),
        basic_bin_iarchive<Archive>(flags),
        m_header(header) {
    if ((flags & boost::archive::no_header) == 0) init();
  }

  // Reads the header and the size width, which fixes every size field
  // that follows.
  void init() {
    this->basic_bin_iarchive<Archive>::init(m_header);
    std::uint32_t width = 0;
    this->load(width);
    if (width != 4 && width != 8)
      throw boost::archive::archive_exception(
          boost::archive::archive_exception::incompatible_native_format, "size of size_t");
    this->m_size_width = width;
  }

  void close() noexcept {
    if (m_header != nullptr) {
      try {
        m_header->on_close(*this->This());
      } catch (...) {
      }
    }
  }

private:
  void vload(boost::archive::tracking_type& t) override { this->load_override(t); }
  void vload(boost::archive::class_name_type& t) override { this->load_override(t); }
  void vload(boost::archive::class_id_optional_type& t) override { this->load_override(t); }
  void vload(boost::archive::class_id_type& t) override { this->load_override(t); }
  void vload(boost::archive::object_id_type& t) override { this->load_override(t); }
  void vload(boost::archive::version_type& t) override { this->load_override(t); }

  static std::basic_streambuf<Elem, Tr>& checked(std::basic_streambuf<Elem, Tr>* sb) {
    if (sb == nullptr)
      throw boost::archive::archive_exception(
          boost::archive::archive_exception::input_stream_error);
    return *sb;
  }

  bin_archive_header* m_header;
};

}  // namespace details

// Binary output archive over an output stream's buffer (the stream's own
// state and formatting are bypassed; open files in binary mode).
class bin_oarchive : public details::bin_oarchive_impl<bin_oarchive, char, std::char_traits<char>> {
public:
  explicit bin_oarchive(std::ostream& os, unsigned int flags = 0,
                        bin_archive_header* header = nullptr);
  // Never throws: the close hook's and the checksum's failures are dropped.
  ~bin_oarchive() override;
};

// Binary input archive over an input stream's buffer. Every header failure
// surfaces from the constructor.
class bin_iarchive : public details::bin_iarchive_impl<bin_iarchive, char, std::char_traits<char>> {
public:
  explicit bin_iarchive(std::istream& is, unsigned int flags = 0,
                        bin_archive_header* header = nullptr);
  ~bin_iarchive() override;
};

}  // namespace mv

BOOST_SERIALIZATION_REGISTER_ARCHIVE(mv::bin_oarchive)
BOOST_SERIALIZATION_REGISTER_ARCHIVE(mv::bin_iarchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(mv::bin_oarchive)
BOOST_SERIALIZATION_USE_ARRAY_OPTIMIZATION(mv::bin_iarchive)

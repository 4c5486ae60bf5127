// The binary archive classes and their header object.
#include <mv/bin_archive.hpp>
#include <mv/error.hpp>

#include <boost/archive/impl/archive_serializer_map.ipp>

namespace mv {

// The open and close hooks do nothing here, and the archive constructors call on_open only when
// they are given a header.
void bin_archive_header::on_open(bin_oarchive&) {}
void bin_archive_header::on_open(bin_iarchive&) {}
void bin_archive_header::on_close(bin_oarchive&) {}
void bin_archive_header::on_close(bin_iarchive&) {}

// No index maps to a pair at this level, so the result is false and both out-parameters are left
// as they were.
bool bin_archive_header::pair_from_index(std::uint8_t, std::uint32_t&, std::uint32_t&) const {
  return false;
}

namespace details {

// Yields "mv", extended with ':' and the tag when the header and its tag are both non-null; for
// example, tag "x" gives "mv:x".
std::string bin_archive_signature(const bin_archive_header* header) {
  std::string signature = "mv";
  if (header != nullptr) {
    if (const char* tag = header->tag(); tag != nullptr) {
      signature += ':';
      signature += tag;
    }
  }
  return signature;
}

void throw_bin_checksum_error() { throw archive_exception(archive_exception::checksum_error); }

void throw_bin_invalid_format() { throw archive_exception(archive_exception::invalid_format); }

}  // namespace details

bin_oarchive::bin_oarchive(std::ostream& os, unsigned int flags, bin_archive_header* header)
    : bin_oarchive_impl(os, flags, header) {
  if (header != nullptr) header->on_open(*this);
}

// Closing in the destructor finishes the archive even when the caller never closes it.
bin_oarchive::~bin_oarchive() { close(); }

bin_iarchive::bin_iarchive(std::istream& is, unsigned int flags, bin_archive_header* header)
    : bin_iarchive_impl(is, flags, header) {
  if (header != nullptr) header->on_open(*this);
}

bin_iarchive::~bin_iarchive() { close(); }

}  // namespace mv

// Boost's per-archive serializer maps, which exported classes register in.
namespace boost::archive::detail {
// Explicit instantiations, built from the included Boost implementation file, so the serializer
// maps for both archive types exist in this translation unit.
template class archive_serializer_map<mv::bin_oarchive>;
template class archive_serializer_map<mv::bin_iarchive>;
}  // namespace boost::archive::detail

// Field layer of the binary archives: byte writes and reads, size fields,
// strings and the running checksum.
#include <mv/bin_primitive.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <ios>
#include <limits>

namespace mv::details {

namespace {

using boost::archive::archive_exception;

// Strings are read in pieces of this size, so that a damaged size field on a
// short stream ends in input_stream_error rather than a huge allocation.
constexpr std::size_t read_piece = 64 * 1024;

// pubseekoff reports -1 when the buffer cannot seek, so callers treat a negative result as
// "position unknown".
std::int64_t tell(std::streambuf& sb, std::ios_base::openmode which) {
  return static_cast<std::int64_t>(sb.pubseekoff(0, std::ios_base::cur, which));
}

// Success means the buffer reports landing exactly on pos; a failed seek returns -1, which never
// equals a valid position.
bool seek(std::streambuf& sb, std::int64_t pos, std::ios_base::openmode which) {
  return static_cast<std::int64_t>(sb.pubseekpos(static_cast<std::streamoff>(pos), which)) == pos;
}

// The size field counts characters, not bytes. The string is grown one piece at a time before each
// read, so memory grows only as far as bytes actually arrive, and a short stream throws from
// get_bytes.
template <class Char>
void get_chars(std::streambuf& sb, std::uint32_t width, std::basic_string<Char>& s) {
  const std::size_t n = get_size(sb, width);
  s.clear();
  std::size_t done = 0;
  while (done < n) {
    const std::size_t step = std::min(n - done, read_piece);
    s.resize(done + step);
    get_bytes(sb, s.data() + done, step * sizeof(Char));
    done += step;
  }
}

}  // namespace

// Multiplies by 33 and adds each byte, wrapping modulo 2^32. For example, hash 0 over bytes 1 and
// 2 gives (0*33+1)*33+2 = 35. A zero count returns hash unchanged.
std::uint32_t update_checksum(std::uint32_t hash, const void* data, std::size_t count) noexcept {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < count; ++i) hash = hash * 33u + p[i];
  return hash;
}

// A short sputn throws output_stream_error. The checksum is updated only while a slot is reserved
// (slot >= 0), once over the whole block after every piece is written.
void put_bytes(std::streambuf& sb, checksum_state& cs, const void* data, std::size_t count) {
  std::size_t done = 0;
  const auto* p = static_cast<const char*>(data);
  // sputn takes a streamsize; write very large blocks in pieces.
  while (done < count) {
    const std::size_t step =
        std::min<std::size_t>(count - done, std::numeric_limits<std::streamsize>::max());
    const std::streamsize put = sb.sputn(p + done, static_cast<std::streamsize>(step));
    if (put != static_cast<std::streamsize>(step))
      throw archive_exception(archive_exception::output_stream_error);
    done += step;
  }
  if (cs.slot >= 0) cs.hash = update_checksum(cs.hash, data, count);
}

// Size fields are always four bytes; a size above 4294967295 throws rather than being truncated.
void put_size(std::streambuf& sb, checksum_state& cs, std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max())
    throw archive_exception(archive_exception::incompatible_native_format, "overflow");
  const auto field = static_cast<std::uint32_t>(size);
  put_bytes(sb, cs, &field, sizeof field);
}

// Records where the checksum will go and writes a zero placeholder there. When the stream cannot
// report its position, the slot becomes -1, nothing is hashed later, and false is returned.
bool reserve_checksum(std::streambuf& sb, checksum_state& cs) {
  cs.slot = tell(sb, std::ios_base::out);
  if (cs.slot < 0) cs.slot = -1;
  cs.hash = 0;
  const std::uint32_t placeholder = 0;
  // The placeholder itself lies before the hashed bytes.
  checksum_state unhashed;
  put_bytes(sb, unhashed, &placeholder, sizeof placeholder);
  return cs.slot >= 0;
}

// Seeks back to the slot, writes the hash and returns to the end. Clearing the slot first means a
// second call returns false. A zero hash is stored as checksum_substitute, matching
// verify_checksum.
bool write_checksum(std::streambuf& sb, checksum_state& cs) {
  if (cs.slot < 0) return false;
  const std::int64_t slot = cs.slot;
  cs.slot = -1;  // written back once, and nothing more is hashed
  const std::int64_t end = tell(sb, std::ios_base::out);
  if (!seek(sb, slot, std::ios_base::out)) return false;
  const std::uint32_t value = cs.hash != 0 ? cs.hash : checksum_substitute;
  const bool written =
      sb.sputn(reinterpret_cast<const char*>(&value), sizeof value) == sizeof value;
  if (end >= 0) seek(sb, end, std::ios_base::out);
  return written;
}

void get_bytes(std::streambuf& sb, void* data, std::size_t count) {
  std::size_t done = 0;
  auto* p = static_cast<char*>(data);
  while (done < count) {
    const std::size_t step =
        std::min<std::size_t>(count - done, std::numeric_limits<std::streamsize>::max());
    const std::streamsize got = sb.sgetn(p + done, static_cast<std::streamsize>(step));
    if (got != static_cast<std::streamsize>(step))
      throw archive_exception(archive_exception::input_stream_error);
    done += step;
  }
}

// An 8-byte field must fit in int32, and a short read there is reported as overflow too. For
// example, -1 in eight bytes returns 0xFFFFFFFF. Any width other than 8 reads four bytes.
std::size_t get_size(std::streambuf& sb, std::uint32_t width) {
  if (width == 8) {
    std::int64_t wide = 0;
    try {
      get_bytes(sb, &wide, sizeof wide);
    } catch (const archive_exception&) {
      throw archive_exception(archive_exception::incompatible_native_format, "overflow");
    }
    if (wide < std::numeric_limits<std::int32_t>::min() ||
        wide > std::numeric_limits<std::int32_t>::max())
      throw archive_exception(archive_exception::incompatible_native_format, "overflow");
    // A negative count keeps its 32-bit pattern, as a 4-byte field
    // holding the same low bytes would give on either width.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(wide));
  }
  std::uint32_t narrow = 0;
  get_bytes(sb, &narrow, sizeof narrow);
  return narrow;
}

void get_string(std::streambuf& sb, std::uint32_t width, std::string& s) {
  get_chars(sb, width, s);
}

void get_string(std::streambuf& sb, std::uint32_t width, std::wstring& s) {
  get_chars(sb, width, s);
}

// The stored word comes first. Everything after it up to end of stream is hashed, then the stream
// is put back just past the stored word so reading resumes at the data. A short read, an unknown
// position or a failed seek gives false.
bool verify_checksum(std::streambuf& sb) {
  std::uint32_t stored = 0;
  if (sb.sgetn(reinterpret_cast<char*>(&stored), sizeof stored) != sizeof stored) return false;
  const std::int64_t start = tell(sb, std::ios_base::in);
  if (start < 0) return false;
  std::uint32_t hash = 0;
  std::array<char, 4096> buffer;
  for (;;) {
    const std::streamsize got =
        sb.sgetn(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (got <= 0) break;
    hash = update_checksum(hash, buffer.data(), static_cast<std::size_t>(got));
  }
  if (hash == 0) hash = checksum_substitute;
  if (!seek(sb, start, std::ios_base::in)) return false;
  return hash == stored;
}

}  // namespace mv::details

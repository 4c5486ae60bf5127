/*
 * Writes and reads the journal file: the magic bytes, then framed records, each an 8-byte frame of
 * body length and CRC-32 followed by a body of little-endian fields and 16-bit texts. decode takes
 * the frames in order and stops at the first one that is too long, runs past the end, fails its
 * checksum or does not parse, and reports where the readable part ends. append cuts an existing
 * file at that end and writes new records after it. A writer makes a new file, buffers records in
 * m_pending, writes them with write and puts them on the disk with sync; after one failed write or
 * flush it refuses all further writes.
 */
#include "journal_file.hpp"

#include "unlinked_paths.hpp"

#include <boost/crc.hpp>

#include <utility>

namespace journal_file {

namespace {

constexpr char magic_bytes[] = "MVJRNL1";  // with its terminating 0
// No record of ours comes near this; a longer one is damage.
constexpr std::uint32_t max_record = 1u << 20;

// Lowest byte first: put(out, 0x0102, 2) appends 0x02, then 0x01.
void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The unit count takes 4 bytes, then each character takes 2, so a wchar_t is cut to its low 16
// bits.
void put_text(std::string& out, const std::wstring& text) {
  put(out, text.size(), 4);
  for (const wchar_t c : text) put(out, static_cast<std::uint16_t>(c), 2);
}

std::uint32_t crc_of(std::string_view bytes) {
  boost::crc_32_type crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

// Reads little-endian values and texts from one record's bytes.
class reader {
public:
  explicit reader(std::string_view bytes) : m_bytes(bytes) {}

  bool get(std::uint64_t& value, int bytes) {
    // m_pos never passes the end, so this subtraction cannot wrap.
    if (m_bytes.size() - m_pos < static_cast<std::size_t>(bytes)) return false;
    value = 0;
    for (int i = 0; i < bytes; ++i)
      value |= std::uint64_t(static_cast<unsigned char>(m_bytes[m_pos + i])) << (8 * i);
    m_pos += bytes;
    return true;
  }
  bool get_text(std::wstring& text) {
    std::uint64_t units = 0;
    // The remaining bytes are checked before resizing, so a damaged count cannot force a large
    // allocation: with 10 bytes left, a count of 6 fails because 10 / 2 = 5.
    if (!get(units, 4) || (m_bytes.size() - m_pos) / 2 < units) return false;
    text.resize(units);
    for (auto& c : text) {
      std::uint64_t unit = 0;
      get(unit, 2);
      c = static_cast<wchar_t>(unit);
    }
    return true;
  }

private:
  std::string_view m_bytes;
  std::size_t m_pos = 0;
};

// The fixed fields take 14 bytes. Of the texts, the first four fill path, backup, backup_of and
// unsaved; any further texts are read and dropped, and if there are fewer, the remaining fields
// keep their previous values.
bool decode_record(std::string_view bytes, record& r) {
  reader in(bytes);
  std::uint64_t type = 0, kind = 0, archive_kind = 0, flags = 0, count = 0;
  if (!in.get(type, 1) || !in.get(kind, 4) || !in.get(archive_kind, 4) || !in.get(flags, 1) ||
      !in.get(count, 4))
    return false;
  r.type = static_cast<record_type>(type);
  r.kind = static_cast<std::uint32_t>(kind);
  // The value goes through uint32 so that a negative archive_kind written by encode comes back
  // negative.
  r.archive_kind = static_cast<std::int32_t>(static_cast<std::uint32_t>(archive_kind));
  r.flags = static_cast<std::uint8_t>(flags);
  std::wstring* const texts[] = {&r.path, &r.backup, &r.backup_of, &r.unsaved};
  for (std::uint64_t i = 0; i < count; ++i) {
    std::wstring ignored;
    if (!in.get_text(i < std::size(texts) ? *texts[i] : ignored)) return false;
  }
  return true;
}

}  // namespace

std::string_view magic() { return {magic_bytes, sizeof magic_bytes}; }

std::string encode(const record& r) {
  std::string body;
  put(body, r.type, 1);
  put(body, r.kind, 4);
  put(body, static_cast<std::uint32_t>(r.archive_kind), 4);
  put(body, r.flags, 1);
  // encode always writes four texts.
  put(body, 4, 4);
  for (const std::wstring* text : {&r.path, &r.backup, &r.backup_of, &r.unsaved})
    put_text(body, *text);
  std::string out;
  put(out, body.size(), 4);
  put(out, crc_of(body), 4);
  return out + body;
}

// Returns false only when the magic is missing; a damaged tail just ends the list, and *end is the
// offset just past the last good frame.
bool decode(std::string_view bytes, std::vector<record>& records, std::size_t* end) {
  records.clear();
  if (end) *end = 0;
  if (bytes.substr(0, magic().size()) != magic()) return false;
  std::size_t pos = magic().size();
  while (bytes.size() - pos >= 8) {
    reader frame(bytes.substr(pos, 8));
    std::uint64_t length = 0, crc = 0;
    frame.get(length, 4);
    frame.get(crc, 4);
    // Written so that it cannot overflow: pos + 8 is known to be within bytes.
    if (length > max_record || bytes.size() - pos - 8 < length) break;
    const std::string_view body = bytes.substr(pos + 8, length);
    record r;
    if (crc_of(body) != crc || !decode_record(body, r)) break;
    records.push_back(std::move(r));
    pos += 8 + length;
  }
  if (end) *end = pos;
  return true;
}

bool append(const std::wstring& path, const std::wstring& product,
            const std::vector<record>& records, const std::function<BOOL(HANDLE)>& flush) {
  // Others may read it but not change it meanwhile.
  const mv::file_handle file(
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  std::string bytes;
  char piece[4096];
  for (DWORD read = 0; ReadFile(file.get(), piece, sizeof piece, &read, nullptr) && read != 0;)
    bytes.append(piece, read);
  std::vector<record> found;
  std::size_t end = 0;
  std::string out;
  // With no magic, for example in a file just created, end stays 0, so the whole file becomes
  // magic plus a header naming the product.
  if (!decode(bytes, found, &end)) {
    record h;
    h.type = header;
    h.path = product;
    out = std::string(magic()) + encode(h);
  }
  for (const record& r : records) out += encode(r);
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(end);
  DWORD written = 0;
  // SetEndOfFile runs before the write, so a damaged tail past end goes even when the new records
  // are shorter.
  if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) || !SetEndOfFile(file.get()) ||
      !WriteFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &written, nullptr) ||
      written != out.size())
    return false;
  return flush ? flush(file.get()) : FlushFileBuffers(file.get());
}

std::unique_ptr<writer> writer::create(const std::wstring& path, const std::wstring& product,
                                       std::function<BOOL(HANDLE)> flush) {
  // Others may read it but not change it; each sync puts it on the disk.
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  std::unique_ptr<writer> w(new writer(file, path, std::move(flush)));
  // The magic and header are only buffered here, then put on the disk by the first sync.
  w->m_pending = magic();
  record h;
  h.type = header;
  h.flags = random_partial_names;
  h.path = product;
  w->append(h);
  if (!w->sync()) {
    // The error is saved before remove and restored afterwards, so the caller sees why sync
    // failed.
    const DWORD error = GetLastError();
    w->remove();
    SetLastError(error);
    return nullptr;
  }
  return w;
}

writer::~writer() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
}

void writer::append(const record& r) { m_pending += encode(r); }

bool writer::write() {
  if (m_broken) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  // m_pending is kept when a write fails, but the writer is broken from then on.
  if (m_pending.empty()) return true;
  DWORD written = 0;
  if (!WriteFile(m_file, m_pending.data(), static_cast<DWORD>(m_pending.size()), &written,
                 nullptr) ||
      written != m_pending.size())
    return fail();
  m_pending.clear();
  m_unflushed = true;
  return true;
}

bool writer::sync() {
  if (!write()) return false;
  // No flush is done unless bytes were written since the last one.
  if (!m_unflushed) return true;
  if (!(m_flush ? m_flush(m_file) : FlushFileBuffers(m_file))) return fail();
  m_unflushed = false;
  return true;
}

bool writer::fail() {
  // A record half on the disk ends what can be read there.
  m_broken = true;
  // Keeps a failure from ever reporting ERROR_SUCCESS.
  if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_WRITE_FAULT);
  return false;
}

void writer::remove() {
  // The file goes by its own handle, never by a path that could lead
  // elsewhere meanwhile.
  if (m_file != INVALID_HANDLE_VALUE) {
    mv::delete_name(m_file);
    CloseHandle(std::exchange(m_file, INVALID_HANDLE_VALUE));
  }
}

}  // namespace journal_file

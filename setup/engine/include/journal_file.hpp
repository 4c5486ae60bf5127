// The install journal on disk: what an installation changes, recorded in the
// private temporary folder before each change is made, so that an
// installation whose process was ended from outside can be rolled back when
// the setup program next starts.
//
// The file is the magic "MVJRNL1" and a 0 byte, then records, each
//   u32 n, u32 CRC-32 of the n bytes, n bytes:
//     u8 type, u32 kind, i32 archive kind, u8 flags, u32 count,
//     count texts (u32 length in UTF-16 units, the units little-endian)
// in the order the changes were made. A record cut short or with a wrong
// checksum ends the file: nothing after it is read.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace journal_file {

enum record_type : std::uint8_t {
  header = 'H',     // path: the product's Uninstall key name
  folder = 'F',     // path: a folder about to be created
  entry = 'E',      // an entry, as it stands once its backup is made
  saved = 'S',      // the last entry's backup is complete
  unsaved = 'U',    // the last entry's backup failed; unsaved: what stays
  result = 'R',     // the last entry's done flag (and path, with has_path)
  log = 'L',        // the uninstall log about to be replaced (backup: its copy)
  committed = 'C',  // the installation is complete: nothing is rolled back
  partials = 'P',   // path: a folder where partial files are written from now on
  // In the list of the kept backups of a private folder: path: the file (or
  // registry key) that a backup belongs to; backup: the name of that backup,
  // kept in the same folder.
  kept = 'K',
};

enum record_flag : std::uint8_t {
  awaits_backup = 1,  // an entry whose backup is made after the record
  has_path = 2,       // a result that gives the entry its path
  done = 4,           // an entry or result that is done
  had_value = 8,      // a registry value entry whose value was there (backup_of: its data)
  // The header of a journal whose partial files have names that no one can
  // guess (mv::is_partial_file_name); without it, every name with their
  // ending is one.
  random_partial_names = 16,
};

struct record {
  record_type type = entry;
  std::uint32_t kind = 0;
  std::int32_t archive_kind = -1;
  std::uint8_t flags = 0;
  std::wstring path;
  std::wstring backup;
  std::wstring backup_of;
  std::wstring unsaved;
};

// The bytes of one record, its length and checksum first.
std::string encode(const record& r);
// The bytes the file starts with.
std::string_view magic();
// The records of a journal file, up to the first one that is cut short or
// damaged; false when the bytes are no journal file. `end` (when given)
// receives where the last whole record ends.
bool decode(std::string_view bytes, std::vector<record>& records, std::size_t* end = nullptr);

// Adds records at the end of the file `path`, which is made with the magic
// and a header naming `product` when it is missing or no journal file, and
// waits until they are on the disk (`flush`; empty: FlushFileBuffers). What
// follows the last whole record (a write cut short) is cut off first. False
// on failure, with the last error set.
bool append(const std::wstring& path, const std::wstring& product,
            const std::vector<record>& records, const std::function<BOOL(HANDLE)>& flush = {});

// The journal file of a running installation. Records are collected and
// reach the disk together (sync), before the changes they describe.
class writer {
public:
  // Creates the file (it must not exist) and writes its magic and header
  // record; `flush` makes what was written durable (empty:
  // FlushFileBuffers). Null on failure, with the last error set.
  static std::unique_ptr<writer> create(const std::wstring& path, const std::wstring& product,
                                        std::function<BOOL(HANDLE)> flush = {});
  ~writer();
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  void append(const record& r);
  // Writes what was appended, without waiting for the disk: a program that
  // ends from outside leaves it in the file, a power cut may not. False on
  // failure, with the last error set; the file is then no longer trusted.
  bool write();
  // Writes what was appended and waits until everything written is on the
  // disk. False on failure, with the last error set; the file is then no
  // longer trusted.
  bool sync();
  // Closes the file and deletes it.
  void remove();
  const std::wstring& path() const { return m_path; }

private:
  writer(HANDLE file, std::wstring path, std::function<BOOL(HANDLE)> flush)
      : m_file(file), m_path(std::move(path)), m_flush(std::move(flush)) {}
  bool fail();

  HANDLE m_file;
  std::wstring m_path;
  std::function<BOOL(HANDLE)> m_flush;
  std::string m_pending;
  bool m_unflushed = false;
  bool m_broken = false;
};

}  // namespace journal_file

// Uninstall.ulog: the journal of a finished installation, read by the
// product's uninstaller and by the next installation of the product.
#include "install_journal.hpp"

#include "journal_deps.hpp"
#include "journal_file.hpp"
#include "payload.hpp"
#include "product_identity.hpp"
#include "uninstall_entry.hpp"
#include "unlinked_paths.hpp"

#include "mv/startup.hpp"

#include <shlwapi.h>

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <locale>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr wchar_t class_registration_text[] = L"HKEY_CLASSES_ROOT\\...";
constexpr wchar_t log_name[] = L"Uninstall.ulog";

bool is_white(wchar_t c) {
  static const auto& ctype = std::use_facet<std::ctype<wchar_t>>(std::locale());
  return ctype.is(std::ctype_base::space | std::ctype_base::blank, c);
}

void trim_right(std::wstring& text) {
  while (!text.empty() && is_white(text.back())) text.pop_back();
}

void trim_left(std::wstring& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), is_white);
  text.erase(text.begin(), first);
}

void trim(std::wstring& text) {
  trim_right(text);
  trim_left(text);
}

// Takes the text after a header line's label; false when the label is absent.
// The label is searched without its trailing blank, which the line lost when
// its value was empty.
bool take_labelled(std::wstring& line, std::wstring_view label) {
  const auto bare = label.substr(0, label.find_last_not_of(L' ') + 1);
  const auto pos = line.find(bare);
  if (pos == std::wstring::npos) return false;
  line.erase(pos, bare.size());
  trim(line);
  return true;
}

class log_file {
public:
  explicit log_file(HANDLE handle) : m_handle(handle) {}
  ~log_file() { close(); }
  log_file(const log_file&) = delete;
  log_file& operator=(const log_file&) = delete;

  bool valid() const { return m_handle != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return m_handle; }
  bool close() {
    if (!valid()) return true;
    const bool closed = CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    return closed;
  }

private:
  HANDLE m_handle;
};

bool write_units(HANDLE file, std::wstring_view text) {
  const DWORD bytes = DWORD(text.size() * sizeof(wchar_t));
  DWORD written = 0;
  return WriteFile(file, text.data(), bytes, &written, nullptr) && written == bytes;
}

bool write_line(HANDLE file, const std::wstring& text) { return write_units(file, text + L"\r\n"); }
}  // namespace

// Merge: a previous entry survives unless this installation has one of the
// same kind (and, for folders and files, the same path, mv::same_path). The
// paths of this installation are looked up by their normalised text; the
// file system is asked only where text cannot tell: the same name in a folder
// spelt otherwise (a link, another drive letter), or a short (8.3) name.
void InstallJournal::MergePrevious() {
  const auto upper = [](std::wstring text) {
    if (!text.empty()) CharUpperBuffW(text.data(), DWORD(text.size()));
    return text;
  };
  const auto short_named = [](const std::wstring& path) {
    return path.find(L'~') != std::wstring::npos;
  };
  const auto file_name = [&upper](const std::wstring& path) {
    return upper(fs::path(path).filename().native());
  };
  struct paths_of_kind {
    std::unordered_set<std::wstring> keys;
    std::unordered_multimap<std::wstring, const std::wstring*> by_name;
    std::vector<const std::wstring*> all, short_named;
  };
  std::unordered_set<std::uint32_t> kinds;
  paths_of_kind ours[2];  // Folder, File
  for (const Entry& e : m_new) {
    kinds.insert(e.kind);
    if (e.kind != Folder && e.kind != File) continue;
    paths_of_kind& p = ours[e.kind];
    p.keys.insert(mv::details::path_comparison_key(e.path));
    p.by_name.emplace(file_name(e.path), &e.path);
    p.all.push_back(&e.path);
    if (short_named(e.path)) p.short_named.push_back(&e.path);
  }
  const auto replaced = [&](const Entry& previous) {
    if (!kinds.contains(previous.kind)) return false;
    if (previous.kind != Folder && previous.kind != File) return true;
    const paths_of_kind& p = ours[previous.kind];
    if (p.keys.contains(mv::details::path_comparison_key(previous.path))) return true;
    const auto same = [&previous](const std::wstring* path) {
      return mv::same_path(*path, previous.path);
    };
    if (short_named(previous.path)) return std::any_of(p.all.begin(), p.all.end(), same);
    const auto [first, last] = p.by_name.equal_range(file_name(previous.path));
    return std::any_of(first, last, [&same](const auto& named) { return same(named.second); }) ||
           std::any_of(p.short_named.begin(), p.short_named.end(), same);
  };

  // Kept entries go in front of the new ones, in their previous order.
  while (!m_previous.empty()) {
    if (replaced(m_previous.back()))
      m_previous.pop_back();
    else
      m_new.splice(m_new.begin(), m_previous, std::prev(m_previous.end()));
  }
}

bool InstallJournal::Write(const std::wstring& logPath, const std::wstring& installPath,
                           const std::wstring& menuFolder, const std::function<void()>& idle) {
  FilterPrevious(installPath);
  MergePrevious();

  // The log is written beside its final place and then replaces it, so that
  // a failure half-way keeps the previous record. The journal file knows of
  // the replacement, with a copy of the previous log, before the new log is
  // begun.
  const bool previous = GetFileAttributesW(logPath.c_str()) != INVALID_FILE_ATTRIBUTES;
  const std::wstring saved = previous ? ReserveBackup() : std::wstring();
  bool ok = false;
  {
    Record({journal_file::log, File, -1,
            std::uint8_t(saved.empty() ? 0 : journal_file::awaits_backup), logPath, saved});
    bool recorded = Sync();
    if (recorded && !saved.empty() && SaveBackup(logPath.c_str(), saved, true)) {
      Record({journal_file::saved});
      recorded = Sync();
    }
    // Under a name of its own, which no one could have taken before, made
    // and put in the log's place by its checked folder's handle: only the
    // folder and the log go by path, so that the temporary name fits
    // wherever the log's path does.
    const fs::path log(logPath);
    const std::wstring name = log.filename().native();
    const std::wstring temporary = mv::new_partial_file_path(name).native();
    mv::held_folder* folder = recorded ? OpenFolder(log.parent_path().native()) : nullptr;
    mv::file_handle opened;
    if (folder && folder->complete() && !temporary.empty())
      opened =
          mv::open_in_folder(folder->handle(), temporary, GENERIC_WRITE | DELETE, 0, CREATE_NEW);
    log_file file(opened.release());
    const bool created = file.valid();
    if (created) {
      ok = write_units(file.get(), L"\xFEFF");
      std::wstring product = L"Install " + m_settings.productText;
      if (!m_previousProduct.empty()) product += L" -- Update (" + m_previousProduct + L")";
      const std::wstring shortcut = L"Shortcut Path : " + menuFolder;
      for (const std::wstring& text :
           {std::wstring(L"Uninstall Log File v1"),
            std::wstring(L"############ WARNING: Do not delete or modify this file. ############"),
            product, L"Install Path : " + installPath, shortcut,
            std::wstring(shortcut.size(), L'-')})
        ok = ok && write_line(file.get(), L"// " + text);

      unsigned index = 0;
      for (Entry& entry : m_new) {
        // The journal's own record of the path value is no step of the log.
        if (entry.kind == ProductPathValue) continue;
        if (entry.kind == UninstallKey)
          entry.path = UninstallKeyText();
        else if (entry.kind == ClassRegistration)
          entry.path = class_registration_text;
        const unsigned code = ((entry.kind & 0xFF) << 8) + (unsigned(entry.archiveKind) & 0xFF);
        std::wostringstream line;
        line.imbue(std::locale::classic());
        line << std::setfill(L'0') << std::dec << std::setw(4) << index++ << L':' << std::hex
             << std::setw(4) << code << L':' << std::dec << std::setw(1) << (entry.done ? 1 : 0)
             << L" -- " << entry.path << L"\r\n";
        ok = ok && write_units(file.get(), line.str());
      }
      ok = ok && FlushFileBuffers(file.get());
    }

    if (ok) {
      // A read-only previous log can be replaced; it keeps its
      // attributes when the replacement fails.
      const DWORD attributes = GetFileAttributesW(logPath.c_str());
      SetFileAttributesW(logPath.c_str(), FILE_ATTRIBUTE_NORMAL);
      ok = mv::rename_into(file.get(), folder->handle(), name, true);
      if (ok)
        SetFileAttributesW(logPath.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE |
                                                FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
      else if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(logPath.c_str(), attributes);
    }
    if (!ok && created) mv::delete_on_close(file.get());
    ok = file.close() && ok;
  }

  if (DeleteBackups(idle) && !saved.empty()) {
    SetFileAttributesW(saved.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(saved.c_str());
  }
  return ok;
}

bool InstallJournal::DeleteBackups(const std::function<void()>& idle) {
  // From here on the installation can no longer be rolled back; the journal
  // file says so on the disk first, else the backups stay for the rollback
  // that the next start may still do.
  Record({journal_file::committed});
  if (!Sync()) return false;
  for (Entry& entry : m_new) {
    if (entry.backup.empty()) continue;
    // A backup may be one of several names of a file: it goes as a name.
    mv::delete_name(entry.backup);
    entry.backup.clear();
    entry.backupOf.clear();
    if (idle) idle();
  }
  return true;
}

void InstallJournal::Read(const wchar_t* logPath) {
  std::string bytes;
  bool failed = false;
  if (logPath) {
    log_file file(CreateFileW(logPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      ReadBytes({}, false);
      return;
    }
    char buffer[4096];
    for (;;) {
      DWORD read = 0;
      if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) {
        failed = true;
        break;
      }
      if (read == 0) break;
      bytes.append(buffer, read);
    }
  }
  ReadBytes(bytes, failed);
}

void InstallJournal::ReadBytes(std::string_view bytes, bool readFailed) {
  m_installPath.clear();
  m_menuFolder.clear();
  m_previousProduct.clear();
  m_previous.clear();
  int version = 0;

  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const bool wide = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
  std::size_t pos = wide ? 2 : 0;

  for (int number = 0; pos < bytes.size(); ++number) {
    // One line, up to and including its line end (the unit U+000A in a
    // UTF-16 file, the byte 0A in an 8-bit one).
    std::size_t end = pos;
    bool terminated = false;
    if (wide) {
      for (; end + 1 < bytes.size(); end += 2)
        if (byte(end) == 0x0A && byte(end + 1) == 0) {
          end += 2;
          terminated = true;
          break;
        }
    } else {
      const auto lf = bytes.find('\n', pos);
      terminated = lf != std::string_view::npos;
      end = terminated ? lf + 1 : bytes.size();
    }
    if (!terminated && readFailed) return;

    std::wstring line;
    if (wide) {
      line.resize((end - pos) / 2);
      for (std::size_t i = 0; i < line.size(); ++i)
        line[i] = wchar_t(byte(pos + 2 * i) | (byte(pos + 2 * i + 1) << 8));
    } else {
      line = mv::a2w(bytes.data() + pos, bytes.data() + end);
    }
    pos = wide && !terminated ? bytes.size() : end;
    if (line.empty()) continue;

    trim_right(line);
    if (line.starts_with(L"//")) {
      line.erase(0, line.find_first_not_of(L'/'));
      trim_left(line);
      switch (number) {
        case 0: {
          const auto found = line.find(L"Uninstall Log File v");
          if (found != std::wstring::npos) {
            // The version is read from the whole line without the marker,
            // so that a line with text before the marker names none.
            line.erase(found, 20);
            std::wistringstream rest(line);
            rest.imbue(std::locale::classic());
            if (!(rest >> version)) version = 0;
          }
          if (version != 1) return;
          break;
        }
        case 2: {
          const auto found = line.find(L"Install");
          if (found == std::wstring::npos) return;
          line.erase(found, 7);
          const auto dashes = line.find(L"--");
          if (dashes != std::wstring::npos) line.erase(dashes);
          trim(line);
          m_previousProduct = line;
          break;
        }
        case 3:
        case 4: {
          if (!take_labelled(line, number == 3 ? L"Install Path : " : L"Shortcut Path : ")) return;
          if (!line.empty() && PathIsDirectoryW(line.c_str()))
            (number == 3 ? m_installPath : m_menuFolder) = line;
          break;
        }
        default:
          break;
      }
      continue;
    }

    // index ":" code ":" done "--" path
    if (version != 1) return;
    std::wistringstream in(line);
    in.imbue(std::locale::classic());
    int index = -1;
    int code = 0;
    wchar_t colon1 = 0, colon2 = 0, done = 0;
    std::wstring dashes;
    in >> std::dec >> index >> colon1 >> std::hex >> code >> colon2 >> done >> dashes;
    if (!in || index < 0 || colon1 != L':' || colon2 != L':' || (done != L'0' && done != L'1') ||
        dashes != L"--")
      return;
    const int kind = code >> 8;
    if (kind < 0 || kind > int(DirectX)) return;

    std::wstring path;
    const auto rest = in.tellg();
    if (rest != std::wistringstream::pos_type(-1)) {
      path = line.substr(std::size_t(rest));
      trim_left(path);
    }
    Entry& entry = m_previous.emplace_back();
    entry.kind = std::uint32_t(kind);
    entry.archiveKind = (code & 0xFF) == 0xFF ? -1 : code & 0xFF;
    entry.done = done == L'1';
    if (kind != UninstallKey && kind != ClassRegistration) entry.path = std::move(path);
  }
}

std::wstring FindPreviousUninstallLog(const std::wstring& productKey,
                                      const std::wstring& installedProgramPath) {
  namespace fs = std::filesystem;
  std::vector<fs::path> candidates;
  try {
    const std::wstring subkey =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + productKey;
    const mv::registry_key key = mv::open_registry_key(HKEY_LOCAL_MACHINE, subkey.c_str());
    std::wstring uninstaller;
    if (!key.empty() && mv::read_registry_string(key, L"UninstallString", uninstaller)) {
      uninstaller = UnquoteUninstallString(uninstaller);
      if (!uninstaller.empty())
        candidates.push_back(fs::path(uninstaller).parent_path() / log_name);
    }
  } catch (const std::exception&) {
    // A key that cannot be read names no candidate.
  }
  if (!installedProgramPath.empty())
    candidates.push_back(fs::path(installedProgramPath).parent_path() / log_name);

  // Only from a folder that ordinary users cannot write to: anyone could
  // have put a log anywhere else.
  for (const auto& candidate : candidates) {
    std::error_code error;
    if (fs::exists(candidate, error) && mv::is_admin_only_folder(candidate.parent_path()))
      return candidate.wstring();
  }
  return {};
}

std::wstring FindPreviousUninstallLog() {
  return FindPreviousUninstallLog(ProductRegistryKey(), GetInstalledProgramPath());
}

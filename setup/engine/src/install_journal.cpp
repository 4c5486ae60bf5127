// Install journal: entries, backups and rollback.
#include "install_journal.hpp"

#include "journal_deps.hpp"
#include "journal_file.hpp"
#include "payload.hpp"
#include "step_pause.hpp"
#include "unlinked_paths.hpp"

#include <mv/security.hpp>

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <utility>

namespace {
constexpr wchar_t uninstall_root[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The folder that holds a file: the text before its last separator.
std::wstring parent_folder(const std::wstring& path) {
  const auto pos = path.find_last_of(L"\\/");
  return pos == std::wstring::npos ? std::wstring() : path.substr(0, pos);
}

bool element_equal(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(),
                                                      int(b.size()), TRUE) == CSTR_EQUAL;
}

std::vector<std::wstring> plain_elements(const std::wstring& text) {
  return mv::plain_path_elements(text);
}

std::vector<std::wstring> system_shortcut_folders() {
  std::vector<std::wstring> folders;
  for (const int csidl : {CSIDL_COMMON_STARTMENU, CSIDL_STARTMENU, CSIDL_COMMON_DESKTOPDIRECTORY,
                          CSIDL_DESKTOPDIRECTORY}) {
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) == S_OK && *buffer)
      folders.emplace_back(buffer);
  }
  return folders;
}

std::wstring program_files_folder() {
  wchar_t buffer[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK)
    return {};
  return buffer;
}

std::vector<std::wstring> system_shared_folders() {
  std::vector<std::wstring> folders;
  for (const int csidl :
       {CSIDL_COMMON_APPDATA, CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_DESKTOPDIRECTORY}) {
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) == S_OK && *buffer)
      folders.emplace_back(buffer);
  }
  return folders;
}

// The other shell folders that the payload's macros name: what lies below
// them is checked from them, as the payload reader checks it.
std::vector<std::wstring> system_other_shell_folders() {
  std::vector<std::wstring> folders;
  for (const int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON, CSIDL_APPDATA,
                          CSIDL_PERSONAL, CSIDL_WINDOWS, CSIDL_SYSTEM}) {
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) == S_OK && *buffer)
      folders.emplace_back(buffer);
  }
  return folders;
}

// Whether `path` is `folder` or lies below it, element by element.
bool is_within(const std::vector<std::wstring>& path, const std::wstring& folder) {
  const auto root = plain_elements(folder);
  return !root.empty() && root.size() <= path.size() &&
         std::equal(root.begin(), root.end(), path.begin(), element_equal);
}

bool is_within_any(const std::vector<std::wstring>& path,
                   const std::vector<std::wstring>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&path](const std::wstring& f) { return is_within(path, f); });
}

void delete_file(const std::wstring& path) {
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::wstring file_name(const std::wstring& path) {
  const auto pos = path.find_last_of(L"\\/");
  return pos == std::wstring::npos ? path : path.substr(pos + 1);
}

constexpr DWORD folder_work_access = FILE_TRAVERSE | FILE_LIST_DIRECTORY | FILE_ADD_FILE;

// Holds a privilege enabled for its lifetime.
class privilege_scope {
public:
  explicit privilege_scope(const wchar_t* name) : m_name(name) { mv::set_privilege(m_name, true); }
  ~privilege_scope() { mv::set_privilege(m_name, false); }
  privilege_scope(const privilege_scope&) = delete;
  privilege_scope& operator=(const privilege_scope&) = delete;

private:
  const wchar_t* m_name;
};
}  // namespace

InstallJournal::InstallJournal() = default;

InstallJournal::~InstallJournal() = default;

BOOL InstallJournal::FlushFile(HANDLE file) const {
  return m_settings.flushFile ? m_settings.flushFile(file) : FlushFileBuffers(file);
}

// The data, attributes and times; a copy that fails is deleted.
bool InstallJournal::CopyInto(HANDLE source, HANDLE folder, const std::wstring& name) const {
  FILE_BASIC_INFO basic{};
  LARGE_INTEGER start{};
  if (!GetFileInformationByHandleEx(source, FileBasicInfo, &basic, sizeof basic) ||
      !SetFilePointerEx(source, start, nullptr, FILE_BEGIN))
    return false;
  const mv::file_handle copy =
      mv::open_in_folder(folder, name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, CREATE_NEW);
  if (!copy) return false;
  std::vector<char> piece(std::size_t{1} << 16);
  bool ok = true;
  for (;;) {
    DWORD read = 0, written = 0;
    if (!ReadFile(source, piece.data(), DWORD(piece.size()), &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    if (!WriteFile(copy.get(), piece.data(), read, &written, nullptr) || written != read) {
      ok = false;
      break;
    }
  }
  // The copy's data and attributes are on the disk before anyone relies on it.
  ok = ok && SetFileInformationByHandle(copy.get(), FileBasicInfo, &basic, sizeof basic) &&
       FlushFile(copy.get());
  if (!ok) {
    const DWORD error = GetLastError();
    mv::clear_read_only(copy.get());
    mv::delete_on_close(copy.get());
    SetLastError(error);
  }
  return ok;
}

InstallJournal::Entry& InstallJournal::Append(Kind kind) {
  Entry& entry = m_new.emplace_back();
  entry.kind = kind;
  m_pending = true;
  return entry;
}

std::wstring InstallJournal::ProductKey() const {
  if (!m_settings.productKey.empty()) return m_settings.productKey;
  try {
    return mv::product_code_name(mv::current_product_code);
  } catch (const std::exception&) {
    // No product declared: no key can be named.
    return {};
  }
}

std::wstring InstallJournal::UninstallKeyText() const {
  return std::wstring(L"HKEY_LOCAL_MACHINE\\") + uninstall_root + L"\\" + ProductKey();
}

bool InstallJournal::StartJournalFile(const std::wstring& folder) {
  m_system.reset();
  m_file.reset();
  m_file =
      journal_file::writer::create((std::filesystem::path(folder) / kJournalFileName).wstring(),
                                   ProductKey(), m_settings.flushFile);
  return m_file != nullptr;
}

void InstallJournal::EndJournalFile() {
  m_heldFolders.clear();
  if (m_file) m_file->remove();
  m_file.reset();
}

void InstallJournal::Record(const journal_file::record& r) {
  if (m_file) m_file->append(r);
}

void InstallJournal::RecordEntry(const Entry& entry, std::uint8_t flags) {
  journal_file::record r;
  r.type = journal_file::entry;
  r.kind = entry.kind;
  r.archive_kind = entry.archiveKind;
  r.flags = flags | (entry.done ? journal_file::done : 0);
  r.path = entry.path;
  r.backup = entry.backup;
  r.backup_of = entry.backupOf;
  r.unsaved = entry.unsaved;
  if (entry.kind == ProductPathValue) {
    r.backup_of = entry.previousData;
    if (entry.hadValue) r.flags |= journal_file::had_value;
  }
  Record(r);
}

bool InstallJournal::Sync() {
  if (!m_file) return true;
  if (!m_file->sync()) return false;
  if (m_settings.beforeChange) m_settings.beforeChange();
  return true;
}

bool InstallJournal::WriteRecords() { return !m_file || m_file->write(); }

const InstallJournal::SystemFolders& InstallJournal::System() const {
  if (!m_system)
    m_system = SystemFolders{system_shared_folders(), system_shortcut_folders(),
                             system_other_shell_folders()};
  return *m_system;
}

std::vector<std::wstring> InstallJournal::SharedFolders() const {
  return m_settings.sharedFolders.empty() ? System().shared : m_settings.sharedFolders;
}

std::vector<std::wstring> InstallJournal::ShortcutFolders() const {
  return m_settings.shortcutFolders.empty() ? System().shortcuts : m_settings.shortcutFolders;
}

void InstallJournal::FilterPrevious(const std::wstring& installPath) {
  std::vector<std::wstring> folders = SharedFolders();
  const auto shortcuts = ShortcutFolders();
  folders.insert(folders.end(), shortcuts.begin(), shortcuts.end());
  if (!installPath.empty()) folders.push_back(installPath);
  // The folders on the way to the install folder below Program Files
  // (Program Files itself not) are those an earlier installation made for
  // it, as the journal records every missing level. Those on the way to the
  // shared and shortcut folders' contents lie within those folders.
  const auto install = plain_elements(installPath);
  const auto programs = plain_elements(program_files_folder());
  const bool below_programs =
      !programs.empty() && programs.size() < install.size() &&
      std::equal(programs.begin(), programs.end(), install.begin(), element_equal);
  const auto above_install = [&](const std::vector<std::wstring>& path) {
    return below_programs && path.size() > programs.size() && path.size() < install.size() &&
           std::equal(path.begin(), path.end(), install.begin(), element_equal);
  };
  // Only folders, files and shortcuts name a path on the disk.
  m_previous.remove_if([&](const Entry& e) {
    if (e.kind > DesktopShortcut) return false;
    const auto path = plain_elements(e.path);
    return !is_within_any(path, folders) && !(e.kind == Folder && above_install(path));
  });
}

std::wstring InstallJournal::CheckRoot(const std::wstring& path) const {
  std::vector<std::wstring> roots = SharedFolders();
  const auto shortcuts = ShortcutFolders();
  roots.insert(roots.end(), shortcuts.begin(), shortcuts.end());
  const auto& others = System().others;
  roots.insert(roots.end(), others.begin(), others.end());
  return mv::check_root(path, roots, m_ownFolders);
}

mv::file_handle InstallJournal::OpenChecked(const std::wstring& path, DWORD access,
                                            DWORD share) const {
  const std::wstring root = CheckRoot(path);
  if (root.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return mv::open_unlinked(root, path, access, share);
}

mv::held_folder* InstallJournal::OpenFolder(const std::wstring& folder) {
  m_refusedFolder.clear();
  for (const auto& held : m_heldFolders)
    if (held->complete() && element_equal(held->path(), folder)) return held.get();
  auto held = std::make_unique<mv::held_folder>();
  const std::wstring root = CheckRoot(folder);
  if (root.empty() ||
      !held->open(root, folder, is_within_any(plain_elements(folder), SharedFolders()))) {
    const DWORD error = GetLastError();
    m_refusedFolder = held->refused().empty() ? folder : held->refused();
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  m_heldFolders.push_back(std::move(held));
  return m_heldFolders.back().get();
}

bool InstallJournal::MakeFolders(mv::held_folder& folder) {
  const bool made = folder.make_missing();
  const DWORD error = GetLastError();
  for (const std::wstring& path : folder.made()) {
    if (std::any_of(m_new.begin(), m_new.end(), [&path](const Entry& e) {
          return e.kind == Folder && e.done && element_equal(e.path, path);
        }))
      continue;
    SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, path.c_str(), nullptr);
    Entry& entry = m_new.emplace_back();
    entry.kind = Folder;
    entry.path = path;
    entry.done = true;
  }
  if (!made) {
    m_refusedFolder = folder.refused().empty() ? folder.path() : folder.refused();
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_ACCESS_DENIED);
  }
  return made;
}

bool InstallJournal::AddFolderChain(const std::wstring& folder) {
  mv::held_folder* held = OpenFolder(folder);
  if (!held) return false;
  const auto missing = held->missing();
  for (const std::wstring& f : missing) Record({journal_file::folder, Folder, -1, 0, f});
  if (!missing.empty() && !Sync()) return false;
  return MakeFolders(*held);
}

std::wstring InstallJournal::ReserveBackup(bool keepFile) {
  std::wstring folder = m_settings.backupFolder;
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  // GetTempFileNameW takes a folder of at most MAX_PATH - 14 characters.
  if (folder.empty() || folder.size() > MAX_PATH - 14) return {};

  wchar_t name[MAX_PATH] = {};
  if (!GetTempFileNameW(folder.c_str(), L"mv", 0, name)) return {};
  // A name kept for later keeps its empty file, so that no later call is
  // given it again (the system's names follow its clock).
  if (!keepFile) DeleteFileW(name);
  return name;
}

mv::file_handle InstallJournal::OpenBackupSource(const wchar_t* source, bool copy) const {
  // What is saved is reached from its shell folder through no link and goes
  // by its handle. A copy leaves the file where it is: it is only read, as
  // it may be in use.
  return OpenChecked(source,
                     copy ? GENERIC_READ : DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
}

bool InstallJournal::SaveBackup(const wchar_t* source, const std::wstring& backup, bool copy) {
  const mv::file_handle file = OpenBackupSource(source, copy);
  return file && SaveBackup(file, source, backup, copy);
}

bool InstallJournal::SaveBackup(const mv::file_handle& file, const wchar_t* source,
                                const std::wstring& backup, bool copy) {
  // The backup folder is the private folder.
  const mv::file_handle folder =
      mv::open_unfollowed(parent_folder(backup), folder_work_access, mv::share_held);
  if (!folder) return false;
  const std::wstring name = file_name(backup);
  if (!copy && mv::rename_into(file.get(), folder.get(), name, false)) return true;
  if (!copy && GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
  // A copy, or a move to another drive: a copy made durable, then (for a
  // move) the original goes.
  if (copy) return CopyInto(file.get(), folder.get(), name);
  const mv::file_handle reader = OpenChecked(source, GENERIC_READ);
  if (!reader || !CopyInto(reader.get(), folder.get(), name)) return false;
  if (mv::clear_read_only(file.get()) && mv::delete_on_close(file.get())) return true;
  const DWORD error = GetLastError();
  if (const mv::file_handle left =
          mv::open_in_folder(folder.get(), name, DELETE, mv::share_all, OPEN_EXISTING))
    mv::delete_on_close(left.get());
  SetLastError(error);
  return false;
}

std::wstring InstallJournal::BackupToTemp(const wchar_t* source, bool copy) {
  const std::wstring name = ReserveBackup();
  if (name.empty() || !source) return name;
  return SaveBackup(source, name, copy) ? name : std::wstring();
}

bool InstallJournal::AddFile(const std::wstring& path, int archiveKind, bool copy) {
  return AddFileEntry(path, archiveKind, copy, false);
}

bool InstallJournal::AddGroupedFile(const std::wstring& path, int archiveKind) {
  return AddFileEntry(path, archiveKind, false, true);
}

bool InstallJournal::AddFileEntry(const std::wstring& path, int archiveKind, bool copy,
                                  bool grouped) {
  // The file's folder, held from its check root down; its missing levels
  // are made once their records are on the disk.
  mv::held_folder* held = OpenFolder(parent_folder(path));
  if (!held) return false;
  const auto missing = held->missing();
  for (const std::wstring& f : missing) Record({journal_file::folder, Folder, -1, 0, f});

  Entry file;
  file.kind = File;
  file.path = path;
  file.archiveKind = archiveKind;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  bool exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Something we may not look at still counts as being there.
    const DWORD error = GetLastError();
    exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  // A link, or one of several names of a file, is neither saved nor
  // replaced: the change would land elsewhere. A grouped file is opened to
  // be moved at once, through its checked path, so that one that cannot be
  // moved fails as its own step and the group's commit moves this very file.
  mv::file_handle source;
  if (exists &&
      !(source = grouped ? OpenBackupSource(path.c_str(), false) : OpenChecked(path, 0))) {
    const DWORD error = grouped ? GetLastError() : ERROR_SUCCESS;
    Entry& entry = m_new.emplace_back(std::move(file));
    entry.unsaved = path;
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_ACCESS_DENIED);
    return false;
  }
  // The backup's name is on the disk before the file goes there.
  const std::wstring backup = exists ? ReserveBackup(grouped) : std::wstring();
  file.backup = backup;
  // A file that cannot be saved stays as it is: it must neither be replaced
  // nor rolled back.
  if (exists && backup.empty()) file.unsaved = path;
  // The first partial file of a folder waits until the folder is known to
  // hold them: a record cut by a power cut still leaves no partial file
  // that a rollback would not find.
  const std::wstring folder = parent_folder(path);
  const bool announced =
      !grouped || std::any_of(m_partialFolders.begin(), m_partialFolders.end(),
                              [&](const std::wstring& f) { return element_equal(f, folder); });
  if (!announced) {
    Record({journal_file::partials, Folder, -1, 0, folder});
    m_partialFolders.push_back(folder);
  }
  RecordEntry(file, backup.empty() ? 0 : journal_file::awaits_backup);
  // A folder is made at once, so its record is on the disk first. A grouped
  // file changes nothing until its group is committed: its record is in the
  // file before its partial file is, and on the disk before it takes its
  // name.
  const bool deferred = grouped && missing.empty() && announced;
  const bool recorded = deferred ? WriteRecords() : Sync();
  DWORD recordError = GetLastError();
  const bool folders = recorded && MakeFolders(*held);
  if (recorded && !folders) recordError = GetLastError();

  Entry& entry = m_new.emplace_back(std::move(file));
  m_pending = true;
  entry.backup.clear();
  if (!folders) {
    // Nothing may change that the journal file does not know of.
    if (grouped) delete_file(backup);
    if (exists) entry.unsaved = path;
    m_pending = false;
    SetLastError(recordError);
    return false;
  }
  if (!exists) return true;
  if (grouped && !backup.empty()) {
    // Until its backup is made, a rollback leaves the file as it is.
    entry.unsaved = path;
    m_groupBackups.push_back({&entry, backup, std::move(source)});
    return true;
  }
  if (!backup.empty() && SaveBackup(path.c_str(), backup, copy)) {
    entry.backup = backup;
    Record({journal_file::saved});
    // The saved file is known to be safe before anything replaces it.
    if (Sync()) return true;
    m_pending = false;
    return false;
  }
  const DWORD error = backup.empty() ? ERROR_ACCESS_DENIED : GetLastError();
  Record({journal_file::unsaved, File, -1, 0, {}, {}, {}, path});
  entry.unsaved = path;
  m_pending = false;
  SetLastError(error);
  return false;
}

bool InstallJournal::CommitGroup(const std::function<void()>& idle) {
  // Whatever fails, no saved backup is left unknown and none is tried twice.
  const auto group = std::exchange(m_groupBackups, {});
  if (!Sync()) {
    for (const GroupBackup& unmade : group) delete_file(unmade.backup);
    return false;
  }
  if (group.empty()) return true;
  // Each confirmation names its entry, as others of the group come between.
  DWORD error = ERROR_SUCCESS;
  for (const auto& [entry, backup, source] : group) {
    delete_file(backup);
    if (error == ERROR_SUCCESS && SaveBackup(source, entry->path.c_str(), backup, false)) {
      entry->backup = backup;
      entry->unsaved.clear();
      Record({journal_file::saved, File, -1, 0, entry->path});
      if (idle) idle();
      continue;
    }
    if (error == ERROR_SUCCESS)
      error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_ACCESS_DENIED;
    Record({journal_file::unsaved, File, -1, 0, entry->path, {}, {}, entry->path});
    if (idle) idle();
  }
  // The saved files are known to be safe before anything replaces them.
  const bool synced = Sync();
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return false;
  }
  return synced;
}

bool InstallJournal::IsAcceptableShortcut(const std::wstring& path) const {
  const auto elements = plain_elements(path);
  if (elements.size() < 2) return false;
  const std::wstring& name = elements.back();
  if (name.size() < 5 || !element_equal(name.substr(name.size() - 4), L".lnk")) return false;

  const auto folders =
      m_settings.shortcutFolders.empty() ? system_shortcut_folders() : m_settings.shortcutFolders;
  for (const auto& folder : folders) {
    const auto root = plain_elements(folder);
    if (root.empty() || root.size() >= elements.size() ||
        !std::equal(root.begin(), root.end(), elements.begin(), element_equal))
      continue;
    // Below the shell folder, no step may lead elsewhere through a link.
    std::wstring current = folder;
    bool plain = true;
    for (std::size_t i = root.size(); i < elements.size() && plain; ++i) {
      current += L'\\';
      current += elements[i];
      const DWORD attributes = GetFileAttributesW(current.c_str());
      const bool last = i + 1 == elements.size();
      plain = attributes != INVALID_FILE_ATTRIBUTES &&
              !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
              bool(attributes & FILE_ATTRIBUTE_DIRECTORY) != last;
    }
    if (plain) return true;
  }
  return false;
}

bool InstallJournal::AddShortcut(int which, const std::wstring& folder, const std::wstring& link) {
  mv::held_folder* held = OpenFolder(folder);
  if (!held) return false;
  const auto missing = held->missing();
  for (const std::wstring& f : missing) Record({journal_file::folder, Folder, -1, 0, f});
  const auto kind = Kind(ProgramShortcut + which);
  const auto previous = std::find_if(m_previous.begin(), m_previous.end(),
                                     [kind](const Entry& e) { return e.kind == kind; });
  // A previous log is outside input: only a shortcut file in a shell folder
  // is ever moved for it.
  const std::wstring moved = previous == m_previous.end() || previous->path.empty() ||
                                     !IsAcceptableShortcut(previous->path)
                                 ? std::wstring()
                                 : previous->path;
  const std::wstring backup = moved.empty() ? std::wstring() : ReserveBackup();

  // On the disk the entry names the shortcut it is about to make.
  Entry shortcut;
  shortcut.kind = kind;
  shortcut.path = link;
  shortcut.backup = backup;
  shortcut.backupOf = backup.empty() ? std::wstring() : moved;
  shortcut.unsaved = !moved.empty() && backup.empty() ? moved : std::wstring();
  RecordEntry(shortcut, backup.empty() ? 0 : journal_file::awaits_backup);
  const bool recorded = Sync() && MakeFolders(*held);

  Entry& entry = Append(kind);
  entry.unsaved = shortcut.unsaved;
  if (!recorded) {
    m_pending = false;
    return false;
  }
  if (backup.empty()) return true;
  if (SaveBackup(moved.c_str(), backup, false)) {
    entry.backup = backup;
    entry.backupOf = moved;
    Record({journal_file::saved});
  } else {
    entry.unsaved = moved;
    Record({journal_file::unsaved, kind, -1, 0, {}, {}, {}, moved});
  }
  if (Sync()) return true;
  m_pending = false;
  return false;
}

bool InstallJournal::AddUninstallKey(HKEY existingKey) {
  Entry& entry = Append(UninstallKey);
  if (existingKey) {
    // Until the key is safely saved, a rollback must not delete it.
    entry.unsaved = UninstallKeyText();
    entry.backup = ReserveBackup();
  }
  RecordEntry(entry, entry.backup.empty() ? 0 : journal_file::awaits_backup);
  if (!entry.backup.empty()) {
    privilege_scope privilege(SE_BACKUP_NAME);
    if (RegSaveKeyW(existingKey, entry.backup.c_str(), nullptr) == ERROR_SUCCESS) {
      entry.unsaved.clear();
      Record({journal_file::saved});
    } else {
      delete_file(entry.backup);
      entry.backup.clear();
      Record({journal_file::unsaved, UninstallKey, -1, 0, {}, {}, {}, entry.unsaved});
    }
  }
  if (Sync()) return true;
  m_pending = false;
  return false;
}

bool InstallJournal::AddProductPathValue(const std::wstring& subkey, const std::wstring& name,
                                         const std::optional<std::wstring>& previous) {
  Entry& entry = Append(ProductPathValue);
  entry.path = L"HKEY_LOCAL_MACHINE\\" + subkey + L"\\" + name;
  entry.hadValue = previous.has_value();
  entry.previousData = previous.value_or(std::wstring());
  RecordEntry(entry, 0);
  if (Sync()) return true;
  m_pending = false;
  return false;
}

LSTATUS InstallJournal::FlushKey(HKEY key) const {
  return m_settings.flushKey ? m_settings.flushKey(key) : RegFlushKey(key);
}

void InstallJournal::AddClassRegistration() { RecordEntry(Append(ClassRegistration), 0); }

void InstallJournal::AddDirectX() { RecordEntry(Append(DirectX), 0); }

void InstallJournal::SetResult(bool done) {
  if (!m_pending) return;
  m_pending = false;
  m_new.back().done = done;
  Record({journal_file::result, 0, -1, std::uint8_t(done ? journal_file::done : 0)});
}

void InstallJournal::SetResult(bool done, std::wstring path) {
  if (!m_pending) return;
  m_pending = false;
  Entry& entry = m_new.back();
  entry.done = done;
  entry.path = std::move(path);
  Record({journal_file::result, 0, -1,
          std::uint8_t((done ? journal_file::done : 0) | journal_file::has_path), entry.path});
}

bool InstallJournal::WasInstalled(std::wstring_view path) const {
  return std::any_of(m_previous.begin(), m_previous.end(),
                     [path](const Entry& e) { return e.kind == File && e.done && e.path == path; });
}

bool InstallJournal::WasDone(Kind kind) const {
  return std::any_of(m_previous.begin(), m_previous.end(),
                     [kind](const Entry& e) { return e.kind == kind && e.done; });
}

bool InstallJournal::UndoEntry(Entry& entry) {
  switch (entry.kind) {
    case Folder: {
      // Removed only as the folder this installation made, reached through
      // no link; one that holds others' files stays, as it should.
      const mv::file_handle folder = OpenChecked(entry.path, DELETE);
      if (!folder) return is_missing(GetLastError());
      // What stands there now and is no folder is not this installation's.
      BY_HANDLE_FILE_INFORMATION information{};
      if (!GetFileInformationByHandle(folder.get(), &information)) return false;
      if (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
      return mv::delete_on_close(folder.get()) || GetLastError() == ERROR_DIR_NOT_EMPTY;
    }

    case UninstallKey: {
      // A key that was there and could not be saved was left as it was:
      // nothing of it can be undone.
      if (entry.backup.empty() && !entry.unsaved.empty()) return false;
      // A saved key that is gone was put back by an earlier rollback.
      if (!entry.backup.empty() &&
          GetFileAttributesW(entry.backup.c_str()) == INVALID_FILE_ATTRIBUTES)
        return true;
      const std::wstring key = ProductKey();
      if (key.empty()) return false;
      privilege_scope privilege(SE_RESTORE_NAME);
      bool undone = false;
      try {
        const mv::registry_key root = mv::open_registry_key(HKEY_LOCAL_MACHINE, uninstall_root);
        if (root.empty()) return false;
        if (!entry.backup.empty()) {
          const mv::registry_key product = mv::open_registry_key(root, key.c_str());
          if (!product.empty()) {
            const auto restore =
                m_settings.restoreKey ? m_settings.restoreKey : [](HKEY k, const wchar_t* file) {
                  return RegRestoreKeyW(k, file, 0);
                };
            undone = restore(product, entry.backup.c_str()) == ERROR_SUCCESS &&
                     FlushKey(product) == ERROR_SUCCESS;
          }
        } else {
          const LSTATUS status = SHDeleteKeyW(root, key.c_str());
          undone = (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) &&
                   FlushKey(root) == ERROR_SUCCESS;
        }
      } catch (const std::exception&) {
        // A key that cannot be opened cannot be put back.
      }
      // The saved key stays until it is back in place.
      if (undone && !entry.backup.empty()) {
        delete_file(entry.backup);
        entry.backup.clear();
      }
      return undone;
    }

    case ProductPathValue: {
      // The value as it was before: its data put back, or no value.
      const std::wstring prefix = L"HKEY_LOCAL_MACHINE\\";
      const auto last = entry.path.find_last_of(L'\\');
      if (entry.path.rfind(prefix, 0) != 0 || last == std::wstring::npos || last < prefix.size())
        return false;
      const std::wstring subkey = entry.path.substr(prefix.size(), last - prefix.size());
      const std::wstring name = entry.path.substr(last + 1);
      HKEY opened = nullptr;
      const LSTATUS open =
          RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_SET_VALUE, &opened);
      if (open == ERROR_FILE_NOT_FOUND) return !entry.hadValue;
      if (open != ERROR_SUCCESS) return false;
      const mv::registry_key key(opened);
      LSTATUS status;
      if (entry.hadValue) {
        status = RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(entry.previousData.c_str()),
                                DWORD((entry.previousData.size() + 1) * sizeof(wchar_t)));
      } else {
        status = RegDeleteValueW(key, name.c_str());
        if (status == ERROR_FILE_NOT_FOUND) status = ERROR_SUCCESS;
      }
      return status == ERROR_SUCCESS && FlushKey(key) == ERROR_SUCCESS;
    }

    case ClassRegistration:
    case DirectX:
      return true;

    default: {
      // A file or a shortcut: remove it and put back what it replaced, each
      // only through handles opened from the shell folder (or the drive's
      // root) without following a link.
      const std::wstring& home = entry.backupOf.empty() ? entry.path : entry.backupOf;
      bool undone = true;
      const bool unsaved =
          !entry.unsaved.empty() && !entry.path.empty() && mv::same_path(entry.unsaved, entry.path);
      const bool replaced =
          !entry.backup.empty() && !entry.path.empty() && mv::same_path(home, entry.path);
      // A file still under its partial name never became the entry's file.
      // One that stayed unsaved may have one too (its group was never
      // committed), unless its folder is not the one that was checked.
      if (entry.kind == File && !entry.path.empty()) {
        const mv::file_handle folder = OpenChecked(parent_folder(entry.path), folder_work_access);
        if (!folder && !unsaved && !is_missing(GetLastError())) return false;
        if (folder)
          if (const mv::file_handle partial = mv::open_in_folder(
                  folder.get(), mv::partial_file_path(file_name(entry.path)).native(),
                  DELETE | FILE_WRITE_ATTRIBUTES, mv::share_all, OPEN_EXISTING)) {
            mv::clear_read_only(partial.get());
            if (!mv::delete_on_close(partial.get())) return false;
          }
      }
      // A backup that is gone was put back by a rollback that did not get
      // to its end: what is at its place now is what was there before.
      if (!entry.backup.empty() &&
          GetFileAttributesW(entry.backup.c_str()) == INVALID_FILE_ATTRIBUTES) {
        entry.backup.clear();
        if (replaced) return true;
      }
      // Where the backup goes back, held in place until it is there.
      mv::file_handle homeFolder;
      if (!entry.backup.empty() && !home.empty()) {
        homeFolder = OpenChecked(parent_folder(home), folder_work_access, mv::share_held);
        if (!homeFolder) return false;
      }
      if (!entry.path.empty() && !unsaved && !replaced) {
        const mv::file_handle file = OpenChecked(entry.path, DELETE | FILE_WRITE_ATTRIBUTES);
        if (!file) {
          if (!is_missing(GetLastError())) return false;
        } else {
          undone = mv::clear_read_only(file.get()) && mv::delete_on_close(file.get());
        }
      }
      if (entry.backup.empty() || home.empty()) return undone;
      const mv::file_handle saved(CreateFileW(
          entry.backup.c_str(), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ,
          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!saved) return false;
      const std::wstring name = file_name(home);
      // What stands at the place now (the new file) is replaced in one step,
      // which its read-only attribute would refuse; a link there is replaced
      // as itself.
      if (const mv::file_handle current = mv::open_in_folder(
              homeFolder.get(), name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, mv::share_all,
              OPEN_EXISTING))
        mv::clear_read_only(current.get());
      // Replacing in one step never leaves the path without either file;
      // when it fails the backup stays where it is.
      bool back = mv::rename_into(saved.get(), homeFolder.get(), name, true);
      if (!back && GetLastError() == ERROR_NOT_SAME_DEVICE) {
        // Another drive: a durable copy beside the place takes it in one step.
        const std::wstring partial = mv::partial_file_path(name).native();
        if (const mv::file_handle left =
                mv::open_in_folder(homeFolder.get(), partial, DELETE, mv::share_all, OPEN_EXISTING))
          mv::delete_on_close(left.get());
        if (CopyInto(saved.get(), homeFolder.get(), partial)) {
          const mv::file_handle copy =
              mv::open_in_folder(homeFolder.get(), partial, DELETE, FILE_SHARE_READ, OPEN_EXISTING);
          back = copy && mv::rename_into(copy.get(), homeFolder.get(), name, true);
          if (back)
            mv::delete_on_close(saved.get());
          else if (copy)
            mv::delete_on_close(copy.get());
        }
      }
      if (!back) return false;
      entry.backup.clear();
      return undone;
    }
  }
}

bool InstallJournal::RemovePartialFiles() {
  // The partial files' own ending, as the payload reader gives them.
  const std::wstring suffix = mv::partial_file_path(L"").native();
  bool all = true;
  for (const std::wstring& path : m_partialFolders) {
    // Only in the folder that was checked; one that is gone, or is now
    // reached through a link, holds none of them.
    const mv::file_handle folder = OpenChecked(path, folder_work_access);
    if (!folder) continue;
    std::vector<std::wstring> names;
    alignas(LONGLONG) std::byte buffer[16384];
    for (auto information = FileFullDirectoryRestartInfo;
         GetFileInformationByHandleEx(folder.get(), information, buffer, sizeof buffer);
         information = FileFullDirectoryInfo) {
      for (auto* at = buffer;;) {
        const auto* found = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
        const std::wstring name(found->FileName, found->FileNameLength / sizeof(wchar_t));
        if (name.size() > suffix.size() &&
            element_equal(name.substr(name.size() - suffix.size()), suffix))
          names.push_back(name);
        if (found->NextEntryOffset == 0) break;
        at += found->NextEntryOffset;
      }
    }
    for (const std::wstring& name : names)
      if (const mv::file_handle partial = mv::open_in_folder(
              folder.get(), name, DELETE | FILE_WRITE_ATTRIBUTES, mv::share_all, OPEN_EXISTING)) {
        mv::clear_read_only(partial.get());
        if (!mv::delete_on_close(partial.get())) all = false;
      }
  }
  return all;
}

bool InstallJournal::Rollback(const std::function<void()>& idle) {
  // Whatever was pending goes with its entry, and a group's backups that
  // were never made with it.
  m_pending = false;
  for (const GroupBackup& unmade : std::exchange(m_groupBackups, {})) delete_file(unmade.backup);
  // The folders it made can go only once no handle holds them.
  m_heldFolders.clear();
  mv::details::pause_at_step("rollback", m_settings.backupFolder);
  bool all = RemovePartialFiles();
  DWORD error = all || GetLastError() == ERROR_SUCCESS ? ERROR_SUCCESS : GetLastError();
  if (!all && error == ERROR_SUCCESS) error = ERROR_ACCESS_DENIED;
  for (auto entry = m_new.rbegin(); entry != m_new.rend();) {
    // What is undone goes, but for the folders, which a later rollback
    // removes once what is still in them is undone.
    SetLastError(ERROR_SUCCESS);
    if (!UndoEntry(*entry)) {
      if (all) error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_ACCESS_DENIED;
      all = false;
      ++entry;
    } else if (entry->kind == Folder) {
      ++entry;
    } else {
      entry = EntryList::reverse_iterator(m_new.erase(std::next(entry).base()));
    }
    if (idle) idle();
  }
  if (all) {
    m_new.clear();
    m_partialFolders.clear();
  }
  m_rollbackLeftSteps = !all;
  SetLastError(error);
  return all;
}

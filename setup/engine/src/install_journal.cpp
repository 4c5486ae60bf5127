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

// A backup or reserved name of the private folder; a backup may be one of
// several names of a file, so it goes as a name.
void delete_file(const std::wstring& path) {
  if (!path.empty()) mv::delete_name(path);
}

bool is_missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::wstring file_name(const std::wstring& path) {
  const auto pos = path.find_last_of(L"\\/");
  return pos == std::wstring::npos ? path : path.substr(pos + 1);
}

constexpr DWORD folder_work_access = FILE_TRAVERSE | FILE_LIST_DIRECTORY | FILE_ADD_FILE;

// Opens a backup in the private folder as itself (never through a link at
// its name), whatever a user's program holds of it and whatever DACL its
// owner, the user whose file it was, gave it: sharing everything, with
// backup semantics and the administrator's backup and restore privileges
// enabled for the open only.
mv::file_handle open_backup(const std::wstring& backup, DWORD access) {
  const mv::scoped_privilege backup_privilege(SE_BACKUP_NAME);
  const mv::scoped_privilege restore_privilege(SE_RESTORE_NAME);
  return mv::open_unfollowed(backup, access, mv::share_all);
}
}  // namespace

std::wstring NameWithPlace(const std::wstring& path, const std::wstring& place) {
  if (place.empty()) return path;
  return path.empty() ? place : path + L" -> " + place;
}

InstallJournal::InstallJournal() = default;

InstallJournal::~InstallJournal() = default;

BOOL InstallJournal::FlushFile(HANDLE file) const {
  return m_settings.flushFile ? m_settings.flushFile(file) : FlushFileBuffers(file);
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
  // Only folders, files and shortcuts name a path on the disk; one with no
  // path (a shortcut that failed) names nothing and is kept.
  m_previous.remove_if([&](const Entry& e) {
    if (e.kind > DesktopShortcut || e.path.empty()) return false;
    return !mv::is_within_folders(e.path, folders) &&
           !(e.kind == Folder && above_install(plain_elements(e.path)));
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
  // A folder in a shared folder is made for users to change, unless it lies
  // within the installation's own folders: the held folder decides that, as
  // it does for the payload's files.
  if (root.empty() ||
      !held->open(root, folder, mv::is_within_folders(folder, SharedFolders()), m_ownFolders)) {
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
  // it may be in use, and what is then written there must have no other
  // name. A move takes only the name, which changes nothing of the others;
  // across volumes the same handle is read for the copy that stands in.
  const std::wstring root = CheckRoot(source);
  if (root.empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  mv::file_handle file =
      copy
          ? mv::open_unlinked(root, source, GENERIC_READ)
          : mv::open_unlinked_name(
                root, source, GENERIC_READ | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  // A folder (or anything else that is no file) at a file's name is not the
  // file that was installed there.
  BY_HANDLE_FILE_INFORMATION information{};
  if (file && !GetFileInformationByHandle(file.get(), &information)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  if (file && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(mv::not_a_file_error);
    return {};
  }
  return file;
}

bool InstallJournal::SaveBackup(const wchar_t* source, const std::wstring& backup, bool copy) {
  const mv::file_handle file = OpenBackupSource(source, copy);
  return file && SaveBackup(file, backup, copy);
}

bool InstallJournal::SaveBackup(const mv::file_handle& file, const std::wstring& backup,
                                bool copy) {
  // The backup folder is the private folder.
  const mv::file_handle folder =
      mv::open_unfollowed(parent_folder(backup), folder_work_access, mv::share_held);
  if (!folder) return false;
  const std::wstring name = file_name(backup);
  if (!copy && mv::rename_into(file.get(), folder.get(), name, false)) return true;
  if (!copy && GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
  // A copy, or a move to another drive: a copy made durable, then (for a
  // move) the original goes.
  if (!mv::copy_into(file.get(), folder.get(), name, m_settings.flushFile)) return false;
  if (copy) return true;
  if (mv::delete_name(file.get())) return true;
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
  // What stands at the name is opened once, through its checked path, and
  // that very object is looked at and saved: a link, one of several names of
  // a file that is to be copied, or anything that is no file is neither
  // saved nor replaced, as the change would land elsewhere. A grouped file
  // is opened at once, so that one that cannot be moved fails as its own
  // step and the group's commit moves this very file. Something that cannot
  // be looked at still counts as being there.
  mv::details::pause_at_step("backup", path);
  mv::file_handle source = OpenBackupSource(path.c_str(), copy);
  const bool exists = source || !is_missing(GetLastError());
  if (exists && !source) {
    const DWORD error = GetLastError();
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
  if (!backup.empty() && SaveBackup(source, backup, copy)) {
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
  m_unsavedGroupFile.clear();
  if (!Sync()) {
    for (const GroupBackup& unmade : group) delete_file(unmade.backup);
    return false;
  }
  if (group.empty()) return true;
  // Each confirmation names its entry, as others of the group come between.
  DWORD error = ERROR_SUCCESS;
  for (const auto& [entry, backup, source] : group) {
    delete_file(backup);
    if (error == ERROR_SUCCESS && SaveBackup(source, backup, false)) {
      entry->backup = backup;
      entry->unsaved.clear();
      Record({journal_file::saved, File, -1, 0, entry->path});
      if (idle) idle();
      continue;
    }
    if (error == ERROR_SUCCESS) {
      error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_ACCESS_DENIED;
      m_unsavedGroupFile = entry->path;
    }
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
    const mv::scoped_privilege privilege(SE_BACKUP_NAME);
    const LSTATUS status = m_settings.saveKey
                               ? m_settings.saveKey(existingKey, entry.backup.c_str())
                               : RegSaveKeyW(existingKey, entry.backup.c_str(), nullptr);
    if (status == ERROR_SUCCESS) {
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

InstallJournal::Undo InstallJournal::LeaveAlone(const std::wstring& path, Entry* withBackup) {
  RollbackReport::Left left{path, {}};
  if (withBackup && !withBackup->backup.empty()) {
    // The backup stays in the private folder, under a name that tells the
    // folder's later removal to keep it (and the folder with it), and the
    // folder's kept list says first what it belongs to, so that every later
    // start names both. Until it has that name the step waits: the backup
    // must never be taken for an ordinary one, which the removal deletes.
    const std::wstring& backup = withBackup->backup;
    const std::wstring folderPath = parent_folder(backup);
    const std::wstring kept = file_name(backup) + kKeptBackupEnding;
    journal_file::record listed;
    listed.type = journal_file::kept;
    listed.path = path;
    listed.backup = kept;
    // Without the list a later start still names it, by its own name.
    journal_file::append(folderPath + L"\\" + kKeptListName, ProductKey(), {listed},
                         m_settings.flushFile);
    const mv::file_handle folder =
        mv::open_unfollowed(folderPath, folder_work_access, mv::share_held);
    const mv::file_handle saved = folder ? open_backup(backup, DELETE) : mv::file_handle();
    if (!saved || !mv::rename_into(saved.get(), folder.get(), kept, false))
      return BackupWaits(path, backup);
    left.kept = folderPath + L"\\" + kept;
    withBackup->backup.clear();
  }
  m_report.left.push_back(std::move(left));
  return Undo::left;
}

InstallJournal::Undo InstallJournal::Held(const std::wstring& path) {
  const DWORD error = GetLastError();
  if (std::none_of(m_report.held.begin(), m_report.held.end(),
                   [&](const std::wstring& p) { return mv::same_path(p, path); }))
    m_report.held.push_back(path);
  SetLastError(error != ERROR_SUCCESS ? error : ERROR_SHARING_VIOLATION);
  return Undo::retry;
}

InstallJournal::Undo InstallJournal::BackupWaits(const std::wstring& home,
                                                 const std::wstring& backup) {
  const DWORD error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_ACCESS_DENIED;
  const std::wstring named = NameWithPlace(home, backup);
  if (error == ERROR_SHARING_VIOLATION) return Held(named);
  if (std::none_of(m_report.refused.begin(), m_report.refused.end(),
                   [&](const RollbackReport::Refused& r) { return r.path == named; }))
    m_report.refused.push_back({named, error});
  SetLastError(error);
  return Undo::retry;
}

InstallJournal::Undo InstallJournal::UndoEntry(Entry& entry) {
  switch (entry.kind) {
    case Folder: {
      // Removed only as the folder this installation made, reached through
      // no link; one that holds others' files stays, as it should.
      const mv::file_handle folder = OpenChecked(entry.path, DELETE);
      if (!folder) {
        const DWORD error = GetLastError();
        if (is_missing(error)) return Undo::done;
        if (error == ERROR_SHARING_VIOLATION) return Held(entry.path);
        return LeaveAlone(entry.path);
      }
      // What stands there now and is no folder is not this installation's.
      BY_HANDLE_FILE_INFORMATION information{};
      if (!GetFileInformationByHandle(folder.get(), &information) ||
          !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return LeaveAlone(entry.path);
      if (mv::delete_on_close(folder.get()) || GetLastError() == ERROR_DIR_NOT_EMPTY)
        return Undo::done;
      return LeaveAlone(entry.path);
    }

    case UninstallKey: {
      // A key that was there and could not be saved was left as it was:
      // nothing of it can ever be undone.
      if (entry.backup.empty() && !entry.unsaved.empty()) return LeaveAlone(entry.unsaved);
      // A saved key that is gone was put back by an earlier rollback.
      if (!entry.backup.empty() &&
          GetFileAttributesW(entry.backup.c_str()) == INVALID_FILE_ATTRIBUTES)
        return Undo::done;
      const std::wstring key = ProductKey();
      if (key.empty()) return LeaveAlone(UninstallKeyText(), &entry);
      const mv::scoped_privilege privilege(SE_RESTORE_NAME);
      bool undone = false;
      try {
        const mv::registry_key root = mv::open_registry_key(HKEY_LOCAL_MACHINE, uninstall_root);
        if (root.empty()) return Undo::retry;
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
      return undone ? Undo::done : Undo::retry;
    }

    case ProductPathValue: {
      // The value as it was before: its data put back, or no value.
      const std::wstring prefix = L"HKEY_LOCAL_MACHINE\\";
      const auto last = entry.path.find_last_of(L'\\');
      if (entry.path.rfind(prefix, 0) != 0 || last == std::wstring::npos || last < prefix.size())
        return LeaveAlone(entry.path);
      const std::wstring subkey = entry.path.substr(prefix.size(), last - prefix.size());
      const std::wstring name = entry.path.substr(last + 1);
      HKEY opened = nullptr;
      const LSTATUS open =
          RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_SET_VALUE, &opened);
      // A key that is gone with the value it held cannot take it back.
      if (open == ERROR_FILE_NOT_FOUND) return entry.hadValue ? LeaveAlone(entry.path) : Undo::done;
      if (open != ERROR_SUCCESS) return Undo::retry;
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
      return status == ERROR_SUCCESS && FlushKey(key) == ERROR_SUCCESS ? Undo::done : Undo::retry;
    }

    case ClassRegistration:
    case DirectX:
      return Undo::done;

    default: {
      // A file or a shortcut: remove it and put back what it replaced, each
      // only through handles opened from the shell folder (or the drive's
      // root) without following a link. Its partial files went before.
      const std::wstring& home = entry.backupOf.empty() ? entry.path : entry.backupOf;
      const bool unsaved =
          !entry.unsaved.empty() && !entry.path.empty() && mv::same_path(entry.unsaved, entry.path);
      const bool replaced =
          !entry.backup.empty() && !entry.path.empty() && mv::same_path(home, entry.path);
      // A backup that is gone was put back by a rollback that did not get
      // to its end: what is at its place now is what was there before.
      if (!entry.backup.empty() &&
          GetFileAttributesW(entry.backup.c_str()) == INVALID_FILE_ATTRIBUTES) {
        entry.backup.clear();
        if (replaced) return Undo::done;
      }
      // Where the backup goes back, held in place until it is there.
      mv::file_handle homeFolder;
      if (!entry.backup.empty() && !home.empty()) {
        homeFolder = OpenChecked(parent_folder(home), folder_work_access, mv::share_held);
        if (!homeFolder) {
          if (GetLastError() == ERROR_SHARING_VIOLATION) return Held(parent_folder(home));
          return LeaveAlone(home, &entry);
        }
      }
      Undo undone = Undo::done;
      if (!entry.path.empty() && !unsaved && !replaced) {
        // The new file goes, as the installation's own: a plain file with
        // that one name, reached through no link. Anything else stays.
        const mv::file_handle file = OpenChecked(entry.path, DELETE | FILE_WRITE_ATTRIBUTES);
        BY_HANDLE_FILE_INFORMATION information{};
        if (!file) {
          const DWORD error = GetLastError();
          if (error == ERROR_SHARING_VIOLATION) return Held(entry.path);
          if (!is_missing(error)) undone = LeaveAlone(entry.path);
        } else if (!GetFileInformationByHandle(file.get(), &information) ||
                   (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          undone = LeaveAlone(entry.path);
        } else if (!mv::delete_name(file.get())) {
          // An image that a running program maps.
          return Held(entry.path);
        }
      }
      if (entry.backup.empty() || home.empty()) return undone;
      const std::wstring name = file_name(home);
      // What stands at the place now (the new file) is replaced in one step,
      // which its read-only attribute would refuse. What is not the
      // installation's own stays there, and the backup is kept.
      switch (mv::look_at_name(homeFolder.get(), name)) {
        case mv::name_state::missing:
          break;
        case mv::name_state::plain_file:
          if (const mv::file_handle current = mv::open_in_folder(
                  homeFolder.get(), name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                  mv::share_all, OPEN_EXISTING))
            mv::clear_read_only(current.get());
          break;
        case mv::name_state::held:
          return Held(home);
        default:
          return LeaveAlone(home, &entry);
      }
      // A user's handle on it (the file was theirs, and went to the backup
      // with the handle), or the DACL they gave it, keeps nothing from
      // going back; what still does is named.
      const mv::file_handle saved =
          open_backup(entry.backup, GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES);
      if (!saved) return BackupWaits(home, entry.backup);
      // Only a file of the installation's own, reached through no link, goes
      // back: whatever else stands at the backup's place stays, and is named.
      BY_HANDLE_FILE_INFORMATION information{};
      if (!GetFileInformationByHandle(saved.get(), &information) ||
          (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
          !mv::reached_without_links(saved.get(), parent_folder(entry.backup), entry.backup)) {
        const std::wstring backup = std::exchange(entry.backup, {});
        return LeaveAlone(backup);
      }
      // When it cannot go back the backup stays where it is. A copy to
      // another volume is made under a partial name that no one could hold.
      const std::wstring partial = mv::new_partial_file_path(name).native();
      if (partial.empty()) return Undo::retry;
      if (!mv::put_in_place(saved.get(), homeFolder.get(), name, partial, m_settings.flushFile))
        return Held(home);
      entry.backup.clear();
      return undone;
    }
  }
}

void InstallJournal::RemovePartialFile(HANDLE folder, const std::wstring& path,
                                       const std::wstring& name, bool shared, bool& all) {
  // It goes as a name: a link as itself, one name of a file with others
  // without a change to the file.
  const mv::file_handle partial = mv::open_in_folder(folder, name, DELETE | FILE_WRITE_ATTRIBUTES,
                                                     mv::share_all, OPEN_EXISTING);
  if (partial && mv::delete_name(partial.get())) return;
  const DWORD error = GetLastError();
  if (!partial && is_missing(error)) return;
  const std::wstring full = path + L"\\" + name;
  // Only one of the installation's own, which a program holds or maps, is
  // waited for.
  const bool own = partial ? mv::name_count(partial.get()) == 1 : error == ERROR_SHARING_VIOLATION;
  if (shared || !own) {
    LeaveAlone(full);
    return;
  }
  SetLastError(error);
  Held(full);
  all = false;
  // A later rollback looks in this folder again, whatever is undone.
  if (std::none_of(m_partialFolders.begin(), m_partialFolders.end(),
                   [&](const std::wstring& f) { return element_equal(f, path); }))
    m_partialFolders.push_back(path);
}

bool InstallJournal::RemovePartialFiles(const std::function<void()>& idle) {
  // The folders that may hold them: those of the groups, and those of the
  // file entries, each once.
  std::vector<std::wstring> folders = m_partialFolders;
  for (const Entry& entry : m_new)
    if (entry.kind == File && !entry.path.empty()) {
      const std::wstring folder = parent_folder(entry.path);
      if (std::none_of(folders.begin(), folders.end(),
                       [&](const std::wstring& f) { return element_equal(f, folder); }))
        folders.push_back(folder);
    }
  bool all = true;
  for (const std::wstring& path : folders) {
    // Only in the folder that was checked; one that is gone, or is now
    // reached through a link, holds none of them.
    const mv::file_handle folder = OpenChecked(path, folder_work_access | READ_CONTROL);
    if (!folder) continue;
    // A partial file that stays in a folder users may change may be
    // anyone's: it is not waited for.
    const bool shared = !mv::only_admins_can_change(folder.get());
    for (const std::wstring& name :
         mv::names_ending_with(folder.get(), mv::partial_file_ending, idle)) {
      // A name that merely ends as they do is someone else's.
      if (m_randomPartialNames && !mv::is_partial_file_name(name)) continue;
      RemovePartialFile(folder.get(), path, name, shared, all);
      if (idle) idle();
    }
    if (idle) idle();
  }
  return all;
}

bool InstallJournal::Rollback(const std::function<void()>& idle) {
  // Whatever was pending goes with its entry, and a group's backups that
  // were never made with it.
  m_pending = false;
  m_report = {};
  for (const GroupBackup& unmade : std::exchange(m_groupBackups, {})) delete_file(unmade.backup);
  // The folders it made can go only once no handle holds them.
  m_heldFolders.clear();
  mv::details::pause_at_step("rollback", m_settings.backupFolder);
  SetLastError(ERROR_SUCCESS);
  bool all = RemovePartialFiles(idle);
  DWORD error = all ? ERROR_SUCCESS : GetLastError();
  if (!all && error == ERROR_SUCCESS) error = ERROR_SHARING_VIOLATION;
  for (auto entry = m_new.rbegin(); entry != m_new.rend();) {
    // What is over goes, but for the folders undone, which a later rollback
    // removes once what is still in them is undone.
    SetLastError(ERROR_SUCCESS);
    const Undo undo = UndoEntry(*entry);
    if (undo == Undo::retry) {
      if (all) error = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_ACCESS_DENIED;
      all = false;
      ++entry;
    } else if (undo == Undo::done && entry->kind == Folder) {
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

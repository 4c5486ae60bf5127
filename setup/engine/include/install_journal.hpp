// The install journal: the ordered record of everything one installation
// creates or replaces, with backups of what it replaced, so that a failed
// installation can be rolled back and a finished one leaves Uninstall.ulog.
#pragma once

#include "unlinked_paths.hpp"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace journal_file {
class writer;
struct record;
}  // namespace journal_file

class InstallJournal {
public:
  enum Kind : std::uint32_t {
    Folder = 0,
    File = 1,
    ProgramShortcut = 2,
    UninstallShortcut = 3,
    DesktopShortcut = 4,
    UninstallKey = 5,
    ClassRegistration = 6,
    DirectX = 7,
    // The product's path value under the maker's key ("Orvanta 7 Path"): a
    // journal entry only, never a line of the uninstall log.
    ProductPathValue = 8,
  };

  struct Entry {
    std::uint32_t kind = Folder;
    std::wstring path;
    // A file in the backup folder that holds what the entry replaced.
    std::wstring backup;
    // Where the backup came from, when that is not the entry's path (the
    // previous installation's shortcut).
    std::wstring backupOf;
    bool done = false;
    // The archive kind of a file entry; -1 for every other entry.
    int archiveKind = -1;
    // What was in place before and could not be saved to a backup (a file
    // path, or the registry path of the Uninstall key). A rollback leaves
    // it where it is instead of deleting it.
    std::wstring unsaved;
    // A ProductPathValue entry: whether the value was there, and its data,
    // which a rollback puts back.
    bool hadValue = false;
    std::wstring previousData;
  };

  using EntryList = std::list<Entry>;

  // What a rollback did not undo and will not try again, and what it will.
  struct RollbackReport {
    struct Left {
      // A file, folder or shortcut path where something stands that is not
      // the installation's own (a link, a folder where a file was, a file
      // with other names, a partial file that a user's program holds in a
      // folder users may change, anything but a file at a backup's place,
      // what the removal of a private folder would not enter), or the
      // registry path of a key that could never be saved: it was left as it
      // was found. Empty for a kept backup whose file is not known (kept by
      // an earlier version of this program).
      std::wstring path;
      // The backup of what was there before, when it could not go back: it
      // stays there, where only administrators can change it.
      std::wstring kept;
    };
    std::vector<Left> left;
    // The installation's own files that a running program holds: the steps
    // that a later rollback tries again once the program lets them go. A
    // backup is named with the file it belongs to (NameWithPlace).
    std::vector<std::wstring> held;
    // The steps that a later rollback tries again for another reason than a
    // program's hold (a backup that cannot be opened to go back), each named
    // as held ones are, with the error that stopped it.
    struct Refused {
      std::wstring path;
      DWORD error = ERROR_SUCCESS;
    };
    std::vector<Refused> refused;
  };

  // What the journal needs to know about the product and the machine. The
  // application fills it; the defaults are noted per field.
  struct Settings {
    // The folder that receives backups of replaced files and the saved
    // registry key. Only administrators should be able to write to it.
    // Empty: no backups can be made, so nothing existing is replaced.
    std::wstring backupFolder;
    // The product's name with version ("Orvanta 7.12b"), for the log header.
    std::wstring productText;
    // The product's key under the Uninstall registry key ("Orvanta 7").
    // Empty: mv::product_code_name of mv::current_product_code.
    std::wstring productKey;
    // Folders that may hold the shortcuts a previous log names. Empty: the
    // common and per-user Start-menu and desktop folders.
    std::vector<std::wstring> shortcutFolders;
    // The shell folders that ordinary users may write to and that files
    // are installed in (ProgramData, the public documents and desktop).
    // Empty: the system's.
    std::vector<std::wstring> sharedFolders;
    // Restores a saved hive into an open key. Empty: RegRestoreKeyW.
    std::function<LSTATUS(HKEY key, const wchar_t* file)> restoreKey;
    // Saves an open key as a hive in a new file. Empty: RegSaveKeyW.
    std::function<LSTATUS(HKEY key, const wchar_t* file)> saveKey;
    // Makes what was written to an open file durable: the journal file and
    // each copied backup, before the record that relies on it. Empty:
    // FlushFileBuffers.
    std::function<BOOL(HANDLE file)> flushFile;
    // Makes the changes of an open registry key durable: each key the
    // installation writes, before the installation is complete, and each one
    // a rollback puts back. Empty: RegFlushKey.
    std::function<LSTATUS(HKEY key)> flushKey;
    // Called each time the journal file is on the disk up to its last
    // record, right before the change that record describes (tests stop the
    // installation there).
    std::function<void()> beforeChange;
  };

  InstallJournal();
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;
  ~InstallJournal();

  void SetSettings(Settings settings) {
    m_settings = std::move(settings);
    m_system.reset();
  }
  const Settings& GetSettings() const { return m_settings; }
  void SetBackupFolder(std::wstring folder) { m_settings.backupFolder = std::move(folder); }
  // The installation's and the temporary folder of this installation: the
  // checks of what lies within them start at their drive's root
  // (mv::check_root).
  void SetOwnFolders(std::vector<std::wstring> folders) { m_ownFolders = std::move(folders); }

  // Starts the journal file of this installation in a folder that only
  // administrators can change (the private temporary folder): from now on
  // every change is recorded there before it is made, so that an
  // installation ended from outside is rolled back at the next start. False
  // (last error set) when the file cannot be created.
  bool StartJournalFile(const std::wstring& folder);
  // Closes and deletes the journal file, once the installation is complete
  // or rolled back; the folders held for the installation are let go.
  void EndJournalFile();

  // Opens a File entry for a file about to be written; its missing folders
  // are journaled first, and an existing file is moved (or, with copy,
  // copied) to a backup. False (last error set) when an existing file could
  // not be saved or the change could not be recorded: the entry is then
  // closed as failed and the file must not be written.
  bool AddFile(const std::wstring& path, int archiveKind, bool copy);
  // Opens a File entry for a file of a group that is written under its
  // partial name and takes its name when the group is committed. Its record
  // is written at once but reaches the disk with the group's (CommitGroup),
  // and an existing file is moved to its backup only then; a file whose
  // folder is missing is journaled as AddFile does. False (last error set)
  // as for AddFile.
  bool AddGroupedFile(const std::wstring& path, int archiveKind);
  // Makes the records of the files added since the last group durable, then
  // moves their existing files to the backups and makes that durable too:
  // from then on the group's files may take their names. False (last error
  // set) when a record or a backup failed: no file of the group may then
  // take its name, and a rollback leaves every file that was not saved as
  // it is. `idle` runs after each backup, so that a window's thread can pump
  // its messages.
  bool CommitGroup(const std::function<void()>& idle = {});
  // The file whose backup made the last CommitGroup fail, else empty (the
  // records themselves did not reach the disk, or nothing failed).
  const std::wstring& UnsavedGroupFile() const { return m_unsavedGroupFile; }
  // Opens a shortcut entry for the shortcut `link` about to be made in
  // `folder`: which is 0 program, 1 uninstaller, 2 desktop. The previous
  // installation's shortcut of that kind is moved to a backup. False when
  // the change could not be recorded: the shortcut must not be made.
  bool AddShortcut(int which, const std::wstring& folder, const std::wstring& link);
  // Opens the UninstallKey entry; an existing key (non-null) is saved first.
  // False when the change could not be recorded: the key must not change.
  bool AddUninstallKey(HKEY existingKey);
  // Opens the ProductPathValue entry for the value `name` of the key
  // `subkey` under HKEY_LOCAL_MACHINE, which holds `previous` (empty: no
  // value): a rollback puts it back or deletes it. False when the change
  // could not be recorded: the value must not change.
  bool AddProductPathValue(const std::wstring& subkey, const std::wstring& name,
                           const std::optional<std::wstring>& previous);
  // Makes the changes of an open registry key durable (flushKey).
  LSTATUS FlushKey(HKEY key) const;
  void AddClassRegistration();
  void AddDirectX();
  // Closes the pending entry; does nothing when none is pending.
  void SetResult(bool done);
  void SetResult(bool done, std::wstring path);

  // A done File entry of the previous installation has exactly this path.
  bool WasInstalled(std::wstring_view path) const;
  // Holds a folder's levels from CheckRoot(folder) down (mv::held_folder)
  // until the installation ends (EndJournalFile or Rollback), making the
  // missing ones by handle, each journaled before it is made. False (last
  // error set) when a level is refused or cannot be made or recorded;
  // RefusedFolder() then names a refused level.
  bool AddFolderChain(const std::wstring& folder);
  // The folder whose refusal made the last AddFolderChain, AddFile,
  // AddGroupedFile or AddShortcut fail, else empty.
  const std::wstring& RefusedFolder() const { return m_refusedFolder; }
  // Moves or copies a file (or, with null, only reserves a name) in the
  // backup folder; the backup's path, or empty on failure.
  std::wstring BackupToTemp(const wchar_t* source, bool copy);
  // Undoes this installation's entries, last to first (the held folders let
  // go first, so that they can be removed); nothing is pending afterwards. A
  // step that meets what is not the installation's own, or that can never be
  // done, is over without it (LastRollback names it). True when every step
  // is over: the entries are then freed. Otherwise the steps that a running
  // program holds stay, with the backups of what was not put back, for a
  // later rollback to try again (undoing twice does no harm), and the journal
  // file must stay so that the next start does it; the last error is then
  // the first failure's. `idle` runs after each entry, and between the
  // partial files removed first, so that a window's thread can pump its
  // messages through a long list.
  bool Rollback(const std::function<void()>& idle = {});
  // The last rollback left steps that a later one tries again.
  bool RollbackLeftSteps() const { return m_rollbackLeftSteps; }
  // What the last rollback left as it was, and what it will try again.
  const RollbackReport& LastRollback() const { return m_report; }

  // Merges with the previous installation and writes the uninstall log; the
  // backups are deleted in every case, calling `idle` between them.
  bool Write(const std::wstring& logPath, const std::wstring& installPath,
             const std::wstring& menuFolder, const std::function<void()>& idle = {});
  // Deletes every backup of this installation, which can then no longer be
  // rolled back (Write does it; for an installation that writes no log),
  // once the journal file says so on the disk; when it cannot, the backups
  // stay (false). `idle` runs after each one, so that a window's thread can
  // pump its messages through a long list.
  bool DeleteBackups(const std::function<void()>& idle = {});
  // Takes the entries of an interrupted installation's journal file as this
  // installation's own, so that Rollback undoes them. False when the bytes
  // are no journal file of this product; `complete` tells whether that
  // installation had finished (nothing to undo).
  bool LoadJournalFile(std::string_view bytes, bool& complete);
  // Reads a previous uninstall log (null: resets the previous record).
  void Read(const wchar_t* logPath);
  // Reads a log from its bytes; readFailed drops an unterminated last line,
  // as when reading the file stopped on an error.
  void ReadBytes(std::string_view bytes, bool readFailed = false);

  const std::wstring& GetInstallPath() const { return m_installPath; }
  const std::wstring& GetMenuFolder() const { return m_menuFolder; }
  const std::wstring& GetPreviousProduct() const { return m_previousProduct; }
  const EntryList& GetPreviousEntries() const { return m_previous; }
  const EntryList& GetNewEntries() const { return m_new; }
  bool IsPending() const { return m_pending; }
  // A previous entry of this kind is done (the DirectX decision).
  bool WasDone(Kind kind) const;

  // Where the checks of a path on the way to it start (mv::check_root): its
  // drive's root within the own folders, else the deepest shared, shortcut
  // or other shell folder of the payload's macros that holds it, else its
  // drive's root ("C:\"); empty for a path that is not a plain absolute one.
  std::wstring CheckRoot(const std::wstring& path) const;

  // The registry path of the product's Uninstall key, as the log shows it.
  std::wstring UninstallKeyText() const;

private:
  Entry& Append(Kind kind);
  // The journal file: records are collected and reach the disk together,
  // before the change they describe. Without a file both do nothing (Sync
  // answers true).
  void Record(const journal_file::record& r);
  void RecordEntry(const Entry& entry, std::uint8_t flags);
  bool Sync();
  // Puts the collected records in the journal file without waiting for the
  // disk (a later Sync makes them durable).
  bool WriteRecords();
  bool AddFileEntry(const std::wstring& path, int archiveKind, bool copy, bool grouped);
  // The held levels of a folder, opened (and kept) when it is not held yet;
  // null when a level is refused (m_refusedFolder names it). Its missing
  // levels are still to be recorded and made (MakeFolders).
  mv::held_folder* OpenFolder(const std::wstring& folder);
  // Makes the missing levels of a held folder whose records are on the
  // disk, each one made becoming a done Folder entry.
  bool MakeFolders(mv::held_folder& folder);
  // A fresh name in the backup folder; with keepFile its empty file stays
  // until the backup takes its place.
  std::wstring ReserveBackup(bool keepFile = false);
  bool SaveBackup(const wchar_t* source, const std::wstring& backup, bool copy);
  // The same for a source opened by OpenBackupSource.
  bool SaveBackup(const mv::file_handle& file, const std::wstring& backup, bool copy);
  // Opens what stands at `source` once, to be copied or moved as a name,
  // when it is reached through no link (else ERROR_ACCESS_DENIED); anything
  // but a file (a folder) is refused, mv::not_a_file_error.
  mv::file_handle OpenBackupSource(const wchar_t* source, bool copy) const;
  BOOL FlushFile(HANDLE file) const;
  // Drops the previous entries whose paths lie outside the install folder,
  // the shared folders and the shortcut folders, but for the folders above
  // the install folder below Program Files: a previous log is outside input,
  // and what it names is deleted by the uninstaller later.
  void FilterPrevious(const std::wstring& installPath);
  // Opens what `path` names only when it is reached from CheckRoot(path)
  // through no link (mv::open_unlinked).
  mv::file_handle OpenChecked(const std::wstring& path, DWORD access,
                              DWORD share = mv::share_all) const;
  // The system's shell folders, looked up once for each installation (each
  // check starts at one of them).
  struct SystemFolders {
    std::vector<std::wstring> shared, shortcuts, others;
  };
  const SystemFolders& System() const;
  std::vector<std::wstring> SharedFolders() const;
  std::vector<std::wstring> ShortcutFolders() const;
  // Drops the previous entries that this installation replaces and puts
  // the others in front of the new ones (the first step of Write).
  void MergePrevious();
  std::wstring ProductKey() const;
  bool IsAcceptableShortcut(const std::wstring& path) const;
  // How a step of a rollback ended: undone, over without it (left as it was
  // found, and reported), or to be tried again.
  enum class Undo { done, left, retry };
  Undo UndoEntry(Entry& entry);
  // A step over without it: what stands at `path` stays as it is, and the
  // backup of what was there before is kept.
  Undo LeaveAlone(const std::wstring& path, Entry* withBackup = nullptr);
  // A step that a running program holds, tried again by a later rollback.
  Undo Held(const std::wstring& path);
  // A backup of what was at `home` that cannot be opened or renamed now
  // (the last error): tried again by a later rollback, and named with its
  // place, as held by a program or as refused.
  Undo BackupWaits(const std::wstring& home, const std::wstring& backup);
  // Removes the partial files in m_partialFolders and in the folders of the
  // file entries, known by the shape of their names (after an earlier run,
  // by their ending); false when one of the installation's own stays. `idle`
  // runs after each folder, each piece of its listing and each file.
  bool RemovePartialFiles(const std::function<void()>& idle);
  // Removes one partial file `name` of an open folder (at `path`, which
  // users may change when `shared`); clears `all` when it waits for it.
  void RemovePartialFile(HANDLE folder, const std::wstring& path, const std::wstring& name,
                         bool shared, bool& all);

  std::wstring m_installPath;
  std::wstring m_menuFolder;
  EntryList m_previous;
  EntryList m_new;
  bool m_pending = false;
  bool m_rollbackLeftSteps = false;
  RollbackReport m_report;
  // The grouped entries of existing files, with the backups reserved for
  // them, that the next CommitGroup saves.
  struct GroupBackup {
    Entry* entry;
    std::wstring backup;
    mv::file_handle source;  // held since the entry was added
  };
  std::vector<GroupBackup> m_groupBackups;
  std::wstring m_unsavedGroupFile;
  // The folders where grouped files are written under partial names whose
  // records may not be on the disk: a rollback removes every partial file
  // in them.
  std::vector<std::wstring> m_partialFolders;
  // Whether the partial files are named as this version names them
  // (mv::is_partial_file_name); a journal file of an earlier run says not.
  bool m_randomPartialNames = true;
  std::wstring m_previousProduct;
  Settings m_settings;
  std::unique_ptr<journal_file::writer> m_file;
  mutable std::optional<SystemFolders> m_system;
  std::vector<std::wstring> m_ownFolders;
  // The folders this installation works in, held until it ends.
  std::vector<std::unique_ptr<mv::held_folder>> m_heldFolders;
  std::wstring m_refusedFolder;
};

// The name of the journal file in the private temporary folder.
inline constexpr wchar_t kJournalFileName[] = L"install.journal";
// The ending given to a backup in the private folder that a rollback could
// not put back: it stays, and its folder with it.
inline constexpr wchar_t kKeptBackupEnding[] = L".kept";
// The list of the kept backups of a private folder, beside them: a journal
// file of `kept` records that tells what each belongs to. It stays while a
// kept backup does.
inline constexpr wchar_t kKeptListName[] = L"kept.journal";

// A file named with the place where it is now (a backup, a kept backup), as
// the reports of the rollbacks show it: "C:\a\f.txt -> C:\...\mv1.tmp"; the
// place alone when the file is not known, the file alone without a place.
std::wstring NameWithPlace(const std::wstring& path, const std::wstring& place);

// Rolls back the installations of this product that were ended from outside:
// every private temporary folder under `root` ("morvane_{...}") that only
// administrators can change and that holds an unfinished journal file is
// rolled back as that installation's own rollback would have done it, then
// removed with everything in it, by handles relative to it
// (mv::remove_tree): a link in it, and a folder in it that others could
// change, stay as they are with what they hold, named in `report`. A
// journal file in use (its installation runs) or of another product, and a
// folder that others can change, are left alone. A folder whose rollback
// left steps that a running program holds keeps its journal file and
// backups, for the next start to try again; false then, with the last error
// of the first failure. A backup that could not go back stays in its
// folder, which then stays too, with its kept list. `report` (when given)
// collects what each rollback reported, and names every kept backup of the
// folders acted on, at every start until it is gone, with what it belongs
// to when the folder's kept list tells it (RollbackReport::Left with its
// `kept` set). `idle` runs while the journal file is read, after each entry
// undone and between the files and folders removed, so that a window's
// thread can pump its messages through a long rollback or clean-up.
bool RecoverInterruptedInstallations(const std::wstring& root,
                                     const InstallJournal::Settings& settings,
                                     const std::function<void()>& idle = {},
                                     InstallJournal::RollbackReport* report = nullptr);

// The path of an Uninstall.ulog of an earlier installation: beside the
// uninstaller registered for the product or beside the installed program, in
// a folder that only administrators can change; empty when none exists.
std::wstring FindPreviousUninstallLog(const std::wstring& productKey,
                                      const std::wstring& installedProgramPath);
// The same for this product: its registry key and the installed program's
// path.
std::wstring FindPreviousUninstallLog();

// The install journal: the ordered record of everything one installation
// creates or replaces, with backups of what it replaced, so that a failed
// installation can be rolled back and a finished one leaves Uninstall.ulog.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <vector>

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
  };

  using EntryList = std::list<Entry>;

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
    // Restores a saved hive into an open key. Empty: RegRestoreKeyW.
    std::function<LSTATUS(HKEY key, const wchar_t* file)> restoreKey;
  };

  InstallJournal() = default;
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;
  ~InstallJournal() = default;

  void SetSettings(Settings settings) { m_settings = std::move(settings); }
  const Settings& GetSettings() const { return m_settings; }
  void SetBackupFolder(std::wstring folder) { m_settings.backupFolder = std::move(folder); }

  // Opens a File entry for a file about to be written; its missing folders
  // are journaled first, and an existing file is moved (or, with copy,
  // copied) to a backup. False when an existing file could not be saved:
  // the entry is then closed as failed and the file must not be written.
  bool AddFile(const std::wstring& path, int archiveKind, bool copy);
  // Opens a shortcut entry: which is 0 program, 1 uninstaller, 2 desktop.
  // The previous installation's shortcut of that kind is moved to a backup.
  void AddShortcut(int which, const std::wstring& folder);
  // Opens the UninstallKey entry; an existing key (non-null) is saved first.
  void AddUninstallKey(HKEY existingKey);
  void AddClassRegistration();
  void AddDirectX();
  // Closes the pending entry; does nothing when none is pending.
  void SetResult(bool done);
  void SetResult(bool done, std::wstring path);

  // A done File entry of the previous installation has exactly this path.
  bool WasInstalled(std::wstring_view path) const;
  // Creates the missing levels of a folder, journaling each one created.
  void AddFolderChain(const std::wstring& folder);
  // Moves or copies a file (or, with null, only reserves a name) in the
  // backup folder; the backup's path, or empty on failure.
  std::wstring BackupToTemp(const wchar_t* source, bool copy);
  // Undoes and frees this installation's entries, last to first. True when
  // everything was undone.
  bool Rollback();

  // Merges with the previous installation and writes the uninstall log; the
  // backups are deleted in every case.
  bool Write(const std::wstring& logPath, const std::wstring& installPath,
             const std::wstring& menuFolder);
  // Deletes every backup of this installation, which can then no longer be
  // rolled back (Write does it; for an installation that writes no log).
  void DeleteBackups();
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

  // The registry path of the product's Uninstall key, as the log shows it.
  std::wstring UninstallKeyText() const;

private:
  Entry& Append(Kind kind);
  // Drops the previous entries that this installation replaces and puts
  // the others in front of the new ones (the first step of Write).
  void MergePrevious();
  std::wstring ProductKey() const;
  bool IsAcceptableShortcut(const std::wstring& path) const;
  bool UndoEntry(Entry& entry);

  std::wstring m_installPath;
  std::wstring m_menuFolder;
  EntryList m_previous;
  EntryList m_new;
  bool m_pending = false;
  std::wstring m_previousProduct;
  Settings m_settings;
};

// The path of an Uninstall.ulog of an earlier installation: beside the
// uninstaller registered for the product, beside this program, or beside the
// installed program; empty when none exists.
std::wstring FindPreviousUninstallLog(const std::wstring& productKey,
                                      const std::filesystem::path& setupFolder,
                                      const std::wstring& installedProgramPath);
// The same for this product: its registry key, the folder of the running
// setup program and the installed program's path.
std::wstring FindPreviousUninstallLog();

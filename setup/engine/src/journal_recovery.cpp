// Rolling back an installation that was ended from outside: its journal file
// in the private temporary folder is read back into the journal's entries,
// which the journal's own rollback then undoes.
#include "install_journal.hpp"
#include "journal_file.hpp"
#include "step_pause.hpp"
#include "unlinked_paths.hpp"

#include <mv/security.hpp>
#include <mv/shell.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The private folders of this maker's setup programs ("morvane_{uuid}").
constexpr wchar_t private_folder_pattern[] = L"morvane_{*}";

struct search_closer {
  void operator()(HANDLE search) const { FindClose(search); }
};

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A backup may be one of several names of a file: it goes as a name.
void delete_file(const std::wstring& path) {
  if (!path.empty()) mv::delete_name(path);
}

// A backup whose completion did not reach the disk. A file still at its
// place means the backup was never finished (or was a copy): what is there
// stays and the half backup goes. Otherwise the move was complete.
void settle_unconfirmed_backup(InstallJournal::Entry& entry) {
  if (entry.backup.empty()) return;
  if (entry.kind == InstallJournal::UninstallKey) {
    // A hive save that did not finish changed nothing in the key.
    delete_file(entry.backup);
    entry.backup.clear();
    return;
  }
  const std::wstring& home = entry.backupOf.empty() ? entry.path : entry.backupOf;
  if (home.empty() || !exists(home)) return;
  delete_file(entry.backup);
  entry.unsaved = home;
  entry.backup.clear();
  entry.backupOf.clear();
}

// Whether a folder under `root` is one of the private folders, which only
// administrators can change and which no link leads to.
bool is_private_folder(const std::wstring& root, const std::wstring& folder) {
  const mv::file_handle handle = mv::open_unfollowed(folder, READ_CONTROL | FILE_READ_ATTRIBUTES);
  return handle && mv::reached_without_links(handle.get(), root, folder) &&
         mv::only_admins_can_change(handle.get());
}

// A journal file that cannot be read now (its installation still runs and
// holds it) is left for later, and so is its folder. `idle` runs after each
// piece read.
bool read_journal_file(const std::wstring& path, std::string& bytes,
                       const std::function<void()>& idle) {
  const mv::file_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return false;
  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) || read == 0) break;
    bytes.append(buffer, read);
    if (idle) idle();
  }
  return true;
}

bool is_kept_backup(const std::wstring& name) {
  const std::wstring ending = kKeptBackupEnding;
  return name.size() > ending.size() &&
         mv::details::path_element_equal(name.substr(name.size() - ending.size()), ending);
}

// The names of the backups that rollbacks kept in a private folder.
std::vector<std::wstring> kept_backups(const std::wstring& folder,
                                       const std::function<void()>& idle) {
  const mv::file_handle listed =
      mv::open_unfollowed(folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES);
  if (!listed) return {};
  return mv::names_ending_with(listed.get(), kKeptBackupEnding, idle);
}

// Names each kept backup of a private folder in `report`, with what it
// belongs to as the folder's kept list tells it (a backup kept by an
// earlier version of this program is named alone), but for those that a
// rollback of this start reported already.
void name_kept_backups(const std::wstring& folder, const std::vector<std::wstring>& kept,
                       InstallJournal::RollbackReport& report, const std::function<void()>& idle) {
  if (kept.empty()) return;
  std::vector<journal_file::record> listed;
  std::string bytes;
  if (read_journal_file((fs::path(folder) / kKeptListName).wstring(), bytes, idle))
    journal_file::decode(bytes, listed);
  for (const std::wstring& name : kept) {
    const std::wstring place = (fs::path(folder) / name).wstring();
    if (std::any_of(report.left.begin(), report.left.end(),
                    [&](const InstallJournal::RollbackReport::Left& l) { return l.kept == place; }))
      continue;
    const auto record = std::find_if(listed.rbegin(), listed.rend(), [&](const auto& r) {
      return r.type == journal_file::kept && mv::details::path_element_equal(r.backup, name);
    });
    report.left.push_back({record == listed.rend() ? std::wstring() : record->path, place});
  }
}

// Removes a private folder with everything in it, by handles relative to
// it (mv::remove_tree), but for the backups that a rollback kept: those
// stay, and the folder with them, and the kept list while any of them does.
// What is not the installation's own (a link, a folder that others could
// change) stays as it is and is named in `report`. `idle` runs after each
// file or folder, since a clean-up may have thousands of backups to remove.
void remove_private_folder(const std::wstring& folder, bool keeps_backups,
                           const std::function<void()>& idle,
                           InstallJournal::RollbackReport* report) {
  std::vector<std::wstring> left;
  mv::remove_tree(
      folder,
      [keeps_backups](const std::wstring& name) {
        return is_kept_backup(name) ||
               (keeps_backups && mv::details::path_element_equal(name, kKeptListName));
      },
      left, idle);
  if (report)
    for (std::wstring& path : left) report->left.push_back({std::move(path), {}});
}

}  // namespace

bool InstallJournal::LoadJournalFile(std::string_view bytes, bool& complete) {
  complete = false;
  std::vector<journal_file::record> records;
  if (!journal_file::decode(bytes, records) || records.empty() ||
      records.front().type != journal_file::header || records.front().path != ProductKey())
    return false;

  m_new.clear();
  m_partialFolders.clear();
  m_randomPartialNames = records.front().flags & journal_file::random_partial_names;
  m_pending = false;
  Entry* last = nullptr;
  // The entries whose backups await their confirmation. A confirmation
  // names its entry when it has a path (the files of a group are confirmed
  // together, after all of them); otherwise it is the last entry's.
  std::vector<Entry*> unconfirmed;
  const auto confirmed = [&](const journal_file::record& r) -> Entry* {
    const auto found = r.path.empty()
                           ? std::find(unconfirmed.rbegin(), unconfirmed.rend(), last)
                           : std::find_if(unconfirmed.rbegin(), unconfirmed.rend(),
                                          [&r](const Entry* e) { return e->path == r.path; });
    if (found == unconfirmed.rend()) return r.path.empty() ? last : nullptr;
    Entry* entry = *found;
    unconfirmed.erase(std::next(found).base());
    return entry;
  };
  for (auto r = records.begin() + 1; r != records.end(); ++r) {
    switch (r->type) {
      case journal_file::folder: {
        Entry& entry = m_new.emplace_back();
        entry.kind = Folder;
        entry.path = r->path;
        entry.done = true;
        last = &entry;
        break;
      }
      case journal_file::entry:
      case journal_file::log: {
        Entry& entry = m_new.emplace_back();
        // The uninstall log stands for itself, as a file with its copy.
        entry.kind = r->type == journal_file::log ? File : r->kind;
        entry.archiveKind = r->archive_kind;
        entry.done = r->flags & journal_file::done;
        entry.path = r->path;
        entry.backup = r->backup;
        entry.backupOf = r->backup_of;
        entry.unsaved = r->unsaved;
        if (entry.kind == InstallJournal::ProductPathValue) {
          entry.hadValue = r->flags & journal_file::had_value;
          entry.previousData = r->backup_of;
          entry.backupOf.clear();
        }
        last = &entry;
        if (r->flags & journal_file::awaits_backup) unconfirmed.push_back(&entry);
        break;
      }
      case journal_file::saved:
        if (Entry* entry = confirmed(*r)) entry->unsaved = r->path.empty() ? r->unsaved : L"";
        break;
      case journal_file::unsaved:
        if (Entry* entry = confirmed(*r)) {
          delete_file(entry->backup);
          entry->backup.clear();
          entry->backupOf.clear();
          entry->unsaved = r->unsaved;
        }
        break;
      case journal_file::result:
        if (last) {
          last->done = r->flags & journal_file::done;
          if (r->flags & journal_file::has_path) last->path = r->path;
        }
        break;
      case journal_file::committed:
        complete = true;
        break;
      case journal_file::partials:
        m_partialFolders.push_back(r->path);
        break;
      default:
        break;
    }
  }
  for (Entry* entry : unconfirmed) settle_unconfirmed_backup(*entry);
  return true;
}

bool RecoverInterruptedInstallations(const std::wstring& root,
                                     const InstallJournal::Settings& settings,
                                     const std::function<void()>& idle,
                                     InstallJournal::RollbackReport* report) {
  const fs::path base(root);
  std::vector<std::wstring> folders;
  WIN32_FIND_DATAW found;
  const HANDLE first = FindFirstFileW((base / private_folder_pattern).c_str(), &found);
  if (first == INVALID_HANDLE_VALUE) return true;
  const std::unique_ptr<void, search_closer> search(first);
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      folders.push_back((base / found.cFileName).wstring());
  } while (FindNextFileW(search.get(), &found));

  bool all = true;
  DWORD error = ERROR_SUCCESS;
  for (const std::wstring& folder : folders) {
    // Only a folder that no one else could have prepared is acted on.
    if (!is_private_folder(root, folder)) continue;
    const std::wstring journal = (fs::path(folder) / kJournalFileName).wstring();
    bool over = true;
    if (exists(journal)) {
      std::string bytes;
      if (!read_journal_file(journal, bytes, idle)) continue;
      InstallJournal interrupted;
      interrupted.SetSettings(settings);
      bool complete = false;
      if (interrupted.LoadJournalFile(bytes, complete)) {
        mv::details::pause_at_step("recovery", folder);
        // What could not be undone keeps its journal and its backups, for
        // the next start to try again.
        over = complete || interrupted.Rollback(idle);
        if (report && !complete) {
          const InstallJournal::RollbackReport& found = interrupted.LastRollback();
          report->left.insert(report->left.end(), found.left.begin(), found.left.end());
          report->held.insert(report->held.end(), found.held.begin(), found.held.end());
          report->refused.insert(report->refused.end(), found.refused.begin(), found.refused.end());
        }
        if (!over) {
          if (all) error = GetLastError();
          all = false;
        }
      } else {
        std::vector<journal_file::record> records;
        // Another product's installation is that product's setup's to undo.
        if (journal_file::decode(bytes, records) && !records.empty() &&
            records.front().type == journal_file::header)
          continue;
      }
    }
    // What a rollback kept is named at every start, until it is gone.
    const std::vector<std::wstring> kept = kept_backups(folder, idle);
    if (report) name_kept_backups(folder, kept, *report, idle);
    if (over) remove_private_folder(folder, !kept.empty(), idle, report);
  }
  SetLastError(error);
  return all;
}

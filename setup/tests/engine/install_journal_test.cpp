// Install journal: folder chains, backups and rollback on a scratch tree.
#include "install_journal.hpp"
#include "payload.hpp"

#include "journal_scratch.hpp"
#include "owner_only_file.hpp"
#include "planted_paths.hpp"
#include "step_pause.hpp"
#include "stock_security.hpp"
#include "unlinked_paths.hpp"

#include <mv/security.hpp>
#include <mv/shell.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <vector>

using namespace journal_test;
using ::testing::ElementsAre;
using ::testing::FieldsAre;

namespace {
std::vector<std::pair<std::uint32_t, std::wstring>> kinds_and_paths(
    const InstallJournal::EntryList& list) {
  std::vector<std::pair<std::uint32_t, std::wstring>> result;
  for (const auto& entry : list) result.emplace_back(entry.kind, entry.path);
  return result;
}

// Runs `change` each time the journal reaches the step `step`: what a user
// could do there.
class at_step {
public:
  at_step(std::string_view step, std::function<void()> change)
      : m_previous(mv::details::exchange_step_pause(
            [step, change = std::move(change)](std::string_view reached, const std::wstring&) {
              if (reached == step) change();
            })) {}
  ~at_step() { mv::details::exchange_step_pause(std::move(m_previous)); }
  at_step(const at_step&) = delete;
  at_step& operator=(const at_step&) = delete;

private:
  mv::details::step_pause_function m_previous;
};

// Runs `change` where a rollback starts, once the installation has let go
// of the folders it held.
class at_rollback : public at_step {
public:
  explicit at_rollback(std::function<void()> change) : at_step("rollback", std::move(change)) {}
};

class JournalTest : public scratch_tree {
protected:
  void SetUp() override {
    scratch_tree::SetUp();
    journal.SetBackupFolder(backup);
  }
  // The folders the journal holds go before the scratch tree.
  void TearDown() override {
    journal.EndJournalFile();
    scratch_tree::TearDown();
  }

  // A previous installation's log that lists the given lines.
  void read_previous(const std::wstring& entries) {
    journal.ReadBytes(
        utf16_bytes(L"// Uninstall Log File v1\r\n//\r\n// Install Orvanta 7.12b\r\n"
                    L"// Install Path : \r\n// Shortcut Path : \r\n// ---\r\n" +
                    entries));
  }

  // Installs "new" over a file that held `previous`, the step done: the
  // backup's path, empty when none was made.
  std::wstring replace_file(const std::wstring& file, const std::string& previous) {
    write_file(file, previous);
    EXPECT_TRUE(journal.AddFile(file, 0, false));
    const std::wstring saved = journal.GetNewEntries().back().backup;
    EXPECT_FALSE(saved.empty());
    write_file(file, "new");
    journal.SetResult(true);
    return saved;
  }

  InstallJournal journal;
};
}  // namespace

TEST_F(JournalTest, AddFileJournalsMissingFoldersAndRollbackRemovesThem) {
  fs::create_directories(root / L"A");
  const std::wstring file = at(L"A\\B\\C\\f.txt");

  EXPECT_TRUE(journal.AddFile(file, 0, false));
  EXPECT_TRUE(journal.IsPending());
  EXPECT_THAT(kinds_and_paths(journal.GetNewEntries()),
              ElementsAre(FieldsAre(InstallJournal::Folder, at(L"A\\B")),
                          FieldsAre(InstallJournal::Folder, at(L"A\\B\\C")),
                          FieldsAre(InstallJournal::File, file)));
  EXPECT_TRUE(journal.GetNewEntries().front().done);
  EXPECT_EQ(journal.GetNewEntries().back().archiveKind, 0);
  EXPECT_TRUE(journal.GetNewEntries().back().backup.empty());

  write_file(file, "new");
  journal.SetResult(true);
  EXPECT_FALSE(journal.IsPending());

  EXPECT_TRUE(journal.Rollback());
  EXPECT_FALSE(exists(file));
  EXPECT_FALSE(exists(at(L"A\\B")));
  EXPECT_TRUE(exists(at(L"A")));
  EXPECT_TRUE(journal.GetNewEntries().empty());
}

// Files of a group replaced one right after another stay in place until the
// group is committed; then each goes to a backup of its own, and a rollback
// puts every one back.
TEST_F(JournalTest, GroupedFilesAreSavedEachToItsOwnBackupAtTheCommit) {
  std::vector<std::wstring> files;
  for (int i = 0; i < 40; ++i) {
    files.push_back(at(L"f" + std::to_wstring(i) + L".txt"));
    write_file(files.back(), "old " + std::to_string(i));
  }
  for (const std::wstring& file : files) {
    ASSERT_TRUE(journal.AddGroupedFile(file, 0));
    journal.SetResult(true);
  }
  // Nothing has moved before the commit.
  for (const std::wstring& file : files) EXPECT_TRUE(exists(file));
  ASSERT_TRUE(journal.CommitGroup());
  std::set<std::wstring> backups;
  for (const auto& entry : journal.GetNewEntries()) {
    EXPECT_FALSE(exists(entry.path));
    EXPECT_TRUE(entry.unsaved.empty());
    backups.insert(entry.backup);
  }
  EXPECT_EQ(backups.size(), files.size());
  for (const std::wstring& file : files) write_file(file, "new");
  ASSERT_TRUE(journal.Rollback());
  for (std::size_t i = 0; i < files.size(); ++i)
    EXPECT_EQ(read_file(files[i]), "old " + std::to_string(i));
}

TEST_F(JournalTest, RollbackKeepsAFolderThatHoldsUserFiles) {
  const std::wstring file = at(L"A\\f.txt");
  ASSERT_TRUE(journal.AddFile(file, 0, false));
  write_file(file, "new");
  journal.SetResult(true);
  write_file(at(L"A\\mine.txt"), "user");
  // A file where a folder the installation made was.
  ASSERT_TRUE(journal.AddFile(at(L"B\\g.txt"), 0, false));
  journal.SetResult(false);
  at_rollback change([&] {
    fs::remove_all(root / L"B");
    write_file(at(L"B"), "the user's file named B");
  });

  EXPECT_TRUE(journal.Rollback());
  EXPECT_FALSE(exists(file));
  EXPECT_EQ(read_file(at(L"A\\mine.txt")), "user");
  EXPECT_EQ(read_file(at(L"B")), "the user's file named B");
}

TEST_F(JournalTest, ReplacedReadOnlyFileIsBackInPlaceAfterRollback) {
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copied" : "moved");
    const std::wstring file = at(copy ? L"copied.txt" : L"moved.txt");
    write_file(file, "old");
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));

    ASSERT_TRUE(journal.AddFile(file, copy ? 3 : 0, copy));
    const std::wstring saved = journal.GetNewEntries().back().backup;
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(fs::path(saved).parent_path(), fs::path(backup));
    EXPECT_EQ(read_file(saved), "old");
    EXPECT_TRUE(attributes(saved) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(exists(file), copy);
    if (copy) {
      EXPECT_TRUE(attributes(file) & FILE_ATTRIBUTE_READONLY);
    }

    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    write_file(file, "new");
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY);
    journal.SetResult(true);

    EXPECT_TRUE(journal.Rollback());
    EXPECT_EQ(read_file(file), "old");
    EXPECT_TRUE(attributes(file) & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(exists(saved));
  }
}

TEST_F(JournalTest, BackupSurvivesARollbackThatCannotPutItBack) {
  const std::wstring file = at(L"busy.txt");
  write_file(file, "old");
  ASSERT_TRUE(journal.AddFile(file, 0, false));
  const std::wstring saved = journal.GetNewEntries().back().backup;
  write_file(file, "new");
  journal.SetResult(true);

  // The new file is held open without sharing: it cannot be replaced.
  HANDLE busy = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(journal.Rollback());
  CloseHandle(busy);
  EXPECT_EQ(read_file(saved), "old");
  // The step that was not undone stays for a later rollback, which puts the
  // file back once it is free.
  ASSERT_EQ(journal.GetNewEntries().size(), 1u);
  EXPECT_EQ(journal.GetNewEntries().back().backup, saved);
  EXPECT_TRUE(journal.RollbackLeftSteps());
  EXPECT_TRUE(journal.Rollback());
  EXPECT_FALSE(journal.RollbackLeftSteps());
  EXPECT_EQ(read_file(file), "old");
  EXPECT_FALSE(exists(saved));
  EXPECT_TRUE(journal.GetNewEntries().empty());
}

// A rollback that did not get to its end is tried again: what it did undo
// is not undone a second time (the file put back stays, the folder of a new
// file goes once it is empty).
TEST_F(JournalTest, RollbackTriedAgainFinishesWhatIsLeft) {
  const std::wstring busy_file = at(L"A\\busy.txt");
  const std::wstring old_file = at(L"old.txt");
  write_file(old_file, "old");
  ASSERT_TRUE(journal.AddFile(old_file, 0, false));
  write_file(old_file, "new");
  journal.SetResult(true);
  ASSERT_TRUE(journal.AddFile(busy_file, 0, false));
  write_file(busy_file, "new");
  journal.SetResult(true);

  HANDLE busy = CreateFileW(busy_file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(journal.Rollback());
  CloseHandle(busy);
  EXPECT_EQ(read_file(old_file), "old");
  EXPECT_TRUE(exists(at(L"A")));
  write_file(old_file, "the user's, since");
  EXPECT_TRUE(journal.Rollback());
  EXPECT_EQ(read_file(old_file), "the user's, since");
  EXPECT_FALSE(exists(busy_file));
  EXPECT_FALSE(exists(at(L"A")));
}

TEST_F(JournalTest, ExistingFileWithoutBackupIsNeitherReplacedNorRolledBack) {
  // No backup folder, and one too long for a temporary file name.
  const std::wstring too_long = backup + L"\\" + std::wstring(250 - backup.size(), L'x');
  for (const std::wstring& folder : {std::wstring(), too_long}) {
    for (const bool copy : {false, true}) {
      InstallJournal journal;
      journal.SetBackupFolder(folder);
      const std::wstring file = at(L"kept.txt");
      write_file(file, "user");

      EXPECT_FALSE(journal.AddFile(file, 0, copy));
      EXPECT_FALSE(journal.IsPending());
      const auto& entry = journal.GetNewEntries().back();
      EXPECT_FALSE(entry.done);
      EXPECT_TRUE(entry.backup.empty());
      // The install sequence closes the entry anyway; that changes nothing.
      journal.SetResult(true);
      EXPECT_FALSE(journal.GetNewEntries().back().done);

      journal.Rollback();
      EXPECT_EQ(read_file(file), "user");
    }
  }
}

TEST_F(JournalTest, BackupToTempReservesAFreshNameInTheBackupFolder) {
  const std::wstring name = journal.BackupToTemp(nullptr, false);
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(fs::path(name).parent_path(), fs::path(backup));
  EXPECT_TRUE(fs::path(name).filename().wstring().starts_with(L"mv"));
  EXPECT_FALSE(exists(name));

  EXPECT_TRUE(journal.BackupToTemp(at(L"missing.txt").c_str(), false).empty());
}

TEST_F(JournalTest, SetResultWithoutPendingEntryChangesNothing) {
  journal.SetResult(true, L"ignored");
  journal.AddClassRegistration();
  journal.SetResult(false);
  journal.SetResult(true, L"ignored");
  journal.AddDirectX();
  journal.SetResult(true, L"DirectX text");

  EXPECT_THAT(kinds_and_paths(journal.GetNewEntries()),
              ElementsAre(FieldsAre(InstallJournal::ClassRegistration, L""),
                          FieldsAre(InstallJournal::DirectX, L"DirectX text")));
  EXPECT_FALSE(journal.GetNewEntries().front().done);
  EXPECT_EQ(journal.GetNewEntries().front().archiveKind, -1);
}

TEST_F(JournalTest, RollbackWithAPendingEntryLeavesNothingToClose) {
  ASSERT_TRUE(journal.AddFile(at(L"f.txt"), 0, false));
  ASSERT_TRUE(journal.IsPending());
  journal.Rollback();
  // The pending entry went with the rollback: a late result closes nothing.
  EXPECT_FALSE(journal.IsPending());
  journal.SetResult(false);
  journal.SetResult(true, L"late");
  EXPECT_TRUE(journal.GetNewEntries().empty());
}

TEST_F(JournalTest, WasInstalledWantsADoneFileWithExactlyThatPath) {
  read_previous(
      L"0000:00ff:1 -- C:\\P\\dir\r\n"
      L"0001:0103:1 -- C:\\P\\done.txt\r\n"
      L"0002:0100:0 -- C:\\P\\failed.txt\r\n"
      L"0003:07ff:1 -- DirectX\r\n");
  EXPECT_TRUE(journal.WasInstalled(L"C:\\P\\done.txt"));
  EXPECT_FALSE(journal.WasInstalled(L"c:\\p\\DONE.txt"));
  EXPECT_FALSE(journal.WasInstalled(L"C:\\P\\failed.txt"));
  EXPECT_FALSE(journal.WasInstalled(L"C:\\P\\dir"));
  EXPECT_TRUE(journal.WasDone(InstallJournal::DirectX));
  EXPECT_FALSE(journal.WasDone(InstallJournal::ProgramShortcut));
}

TEST_F(JournalTest, PreviousShortcutIsBackedUpAndPutBackByRollback) {
  const std::wstring menu = at(L"menu");
  const std::wstring old_link = at(L"menu\\Old\\Orvanta.lnk");
  fs::create_directories(root / L"menu" / L"Old");
  write_file(old_link, "old link");
  InstallJournal::Settings settings = journal.GetSettings();
  settings.shortcutFolders = {menu};
  journal.SetSettings(settings);
  read_previous(L"0000:02ff:1 -- " + old_link + L"\r\n");

  journal.AddShortcut(0, at(L"menu\\New"), at(L"menu\\New\\Orvanta.lnk"));
  EXPECT_THAT(kinds_and_paths(journal.GetNewEntries()),
              ElementsAre(FieldsAre(InstallJournal::Folder, at(L"menu\\New")),
                          FieldsAre(InstallJournal::ProgramShortcut, L"")));
  EXPECT_FALSE(exists(old_link));
  const std::wstring new_link = at(L"menu\\New\\Orvanta.lnk");
  write_file(new_link, "new link");
  journal.SetResult(true, new_link);

  EXPECT_TRUE(journal.Rollback());
  EXPECT_EQ(read_file(old_link), "old link");
  EXPECT_FALSE(exists(new_link));
  EXPECT_FALSE(exists(at(L"menu\\New")));
}

TEST_F(JournalTest, ShortcutAtTheSameUnsavedPathSurvivesRollback) {
  // The previous shortcut cannot be saved: the new one replaces it in place,
  // and a rollback must not take the file away.
  const std::wstring link = at(L"menu\\Orvanta.lnk");
  fs::create_directories(root / L"menu");
  write_file(link, "old link");
  InstallJournal::Settings settings;
  settings.shortcutFolders = {at(L"menu")};
  journal.SetSettings(settings);
  read_previous(L"0000:03ff:1 -- " + link + L"\r\n");

  journal.AddShortcut(1, at(L"menu"), link);
  EXPECT_TRUE(exists(link));
  write_file(link, "new link");
  journal.SetResult(true, link);
  journal.Rollback();
  EXPECT_EQ(read_file(link), "new link");
}

TEST_F(JournalTest, PlantedShortcutPathsAreLeftAlone) {
  fs::create_directories(root / L"menu" / L"sub");
  fs::create_directories(root / L"other");
  fs::create_directories(root / L"menu" / L"dir.lnk");
  InstallJournal::Settings settings = journal.GetSettings();
  settings.shortcutFolders = {at(L"menu")};
  journal.SetSettings(settings);

  const std::wstring cases[] = {
      at(L"other\\x.lnk"),            // outside the shell folders
      at(L"menu\\sub\\notes.txt"),    // not a shortcut
      at(L"menu\\..\\other\\y.lnk"),  // climbs out
      at(L"menu\\sub\\z.lnk:data"),   // a stream of a file
      at(L"menu\\dir.lnk"),           // a folder
      L"menu\\sub\\rel.lnk",          // relative
  };
  for (const std::wstring& path : cases) {
    SCOPED_TRACE(testing::PrintToString(path));
    const bool folder = path.ends_with(L"dir.lnk");
    if (!folder && fs::path(path).is_absolute() && path.find(L':', 2) == std::wstring::npos)
      write_file(path, "precious");
    read_previous(L"0000:04ff:1 -- " + path + L"\r\n");
    journal.AddShortcut(2, at(L"menu"), at(L"menu\\Orvanta.lnk"));
    EXPECT_TRUE(journal.GetNewEntries().back().backup.empty());
    journal.SetResult(false);
    if (!folder && fs::path(path).is_absolute() && path.find(L':', 2) == std::wstring::npos) {
      EXPECT_EQ(read_file(path), "precious");
    }
    journal.Rollback();
  }
  EXPECT_TRUE(fs::is_directory(root / L"menu" / L"dir.lnk"));
  EXPECT_EQ(backup_count(), 0u);
}

TEST_F(JournalTest, DefaultShortcutFoldersAreTheShellFolders) {
  wchar_t programs[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs),
            S_OK);
  const fs::path folder =
      fs::path(programs) / (L"MvJournalTest " + std::to_wstring(GetCurrentProcessId()));
  fs::create_directories(folder);
  const std::wstring link = (folder / L"Orvanta.lnk").wstring();
  const std::wstring outside = at(L"Orvanta.lnk");
  write_file(link, "link");
  write_file(outside, "not a shell folder");

  read_previous(L"0000:02ff:1 -- " + link + L"\r\n0001:04ff:1 -- " + outside + L"\r\n");
  journal.AddShortcut(0, folder.wstring(), link);
  journal.SetResult(false);
  journal.AddShortcut(2, folder.wstring(), (folder / L"Desktop.lnk").wstring());
  journal.SetResult(false);
  EXPECT_FALSE(exists(link));
  EXPECT_TRUE(exists(outside));

  journal.Rollback();
  EXPECT_EQ(read_file(link), "link");
  std::error_code error;
  fs::remove_all(folder, error);
}

namespace {
const std::wstring uninstall_root = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class UninstallKeyTest : public JournalTest {
protected:
  void SetUp() override {
    JournalTest::SetUp();
    key_name = L"MvJournalTest " + std::to_wstring(GetCurrentProcessId());
    InstallJournal::Settings settings = journal.GetSettings();
    settings.productKey = key_name;
    settings.restoreKey = [this](HKEY key, const wchar_t* file) {
      restored_from = file;
      restored_key_valid = key != nullptr;
      backup_present_at_restore = exists(file);
      return LSTATUS(ERROR_SUCCESS);
    };
    journal.SetSettings(settings);
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, (uninstall_root + L"\\" + key_name).c_str());
  }

  void TearDown() override {
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, (uninstall_root + L"\\" + key_name).c_str());
    JournalTest::TearDown();
  }

  HKEY create_product_key() {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, (uninstall_root + L"\\" + key_name).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    return key;
  }

  static void set_text(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   DWORD((text.size() + 1) * sizeof(wchar_t)));
  }

  static std::wstring get_text(HKEY root, const std::wstring& subkey, const wchar_t* name) {
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, subkey.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
        ERROR_SUCCESS)
      return L"<none>";
    return buffer;
  }

  bool product_key_exists() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (uninstall_root + L"\\" + key_name).c_str(), 0, KEY_READ,
                      &key))
      return false;
    RegCloseKey(key);
    return true;
  }

  std::wstring key_name;
  std::wstring restored_from;
  bool restored_key_valid = false;
  bool backup_present_at_restore = false;
};
}  // namespace

TEST_F(UninstallKeyTest, ExistingKeyIsSavedAndRestoredByRollback) {
  HKEY key = create_product_key();
  set_text(key, L"DisplayName", L"Orvanta 7.11");
  journal.AddUninstallKey(key);
  const std::wstring saved = journal.GetNewEntries().back().backup;
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(exists(saved));

  // The saved hive holds the key as it was: load it beside the live keys.
  ASSERT_TRUE(enable_privilege(SE_RESTORE_NAME));
  ASSERT_TRUE(enable_privilege(SE_BACKUP_NAME));
  const std::wstring hive = L"MvJournalHive" + std::to_wstring(GetCurrentProcessId());
  ASSERT_EQ(RegLoadKeyW(HKEY_USERS, hive.c_str(), saved.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(get_text(HKEY_USERS, hive, L"DisplayName"), L"Orvanta 7.11");
  EXPECT_EQ(RegUnLoadKeyW(HKEY_USERS, hive.c_str()), ERROR_SUCCESS);

  set_text(key, L"DisplayName", L"Orvanta 7.12b");
  RegCloseKey(key);
  journal.SetResult(true);

  // Wine's RegRestoreKeyW restores nothing, so the tests check the call.
  EXPECT_TRUE(journal.Rollback());
  EXPECT_EQ(restored_from, saved);
  EXPECT_TRUE(restored_key_valid);
  EXPECT_TRUE(backup_present_at_restore);
  EXPECT_FALSE(exists(saved));
  EXPECT_TRUE(product_key_exists());
}

TEST_F(UninstallKeyTest, NewKeyIsDeletedWithEverythingBelowIt) {
  journal.AddUninstallKey(nullptr);
  EXPECT_TRUE(journal.GetNewEntries().back().backup.empty());
  HKEY key = create_product_key();
  set_text(key, L"DisplayName", L"Orvanta 7.12b");
  HKEY sub = nullptr;
  RegCreateKeyExW(key, L"Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
  RegCloseKey(sub);
  RegCloseKey(key);
  journal.SetResult(true);

  EXPECT_TRUE(journal.Rollback());
  EXPECT_FALSE(product_key_exists());
  EXPECT_TRUE(restored_from.empty());
}

TEST_F(UninstallKeyTest, ExistingKeyThatCouldNotBeSavedIsNotDeleted) {
  journal.SetBackupFolder(L"");
  HKEY key = create_product_key();
  set_text(key, L"DisplayName", L"Orvanta 7.11");
  journal.AddUninstallKey(key);
  RegCloseKey(key);
  EXPECT_TRUE(journal.GetNewEntries().back().backup.empty());
  journal.SetResult(true);

  // Nothing of it can ever be undone: the step is over, and the rollback
  // names the key it left.
  EXPECT_TRUE(journal.Rollback());
  EXPECT_FALSE(journal.RollbackLeftSteps());
  EXPECT_TRUE(product_key_exists());
  EXPECT_TRUE(restored_from.empty());
  ASSERT_EQ(journal.LastRollback().left.size(), 1u);
  EXPECT_EQ(journal.LastRollback().left[0].path, journal.UninstallKeyText());
}

// A destination that is a link, or (to be copied and written over) one of
// several names of a file, is neither saved nor replaced nor, at the
// rollback, deleted: what it leads to stays as it was.
TEST_F(JournalTest, LinkedDestinationsAreRefused) {
  fs::create_directories(root / L"protected");
  fs::create_directories(root / L"inst");
  write_file(at(L"protected\\secret.dll"), "protected");
  ASSERT_TRUE(planted_test::plant_link(at(L"protected\\secret.dll"), at(L"inst\\link.dll")));
  ASSERT_TRUE(planted_test::plant_hard_link(at(L"protected\\secret.dll"), at(L"inst\\hard.dll")));
  for (const wchar_t* name : {L"inst\\link.dll", L"inst\\hard.dll"}) {
    SCOPED_TRACE(fs::path(name).string());
    for (const bool copy : {false, true}) {
      // A name of a file with others moves to a backup (below).
      if (!copy && std::wstring(name) == L"inst\\hard.dll") continue;
      SetLastError(ERROR_SUCCESS);
      EXPECT_FALSE(journal.AddFile(at(name), 0, copy));
      EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
      EXPECT_FALSE(journal.IsPending());
      EXPECT_TRUE(journal.GetNewEntries().back().backup.empty());
    }
  }
  EXPECT_TRUE(fs::is_empty(backup));
  journal.Rollback();
  EXPECT_EQ(read_file(at(L"protected\\secret.dll")), "protected");
  EXPECT_TRUE(fs::exists(at(L"inst\\link.dll")));
  EXPECT_TRUE(fs::exists(at(L"inst\\hard.dll")));
}

// An installed file that a user gave another name (which needs only read
// access) is replaced all the same: its name moves to the backup, the new
// file takes the place, and the other name keeps what it had, attributes
// too; a rollback moves the name back.
TEST_F(JournalTest, NameOfAFileWithOthersMovesToItsBackup) {
  fs::create_directories(root / L"protected");
  fs::create_directories(root / L"inst");
  write_file(at(L"inst\\readme.txt"), "installed");
  ASSERT_TRUE(planted_test::plant_hard_link(at(L"inst\\readme.txt"), at(L"protected\\mine.txt")));
  SetFileAttributesW(at(L"protected\\mine.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  const DWORD before = attributes(at(L"protected\\mine.txt"));
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "alone");
    ASSERT_TRUE(grouped ? journal.AddGroupedFile(at(L"inst\\readme.txt"), 0)
                        : journal.AddFile(at(L"inst\\readme.txt"), 0, false));
    if (grouped) {
      ASSERT_TRUE(journal.CommitGroup());
    }
    EXPECT_FALSE(exists(at(L"inst\\readme.txt")));
    write_file(at(L"inst\\readme.txt"), "new");
    journal.SetResult(true);
    EXPECT_EQ(read_file(at(L"protected\\mine.txt")), "installed");
    EXPECT_EQ(attributes(at(L"protected\\mine.txt")), before);
    EXPECT_TRUE(journal.Rollback());
    EXPECT_EQ(read_file(at(L"inst\\readme.txt")), "installed");
    EXPECT_EQ(attributes(at(L"protected\\mine.txt")), before);
    EXPECT_EQ(backup_count(), 0u);
  }
  SetFileAttributesW(at(L"protected\\mine.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What the rollback finds at a place that is not the installation's own (a
// link, a file with other names, a folder) stays as it is, without a change
// to what it leads to; the backup of what was there before is kept in the
// backup folder, and the rollback names each place and each backup kept.
TEST_F(JournalTest, RollbackLeavesWhatIsNotItsOwnAndKeepsTheBackups) {
  fs::create_directories(root / L"protected");
  fs::create_directories(root / L"inst");
  write_file(at(L"protected\\victim.ini"), "the victim's");
  SetFileAttributesW(at(L"protected\\victim.ini").c_str(), FILE_ATTRIBUTE_READONLY);
  const DWORD victim = attributes(at(L"protected\\victim.ini"));
  struct Case {
    const wchar_t* name;
    bool replaced;
    void (*plant)(const std::wstring& place, const std::wstring& victim);
  } cases[] = {
      {L"hard.ini", true,
       [](const std::wstring& place, const std::wstring& victim) {
         ASSERT_TRUE(planted_test::plant_hard_link(victim, place));
       }},
      {L"new_hard.ini", false,
       [](const std::wstring& place, const std::wstring& victim) {
         ASSERT_TRUE(planted_test::plant_hard_link(victim, place));
       }},
      {L"link.ini", true,
       [](const std::wstring& place, const std::wstring& victim) {
         ASSERT_TRUE(planted_test::plant_link(victim, place));
       }},
      {L"folder.ini", true,
       [](const std::wstring& place, const std::wstring&) { fs::create_directory(place); }},
  };
  for (const Case& c : cases) {
    const std::wstring place = at(std::wstring(L"inst\\") + c.name);
    if (c.replaced) write_file(place, "previous");
    ASSERT_TRUE(journal.AddFile(place, 0, false));
    journal.SetResult(true);
    c.plant(place, at(L"protected\\victim.ini"));
  }
  EXPECT_TRUE(journal.Rollback());
  EXPECT_FALSE(journal.RollbackLeftSteps());
  EXPECT_TRUE(journal.GetNewEntries().empty());
  EXPECT_EQ(read_file(at(L"protected\\victim.ini")), "the victim's");
  EXPECT_EQ(attributes(at(L"protected\\victim.ini")), victim);
  const auto& left = journal.LastRollback().left;
  ASSERT_EQ(left.size(), std::size(cases));
  std::size_t kept = 0;
  for (const Case& c : cases) {
    const std::wstring place = at(std::wstring(L"inst\\") + c.name);
    SCOPED_TRACE(fs::path(place).string());
    EXPECT_TRUE(exists(place));
    const auto found =
        std::find_if(left.begin(), left.end(), [&](const auto& l) { return l.path == place; });
    ASSERT_NE(found, left.end());
    EXPECT_EQ(found->kept.empty(), !c.replaced);
    if (!c.replaced) continue;
    ++kept;
    EXPECT_EQ(fs::path(found->kept).parent_path(), fs::path(backup));
    EXPECT_EQ(read_file(found->kept), "previous");
  }
  // With the list of what each kept backup belongs to.
  EXPECT_EQ(backup_count(), kept + 1);
  EXPECT_TRUE(exists(backup + L"\\" + kKeptListName));
  // A later rollback has nothing left to do.
  EXPECT_TRUE(journal.Rollback());
  EXPECT_TRUE(journal.LastRollback().left.empty());
  planted_test::remove_link(at(L"inst\\link.ini"));
  SetFileAttributesW(at(L"protected\\victim.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The partial files the rollback finds go as names: one name of a file with
// others leaves that file as it was, attributes too. One that a program
// holds is not waited for in a folder users may change, and is named; in a
// folder only administrators change it is the installation's own, and a
// later rollback removes it once it is free. A name that merely ends as
// theirs do, the earlier partial names among them, is no partial file: it
// stays as it is, unnamed.
TEST_F(JournalTest, PartialFilesGoAsNamesAndOnlyTheInstallationsOwnAreWaitedFor) {
  fs::create_directories(root / L"protected");
  write_file(at(L"protected\\victim.ini"), "the victim's");
  SetFileAttributesW(at(L"protected\\victim.ini").c_str(), FILE_ATTRIBUTE_READONLY);
  const DWORD victim = attributes(at(L"protected\\victim.ini"));
  for (const wchar_t* folder : {L"planted", L"inst"}) {
    SCOPED_TRACE(fs::path(folder).string());
    const bool shared = std::wstring(folder) == L"planted";
    fs::create_directories(root / folder);
    const std::wstring file = at(std::wstring(folder) + L"\\readme.txt");
    ASSERT_TRUE(journal.AddFile(file, 0, false));
    journal.SetResult(false);
    // From its check on, the "planted" folder is one that users may change,
    // as a shared folder opened to them is.
    const planted_test::planted_folder_security users_folders;
    const std::wstring planted =
        mv::new_partial_file_path(at(std::wstring(folder) + L"\\planted")).native();
    const std::wstring held = mv::new_partial_file_path(file).native();
    const std::wstring others[] = {file + L".mvpart", file + L".1.mvpart",
                                   at(std::wstring(folder) + L"\\notes.mvpart")};
    for (const std::wstring& other : others) write_file(other, "a user's");
    ASSERT_TRUE(planted_test::plant_hard_link(at(L"protected\\victim.ini"), planted));
    write_file(held, "a user's image");
    const HANDLE busy = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    EXPECT_EQ(journal.Rollback(), shared);
    EXPECT_EQ(read_file(at(L"protected\\victim.ini")), "the victim's");
    EXPECT_EQ(attributes(at(L"protected\\victim.ini")), victim);
    const auto& report = journal.LastRollback();
    // The planted name is removed, or (where the system cannot remove a
    // read-only name without changing the file) left and named.
    const bool planted_left = std::any_of(report.left.begin(), report.left.end(),
                                          [&](const auto& l) { return l.path == planted; });
    EXPECT_EQ(exists(planted), planted_left);
    for (const std::wstring& other : others)
      EXPECT_TRUE(std::none_of(report.left.begin(), report.left.end(),
                               [&](const auto& l) { return l.path == other; }));
    if (shared) {
      EXPECT_TRUE(std::any_of(report.left.begin(), report.left.end(),
                              [&](const auto& l) { return l.path == held; }));
      EXPECT_TRUE(report.held.empty());
    } else {
      EXPECT_THAT(report.held, ElementsAre(held));
    }
    CloseHandle(busy);
    EXPECT_TRUE(journal.Rollback());
    EXPECT_EQ(exists(held), shared);
    if (exists(planted)) planted_test::remove_link(planted);
    for (const std::wstring& other : others) EXPECT_EQ(read_file(other), "a user's");
  }
  SetFileAttributesW(at(L"protected\\victim.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A folder that the installation wrote into and that a link replaced before
// the rollback: nothing is deleted or put back through the link.
TEST_F(JournalTest, RollbackUndoesNothingThroughALinkPutInMeanwhile) {
  fs::create_directories(root / L"protected");
  fs::create_directories(root / L"inst\\sub");
  write_file(at(L"protected\\new.dll"), "protected");
  write_file(at(L"protected\\old.dll"), "protected old");
  write_file(at(L"inst\\sub\\old.dll"), "old");
  ASSERT_TRUE(journal.AddFile(at(L"inst\\sub\\new.dll"), 0, false));
  write_file(at(L"inst\\sub\\new.dll"), "new");
  journal.SetResult(true);
  ASSERT_TRUE(journal.AddFile(at(L"inst\\sub\\old.dll"), 0, false));
  write_file(at(L"inst\\sub\\old.dll"), "replaced");
  journal.SetResult(true);

  const std::wstring protected_partial = mv::new_partial_file_path(at(L"protected\\new.dll"));
  at_rollback change([&] {
    fs::rename(root / L"inst\\sub", root / L"moved");
    ASSERT_TRUE(planted_test::plant_link(at(L"protected"), at(L"inst\\sub")));
    // A file named as a partial file of the new one, there too.
    write_file(protected_partial, "protected partial");
  });
  // The steps are over without it, and named; the backup of what the link
  // stands in for stays.
  EXPECT_TRUE(journal.Rollback());
  EXPECT_EQ(read_file(at(L"protected\\new.dll")), "protected");
  EXPECT_EQ(read_file(protected_partial), "protected partial");
  EXPECT_TRUE(journal.GetNewEntries().empty());
  // The kept backup, and the list of what it belongs to.
  EXPECT_EQ(backup_count(), 2u);
  EXPECT_THAT(
      journal.LastRollback().left,
      ElementsAre(FieldsAre(at(L"inst\\sub\\old.dll"), ::testing::Not(::testing::IsEmpty())),
                  FieldsAre(at(L"inst\\sub\\new.dll"), ::testing::IsEmpty())));
  EXPECT_EQ(
      read_file(at(L"protected\\old.dll")),
      "protected old");  // The scratch tree's removal cannot take a folder link away under Wine.
  planted_test::remove_link(at(L"inst\\sub"));
}

// A link one folder above the file, below its shell folder: the file the
// link leads to is neither saved (moved or copied away) nor replaced.
TEST_F(JournalTest, FolderLinkAboveAFileIsRefused) {
  InstallJournal::Settings settings = journal.GetSettings();
  settings.sharedFolders = {at(L"shared")};
  journal.SetSettings(settings);
  fs::create_directories(root / L"shared\\Examples");
  fs::create_directories(root / L"victim");
  write_file(at(L"victim\\example2.orv"), "the user's");
  SetFileAttributesW(at(L"victim\\example2.orv").c_str(), FILE_ATTRIBUTE_READONLY);
  const DWORD victim_attributes = attributes(at(L"victim\\example2.orv"));
  ASSERT_TRUE(planted_test::plant_link(at(L"victim"), at(L"shared\\Examples\\More")));
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copied" : "moved");
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(journal.AddFile(at(L"shared\\Examples\\More\\example2.orv"), 0, copy));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(journal.IsPending());
  }
  EXPECT_TRUE(fs::is_empty(backup));
  journal.Rollback();
  EXPECT_EQ(read_file(at(L"victim\\example2.orv")), "the user's");
  EXPECT_EQ(attributes(at(L"victim\\example2.orv")), victim_attributes);
  planted_test::remove_link(at(L"shared\\Examples\\More"));
}

// A missing level of a shared folder that a user made a link (to a folder
// of their choice) before the file's entry: no folder is made in the link's
// target, the file is refused, and the link is named.
TEST_F(JournalTest, MissingFoldersAreNeverMadeThroughALink) {
  InstallJournal::Settings settings = journal.GetSettings();
  settings.sharedFolders = {at(L"shared")};
  journal.SetSettings(settings);
  fs::create_directories(root / L"shared");
  fs::create_directories(root / L"victim");
  ASSERT_TRUE(planted_test::plant_link(at(L"victim"), at(L"shared\\Morvane")));
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "alone");
    const std::wstring file = at(L"shared\\Morvane\\Orvanta 7\\settings.ini");
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(grouped ? journal.AddGroupedFile(file, 0) : journal.AddFile(file, 0, false));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(journal.RefusedFolder(), at(L"shared\\Morvane"));
    EXPECT_FALSE(journal.IsPending());
  }
  EXPECT_TRUE(fs::is_empty(root / L"victim"));
  EXPECT_TRUE(journal.Rollback());
  EXPECT_TRUE(fs::is_empty(root / L"victim"));
  planted_test::remove_link(at(L"shared\\Morvane"));
}

// The folders of the files, made or found, stay in place from the file's
// entry until the installation ends.
TEST_F(JournalTest, FoldersOfTheFilesAreHeldUntilTheEnd) {
  fs::create_directories(root / L"inst");
  ASSERT_TRUE(journal.AddFile(at(L"inst\\sub\\a.txt"), 0, false));
  journal.SetResult(true);
  EXPECT_FALSE(MoveFileW(at(L"inst\\sub").c_str(), at(L"moved").c_str()));
  EXPECT_FALSE(MoveFileW(at(L"inst").c_str(), at(L"moved").c_str()));
  journal.EndJournalFile();
  EXPECT_TRUE(MoveFileW(at(L"inst").c_str(), at(L"moved").c_str()));
}

// The rollback of a large installation takes a while; the window's thread
// is given its turn between the entries.
TEST_F(JournalTest, RollbackLetsTheCallerPumpBetweenEntries) {
  std::vector<std::wstring> files;
  for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) {
    files.push_back(at(name));
    ASSERT_TRUE(journal.AddFile(files.back(), 0, false));
    write_file(files.back(), "new");
    journal.SetResult(true);
  }
  int whileSomeRemain = 0;
  EXPECT_TRUE(journal.Rollback([&] {
    if (std::any_of(files.begin(), files.end(), [&](const auto& f) { return exists(f); }))
      ++whileSomeRemain;
  }));
  EXPECT_GE(whileSomeRemain, 2);
  for (const auto& f : files) EXPECT_FALSE(exists(f)) << f;
}

// Deleting many backups takes a while under a busy file system; the window's
// thread is given its turn between them.
TEST_F(JournalTest, DeletingBackupsLetsTheCallerPumpBetweenThem) {
  std::vector<std::wstring> saved;
  for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) {
    const std::wstring file = at(name);
    write_file(file, "old");
    ASSERT_TRUE(journal.AddFile(file, 0, false));
    saved.push_back(journal.GetNewEntries().back().backup);
    ASSERT_FALSE(saved.back().empty());
    journal.SetResult(true);
  }
  int whileSomeRemain = 0;
  journal.DeleteBackups([&] {
    if (std::any_of(saved.begin(), saved.end(), [&](const auto& s) { return exists(s); }))
      ++whileSomeRemain;
  });
  EXPECT_GE(whileSomeRemain, 2);
  for (const auto& s : saved) EXPECT_FALSE(exists(s)) << s;
}

// A grouped file over an existing one, in a group that is never committed:
// its backup was never made, so a rollback leaves it as it is.
TEST_F(JournalTest, GroupedFileAwaitingItsBackupKeepsItsContentAtARollback) {
  const std::wstring file = at(L"f.txt");
  write_file(file, "old");
  ASSERT_TRUE(journal.AddGroupedFile(file, 0));
  journal.SetResult(true);
  journal.Rollback();
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(backup_count(), 0u);
}

// A link put above a grouped file's folder: the rollback removes no partial
// file where the link leads, not even a read-only one, while it removes
// those of a folder reached through no link.
TEST_F(JournalTest, PartialFilesAreRemovedOnlyInAFolderReachedThroughNoLink) {
  fs::create_directories(root / L"inst\\sub\\bin");
  fs::create_directories(root / L"inst\\plain");
  fs::create_directories(root / L"protected\\bin");
  ASSERT_TRUE(journal.AddGroupedFile(at(L"inst\\sub\\bin\\x"), 0));
  journal.SetResult(true);
  ASSERT_TRUE(journal.AddGroupedFile(at(L"inst\\plain\\y"), 0));
  journal.SetResult(true);
  const std::wstring plain = mv::new_partial_file_path(at(L"inst\\plain\\y")).wstring();
  write_file(plain, "partial");

  const std::wstring protected_partial =
      mv::new_partial_file_path(at(L"protected\\bin\\x")).wstring();
  // The folders are held until the rollback lets them go.
  at_rollback change([&] {
    fs::rename(root / L"inst\\sub", root / L"moved");
    ASSERT_TRUE(planted_test::plant_link(at(L"protected"), at(L"inst\\sub")));
    write_file(protected_partial, "protected partial");
    SetFileAttributesW(protected_partial.c_str(), FILE_ATTRIBUTE_READONLY);
  });
  journal.Rollback();
  EXPECT_EQ(read_file(protected_partial), "protected partial");
  EXPECT_NE(attributes(protected_partial) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(exists(plain));
  planted_test::remove_link(at(L"inst\\sub"));
}

// --- What stands at a file's name, and at a backup's place -----------------

// While the journal is about to open an installed file to save it, a user
// renames the file away and puts a folder of theirs at its name, holding a
// link to a victim folder: what the journal opens there is no file, so it
// is neither moved nor copied into the backup folder, the entry fails as
// one whose name is taken by what is no file (mv::not_a_file_error), and
// nothing changes where the link leads, at the rollback either.
TEST_F(JournalTest, FolderPutAtAFilesNameIsNeverSaved) {
  fs::create_directories(root / L"victim");
  write_file(at(L"victim\\system.ini"), "the victim's");
  fs::create_directories(root / L"inst");
  struct Case {
    const wchar_t* name;
    bool grouped, copy;
  } const cases[] = {{L"grouped", true, false}, {L"moved", false, false}, {L"copied", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fs::path(c.name).string());
    const std::wstring file = at(std::wstring(L"inst\\") + c.name + L".orv");
    write_file(file, "installed");
    at_step swap("backup", [&] {
      fs::rename(file, file + L".away");
      fs::create_directory(file);
      EXPECT_TRUE(planted_test::plant_link(at(L"victim"), file + L"\\link"));
    });
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.grouped ? journal.AddGroupedFile(file, 0) : journal.AddFile(file, 0, c.copy));
    EXPECT_EQ(GetLastError(), mv::not_a_file_error);
    EXPECT_FALSE(journal.IsPending());
    EXPECT_TRUE(journal.CommitGroup());
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(fs::is_empty(backup));
  }
  EXPECT_TRUE(journal.Rollback());
  EXPECT_EQ(read_file(at(L"victim\\system.ini")), "the victim's");
  for (const Case& c : cases) {
    const std::wstring file = at(std::wstring(L"inst\\") + c.name + L".orv");
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_EQ(read_file(file + L".away"), "installed");
    planted_test::remove_link(file + L"\\link");
  }
}

// Before the rollback something that is no backup of the installation's
// stands at a backup's place in the backup folder: a folder holding a link
// to a victim folder, or a link to a victim's file. It stays as it is,
// named, and the step is over at once, not tried again at every start;
// nothing changes where the link leads, and nothing is put back through it.
TEST_F(JournalTest, RollbackLeavesWhatStandsAtABackupsPlaceThatIsNoFile) {
  fs::create_directories(root / L"victim");
  const std::wstring victim = at(L"victim\\system.ini");
  write_file(victim, "the victim's");
  struct Case {
    const char* name;
    void (*plant)(const std::wstring& saved, const std::wstring& victim);
    void (*remove)(const std::wstring& saved);
  } const cases[] = {
      {"a folder holding a link",
       [](const std::wstring& saved, const std::wstring& victim) {
         fs::create_directory(saved);
         EXPECT_TRUE(
             planted_test::plant_link(fs::path(victim).parent_path().wstring(), saved + L"\\link"));
       },
       [](const std::wstring& saved) { planted_test::remove_link(saved + L"\\link"); }},
      {"a link to a file",
       [](const std::wstring& saved, const std::wstring& victim) {
         EXPECT_TRUE(planted_test::plant_link(victim, saved));
       },
       [](const std::wstring& saved) { planted_test::remove_link(saved); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring file = at(L"readme.txt");
    const std::wstring saved = replace_file(file, "previous");
    ASSERT_FALSE(saved.empty());
    at_rollback change([&] {
      fs::remove(saved);
      c.plant(saved, victim);
    });
    EXPECT_TRUE(journal.Rollback());
    EXPECT_FALSE(journal.RollbackLeftSteps());
    EXPECT_THAT(journal.LastRollback().left, ElementsAre(FieldsAre(saved, ::testing::IsEmpty())));
    EXPECT_TRUE(journal.LastRollback().held.empty());
    EXPECT_EQ(read_file(victim), "the victim's");
    c.remove(saved);
    std::error_code error;
    fs::remove(saved, error);
  }
}

// A file of the installation's whose name cannot go because a program has
// it loaded (a mapped image can be neither deleted nor replaced) is waited
// for, whether it is new or replaced an earlier file: the rollback keeps the
// step for a later one and names the file, and the later one, once the
// program lets it go, removes it or puts the earlier file back.
TEST_F(JournalTest, LoadedFileIsWaitedForAndUndoneOnceFree) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_NE(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::wstring library = std::wstring(system) + L"\\version.dll";
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "new");
    const std::wstring file = at(replaced ? L"replaced.dll" : L"new.dll");
    if (replaced) write_file(file, "previous");
    ASSERT_TRUE(journal.AddFile(file, 0, false));
    ASSERT_TRUE(CopyFileW(library.c_str(), file.c_str(), FALSE));
    journal.SetResult(true);
    const HMODULE loaded = LoadLibraryW(file.c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(journal.Rollback());
    EXPECT_TRUE(journal.RollbackLeftSteps());
    EXPECT_THAT(journal.LastRollback().held, ElementsAre(file));
    EXPECT_TRUE(journal.LastRollback().left.empty());
    EXPECT_TRUE(exists(file));
    FreeLibrary(loaded);
    EXPECT_TRUE(journal.Rollback());
    EXPECT_FALSE(journal.RollbackLeftSteps());
    if (replaced) {
      EXPECT_EQ(read_file(file), "previous");
    } else {
      EXPECT_FALSE(exists(file));
    }
    EXPECT_EQ(backup_count(), 0u);
  }
}

namespace {

// What a test sees happen, in order.
std::vector<std::wstring>& seen_events() {
  static std::vector<std::wstring> events;
  return events;
}

}  // namespace

// The records of the folders that a chain makes are on the disk before the
// first of them is made: the journal file's flush, then each make, in order.
TEST_F(JournalTest, FolderRecordsReachTheDiskBeforeTheFoldersAreMade) {
  fs::create_directories(root / L"inst");
  InstallJournal::Settings settings = journal.GetSettings();
  settings.flushFile = [](HANDLE file) {
    seen_events().push_back(L"flush");
    return FlushFileBuffers(file);
  };
  settings.beforeChange = [] { seen_events().push_back(L"synced"); };
  journal.SetSettings(settings);
  ASSERT_TRUE(journal.StartJournalFile(backup));
  seen_events().clear();
  const auto previous = mv::details::exchange_folder_make_observer(
      [](const std::wstring& path, PSECURITY_DESCRIPTOR) {
        seen_events().push_back(L"make " + path);
      });
  EXPECT_TRUE(journal.AddFolderChain(at(L"inst\\A\\B")));
  mv::details::exchange_folder_make_observer(previous);
  EXPECT_THAT(seen_events(), ElementsAre(L"flush", L"synced", L"make " + at(L"inst\\A"),
                                         L"make " + at(L"inst\\A\\B")));
  EXPECT_THAT(kinds_and_paths(journal.GetNewEntries()),
              ElementsAre(FieldsAre(InstallJournal::Folder, at(L"inst\\A")),
                          FieldsAre(InstallJournal::Folder, at(L"inst\\A\\B"))));
}

// An installation folder within a shared folder (ProgramData) is the
// installation's own, as it is anywhere, each read as a stock Windows gives
// it: made new with the protected security, or refused, named, with nothing
// made, when it is there already and others may change it (a folder an
// administrator made in ProgramData inherits the Users' right to add files
// and write attributes), or when it lies below a folder in which others may
// rename it away (Public Documents). What is made for the shared folder's
// own content, outside the installation's folder, keeps the inherited
// security.
TEST_F(JournalTest, InstallationFolderWithinASharedFolderIsItsOwn) {
  const std::wstring data = at(L"ProgramData"), documents = at(L"Public\\Documents");
  const std::wstring existing = data + L"\\Existing";
  fs::create_directories(existing);
  fs::create_directories(documents);
  InstallJournal::Settings settings = journal.GetSettings();
  settings.sharedFolders = {data, documents};
  journal.SetSettings(settings);
  stock_test::stock_folder_security security(
      {{data, stock_test::program_data},
       {existing, stock_test::inherited_by_new_folder(stock_test::program_data)},
       {documents, stock_test::public_documents}});
  const auto can_change = [](const std::wstring& folder, bool strict) {
    const mv::file_handle opened = mv::open_unfollowed(folder, READ_CONTROL);
    return strict ? mv::only_admins_can_change(opened.get()) : mv::owned_by_admins(opened.get());
  };
  struct case_t {
    std::wstring folder, refused;
  };
  const case_t cases[] = {
      {data + L"\\Orvanta", L""},
      {existing, existing},
      {documents + L"\\Orvanta", documents},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.folder));
    InstallJournal installation;
    installation.SetSettings(settings);
    installation.SetOwnFolders({c.folder, backup});
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(installation.AddFolderChain(c.folder), c.refused.empty());
    if (c.refused.empty()) {
      EXPECT_TRUE(can_change(c.folder, true));
      // The shared folder's own content beside it.
      ASSERT_TRUE(installation.AddFolderChain(data + L"\\Morvane\\Textures"));
      EXPECT_TRUE(can_change(data + L"\\Morvane\\Textures", false));
      EXPECT_FALSE(can_change(data + L"\\Morvane\\Textures", true));
    } else {
      EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
      EXPECT_EQ(installation.RefusedFolder(), c.refused);
      EXPECT_TRUE(installation.GetNewEntries().empty());
      EXPECT_EQ(exists(c.folder), c.folder == existing);
    }
    EXPECT_TRUE(installation.Rollback());
    EXPECT_FALSE(exists(data + L"\\Orvanta"));
    EXPECT_FALSE(exists(data + L"\\Morvane"));
  }
}

namespace {

// Reports the folder named by reported_level() as a reparse point (a
// junction, which Wine cannot make) once a held folder has made a level.
std::wstring& reported_level() {
  static std::wstring level;
  return level;
}
bool& level_reported() {
  static bool reported = false;
  return reported;
}

}  // namespace

// A level that became a junction while the folders were recorded (an empty
// folder of ProgramData that users may write attributes to) fails the
// folder's chain, naming it; what was made is journaled and rolled back.
TEST_F(JournalTest, ALevelTurnedIntoAJunctionFailsTheChainNamingIt) {
  fs::create_directories(root / L"inst\\Empty");
  const mv::file_handle empty = mv::open_unfollowed(at(L"inst\\Empty"), FILE_READ_ATTRIBUTES);
  reported_level() = mv::final_path(empty.get());
  level_reported() = false;
  const auto previous_make = mv::details::exchange_folder_make_observer(
      [](const std::wstring&, PSECURITY_DESCRIPTOR) { level_reported() = true; });
  const auto previous =
      mv::details::exchange_attributes_seam([](const std::wstring& path, DWORD shown) {
        return level_reported() && mv::details::path_element_equal(path, reported_level())
                   ? shown | DWORD{FILE_ATTRIBUTE_REPARSE_POINT}
                   : shown;
      });
  SetLastError(ERROR_SUCCESS);
  const bool made = journal.AddFolderChain(at(L"inst\\Empty\\Orvanta"));
  const DWORD error = GetLastError();
  mv::details::exchange_attributes_seam(previous);
  mv::details::exchange_folder_make_observer(previous_make);
  EXPECT_FALSE(made);
  EXPECT_EQ(error, DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(journal.RefusedFolder(), at(L"inst\\Empty"));
  EXPECT_THAT(kinds_and_paths(journal.GetNewEntries()),
              ElementsAre(FieldsAre(InstallJournal::Folder, at(L"inst\\Empty\\Orvanta"))));
  EXPECT_TRUE(journal.Rollback());
  EXPECT_FALSE(exists(at(L"inst\\Empty\\Orvanta")));
}

// --- What a user holds or owns of a backup ----------------------------------

// A user's program holds an installed file open for writing, sharing
// everything, while a reinstallation moves it to its backup (the handle
// goes with it), and the installation fails: the rollback puts the backup
// back all the same, and the user's handle is on the file at its place.
TEST_F(JournalTest, BackupThatAUsersProgramHoldsGoesBack) {
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "alone");
    const std::wstring file = at(grouped ? L"grouped.orv" : L"alone.orv");
    write_file(file, "the user's");
    const mv::file_handle user(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           mv::share_all, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(user);
    ASSERT_TRUE(grouped ? journal.AddGroupedFile(file, 0) : journal.AddFile(file, 0, false));
    if (grouped) {
      ASSERT_TRUE(journal.CommitGroup());
    }
    const std::wstring saved = journal.GetNewEntries().back().backup;
    ASSERT_FALSE(saved.empty());
    EXPECT_FALSE(exists(file));
    write_file(file, "new");
    journal.SetResult(true);

    EXPECT_TRUE(journal.Rollback());
    EXPECT_TRUE(journal.LastRollback().held.empty());
    EXPECT_TRUE(journal.LastRollback().refused.empty());
    EXPECT_EQ(read_file(file), "the user's");
    EXPECT_FALSE(exists(saved));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(user.get(), "T", 1, &written, nullptr));
    EXPECT_EQ(read_file(file), "The user's");
  }
}

// What still keeps a backup from going back, a program's handle that lets
// no one rename it, is named by every rollback that meets it, with the file
// the backup belongs to and where it is, until the program lets it go; the
// next rollback then puts it back.
TEST_F(JournalTest, BackupHeldAgainstItsRenameIsNamedUntilItGoesBack) {
  const std::wstring file = at(L"example.orv");
  const std::wstring saved = replace_file(file, "the user's");
  ASSERT_FALSE(saved.empty());
  HANDLE busy = CreateFileW(saved.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    const bool over = journal.Rollback();
    const DWORD error = GetLastError();
    EXPECT_FALSE(over);
    EXPECT_EQ(error, DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_THAT(journal.LastRollback().held, ElementsAre(NameWithPlace(file, saved)));
    EXPECT_EQ(read_file(saved), "the user's");
  }
  CloseHandle(busy);
  EXPECT_TRUE(journal.Rollback());
  EXPECT_EQ(read_file(file), "the user's");
  EXPECT_EQ(backup_count(), 0u);
}

// A backup whose owner, the user whose file it was, gave it a DACL that
// grants only them goes back all the same, through the administrator's
// backup and restore privileges, which are enabled for that open only and
// then are as they were. Where the token has no such privileges to enable,
// the backup stays, and the rollback names it, with its error, until it
// can put it back.
TEST_F(JournalTest, BackupWhoseDaclGrantsOnlyItsOwnerGoesBack) {
  using owner_only_test::owner_only_file;
  using owner_only_test::privilege_enabled;
  for (const bool lacking : {false, true}) {
    SCOPED_TRACE(lacking ? "no privileges to enable" : "privileges");
    const std::wstring file = at(L"example.orv");
    const std::wstring saved = replace_file(file, "the user's");
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(mv::set_privilege(SE_BACKUP_NAME, false));
    ASSERT_TRUE(mv::set_privilege(SE_RESTORE_NAME, false));
    bool over = false;
    DWORD error = ERROR_SUCCESS;
    int granted = 0;
    {
      const owner_only_file owned(saved, lacking);
      over = journal.Rollback();
      error = GetLastError();
      granted = owner_only_file::granted();
    }
    EXPECT_FALSE(privilege_enabled(SE_BACKUP_NAME));
    EXPECT_FALSE(privilege_enabled(SE_RESTORE_NAME));
    EXPECT_EQ(over, !lacking);
    if (!lacking) {
      EXPECT_GT(granted, 0);
      EXPECT_EQ(read_file(file), "the user's");
      EXPECT_FALSE(exists(saved));
      continue;
    }
    EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(read_file(saved), "the user's");
    ASSERT_EQ(journal.LastRollback().refused.size(), 1u);
    EXPECT_EQ(journal.LastRollback().refused[0].path, NameWithPlace(file, saved));
    EXPECT_EQ(journal.LastRollback().refused[0].error, DWORD(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(journal.LastRollback().held.empty());
    // Once it can be opened, it goes back.
    EXPECT_TRUE(journal.Rollback());
    EXPECT_EQ(read_file(file), "the user's");
  }
  // A privilege that was enabled before stays enabled.
  ASSERT_TRUE(mv::set_privilege(SE_RESTORE_NAME, true));
  const std::wstring file = at(L"enabled.orv");
  write_file(file, "the user's");
  ASSERT_TRUE(journal.AddFile(file, 0, false));
  const std::wstring saved = journal.GetNewEntries().back().backup;
  journal.SetResult(true);
  {
    const owner_only_file owned(saved);
    EXPECT_TRUE(journal.Rollback());
  }
  EXPECT_TRUE(privilege_enabled(SE_RESTORE_NAME));
  EXPECT_FALSE(privilege_enabled(SE_BACKUP_NAME));
  EXPECT_EQ(read_file(file), "the user's");
  mv::set_privilege(SE_RESTORE_NAME, false);
}

// The same backup where it cannot go back (a folder of the user's stands at
// its place): it is kept, under its kept name, all the same.
TEST_F(JournalTest, BackupWhoseDaclGrantsOnlyItsOwnerIsKept) {
  const std::wstring file = at(L"example.orv");
  write_file(file, "the user's");
  ASSERT_TRUE(journal.AddFile(file, 0, false));
  const std::wstring saved = journal.GetNewEntries().back().backup;
  ASSERT_FALSE(saved.empty());
  journal.SetResult(true);
  ASSERT_TRUE(fs::create_directory(file));
  {
    const owner_only_test::owner_only_file owned(saved);
    EXPECT_TRUE(journal.Rollback());
  }
  ASSERT_EQ(journal.LastRollback().left.size(), 1u);
  EXPECT_EQ(journal.LastRollback().left[0].path, file);
  EXPECT_EQ(journal.LastRollback().left[0].kept, saved + kKeptBackupEnding);
  EXPECT_EQ(read_file(saved + kKeptBackupEnding), "the user's");
  EXPECT_TRUE(fs::is_directory(file));
}

namespace {

// While it lives, the backup folder stands for a folder on another volume:
// no rename reaches it from elsewhere, or leaves it (ERROR_NOT_SAME_DEVICE),
// as the sessions' drives, one host file system, never show.
class backup_folder_on_another_volume {
public:
  explicit backup_folder_on_another_volume(const std::wstring& folder) {
    s_folder = mv::plain_path_elements(folder);
    s_refused = 0;
    m_previous = mv::details::exchange_rename_check(&check);
  }
  ~backup_folder_on_another_volume() { mv::details::exchange_rename_check(m_previous); }
  backup_folder_on_another_volume(const backup_folder_on_another_volume&) = delete;
  backup_folder_on_another_volume& operator=(const backup_folder_on_another_volume&) = delete;

  // The renames refused so far.
  static int refused() { return s_refused; }

private:
  static bool on_it(const std::wstring& path) {
    const auto elements = mv::plain_path_elements(path);
    return elements.size() >= s_folder.size() &&
           std::equal(s_folder.begin(), s_folder.end(), elements.begin(),
                      mv::details::path_element_equal);
  }
  static DWORD check(HANDLE object, HANDLE folder) {
    const std::wstring from = fs::path(mv::final_path(object)).parent_path().wstring();
    if (on_it(from) == on_it(mv::final_path(folder))) return ERROR_SUCCESS;
    ++s_refused;
    return ERROR_NOT_SAME_DEVICE;
  }

  static inline std::vector<std::wstring> s_folder;
  static inline int s_refused = 0;
  mv::details::rename_check m_previous = nullptr;
};

}  // namespace

// A file moved to a backup on another volume is copied, and the copy holds
// what the file held when the journal opened it: it is read through that one
// handle, even when a user puts another file at its name once it is open.
// The rollback copies it back.
TEST_F(JournalTest, BackupOnAnotherVolumeIsCopiedThroughItsOneHandle) {
  ASSERT_TRUE(journal.StartJournalFile(backup));
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "grouped" : "alone");
    const std::wstring file = at(grouped ? L"grouped.orv" : L"alone.orv");
    write_file(file, "what was there");
    const backup_folder_on_another_volume other(backup);
    bool swapped = false;
    const auto swap = [&] {
      if (std::exchange(swapped, true)) return;
      ASSERT_TRUE(MoveFileW(file.c_str(), (file + L".away").c_str()));
      write_file(file, "put there since");
    };
    InstallJournal::Settings settings = journal.GetSettings();
    settings.beforeChange = grouped ? std::function<void()>() : swap;
    journal.SetSettings(settings);
    if (grouped) {
      ASSERT_TRUE(journal.AddGroupedFile(file, 0));
      swap();
      ASSERT_TRUE(journal.CommitGroup());
    } else {
      ASSERT_TRUE(journal.AddFile(file, 0, false));
    }
    EXPECT_TRUE(swapped);
    EXPECT_GT(backup_folder_on_another_volume::refused(), 0);
    const std::wstring saved = journal.GetNewEntries().back().backup;
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(read_file(saved), "what was there");
    journal.SetResult(true);
    settings.beforeChange = {};
    journal.SetSettings(settings);
    write_file(file, "new");
    EXPECT_TRUE(journal.Rollback());
    EXPECT_EQ(read_file(file), "what was there");
    EXPECT_FALSE(exists(saved));
  }
}

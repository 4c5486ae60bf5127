// Uninstall.ulog: the written bytes, the merge with a previous log, and the
// reader over hand-made logs.
#include "install_journal.hpp"
#include "payload.hpp"

#include "product_identity.hpp"
#include "uninstall_entry.hpp"

#include <mv/startup.hpp>

#include "import_slots.hpp"
#include "journal_scratch.hpp"
#include "payload_support.hpp"
#include "planted_paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <tuple>
#include <vector>

using namespace journal_test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {
using EntryView = std::tuple<std::uint32_t, int, bool, std::wstring>;

// Reduces journal entries to kind, archive kind, done flag and path, the fields a log line
// carries, so gmock can compare whole lists.
std::vector<EntryView> view(const InstallJournal::EntryList& list) {
  std::vector<EntryView> result;
  for (const auto& e : list) result.emplace_back(e.kind, e.archiveKind, e.done, e.path);
  return result;
}

// The uninstall key as a log line names it: the root's full name, the Uninstall path and the
// product key.
const std::wstring key_text =
    L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvanta 7";

// Builds the six CRLF-ended header lines a v1 log starts with; the last is a row of dashes as long
// as the shortcut label line, so a 10-character menu path gives 16 + 10 = 26 dashes.
std::wstring header(const std::wstring& install, const std::wstring& menu,
                    const std::wstring& product = L"Orvanta 7.12b") {
  const std::wstring shortcut = L"Shortcut Path : " + menu;
  return L"// Uninstall Log File v1\r\n"
         L"// ############ WARNING: Do not delete or modify this file. ############\r\n"
         L"// Install " +
         product +
         L"\r\n"
         L"// Install Path : " +
         install +
         L"\r\n"
         L"// " +
         shortcut +
         L"\r\n"
         L"// " +
         std::wstring(shortcut.size(), L'-') + L"\r\n";
}

// Each test gets a scratch tree from the base fixture, a journal whose backups go to its backup
// folder, and the log path Uninstall.ulog inside the tree.
class LogTest : public scratch_tree {
protected:
  // The base fixture's SetUp is called first, as gtest does not chain it.
  void SetUp() override {
    scratch_tree::SetUp();
    InstallJournal::Settings settings;
    settings.backupFolder = backup;
    settings.productText = L"Orvanta 7.12b";
    settings.productKey = L"Orvanta 7";
    journal.SetSettings(settings);
    log = at(L"Uninstall.ulog");
  }

  InstallJournal journal;
  std::wstring log;
};
}  // namespace

// Each line is index:kind and archive kind:done -- path, with a four-digit decimal index, kind and
// archive kind as two hex digits each (ff for -1), and done as 0 or 1; 0001:0103:1 is a file of
// archive kind 3, done.
TEST_F(LogTest, WritesTheExactLayoutAndReadsItBack) {
  const std::wstring install = at(L"inst");
  const std::wstring menu = at(L"menu");
  fs::create_directories(menu);
  // The previous installation's product text marks the log as an update.
  journal.ReadBytes(utf16_bytes(header(L"", L"", L"Orvanta 7.11 -- whatever")));
  ASSERT_EQ(journal.GetPreviousProduct(), L"Orvanta 7.11");

  journal.AddFolderChain(install);
  ASSERT_TRUE(journal.AddFile(install + L"\\a.txt", 3, true));
  journal.SetResult(true);
  // Shortcut number 2 becomes kind 4 in the log; its failed result leaves the path empty.
  journal.AddShortcut(2, menu, menu + L"\\Orvanta 7.12b.lnk");
  journal.SetResult(false);
  // The key's path is filled in as the full key_text, as checked after writing.
  journal.AddUninstallKey(nullptr);
  journal.SetResult(true);
  // The class registration line reads HKEY_CLASSES_ROOT\... whatever its result.
  journal.AddClassRegistration();
  journal.SetResult(false);
  journal.AddDirectX();
  // DirectX takes its path from the result text.
  journal.SetResult(true, L"Mise \u00e0 jour de DirectX...");

  // The Install line names the previous product as an update; the file is UTF-16 with a byte-order
  // mark, ends up read-only, and leaves no .tmp file behind.
  ASSERT_TRUE(journal.Write(log, install, menu));

  const std::wstring shortcut = L"Shortcut Path : " + menu;
  const std::wstring expected =
      L"// Uninstall Log File v1\r\n"
      L"// ############ WARNING: Do not delete or modify this file. ############\r\n"
      L"// Install Orvanta 7.12b -- Update (Orvanta 7.11)\r\n"
      L"// Install Path : " +
      install +
      L"\r\n"
      L"// " +
      shortcut +
      L"\r\n"
      L"// " +
      std::wstring(shortcut.size(), L'-') +
      L"\r\n"
      L"0000:00ff:1 -- " +
      install +
      L"\r\n"
      L"0001:0103:1 -- " +
      install +
      L"\\a.txt\r\n"
      L"0002:04ff:0 -- \r\n"
      L"0003:05ff:1 -- " +
      key_text +
      L"\r\n"
      L"0004:06ff:0 -- HKEY_CLASSES_ROOT\\...\r\n"
      L"0005:07ff:1 -- Mise \u00e0 jour de DirectX...\r\n";
  EXPECT_EQ(read_file(log), utf16_bytes(expected));
  EXPECT_TRUE(attributes(log) & FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(exists(log + L".tmp"));
  EXPECT_EQ(std::next(journal.GetNewEntries().begin(), 3)->path, key_text);

  // Reading back shows that the key and class registration entries lose their path, and that the
  // product just written becomes the previous product for the next run.
  InstallJournal reader;
  reader.Read(log.c_str());
  EXPECT_EQ(reader.GetInstallPath(), install);
  EXPECT_EQ(reader.GetMenuFolder(), menu);
  EXPECT_EQ(reader.GetPreviousProduct(), L"Orvanta 7.12b");
  EXPECT_THAT(view(reader.GetPreviousEntries()),
              ElementsAre(EntryView{0, -1, true, install},
                          EntryView{1, 3, true, install + L"\\a.txt"}, EntryView{4, -1, false, L""},
                          EntryView{5, -1, true, L""}, EntryView{6, -1, false, L""},
                          EntryView{7, -1, true, L"Mise \u00e0 jour de DirectX..."}));
}

// Previous entries the new installation does not touch come first, in their order, then the new
// entries, and the file is renumbered from 0000.
TEST_F(LogTest, MergeKeepsUntouchedPreviousEntriesBeforeTheNewOnes) {
  const std::wstring inst = at(L"inst");
  fs::create_directories(inst);
  InstallJournal::Settings settings = journal.GetSettings();
  // Listing both folders makes the previous shortcuts in them count as known.
  settings.shortcutFolders = {L"C:\\Old", L"C:\\Desk"};
  journal.SetSettings(settings);
  write_file(inst + L"\\a.txt", "previous a");
  // The previous folder new, file a.txt, kind 2 shortcut and key give way to new entries; b.txt,
  // the kind 4 shortcut and DirectX survive.
  journal.ReadBytes(utf16_bytes(header(inst, L"") + L"0000:00ff:1 -- " + inst +
                                L"\\new\r\n"
                                L"0001:0100:1 -- " +
                                inst +
                                L"\\a.txt\r\n"
                                L"0002:0100:1 -- " +
                                inst +
                                L"\\b.txt\r\n"
                                L"0003:02ff:1 -- C:\\Old\\Orvanta.lnk\r\n"
                                L"0004:04ff:1 -- C:\\Desk\\Orvanta.lnk\r\n"
                                L"0005:05ff:1 -- " +
                                key_text +
                                L"\r\n"
                                L"0006:07ff:1 -- DirectX\r\n"));
  ASSERT_EQ(journal.GetPreviousEntries().size(), 7u);

  journal.AddFolderChain(inst + L"\\new");
  // The same file under another spelling of its path.
  ASSERT_TRUE(journal.AddFile(at(L"INST\\A.TXT"), 0, false));
  ASSERT_EQ(backup_count(), 1u);
  write_file(inst + L"\\a.txt", "new a");
  journal.SetResult(true);
  journal.AddShortcut(0, inst, inst + L"\\Orvanta 7.12b.lnk");
  journal.SetResult(true, inst + L"\\Orvanta 7.12b.lnk");
  journal.AddUninstallKey(nullptr);
  journal.SetResult(true);

  // A successful Write empties the previous list, deletes the backups and clears each entry's
  // backup field.
  ASSERT_TRUE(journal.Write(log, inst, L""));
  EXPECT_TRUE(journal.GetPreviousEntries().empty());
  EXPECT_EQ(backup_count(), 0u);
  EXPECT_TRUE(journal.GetNewEntries().front().backup.empty());

  const std::vector<EntryView> merged{
      {1, 0, true, inst + L"\\b.txt"},  {4, -1, true, L"C:\\Desk\\Orvanta.lnk"},
      {7, -1, true, L"DirectX"},        {0, -1, true, inst + L"\\new"},
      {1, 0, true, at(L"INST\\A.TXT")}, {2, -1, true, inst + L"\\Orvanta 7.12b.lnk"},
      {5, -1, true, key_text},
  };
  EXPECT_THAT(view(journal.GetNewEntries()), ElementsAreArray(merged));
  const std::string bytes = read_file(log);
  // Passing false is how these searches build bare UTF-16 lines to look for inside the file.
  const std::string lines =
      utf16_bytes(L"0000:0100:1 -- " + inst + L"\\b.txt\r\n0001:04ff:1 -- ", false);
  EXPECT_NE(bytes.find(lines), std::string::npos);
  EXPECT_NE(bytes.find(utf16_bytes(L"\r\n0006:05ff:1 -- " + key_text + L"\r\n", false)),
            std::string::npos);
}

// A previous log is outside input: of what it names, only entries inside the
// install folder, the shared folders and the shortcut folders (and those
// without a path, and the folders above the install folder below Program
// Files, tested below) reach the new log, which the uninstaller acts on
// later.
TEST_F(LogTest, PreviousEntriesOutsideTheKnownFoldersAreNotMerged) {
  // Only inst, the shared folder and the menu folder are known here.
  const std::wstring inst = at(L"inst");
  fs::create_directories(inst);
  InstallJournal::Settings settings = journal.GetSettings();
  settings.sharedFolders = {at(L"shared")};
  settings.shortcutFolders = {at(L"menu")};
  journal.SetSettings(settings);
  // victim.dll lies outside every known folder, inst\..\evil.dll leaves the install folder once
  // normalised, the folder instance only shares the text prefix inst, and the Public shortcut is
  // in no shortcut folder: all four are dropped.
  journal.ReadBytes(
      utf16_bytes(header(inst, L"") +                           //
                  L"0000:0100:1 -- " + inst + L"\\a.dll\r\n" +  //
                  L"0001:0100:1 -- C:\\windows\\system32\\victim.dll\r\n" + L"0002:0100:1 -- " +
                  inst + L"\\..\\evil.dll\r\n" + L"0003:0100:1 -- " +
                  at(L"shared\\Morvane\\t.bin") + L"\r\n" + L"0004:00ff:1 -- " + at(L"instance") +
                  L"\r\n" + L"0005:02ff:1 -- " + at(L"menu\\Orvanta.lnk") + L"\r\n" +
                  L"0006:04ff:1 -- C:\\users\\Public\\Evil\\Orvanta.lnk\r\n" + L"0007:05ff:1 -- " +
                  key_text + L"\r\n" + L"0008:07ff:1 -- DirectX\r\n"));
  // Reading keeps all nine lines; the filtering happens in Write.
  ASSERT_EQ(journal.GetPreviousEntries().size(), 9u);
  ASSERT_TRUE(journal.Write(log, inst, L""));
  const std::vector<EntryView> kept{
      {1, 0, true, inst + L"\\a.dll"},
      {1, 0, true, at(L"shared\\Morvane\\t.bin")},
      {2, -1, true, at(L"menu\\Orvanta.lnk")},
      {5, -1, true, key_text},
      {7, -1, true, L"DirectX"},
  };
  EXPECT_THAT(view(journal.GetNewEntries()), ElementsAreArray(kept));
}

// An update over an installation that made the folders above its install
// folder (the journal records every missing level, outermost first): below
// Program Files those are the product's own, and the merged log keeps them in
// their places. A folder beside them, Program Files itself, the drive, a file
// entry on the chain and a file in the Windows folder are still dropped. A
// shortcut that failed, with no path, names nothing and is kept.
TEST_F(LogTest, UpdateKeepsTheFoldersAboveTheInstallFolder) {
  // The folders above the install folder are built from the real Program Files path, as only those
  // below it count as the product's own.
  wchar_t buffer[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, buffer),
            S_OK);
  const std::wstring programs = buffer;
  const std::wstring maker = programs + L"\\Morvane";
  const std::wstring inst = maker + L"\\Orvanta 7";
  InstallJournal::Settings settings = journal.GetSettings();
  settings.sharedFolders = {at(L"shared")};
  settings.shortcutFolders = {at(L"menu")};
  journal.SetSettings(settings);
  const std::wstring menu = at(L"menu\\Morvane\\Orvanta 7");

  // Each pair is the kind-and-archive field and path of a previous line, numbered in order by the
  // loop below.
  const std::vector<std::pair<std::wstring, std::wstring>> previous{
      {L"00ff", maker},
      {L"00ff", inst},
      {L"00ff", inst + L"\\Data"},
      {L"0100", inst + L"\\Data\\old.dat"},
      {L"00ff", programs},
      {L"00ff", programs + L"\\Other"},
      {L"00ff", programs.substr(0, 3)},
      {L"0100", maker},
      {L"0100", L"C:\\windows\\system32\\victim.dll"},
      {L"00ff", at(L"shared\\Morvane")},
      {L"0100", at(L"shared\\Morvane\\t.bin")},
      {L"00ff", at(L"menu\\Morvane")},
      {L"00ff", menu},
      {L"02ff", menu + L"\\Orvanta 7.lnk"},
      {L"05ff", key_text},
      {L"07ff", L"DirectX"},
  };
  // The header names the previous installation folder and menu.
  std::wstring text = header(inst, menu, L"Orvanta 7.11");
  for (std::size_t i = 0; i < previous.size(); ++i) {
    std::wstring index = std::to_wstring(i);
    // Pads the index to four digits, so 7 becomes 0007.
    index.insert(0, 4 - index.size(), L'0');
    text += index + L":" + previous[i].first + L":1 -- " + previous[i].second + L"\r\n";
  }
  text += L"0016:04ff:0 -- \r\n";  // the desktop shortcut that failed
  journal.ReadBytes(utf16_bytes(text));
  // All 17 lines are read, the failed shortcut included.
  ASSERT_EQ(journal.GetPreviousEntries().size(), previous.size() + 1);

  journal.AddUninstallKey(nullptr);
  journal.SetResult(true);
  journal.AddDirectX();
  journal.SetResult(true, L"DirectX 9");
  // Write filters and merges; the new key and DirectX entries take the place of the previous ones
  // of those kinds.
  ASSERT_TRUE(journal.Write(log, inst, menu));

  // Program Files, Other, the drive root, the file entry naming the maker folder and victim.dll
  // are gone; the chain maker, inst, Data keeps its place before the rest.
  const std::vector<EntryView> merged{
      {0, -1, true, maker},
      {0, -1, true, inst},
      {0, -1, true, inst + L"\\Data"},
      {1, 0, true, inst + L"\\Data\\old.dat"},
      {0, -1, true, at(L"shared\\Morvane")},
      {1, 0, true, at(L"shared\\Morvane\\t.bin")},
      {0, -1, true, at(L"menu\\Morvane")},
      {0, -1, true, menu},
      {2, -1, true, menu + L"\\Orvanta 7.lnk"},
      {4, -1, false, L""},
      {5, -1, true, key_text},
      {7, -1, true, L"DirectX 9"},
  };
  EXPECT_THAT(view(journal.GetNewEntries()), ElementsAreArray(merged));
  const std::string written = read_file(log);
  const std::string lines =
      utf16_bytes(L"\r\n0000:00ff:1 -- " + maker + L"\r\n0001:00ff:1 -- " + inst + L"\r\n", false);
  EXPECT_NE(written.find(lines), std::string::npos);
  // The failed shortcut keeps its empty path and is renumbered to 0009, just before the key.
  EXPECT_NE(written.find(utf16_bytes(L"\r\n0009:04ff:0 -- \r\n0010:05ff:1 -- ", false)),
            std::string::npos);
}

// The merge matches a previous path to a new one by its normalised text, and
// by the file system where the texts differ but may name the same file.
TEST_F(LogTest, MergeFindsTheSameFileUnderOtherSpellings) {
  const std::wstring inst = at(L"inst");
  const std::wstring longFolder = inst + L"\\Long Folder Name";
  fs::create_directories(longFolder);
  write_file(longFolder + L"\\short.txt", "x");
  wchar_t shortPath[MAX_PATH] = {};
  // GetShortPathNameW gives an 8.3 name only for an existing file, hence the write above.
  ASSERT_NE(GetShortPathNameW((longFolder + L"\\short.txt").c_str(), shortPath, MAX_PATH), 0u);
  // Without a tilde the volume makes no short names and this case would prove nothing, so the test
  // stops.
  ASSERT_NE(std::wstring(shortPath).find(L'~'), std::wstring::npos) << shortPath;

  struct Case {
    std::wstring previous;  // the previous log's path
    bool kept;
  };
  // The first four name, under another spelling, a file or folder this installation writes, so
  // they must be merged away; the last two name other files and must stay.
  const std::vector<Case> cases = {
      {inst + L"\\Sub\\..\\A.TXT", false},  // another case, a step back
      {inst + L"/b.txt", false},            // the other separator
      {inst + L"\\Docs\\", false},          // a folder with a trailing separator
      {shortPath, false},                   // the short name of a new file
      {inst + L"\\c.txt", true},            // a file this installation has not
      {inst + L"\\Other\\a.txt", true},     // the same name in another folder
  };
  std::wstring log_text = header(inst, L"");
  int index = 0;
  for (const Case& c : cases) {
    // A trailing separator marks a folder, written as kind 0 with no archive kind.
    const bool folder = c.previous.back() == L'\\';
    // The index has one digit for these six cases, so prefixing 000 gives four digits.
    log_text += L"000" + std::to_wstring(index++) + (folder ? L":00ff:1 -- " : L":0100:1 -- ") +
                c.previous + L"\r\n";
  }
  journal.ReadBytes(utf16_bytes(log_text));
  ASSERT_EQ(journal.GetPreviousEntries().size(), cases.size());

  // The Docs folder chain is what the trailing-separator case must match.
  journal.AddFolderChain(inst + L"\\Docs");
  for (const wchar_t* file : {L"a.txt", L"b.txt", L"Long Folder Name\\short.txt"}) {
    // An existing file goes to a backup; the new one takes its place.
    ASSERT_TRUE(journal.AddFile(inst + L"\\" + file, 0, false));
    write_file(inst + L"\\" + file, "new");
    journal.SetResult(true);
  }
  ASSERT_TRUE(journal.Write(log, inst, L""));

  // Collects, in order, the new entries whose path is one of the previous spellings: the previous
  // entries that survived the merge.
  std::vector<std::wstring> kept;
  for (const auto& e : journal.GetNewEntries())
    if (std::find_if(cases.begin(), cases.end(),
                     [&e](const Case& c) { return c.previous == e.path; }) != cases.end())
      kept.push_back(e.path);
  std::vector<std::wstring> expected;
  for (const Case& c : cases)
    if (c.kept) expected.push_back(c.previous);
  EXPECT_EQ(kept, expected);
}

// The first Write replaces a read-only file that is no log at all; the new log starts with the
// byte-order mark FF FE and is read-only again.
TEST_F(LogTest, ReplacesAReadOnlyLogAndKeepsItWhenWritingFails) {
  write_file(log, "old record");
  SetFileAttributesW(log.c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(journal.Write(log, L"", L""));
  EXPECT_EQ(read_file(log).substr(0, 2), "\xFF\xFE");
  EXPECT_TRUE(attributes(log) & FILE_ATTRIBUTE_READONLY);

  // A program that holds the previous log makes its replacement fail: the
  // previous log stays whole, the new one goes, and backups are deleted all
  // the same.
  const std::string written = read_file(log);
  const std::wstring file = at(L"f.txt");
  write_file(file, "replaced");
  ASSERT_TRUE(journal.AddFile(file, 0, false));
  journal.SetResult(true);
  // Sharing only reading means the previous log cannot be deleted or renamed while this handle is
  // open, so its replacement fails.
  const HANDLE holder =
      CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(journal.Write(log, L"", L""));
  CloseHandle(holder);
  EXPECT_EQ(read_file(log), written);
  EXPECT_TRUE(attributes(log) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(backup_count(), 0u);
  EXPECT_TRUE(payload_test::partial_files_of(log).empty());

  // A folder that does not exist also makes Write fail.
  EXPECT_FALSE(journal.Write(at(L"missing\\Uninstall.ulog"), L"", L""));
}

namespace {

// While it lives, the path functions this program imports refuse a path of
// MAX_PATH characters or more (but one written "\\?\..."), as Windows does
// for a program without long-path awareness, where Wine takes any length;
// the longest path handed to them is noted.
class windows_path_limit {
public:
  // Points the static self_ at this object so the static hooks can reach the slots holding the
  // system functions, and restarts the record of the longest path.
  windows_path_limit() {
    self_ = this;
    longest_ = 0;
  }
  ~windows_path_limit() { self_ = nullptr; }
  windows_path_limit(const windows_path_limit&) = delete;
  windows_path_limit& operator=(const windows_path_limit&) = delete;

  // Longest path seen by any hook since the last object was made; still readable after that object
  // is gone.
  static std::size_t longest() { return longest_; }

private:
  template <class Function>
  using slot = import_test::replaced_import<Function>;

  // A null path passes unchecked; otherwise its length is recorded, and a path of MAX_PATH
  // characters or more fails with ERROR_FILENAME_EXCED_RANGE unless it starts with \\?\.
  static bool refused(const wchar_t* path) {
    if (!path) return false;
    const std::size_t length = std::wcslen(path);
    longest_ = std::max(longest_, length);
    if (length < MAX_PATH || std::wcsncmp(path, L"\\\\?\\", 4) == 0) return false;
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return true;
  }
  static HANDLE WINAPI create_file(LPCWSTR path, DWORD access, DWORD share,
                                   LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                   HANDLE model) {
    if (refused(path)) return INVALID_HANDLE_VALUE;
    // system() gives the function this slot stands in for, so an allowed call goes on as usual.
    return self_->create_file_.system()(path, access, share, security, disposition, flags, model);
  }
  static DWORD WINAPI get_attributes(LPCWSTR path) {
    return refused(path) ? INVALID_FILE_ATTRIBUTES : self_->get_attributes_.system()(path);
  }
  static BOOL WINAPI set_attributes(LPCWSTR path, DWORD attributes) {
    // A refused path fails without calling the system function; the two-path calls below check
    // both paths.
    return !refused(path) && self_->set_attributes_.system()(path, attributes);
  }
  static BOOL WINAPI delete_file(LPCWSTR path) {
    return !refused(path) && self_->delete_file_.system()(path);
  }
  static BOOL WINAPI move_file(LPCWSTR from, LPCWSTR to) {
    return !refused(from) && !refused(to) && self_->move_file_.system()(from, to);
  }
  static BOOL WINAPI move_file_ex(LPCWSTR from, LPCWSTR to, DWORD flags) {
    return !refused(from) && !refused(to) && self_->move_file_ex_.system()(from, to, flags);
  }
  static BOOL WINAPI copy_file(LPCWSTR from, LPCWSTR to, BOOL keep) {
    return !refused(from) && !refused(to) && self_->copy_file_.system()(from, to, keep);
  }

  // Static because the hooks are plain WINAPI functions with no object to reach; a second live
  // object would take over self_.
  static inline windows_path_limit* self_ = nullptr;
  static inline std::size_t longest_ = 0;
  // Each slot pairs the name of an imported function with its hook and is held for the object's
  // lifetime.
  slot<decltype(CreateFileW)> create_file_{"CreateFileW", &create_file};
  slot<decltype(GetFileAttributesW)> get_attributes_{"GetFileAttributesW", &get_attributes};
  slot<decltype(SetFileAttributesW)> set_attributes_{"SetFileAttributesW", &set_attributes};
  slot<decltype(DeleteFileW)> delete_file_{"DeleteFileW", &delete_file};
  slot<decltype(MoveFileW)> move_file_{"MoveFileW", &move_file};
  slot<decltype(MoveFileExW)> move_file_ex_{"MoveFileExW", &move_file_ex};
  slot<decltype(CopyFileW)> copy_file_{"CopyFileW", &copy_file};
};

}  // namespace

// A log whose path has MAX_PATH - 1 characters, the longest Windows opens
// by path for this program, is written, fresh and over a read-only previous
// log: nothing longer than the log's path is handed to the system by path
// (its temporary name goes by its folder's handle), and no partial file
// stays.
TEST_F(LogTest, WritesALogWhosePathHasMaxPathCharacters) {
  // The log path must come to MAX_PATH - 1 = 259 characters.
  const std::wstring tail = L"\\Uninstall.ulog";
  // The tail has 15 characters, and the 2 covers the separators after root and between the two
  // levels; a 40-character root leaves 202, split into 101 a's and 101 b's.
  const std::size_t room = MAX_PATH - 1 - tail.size() - root.native().size() - 2;
  ASSERT_GT(room, 10u);
  // The folder in two levels, as one name holds at most 255 characters.
  const std::wstring folder =
      at(std::wstring(room / 2, L'a') + L"\\" + std::wstring(room - room / 2, L'b'));
  const std::wstring longLog = folder + tail;
  ASSERT_EQ(longLog.size(), std::size_t{MAX_PATH - 1});
  fs::create_directories(folder);
  for (const bool previous : {false, true}) {
    SCOPED_TRACE(previous ? "over a read-only previous log" : "fresh");
    if (previous) {
      // The attribute is cleared first so the previous round's read-only log can be overwritten.
      SetFileAttributesW(longLog.c_str(), FILE_ATTRIBUTE_NORMAL);
      write_file(longLog, "old record");
      SetFileAttributesW(longLog.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    bool written = false;
    {
      // The limit is in force only around Write, so the test's own file calls are not refused.
      const windows_path_limit limit;
      written = journal.Write(longLog, folder, L"");
      // Every path the writer handed to the hooked functions was shorter than MAX_PATH.
      EXPECT_LT(windows_path_limit::longest(), std::size_t{MAX_PATH});
    }
    EXPECT_TRUE(written);
    EXPECT_EQ(read_file(longLog).substr(0, 2), "\xFF\xFE");
    EXPECT_TRUE(attributes(longLog) & FILE_ATTRIBUTE_READONLY);
    // Only the log stays in its folder: no temporary or partial file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  }
}

namespace {
// A named byte string for ReadBytes, whether the read counts as failed, and the entries expected
// from it.
struct ReadCase {
  const char* name;
  std::string bytes;
  bool readFailed;
  std::vector<EntryView> entries;
};

// A folder, a file of archive kind 3 left not done, and the key; reading gives body_entries, with
// the key's path empty.
const std::wstring body =
    L"0000:00ff:1 -- C:\\P\r\n"
    L"0001:0103:0 -- C:\\P\\k.txt\r\n"
    L"0002:05ff:1 -- " +
    key_text + L"\r\n";
const std::vector<EntryView> body_entries{
    {0, -1, true, L"C:\\P"}, {1, 3, false, L"C:\\P\\k.txt"}, {5, -1, true, L""}};

// Keeps the low byte of each character, giving the ANSI form of the ASCII test text.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Reading stops at the first line it cannot take and keeps the entries before it: a wrong version,
// a missing version line, text before the marker or missing header labels give nothing, while
// kinds 8 and 9, a done value of 2, a negative index, missing dashes or an empty line end the list
// there.
std::vector<ReadCase> read_cases() {
  // head.substr(26) drops the 26-character version line, so a case can put its own first line in
  // front.
  const std::wstring head = header(L"C:\\P", L"C:\\M");
  // The first two lines of body, used where reading must stop right after them.
  const std::wstring two = L"0000:00ff:1 -- C:\\P\r\n0001:0103:0 -- C:\\P\\k.txt\r\n";
  // UTF-16 with a byte-order mark and ANSI without one read the same; LF line ends, a missing
  // final line end, loose spacing, upper-case hex and indexes out of sequence are accepted, and a
  // code unit merely holding the byte 0A is no line end.
  return {
      {"utf16", utf16_bytes(head + body), false, body_entries},
      {"ansi_without_mark", narrow(head + body), false, body_entries},
      {"lf_only_and_no_final_line_end",
       narrow(head + L"0000:00ff:1 -- C:\\P\n0001:0103:0 -- C:\\P\\k.txt"),
       false,
       {body_entries[0], body_entries[1]}},
      {"version_2",
       utf16_bytes(L"// Uninstall Log File v2\r\n" + head.substr(26) + body),
       false,
       {}},
      {"no_version_line", utf16_bytes(body), false, {}},
      {"text_before_the_marker",
       utf16_bytes(L"// Old Uninstall Log File v1\r\n" + head.substr(26) + body),
       false,
       {}},
      {"missing_label",
       utf16_bytes(L"// Uninstall Log File v1\r\n//\r\n// Orvanta\r\n" + body),
       false,
       {}},
      {"kind_8",
       utf16_bytes(head + two + L"0002:0803:1 -- C:\\P\\x\r\n" + body),
       false,
       {body_entries[0], body_entries[1]}},
      {"kind_9",
       utf16_bytes(head + two + L"0002:0903:1 -- C:\\P\\x\r\n" + body),
       false,
       {body_entries[0], body_entries[1]}},
      {"done_2", utf16_bytes(head + L"0000:00ff:2 -- C:\\P\r\n" + body), false, {}},
      {"negative_index", utf16_bytes(head + L"-001:00ff:1 -- C:\\P\r\n"), false, {}},
      {"no_dashes", utf16_bytes(head + L"0000:00ff:1 C:\\P\r\n"), false, {}},
      {"empty_line",
       utf16_bytes(head + two + L"\r\n" + body),
       false,
       {body_entries[0], body_entries[1]}},
      {"read_failure_drops_partial_line",
       utf16_bytes(head + two + L"0002:05ff:1 -- HKEY"),
       true,
       {body_entries[0], body_entries[1]}},
      {"loose_spacing",
       utf16_bytes(L"////   Uninstall Log File v1  \r\n//\r\n//Install  X\r\n// Install Path :\r\n"
                   L"// Shortcut Path :\r\n//\r\n 7 : 00FF : 1 --   C:\\P  \r\n0:0103:0 -- "
                   L"C:\\P\\k.txt\r\n"),
       false,
       {body_entries[0], body_entries[1]}},
      {"code_units_holding_0a",
       utf16_bytes(head + L"0000:0100:1 -- C:\\\u010A\u4E0A\u0A00\u0A41\u4100\\f.txt\r\n"),
       false,
       {{1, 0, true, L"C:\\\u010A\u4E0A\u0A00\u0A41\u4100\\f.txt"}}},
  };
}
}  // namespace

// A fresh journal per case, so no case's entries carry into the next.
TEST(UninstallLogRead, HandMadeLogs) {
  for (const ReadCase& c : read_cases()) {
    SCOPED_TRACE(c.name);
    InstallJournal journal;
    journal.ReadBytes(c.bytes, c.readFailed);
    EXPECT_THAT(view(journal.GetPreviousEntries()), ElementsAreArray(c.entries));
  }
}

// An ANSI header is enough; a menu folder that does not exist is read as empty, while the existing
// install folder is kept.
TEST_F(LogTest, ReaderTakesOnlyExistingFoldersAndResets) {
  const std::wstring inst = at(L"inst");
  fs::create_directories(inst);
  journal.ReadBytes(narrow(header(inst, at(L"gone"))));
  EXPECT_EQ(journal.GetInstallPath(), inst);
  EXPECT_EQ(journal.GetMenuFolder(), L"");
  EXPECT_EQ(journal.GetPreviousProduct(), L"Orvanta 7.12b");

  // A file that is not there, or no file at all, leaves the journal empty.
  journal.ReadBytes(utf16_bytes(header(inst, inst) + body));
  // Reading a missing file, or nullptr, clears what an earlier read left: install path, previous
  // entries and previous product.
  journal.Read(at(L"missing.ulog").c_str());
  EXPECT_EQ(journal.GetInstallPath(), L"");
  EXPECT_TRUE(journal.GetPreviousEntries().empty());
  journal.ReadBytes(utf16_bytes(header(inst, inst) + body));
  journal.Read(nullptr);
  EXPECT_TRUE(journal.GetPreviousEntries().empty());
  EXPECT_EQ(journal.GetPreviousProduct(), L"");
}

// The log beside the registered uninstaller, else beside the installed
// program; never one beside the setup program (a downloads folder), nor one
// in a folder that ordinary users may change.
TEST_F(LogTest, FindsTheLogBesideTheRegisteredUninstaller) {
  // The process id in the key name keeps concurrent runs apart; the key is deleted at the end.
  const std::wstring key = L"MvJournalLogTest " + std::to_wstring(GetCurrentProcessId());
  const std::wstring subkey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + key;
  const std::wstring program = at(L"prog\\app.exe");
  fs::create_directories(root / L"prog");
  fs::create_directories(root / L"bin");

  // With no registered uninstaller and no log beside the program there is nothing to find.
  EXPECT_EQ(FindPreviousUninstallLog(key, program), L"");
  write_file(at(L"prog\\Uninstall.ulog"), "x");
  EXPECT_EQ(FindPreviousUninstallLog(key, program), at(L"prog\\Uninstall.ulog"));

  const std::wstring uninstaller = at(L"bin\\Uninstall.exe");
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, subkey.c_str(), L"UninstallString", REG_SZ,
                            uninstaller.c_str(), DWORD((uninstaller.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // A registered uninstaller whose folder holds no log falls back to the log beside the program.
  EXPECT_EQ(FindPreviousUninstallLog(key, program), at(L"prog\\Uninstall.ulog"));
  write_file(at(L"bin\\Uninstall.ulog"), "x");
  EXPECT_EQ(FindPreviousUninstallLog(key, program), at(L"bin\\Uninstall.ulog"));

  // The value as the setup writes it for a path with a blank: quoted.
  const std::wstring spaced = at(L"my bin\\Uninstall.exe");
  fs::create_directories(root / L"my bin");
  write_file(at(L"my bin\\Uninstall.ulog"), "x");
  // The quotes around the registered value are stripped before its folder is taken.
  const std::wstring quoted = QuoteUninstallString(spaced);
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, subkey.c_str(), L"UninstallString", REG_SZ,
                            quoted.c_str(), DWORD((quoted.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  EXPECT_EQ(FindPreviousUninstallLog(key, program), at(L"my bin\\Uninstall.ulog"));

  // Folders that a user owns and may write to are passed over.
  const std::wstring planted = at(L"planted bin\\Uninstall.exe");
  fs::create_directories(root / L"planted bin");
  write_file(at(L"planted bin\\Uninstall.ulog"), "x");
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, subkey.c_str(), L"UninstallString", REG_SZ,
                            planted.c_str(), DWORD((planted.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  {
    // While this object lives, the planted folders count as writable by ordinary users: the
    // planted uninstaller folder is passed over for the program's log, and a program in such a
    // folder gives nothing.
    planted_test::planted_folder_security users_folders;
    EXPECT_EQ(FindPreviousUninstallLog(key, program), at(L"prog\\Uninstall.ulog"));
    fs::create_directories(root / L"planted prog");
    write_file(at(L"planted prog\\Uninstall.ulog"), "x");
    EXPECT_EQ(FindPreviousUninstallLog(key, at(L"planted prog\\app.exe")), L"");
  }
  // With the object gone, the planted folder is an ordinary one again and wins as the registered
  // uninstaller's folder.
  EXPECT_EQ(FindPreviousUninstallLog(key, program), at(L"planted bin\\Uninstall.ulog"));
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, subkey.c_str());
}

// The search without arguments looks up the product's own key and program, and a log beside the
// running program must never be taken.
TEST_F(LogTest, NeverTakesTheLogBesideTheSetupProgram) {
  // A registered installation of the product would be found first.
  if (!FindPreviousUninstallLog(ProductRegistryKey(), GetInstalledProgramPath()).empty())
    GTEST_SKIP() << "an installation of the product is registered";
  // module_path() is the running test program, standing where the setup program would be started
  // from.
  const fs::path beside = mv::module_path().parent_path() / L"Uninstall.ulog";
  ASSERT_FALSE(fs::exists(beside));
  write_file(beside.wstring(), "x");
  EXPECT_EQ(FindPreviousUninstallLog(), L"");
  // Removes the planted log so a later run passes the existence check above.
  fs::remove(beside);
}

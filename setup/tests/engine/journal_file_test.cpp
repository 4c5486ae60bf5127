// The install journal on disk: its records, and the rollback at the next
// start of an installation that was ended at any point, its journal file
// whole, cut at a record boundary or inside a record.
#include "install_journal.hpp"
#include "journal_file.hpp"
#include "payload.hpp"
#include "step_pause.hpp"

#include "journal_scratch.hpp"
#include "planted_paths.hpp"
#include "stock_security.hpp"
#include "payload_support.hpp"
#include "unlinked_paths.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>

using namespace journal_test;
using planted_test::planted_folder_security;
using ::testing::ElementsAre;

namespace {

// What a folder tree holds: every folder, and every file with its content
// and read-only attribute.
struct tree_state {
  std::set<std::wstring> folders;
  std::map<std::wstring, std::pair<std::string, bool>> files;
  bool operator==(const tree_state&) const = default;
};

std::ostream& operator<<(std::ostream& out, const tree_state& t) {
  for (const auto& f : t.folders) out << "\n  " << fs::path(f).string() << "\\";
  for (const auto& [f, c] : t.files)
    out << "\n  " << fs::path(f).string() << " = " << c.first.substr(0, 16)
        << (c.first.size() > 16 ? "..." : "") << (c.second ? " (read-only)" : "");
  return out;
}

tree_state read_tree(const fs::path& root, const fs::path& skip = {}) {
  tree_state t;
  for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
    const fs::path p = it->path();
    if (!skip.empty() && (p == skip || p.parent_path() == skip)) continue;
    const std::wstring rel = p.lexically_relative(root).wstring();
    if (it->is_directory()) {
      t.folders.insert(rel);
    } else {
      // Shared as the installation shares what it holds open to move it.
      const mv::file_handle in(
          CreateFileW(p.c_str(), GENERIC_READ, mv::share_all, nullptr, OPEN_EXISTING, 0, nullptr));
      std::string content;
      char piece[4096];
      DWORD read = 0;
      while (in && ReadFile(in.get(), piece, sizeof piece, &read, nullptr) && read != 0)
        content.append(piece, read);
      t.files[rel] = {content, (GetFileAttributesW(p.c_str()) & FILE_ATTRIBUTE_READONLY) != 0};
    }
  }
  return t;
}

void write_tree(const fs::path& root, const tree_state& t) {
  make_all_writable(root);
  std::error_code error;
  fs::remove_all(root, error);
  fs::create_directories(root);
  for (const auto& f : t.folders) fs::create_directories(root / f);
  for (const auto& [f, c] : t.files) {
    fs::create_directories((root / f).parent_path());
    std::ofstream(root / f, std::ios::binary) << c.first;
    if (c.second) SetFileAttributesW((root / f).c_str(), FILE_ATTRIBUTE_READONLY);
  }
}

// The offsets at which the records of a journal file end.
std::vector<std::size_t> record_ends(const std::string& bytes) {
  std::vector<std::size_t> ends;
  std::size_t pos = journal_file::magic().size();
  while (pos + 8 <= bytes.size()) {
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i)
      length |= std::size_t(static_cast<unsigned char>(bytes[pos + i])) << (8 * i);
    pos += 8 + length;
    if (pos > bytes.size()) break;
    ends.push_back(pos);
  }
  return ends;
}

class JournalFileTest : public scratch_tree {
protected:
  void SetUp() override {
    scratch_tree::SetUp();
    fs::remove_all(root / L"backup");
    machine = root / L"machine";
    temp = root / L"temp";
    folder = temp / L"morvane_{journal-test}";
    settings.productText = L"Orvanta 7.12b";
    settings.productKey = L"MvJournalFileTest";
    settings.backupFolder = folder.wstring();
    settings.shortcutFolders = {(machine / L"menu").wstring()};
  }

  fs::path machine, temp, folder;
  InstallJournal::Settings settings;
};

}  // namespace

TEST(JournalFileRecords, RoundTripAndDamage) {
  journal_file::record a;
  a.type = journal_file::entry;
  a.kind = InstallJournal::File;
  a.archive_kind = 3;
  a.flags = journal_file::awaits_backup | journal_file::done;
  a.path = L"C:\\P\\\x4E0A.txt";
  a.backup = L"C:\\T\\mv1.tmp";
  a.unsaved = L"x";
  journal_file::record b;
  b.type = journal_file::committed;
  const std::string one = journal_file::encode(a), two = journal_file::encode(b);
  const std::string whole = std::string(journal_file::magic()) + one + two;

  std::vector<journal_file::record> records;
  ASSERT_TRUE(journal_file::decode(whole, records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].type, journal_file::entry);
  EXPECT_EQ(records[0].kind, 1u);
  EXPECT_EQ(records[0].archive_kind, 3);
  EXPECT_EQ(records[0].flags, a.flags);
  EXPECT_EQ(records[0].path, a.path);
  EXPECT_EQ(records[0].backup, a.backup);
  EXPECT_EQ(records[0].backup_of, L"");
  EXPECT_EQ(records[0].unsaved, L"x");
  EXPECT_EQ(records[1].type, journal_file::committed);
  EXPECT_EQ(records[1].archive_kind, -1);

  // Cut anywhere: the whole records before the cut are read, no others.
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    const bool is_journal = cut >= journal_file::magic().size();
    EXPECT_EQ(journal_file::decode(whole.substr(0, cut), records), is_journal);
    const std::size_t whole_records = cut < journal_file::magic().size() + one.size() ? 0
                                      : cut < whole.size()                            ? 1
                                                                                      : 2;
    EXPECT_EQ(records.size(), whole_records);
  }
  // Any byte changed in a record ends the reading before that record.
  for (std::size_t i = journal_file::magic().size(); i < whole.size(); ++i) {
    std::string damaged = whole;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x40);
    ASSERT_TRUE(journal_file::decode(damaged, records));
    EXPECT_EQ(records.size(), i < journal_file::magic().size() + one.size() ? 0u : 1u) << i;
  }
  EXPECT_FALSE(journal_file::decode("MVJRNL2" + std::string(1, '\0') + one, records));
}

// Records added to a journal file: it is made with its header when it is
// missing or holds no journal, a second addition follows the first, and
// what a cut write left after the last whole record is cut off first.
TEST_F(JournalFileTest, RecordsAreAddedAfterTheLastWholeOne) {
  fs::create_directories(folder);
  const std::wstring list = (folder / kKeptListName).wstring();
  journal_file::record a;
  a.type = journal_file::kept;
  a.path = L"C:\\P\\a.orv";
  a.backup = L"mv1.tmp.kept";
  journal_file::record b = a;
  b.path = L"C:\\P\\b.orv";
  b.backup = L"mv2.tmp.kept";
  const auto listed = [&] {
    std::vector<journal_file::record> records;
    EXPECT_TRUE(journal_file::decode(read_file(list), records));
    std::vector<std::wstring> texts;
    for (const auto& r : records) texts.push_back(std::wstring(1, wchar_t(r.type)) + L":" + r.path);
    return texts;
  };
  int flushes = 0;
  const auto flush = [&](HANDLE h) {
    ++flushes;
    return FlushFileBuffers(h);
  };
  for (const std::string& before : {std::string(), std::string("not a journal")}) {
    if (before.empty()) {
      fs::remove(list);
    } else {
      write_file(list, before);
    }
    ASSERT_TRUE(journal_file::append(list, settings.productKey, {a}, flush));
    EXPECT_THAT(listed(), ElementsAre(L"H:" + settings.productKey, L"K:C:\\P\\a.orv"));
  }
  // A record cut short at the end.
  const std::string whole = read_file(list);
  write_file(list, whole + journal_file::encode(b).substr(0, 9));
  ASSERT_TRUE(journal_file::append(list, settings.productKey, {b}, flush));
  EXPECT_EQ(read_file(list), whole + journal_file::encode(b));
  EXPECT_EQ(flushes, 3);
}

// A small installation over an earlier one, with the journal file on, its
// files committed one by one and in groups: files
// replaced (one read-only), a kept file the user changed, new files in new
// folders, an empty file, a shortcut that replaces the previous one and the
// uninstall log. It is ended at every point where the journal file has just
// reached the disk, in the middle of writing each file and at each step of
// a group (a file begun, a file about to take its name), and the next
// start must bring back exactly what was there; with the journal file cut
// at every record boundary and inside every record of the last write too.
TEST_F(JournalFileTest, InterruptedAnywhereTheNextStartPutsEverythingBack) {
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "in groups" : "one by one");
    const fs::path inst = machine / L"inst";
    make_all_writable(root);
    fs::remove_all(machine);
    fs::remove_all(temp);
    fs::create_directories(inst);
    fs::create_directories(machine / L"menu" / L"Old");
    write_file((inst / L"old.txt").wstring(), "old text");
    write_file((inst / L"ro.txt").wstring(), "old read-only");
    SetFileAttributesW((inst / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    write_file((inst / L"keep.ini").wstring(), "the user's settings");
    write_file((inst / L"Uninstall.ulog").wstring(), "the previous log");
    SetFileAttributesW((inst / L"Uninstall.ulog").c_str(), FILE_ATTRIBUTE_READONLY);
    const std::wstring old_link = (machine / L"menu" / L"Old" / L"Orvanta.lnk").wstring();
    write_file(old_link, "old link");
    fs::create_directories(temp);
    const tree_state original = read_tree(machine);

    // The states an interruption can leave: the machine and the journal file.
    struct stop {
      tree_state machine, private_folder;
      bool synced;  // at a write of the journal file, else inside a file
    };
    std::vector<stop> stops;
    const auto take = [&](bool synced) {
      stops.push_back({read_tree(machine), read_tree(folder), synced});
    };

    InstallJournal journal;
    InstallJournal::Settings s = settings;
    s.beforeChange = [&] { take(true); };
    journal.SetSettings(s);
    // Inside a group too: before a record is on the disk, and before and
    // between the renames.
    const auto old_pause = mv::details::exchange_step_pause(
        [&](std::string_view, const std::wstring&) { take(false); });
    journal.ReadBytes(
        utf16_bytes(L"// Uninstall Log File v1\r\n//\r\n// Install Orvanta 7.12b\r\n"
                    L"// Install Path : \r\n// Shortcut Path : \r\n// ---\r\n"
                    L"0000:02ff:1 -- " +
                    old_link + L"\r\n"));
    fs::create_directories(folder);
    ASSERT_TRUE(journal.StartJournalFile(folder.wstring()));

    payload_test::archive_spec archive;
    archive.entries = {
        {L"old.txt", L"<InstallPath>", std::string(10000, 'o'), 0},
        {L"ro.txt", L"<InstallPath>", "new read-only", 1},
        {L"keep.ini", L"<InstallPath>", "shipped settings", 3},
        {L"n.txt", L"<InstallPath>\\new\\deep", std::string(9000, 'n'), 0},
        {L"e.txt", L"<InstallPath>\\new", "", 0},
    };
    std::istringstream payload(payload_test::bzip2(archive.raw()));
    bool writing = false;
    const auto callback = [&](mv::notification n) {
      if (auto b = n.get_if<mv::notification::entry_begin>()) {
        const std::wstring& path = b->entry->destination;
        if (b->entry->type == 3 && fs::exists(path)) {
          journal.AddFile(path, 3, true);
          journal.SetResult(true);
          return mv::notification::skip;
        }
        const int kind = int(b->entry->type);
        if (!(grouped ? journal.AddGroupedFile(path, kind) : journal.AddFile(path, kind, false)))
          return mv::notification::abort;
        writing = true;
      } else if (n.get_if<mv::notification::entry_end>()) {
        journal.SetResult(true);
        writing = false;
      } else if (n.get_if<mv::notification::progress>() && writing) {
        take(false);
      }
      return mv::notification::proceed;
    };
    const mv::extract_paths paths{inst.wstring(), L"", folder.wstring()};
    // Groups of two: old.txt with ro.txt, both replaced, then n.txt with e.txt.
    const bool extracted =
        grouped
            ? mv::extract_archive(payload, paths, callback, {},
                                  {.max_files = 2,
                                   .before_commit =
                                       [&] {
                                         if (!journal.CommitGroup())
                                           throw std::runtime_error("the group was not recorded");
                                       }})
            : mv::extract_archive(payload, paths, callback);
    mv::details::exchange_step_pause(old_pause);
    ASSERT_TRUE(extracted);
    SetFileAttributesW((inst / L"ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    const std::wstring new_link = (machine / L"menu" / L"New" / L"Orvanta.lnk").wstring();
    ASSERT_TRUE(journal.AddShortcut(0, (machine / L"menu" / L"New").wstring(), new_link));
    write_file(new_link, "new link");
    journal.SetResult(true, new_link);
    const std::size_t before_log = stops.size();
    ASSERT_TRUE(journal.Write((inst / L"Uninstall.ulog").wstring(), inst.wstring(),
                              (machine / L"menu" / L"New").wstring()));
    const tree_state installed = read_tree(machine);
    journal.EndJournalFile();
    ASSERT_FALSE(fs::exists(folder / kJournalFileName));
    EXPECT_NE(installed, original);
    ASSERT_GT(stops.size(), before_log + 2);
    ASSERT_TRUE(stops.back().synced);  // the last write marks the installation complete

    const auto recover = [&](const stop& at, const std::string& journal_bytes) {
      write_tree(machine, at.machine);
      write_tree(folder, at.private_folder);
      std::ofstream(folder / kJournalFileName, std::ios::binary | std::ios::trunc) << journal_bytes;
      RecoverInterruptedInstallations(temp.wstring(), settings);
      EXPECT_FALSE(fs::exists(folder)) << "the private folder is left";
    };
    std::size_t previous_length = 0;
    for (std::size_t i = 0; i < stops.size(); ++i) {
      SCOPED_TRACE("stop " + std::to_string(i) + (stops[i].synced ? " (journal written)" : ""));
      const std::string bytes = stops[i].private_folder.files.at(kJournalFileName).first;
      const bool complete = i + 1 == stops.size();
      recover(stops[i], bytes);
      EXPECT_EQ(read_tree(machine), complete ? installed : original);
      if (!stops[i].synced) continue;
      // The same write cut short: at each record boundary and inside each
      // record it added, the changes it announced have not begun.
      std::vector<std::size_t> cuts;
      std::size_t start = journal_file::magic().size();
      for (const std::size_t end : record_ends(bytes)) {
        if (end > previous_length)
          for (const std::size_t cut : {start + 4, (start + end) / 2, end - 1, end})
            if (cut < bytes.size()) cuts.push_back(cut);
        start = end;
      }
      for (const std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(bytes.size()));
        recover(stops[i], bytes.substr(0, cut));
        EXPECT_EQ(read_tree(machine), original);
      }
      previous_length = bytes.size();
    }
  }
}

// Which private folders are rolled back and removed at the next start.
TEST_F(JournalFileTest, OnlyTheProductsOwnUnusedJournalsAreRolledBack) {
  fs::create_directories(machine);
  fs::create_directories(temp);
  const auto make = [&](const std::wstring& name, const std::wstring& product) {
    const fs::path f = temp / name;
    fs::create_directories(f);
    InstallJournal j;
    InstallJournal::Settings s = settings;
    s.productKey = product;
    s.backupFolder = f.wstring();
    j.SetSettings(s);
    EXPECT_TRUE(j.StartJournalFile(f.wstring()));
    const std::wstring file = (machine / (name + L".txt")).wstring();
    EXPECT_TRUE(j.AddFile(file, 0, false));
    write_file(file, "new");
    j.SetResult(true);
    return j.GetSettings();
  };
  const auto own = [&](const std::wstring& name) { return make(name, settings.productKey); };
  // An installation that was ended: rolled back, its folder removed.
  own(L"morvane_{ended}");
  // An installation with its journal file in `f` that wrote one file.
  const auto begin = [&](const fs::path& f, const wchar_t* file, const char* content) {
    fs::create_directories(f);
    auto j = std::make_unique<InstallJournal>();
    InstallJournal::Settings s = settings;
    s.backupFolder = f.wstring();
    j->SetSettings(s);
    EXPECT_TRUE(j->StartJournalFile(f.wstring()));
    EXPECT_TRUE(j->AddFile((machine / file).wstring(), 0, false));
    write_file((machine / file).wstring(), content);
    j->SetResult(true);
    return j;
  };
  // One that finished but could not remove its folder: only removed.
  begin(temp / L"morvane_{complete}", L"complete.txt", "kept")->DeleteBackups();
  // Another product's, a journal in use, a folder of another name and a
  // folder without a journal.
  make(L"morvane_{other}", L"Another Product");
  // The running one replaced a file: its backup is in its folder.
  const fs::path busy_folder = temp / L"morvane_{busy}";
  write_file((machine / L"busy.txt").wstring(), "previous");
  const auto busy = begin(busy_folder, L"busy.txt", "running");
  const std::wstring busy_backup = busy->GetNewEntries().back().backup;
  ASSERT_FALSE(busy_backup.empty());
  own(L"elsewhere");
  // A folder that someone other than the administrators could have filled.
  own(L"morvane_{planted}");
  fs::create_directories(temp / L"morvane_{empty}" / L"sub");
  write_file((temp / L"morvane_{empty}" / L"DSetup.dll").wstring(), "left");

  {
    planted_folder_security users_folder;
    RecoverInterruptedInstallations(temp.wstring(), settings);
  }
  EXPECT_FALSE(fs::exists(machine / L"morvane_{ended}.txt"));
  EXPECT_FALSE(fs::exists(temp / L"morvane_{ended}"));
  EXPECT_EQ(read_file((machine / L"complete.txt").wstring()), "kept");
  EXPECT_FALSE(fs::exists(temp / L"morvane_{complete}"));
  EXPECT_EQ(read_file((machine / L"morvane_{other}.txt").wstring()), "new");
  EXPECT_TRUE(fs::exists(temp / L"morvane_{other}" / kJournalFileName));
  EXPECT_EQ(read_file((machine / L"busy.txt").wstring()), "running");
  EXPECT_TRUE(fs::exists(busy_folder / kJournalFileName));
  EXPECT_EQ(read_file(busy_backup), "previous");
  EXPECT_EQ(read_file((machine / L"elsewhere.txt").wstring()), "new");
  EXPECT_FALSE(fs::exists(temp / L"morvane_{empty}"));
  EXPECT_EQ(read_file((machine / L"morvane_{planted}.txt").wstring()), "new");
  EXPECT_TRUE(fs::exists(temp / L"morvane_{planted}" / kJournalFileName));
  busy->EndJournalFile();
}

// In a folder that reads as a stock Windows's Temp (users may add files and
// folders to it, and own what they add) the next start still finds its own
// private folders, made with their protected DACL, and rolls them back; a
// folder that a user made there under such a name is left.
TEST_F(JournalFileTest, PrivateFoldersInAStockTempAreRecognised) {
  fs::create_directories(machine);
  fs::create_directories(temp);
  for (const wchar_t* name : {L"morvane_{own}", L"morvane_{planted}"}) {
    const fs::path f = temp / name;
    fs::create_directories(f);
    InstallJournal j;
    InstallJournal::Settings s = settings;
    s.backupFolder = f.wstring();
    j.SetSettings(s);
    ASSERT_TRUE(j.StartJournalFile(f.wstring()));
    const std::wstring file = (machine / (std::wstring(name) + L".txt")).wstring();
    ASSERT_TRUE(j.AddFile(file, 0, false));
    write_file(file, "new");
    j.SetResult(true);
  }
  {
    // The private folder as Windows keeps it: owned by Administrators (an
    // elevated administrator's new objects are), its own protected DACL.
    const stock_test::stock_folder_security stock(
        {{temp.wstring(), stock_test::windows_temp},
         {(temp / L"morvane_{own}").wstring(), L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)"}});
    RecoverInterruptedInstallations(temp.wstring(), settings);
  }
  EXPECT_FALSE(fs::exists(machine / L"morvane_{own}.txt"));
  EXPECT_FALSE(fs::exists(temp / L"morvane_{own}"));
  EXPECT_EQ(read_file((machine / L"morvane_{planted}.txt").wstring()), "new");
  EXPECT_TRUE(fs::exists(temp / L"morvane_{planted}" / kJournalFileName));
}

// A backup whose completion never reached the disk: if the file is still at
// its place, the backup was never finished (a copy cut short, a move across
// drives cut short) and the file stays; if it is gone, the move was complete
// and the backup goes back.
TEST_F(JournalFileTest, UnconfirmedBackupIsSettledByWhatIsThere) {
  struct case_t {
    const char* name;
    bool file_there;
    std::string expected;
  };
  for (const case_t& c :
       {case_t{"copy cut short", true, "original"}, case_t{"move complete", false, "original"}}) {
    SCOPED_TRACE(c.name);
    fs::create_directories(machine);
    fs::create_directories(folder);
    const std::wstring file = (machine / L"f.txt").wstring();
    const std::wstring backup = (folder / L"mv1.tmp").wstring();
    if (c.file_there) write_file(file, "original");
    write_file(backup, c.file_there ? "orig" : "original");
    auto w =
        journal_file::writer::create((folder / kJournalFileName).wstring(), settings.productKey);
    ASSERT_TRUE(w);
    journal_file::record e;
    e.type = journal_file::entry;
    e.kind = InstallJournal::File;
    e.archive_kind = 0;
    e.flags = journal_file::awaits_backup;
    e.path = file;
    e.backup = backup;
    w->append(e);
    ASSERT_TRUE(w->sync());
    w.reset();

    RecoverInterruptedInstallations(temp.wstring(), settings);
    EXPECT_EQ(read_file(file), c.expected);
    EXPECT_FALSE(fs::exists(folder));
    fs::remove(file);
  }
}

// The next start removes the partial files in the folders of an interrupted
// installation by their shape. A journal file of an earlier run, which
// named them by the destination's name and their ending alone ("a.dll.mvpart",
// "a.dll.1.mvpart"), has each name with that ending removed; with one of
// this version a name that merely ends so stays.
TEST_F(JournalFileTest, PartialFilesGoByTheirShapeOrAfterAnEarlierRunByTheirEnding) {
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier run's journal" : "this version's journal");
    const fs::path bin = machine / L"bin";
    fs::create_directories(bin);
    fs::create_directories(folder);
    const std::wstring file = (bin / L"a.dll").wstring();
    const std::wstring partial = mv::new_partial_file_path(file).native();
    const std::wstring others[] = {file + L".mvpart", file + L".1.mvpart",
                                   (bin / L"notes.mvpart").wstring()};
    write_file(partial, "partial");
    for (const std::wstring& other : others) write_file(other, "partial");
    // An interrupted group: its folder's record, then its file's.
    journal_file::record partials;
    partials.type = journal_file::partials;
    partials.path = bin.wstring();
    journal_file::record entry;
    entry.type = journal_file::entry;
    entry.kind = InstallJournal::File;
    entry.archive_kind = 0;
    entry.path = file;
    if (earlier) {
      journal_file::record header;
      header.type = journal_file::header;
      header.path = settings.productKey;
      std::ofstream(folder / kJournalFileName, std::ios::binary)
          << journal_file::magic() << journal_file::encode(header) << journal_file::encode(partials)
          << journal_file::encode(entry);
    } else {
      auto w =
          journal_file::writer::create((folder / kJournalFileName).wstring(), settings.productKey);
      ASSERT_TRUE(w);
      w->append(partials);
      w->append(entry);
      ASSERT_TRUE(w->sync());
    }

    RecoverInterruptedInstallations(temp.wstring(), settings);
    EXPECT_FALSE(exists(partial));
    for (const std::wstring& other : others)
      EXPECT_EQ(exists(other), !earlier) << fs::path(other).string();
    EXPECT_FALSE(fs::exists(folder));
    fs::remove_all(machine);
  }
}

// The next start's rollback cannot put a file back (the new one is held
// open): the backup of the previous version, the journal file and the
// private folder stay, and a later start finishes the undo.
TEST_F(JournalFileTest, RecoveryThatCannotPutAFileBackKeepsItsBackupForTheNextStart) {
  fs::create_directories(machine);
  fs::create_directories(folder);
  const std::wstring file = (machine / L"lib03.dll").wstring();
  write_file(file, "previous version");
  {
    InstallJournal journal;
    journal.SetSettings(settings);
    ASSERT_TRUE(journal.StartJournalFile(folder.wstring()));
    ASSERT_TRUE(journal.AddFile(file, 0, false));
    write_file(file, "damaged update");
    journal.SetResult(true);
  }  // ended from outside: its journal file stays
  HANDLE busy = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(RecoverInterruptedInstallations(temp.wstring(), settings));
  EXPECT_NE(GetLastError(), DWORD(ERROR_SUCCESS));
  CloseHandle(busy);
  EXPECT_TRUE(fs::exists(folder / kJournalFileName));
  EXPECT_EQ(read_file(file), "damaged update");
  std::size_t backups = 0;
  for (const auto& f : fs::directory_iterator(folder))
    if (f.path().filename() != kJournalFileName) {
      ++backups;
      EXPECT_EQ(read_file(f.path().wstring()), "previous version");
    }
  EXPECT_EQ(backups, 1u);

  EXPECT_TRUE(RecoverInterruptedInstallations(temp.wstring(), settings));
  EXPECT_EQ(read_file(file), "previous version");
  EXPECT_FALSE(fs::exists(folder));
}

// A long rollback at the start lets its caller pump its window's messages:
// the idle function runs after each entry undone, last to first (and while
// the journal file is read and the folder removed).
TEST_F(JournalFileTest, RecoveryCallsItsIdleFunctionAfterEachEntry) {
  fs::create_directories(machine);
  fs::create_directories(folder);
  std::vector<std::wstring> files;
  for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"})
    files.push_back((machine / name).wstring());
  {
    InstallJournal journal;
    journal.SetSettings(settings);
    ASSERT_TRUE(journal.StartJournalFile(folder.wstring()));
    for (const std::wstring& file : files) {
      ASSERT_TRUE(journal.AddFile(file, 0, false));
      write_file(file, "new");
      journal.SetResult(true);
    }
  }  // ended from outside: its journal file stays
  // Which of the files are still there at each call, each state once.
  std::vector<std::vector<bool>> seen;
  const auto idle = [&] {
    std::vector<bool> there;
    for (const std::wstring& file : files) there.push_back(exists(file));
    if (seen.empty() || seen.back() != there) seen.push_back(there);
  };
  EXPECT_TRUE(RecoverInterruptedInstallations(temp.wstring(), settings, idle));
  EXPECT_EQ(
      seen,
      (std::vector<std::vector<bool>>{
          {true, true, true}, {true, true, false}, {true, false, false}, {false, false, false}}));
  EXPECT_FALSE(fs::exists(folder));
}

// A copied backup (a keep_existing file, the previous log) is on the disk
// before the record that says it is saved: a rollback after a power cut
// never puts an empty copy over the original.
TEST_F(JournalFileTest, CopiedBackupIsFlushedBeforeItsRecord) {
  fs::create_directories(machine);
  fs::create_directories(folder);
  const std::wstring file = (machine / L"settings.ini").wstring();
  write_file(file, "the user's settings");
  std::vector<std::wstring> events;
  InstallJournal::Settings s = settings;
  s.flushFile = [&](HANDLE h) {
    const std::wstring path = mv::final_path(h);
    events.push_back(fs::path(path).filename() == kJournalFileName ? L"journal" : L"copy");
    return FlushFileBuffers(h);
  };
  s.beforeChange = [&] { events.push_back(L"synced"); };
  InstallJournal journal;
  journal.SetSettings(s);
  ASSERT_TRUE(journal.StartJournalFile(folder.wstring()));
  events.clear();
  ASSERT_TRUE(journal.AddFile(file, 3, true));
  journal.SetResult(true);
  EXPECT_THAT(events, ElementsAre(L"journal", L"synced", L"copy", L"journal", L"synced"));
  EXPECT_EQ(read_file(journal.GetNewEntries().back().backup), "the user's settings");
  journal.EndJournalFile();
}

// The record that ends the installation does not reach the disk: the
// backups stay, for the rollback that the next start may still do.
TEST_F(JournalFileTest, BackupsStayWhenTheCommitRecordIsNotOnTheDisk) {
  fs::create_directories(machine);
  fs::create_directories(folder);
  const std::wstring file = (machine / L"lib03.dll").wstring();
  write_file(file, "previous version");
  bool failing = false;
  InstallJournal::Settings s = settings;
  s.flushFile = [&](HANDLE h) {
    if (failing) {
      SetLastError(ERROR_WRITE_FAULT);
      return FALSE;
    }
    return FlushFileBuffers(h);
  };
  InstallJournal journal;
  journal.SetSettings(s);
  ASSERT_TRUE(journal.StartJournalFile(folder.wstring()));
  ASSERT_TRUE(journal.AddFile(file, 0, false));
  const std::wstring saved = journal.GetNewEntries().back().backup;
  write_file(file, "new version");
  journal.SetResult(true);
  failing = true;
  EXPECT_FALSE(journal.DeleteBackups());
  EXPECT_EQ(read_file(saved), "previous version");
  failing = false;
  journal.EndJournalFile();
}

// An update whose Uninstall key could not be saved (a full disk) leaves the
// key as it was: that step can never be undone, and is over. The failed
// installation's own rollback ends, and so does the next start's, which
// then goes on, naming the key it left.
TEST_F(JournalFileTest, KeyThatCouldNotBeSavedDoesNotHoldBackLaterStarts) {
  const std::wstring uninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  const std::wstring key_path = uninstall + L"\\" + settings.productKey;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  int saves = 0;
  settings.saveKey = [&saves](HKEY, const wchar_t*) {
    ++saves;
    return LSTATUS(ERROR_DISK_FULL);
  };
  const auto key_exists = [&] {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path.c_str(), 0, KEY_READ, &opened)) return false;
    RegCloseKey(opened);
    return true;
  };
  for (const bool ended_from_outside : {false, true}) {
    SCOPED_TRACE(ended_from_outside ? "ended from outside" : "failed");
    fs::create_directories(folder);
    {
      InstallJournal journal;
      journal.SetSettings(settings);
      ASSERT_TRUE(journal.StartJournalFile(folder.wstring()));
      journal.AddUninstallKey(key);
      journal.SetResult(true);
      if (!ended_from_outside) {
        EXPECT_TRUE(journal.Rollback());
        ASSERT_EQ(journal.LastRollback().left.size(), 1u);
        EXPECT_EQ(journal.LastRollback().left[0].path, journal.UninstallKeyText());
        journal.EndJournalFile();
      }
    }
    InstallJournal::RollbackReport report;
    EXPECT_TRUE(RecoverInterruptedInstallations(temp.wstring(), settings, {}, &report));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(report.left.size(), ended_from_outside ? 1u : 0u);
    EXPECT_TRUE(report.held.empty());
    EXPECT_TRUE(key_exists());
  }
  EXPECT_EQ(saves, 2);
  RegCloseKey(key);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_path.c_str());
}

// --- The private folder's removal ------------------------------------------

// What was put into a private folder that the next start removes: a folder
// that users may change, a folder holding a link to a victim folder, a
// link, and a file that a program holds open without sharing, so that it
// cannot even be looked at. The start removes by handle what is the
// installation's own, enters neither the link nor the folder that others
// could change, and leaves each of them as it is, named; the backup that a
// rollback kept stays, and is named too; nothing changes where the links
// lead.
TEST_F(JournalFileTest, PrivateFolderGoesByHandleLeavingWhatIsNotItsOwn) {
  const fs::path victim = root / L"victim";
  fs::create_directories(victim / L"sub");
  write_file((victim / L"system.ini").wstring(), "the victim's");
  write_file((victim / L"sub" / L"system.dll").wstring(), "the victim's library");
  const tree_state victim_before = read_tree(victim);
  fs::create_directories(folder / L"own" / L"deeper");
  write_file((folder / L"mv1.tmp").wstring(), "a backup");
  write_file((folder / L"own" / L"deeper" / L"DSetup.dll").wstring(), "a temporary file");
  write_file((folder / L"mv2.tmp.kept").wstring(), "the user's previous file");
  fs::create_directories(folder / L"mv3.tmp");
  write_file((folder / L"mv3.tmp" / L"example2.orv").wstring(), "the installation's");
  ASSERT_TRUE(
      planted_test::plant_link(victim.wstring(), (folder / L"mv3.tmp" / L"link").wstring()));
  fs::create_directories(folder / L"planted");
  write_file((folder / L"planted" / L"mine.txt").wstring(), "a user's");
  ASSERT_TRUE(planted_test::plant_link(victim.wstring(), (folder / L"link").wstring()));
  const std::wstring busy = (folder / L"own" / L"busy.tmp").wstring();
  write_file(busy, "held");
  const mv::file_handle held(
      CreateFileW(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);

  InstallJournal::RollbackReport report;
  int idles = 0;
  {
    const planted_folder_security users_folder;
    EXPECT_TRUE(RecoverInterruptedInstallations(
        temp.wstring(), settings, [&] { ++idles; }, &report));
  }
  EXPECT_EQ(read_tree(victim), victim_before);
  std::vector<std::wstring> left, kept;
  for (const auto& l : report.left) (l.kept.empty() ? left : kept).push_back(l.path + l.kept);
  EXPECT_THAT(left, ::testing::UnorderedElementsAre((folder / L"link").wstring(),
                                                    (folder / L"mv3.tmp" / L"link").wstring(),
                                                    (folder / L"planted").wstring(), busy));
  // Kept by an earlier version: named by its place alone.
  EXPECT_THAT(kept, ElementsAre((folder / L"mv2.tmp.kept").wstring()));
  EXPECT_EQ(read_file((folder / L"mv2.tmp.kept").wstring()), "the user's previous file");
  EXPECT_TRUE(exists(busy));
  EXPECT_EQ(read_file((folder / L"planted" / L"mine.txt").wstring()), "a user's");
  EXPECT_FALSE(fs::exists(folder / L"mv1.tmp"));
  EXPECT_FALSE(fs::exists(folder / L"own" / L"deeper"));
  EXPECT_FALSE(fs::exists(folder / L"mv3.tmp" / L"example2.orv"));
  EXPECT_GT(idles, 4);
  planted_test::remove_link((folder / L"link").wstring());
  planted_test::remove_link((folder / L"mv3.tmp" / L"link").wstring());
}

// A rollback that cannot put a replaced file back (a folder of a user's
// stands at its place) keeps its backup: it stays, with the private folder,
// when the installation ends and when the next start clears that folder.
// The user's previous file is never deleted, and every start names it with
// the file it belongs to, until it is gone; then its folder goes too.
TEST_F(JournalFileTest, KeptBackupStaysThroughTheEndAndTheNextStart) {
  fs::create_directories(machine);
  fs::create_directories(folder);
  const std::wstring file = (machine / L"readme.txt").wstring();
  write_file(file, "the user's previous file");
  std::wstring kept;
  {
    InstallJournal journal;
    journal.SetSettings(settings);
    ASSERT_TRUE(journal.StartJournalFile(folder.wstring()));
    ASSERT_TRUE(journal.AddFile(file, 0, false));
    write_file(file, "new");
    journal.SetResult(true);
    fs::remove(file);
    fs::create_directory(file);
    EXPECT_TRUE(journal.Rollback());
    ASSERT_EQ(journal.LastRollback().left.size(), 1u);
    kept = journal.LastRollback().left[0].kept;
    journal.EndJournalFile();
  }
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(read_file(kept), "the user's previous file");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    InstallJournal::RollbackReport report;
    EXPECT_TRUE(RecoverInterruptedInstallations(temp.wstring(), settings, {}, &report));
    EXPECT_THAT(report.left, ElementsAre(::testing::FieldsAre(file, kept)));
    EXPECT_EQ(read_file(kept), "the user's previous file");
    EXPECT_EQ(fs::path(kept).parent_path(), folder);
    EXPECT_FALSE(fs::exists(folder / kJournalFileName));
  }
  // The administrator puts it back.
  fs::remove(file);
  ASSERT_TRUE(MoveFileW(kept.c_str(), file.c_str()));
  InstallJournal::RollbackReport report;
  EXPECT_TRUE(RecoverInterruptedInstallations(temp.wstring(), settings, {}, &report));
  EXPECT_TRUE(report.left.empty());
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(read_file(file), "the user's previous file");
}

// The next start's own rollback of an installation ended from outside keeps
// a backup (a folder of a user's stands at its place) and names it once,
// with its file; and a backup that a program holds against its rename is
// named with its file at each start that waits for it, and put back by the
// start after the program lets it go.
TEST_F(JournalFileTest, RecoveryNamesWhatItKeepsAndWhatItWaitsFor) {
  fs::create_directories(machine);
  fs::create_directories(folder);
  const std::wstring taken = (machine / L"example1.orv").wstring();
  const std::wstring held = (machine / L"example2.orv").wstring();
  std::wstring held_backup;
  {
    InstallJournal journal;
    journal.SetSettings(settings);
    ASSERT_TRUE(journal.StartJournalFile(folder.wstring()));
    for (const std::wstring& file : {taken, held}) {
      write_file(file, "the user's " + fs::path(file).filename().string());
      ASSERT_TRUE(journal.AddFile(file, 0, false));
      write_file(file, "new");
      journal.SetResult(true);
    }
    held_backup = journal.GetNewEntries().back().backup;
  }  // ended from outside: its journal file stays
  ASSERT_FALSE(held_backup.empty());
  fs::remove(taken);
  fs::create_directory(taken);
  HANDLE busy = CreateFileW(held_backup.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  std::wstring kept;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    InstallJournal::RollbackReport report;
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(RecoverInterruptedInstallations(temp.wstring(), settings, {}, &report));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_THAT(report.held, ElementsAre(NameWithPlace(held, held_backup)));
    ASSERT_EQ(report.left.size(), 1u);
    EXPECT_EQ(report.left[0].path, taken);
    kept = report.left[0].kept;
    EXPECT_EQ(read_file(kept), "the user's example1.orv");
  }
  CloseHandle(busy);
  InstallJournal::RollbackReport report;
  EXPECT_TRUE(RecoverInterruptedInstallations(temp.wstring(), settings, {}, &report));
  EXPECT_TRUE(report.held.empty());
  EXPECT_THAT(report.left, ElementsAre(::testing::FieldsAre(taken, kept)));
  EXPECT_EQ(read_file(held), "the user's example2.orv");
  EXPECT_FALSE(fs::exists(folder / kJournalFileName));
  EXPECT_TRUE(fs::exists(folder / kKeptListName));
}

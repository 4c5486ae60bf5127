#include "uninstall_entry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <boost/uuid/uuid_io.hpp>

#include <mv/registry.hpp>
#include <mv/shell.hpp>

#include <mv_maker.h>

#include <algorithm>
#include <vector>

#include "app_standins.hpp"
#include "install_journal.hpp"
#include "quote_spaces.hpp"

namespace {

// Keeps the low byte of each wide character, which is enough for the ASCII names and paths these
// tests put into trace messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// One registry value as RegEnumValueW reports it: its name, its REG_ type and its raw bytes.
struct RegValue {
  std::wstring name;
  DWORD type = 0;
  std::vector<BYTE> data;
  // Reads the bytes as UTF-16 without dropping anything, so a REG_SZ stored with its terminating
  // zero comes back with that zero at the end; that is why the expectations append L'\0'.
  std::wstring Text() const {
    return std::wstring(reinterpret_cast<const wchar_t*>(data.data()),
                        data.size() / sizeof(wchar_t));
  }
  // Gives the stored number only when the data is exactly four bytes; any other size, including
  // the empty data of a missing value, yields 0xDEAD, which no expectation uses, so a wrong type
  // or size fails the comparison instead of passing as zero.
  DWORD Dword() const {
    return data.size() == 4 ? *reinterpret_cast<const DWORD*>(data.data()) : 0xDEADu;
  }
};

// Lists every value of root\path in enumeration order, or nothing when the key cannot be opened.
std::vector<RegValue> ReadValues(HKEY root, const std::wstring& path) {
  std::vector<RegValue> values;
  const mv::registry_key key = mv::open_registry_key(root, path.c_str());
  if (key.empty()) return values;
  // The index counts up until RegEnumValueW returns anything but ERROR_SUCCESS;
  // ERROR_NO_MORE_ITEMS after the last value ends the list, and so would a name or value too large
  // for the buffers, which the values written here never are.
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // Both lengths are in-out arguments that the call shrinks to what it wrote, so they are reset
    // to the buffer sizes on each pass.
    DWORD nameLength = 256;
    BYTE data[2048];
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
      break;
    // nameLength comes back without the terminating zero, while size counts every byte of the
    // data, the zero of a string included.
    values.push_back({std::wstring(name, nameLength), type, std::vector<BYTE>(data, data + size)});
  }
  return values;
}

// A product key of its own under the real Uninstall key and a maker key of its
// own, both removed at the end.
class UninstallEntryTest : public ::testing::Test {
protected:
  // A fresh UUID in both names keeps repeated or parallel runs apart from each other and from a
  // real installation; place.uninstallKey is left as UninstallEntryPlace sets it.
  UninstallEntryTest() {
    const std::wstring tag = boost::uuids::to_wstring(mv::new_uuid());
    place.productKey = L"Orvanta 7 test " + tag;
    place.makerKey = L"Software\\Morvane test " + tag;
    // The journal saves replaced keys into the scratch folder and takes the display text and key
    // name from these settings; the DisplayName expected below equals productText.
    InstallJournal::Settings settings;
    settings.backupFolder = backups.path().wstring();
    settings.productText = L"Orvanta 7.12b";
    settings.productKey = place.productKey;
    journal.SetSettings(settings);
  }
  // Removes both test keys whatever the test did; the return codes are ignored because a test may
  // never have created one of them.
  ~UninstallEntryTest() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, ProductPath().c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, ProductPath().c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, place.makerKey.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, place.makerKey.c_str());
  }
  // Full path of the product's key below HKEY_LOCAL_MACHINE, the key WriteUninstallEntry fills.
  std::wstring ProductPath() const { return place.uninstallKey + L"\\" + place.productKey; }
  // Returns a default RegValue when the name is missing, so Text() gives an empty string and
  // Dword() the sentinel, and the comparison fails rather than crashes.
  RegValue ValueOf(const wchar_t* name) const {
    for (const RegValue& v : ReadValues(HKEY_LOCAL_MACHINE, ProductPath()))
      if (v.name == name) return v;
    return {};
  }

  app_test::ScratchFolder backups{L"reg"};
  UninstallEntryPlace place;
  InstallJournal journal;
};

}  // namespace

// A path is quoted only when it holds a blank, an already quoted one is not quoted again, and
// unquoting strips just one enclosing pair: a lone quote character has no pair and is left as it
// is.
TEST(UninstallStringTest, QuotedOnlyWithBlankAndReadersUnquote) {
  EXPECT_EQ(QuoteUninstallString(L"C:\\Orvanta\\Uninstall.exe"), L"C:\\Orvanta\\Uninstall.exe");
  EXPECT_EQ(QuoteUninstallString(L"C:\\Program Files\\Morvane\\Orvanta 7\\Uninstall.exe"),
            L"\"C:\\Program Files\\Morvane\\Orvanta 7\\Uninstall.exe\"");
  EXPECT_EQ(QuoteUninstallString(L"\"C:\\A B\\u.exe\""), L"\"C:\\A B\\u.exe\"");
  EXPECT_EQ(UnquoteUninstallString(L"\"C:\\A B\\u.exe\""), L"C:\\A B\\u.exe");
  EXPECT_EQ(UnquoteUninstallString(L"C:\\A\\u.exe"), L"C:\\A\\u.exe");
  EXPECT_EQ(UnquoteUninstallString(L"\""), L"\"");
  EXPECT_EQ(ProductRegistryKey(), L"Orvanta 7");
}

// Checks the twelve values both in the order UninstallEntryValues plans them and as the registry
// holds them, then that the journal records one done UninstallKey entry and that Rollback undoes a
// first installation.
TEST_F(UninstallEntryTest, FreshEntryHasEveryValueInOrderAndRollsBack) {
  const std::wstring program = L"C:\\Program Files\\Morvane\\Orvanta 7\\Orvanta.exe";
  const std::wstring uninstaller = L"C:\\Program Files\\Morvane\\Orvanta 7\\Uninstall.exe";
  // mv::lang::german is stored as MvLanguage 2 below; the french test expects 0.
  ASSERT_TRUE(WriteUninstallEntry(journal, program, uninstaller, mv::lang::german, place));

  // Putting the empty wide literal next to the narrow macro turns the whole concatenated literal
  // wide.
  const std::wstring web = L"" MV_MAKER_WEB_ADDRESS;
  struct Expected {
    const wchar_t* name;
    DWORD type;
    std::wstring text;
    DWORD number;
  };
  const Expected expected[] = {
      {L"DisplayName", REG_SZ, L"Orvanta 7.12b", 0},
      {L"UninstallString", REG_SZ, L"\"" + uninstaller + L"\"", 0},
      {L"DisplayIcon", REG_SZ, program + L",0", 0},
      {L"DisplayVersion", REG_SZ, L"7.12.2.1", 0},
      {L"Publisher", REG_SZ, L"Morvane", 0},
      {L"URLInfoAbout", REG_SZ, web, 0},
      {L"HelpLink", REG_SZ, web, 0},
      {L"URLUpdateInfo", REG_SZ, web, 0},
      {L"HelpTelephone", REG_SZ, L"" MV_MAKER_TELEPHONE, 0},
      {L"NoModify", REG_DWORD, L"", 1},
      {L"NoRepair", REG_DWORD, L"", 1},
      {L"MvLanguage", REG_DWORD, L"", 2},
  };
  // The order of writing.
  const auto planned = UninstallEntryValues(program, uninstaller, mv::lang::german);
  // A count mismatch stops the test before the index loop could read past either array.
  ASSERT_EQ(planned.size(), std::size(expected));
  for (std::size_t i = 0; i < planned.size(); ++i) {
    EXPECT_STREQ(planned[i].name, expected[i].name);
    EXPECT_EQ(planned[i].type, expected[i].type);
  }
  // What the registry holds, value by value (the registry may enumerate
  // in another order than that of writing).
  const auto values = ReadValues(HKEY_LOCAL_MACHINE, ProductPath());
  // Value names in one key are unique, so equal counts plus every expected name found means no
  // extra value was written.
  ASSERT_EQ(values.size(), std::size(expected));
  for (const Expected& e : expected) {
    SCOPED_TRACE(Narrow(e.name));
    const auto found = std::find_if(values.begin(), values.end(),
                                    [&](const RegValue& v) { return v.name == e.name; });
    ASSERT_NE(found, values.end());
    EXPECT_EQ(found->type, e.type);
    if (e.type == REG_SZ) {
      // The terminating zero is part of the data.
      EXPECT_EQ(found->Text(), e.text + L'\0');
    } else {
      EXPECT_EQ(found->Dword(), e.number);
    }
  }

  // Writing the entry adds exactly one journal entry, completed at once, so nothing is left
  // pending.
  const auto& entries = journal.GetNewEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().kind, InstallJournal::UninstallKey);
  EXPECT_TRUE(entries.front().done);
  EXPECT_TRUE(entries.front().backup.empty()) << "a new key has nothing to save";
  EXPECT_FALSE(journal.IsPending());

  // With no backup, the rollback's only way back is to delete the key.
  journal.Rollback();
  EXPECT_TRUE(mv::open_registry_key(HKEY_LOCAL_MACHINE, ProductPath().c_str()).empty())
      << "a rollback of a first installation deletes the key";
}

// A path without a blank goes into UninstallString unquoted; french maps to MvLanguage 0.
TEST_F(UninstallEntryTest, PathWithoutBlankIsWrittenAsItIs) {
  ASSERT_TRUE(WriteUninstallEntry(journal, L"C:\\Orvanta\\Orvanta.exe",
                                  L"C:\\Orvanta\\Uninstall.exe", mv::lang::french, place));
  EXPECT_EQ(ValueOf(L"UninstallString").Text(),
            std::wstring(L"C:\\Orvanta\\Uninstall.exe") + L'\0');
  EXPECT_EQ(ValueOf(L"MvLanguage").Dword(), 0u);
}

// The block closes its key handle before WriteUninstallEntry opens the same key.
TEST_F(UninstallEntryTest, ExistingKeyIsSavedBeforeItChanges) {
  {
    const mv::registry_key old = mv::create_registry_key(HKEY_LOCAL_MACHINE, ProductPath().c_str());
    ASSERT_FALSE(old.empty());
    const wchar_t text[] = L"Old";
    ASSERT_EQ(RegSetValueExW(old, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             sizeof text),
              ERROR_SUCCESS);
  }
  // The language is passed as the plain number 1 here and is not checked.
  ASSERT_TRUE(
      WriteUninstallEntry(journal, L"C:\\O\\Orvanta.exe", L"C:\\O\\Uninstall.exe", 1, place));
  const auto& entries = journal.GetNewEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries.front().done);
  EXPECT_FALSE(entries.front().backup.empty()) << "the key as it was is in a backup";
  EXPECT_EQ(ValueOf(L"DisplayName").Text(), std::wstring(L"Orvanta 7.12b") + L'\0');
  // Removes the saved copy from the scratch backup folder, as this test never rolls back.
  journal.DeleteBackups();
}

// An Uninstall key that does not exist is not created: the write fails before any journal entry is
// made.
TEST_F(UninstallEntryTest, MissingUninstallKeyJournalsNothing) {
  place.uninstallKey = L"Software\\No Such Key " + boost::uuids::to_wstring(mv::new_uuid());
  EXPECT_FALSE(
      WriteUninstallEntry(journal, L"C:\\O\\Orvanta.exe", L"C:\\O\\Uninstall.exe", 1, place));
  EXPECT_TRUE(journal.GetNewEntries().empty());
  EXPECT_FALSE(journal.IsPending());
}

// The value is named after the product key plus " Path" and holds the program path exactly as
// given.
TEST_F(UninstallEntryTest, ProductPathValueUnderMakerKey) {
  const std::wstring program = L"C:\\Program Files\\Morvane\\Orvanta 7\\Orvanta.exe";
  ASSERT_TRUE(WriteProductPathValue(journal, program, place));
  const mv::registry_key maker = mv::open_registry_key(HKEY_LOCAL_MACHINE, place.makerKey.c_str());
  std::wstring text;
  ASSERT_TRUE(mv::read_registry_string(maker, (place.productKey + L" Path").c_str(), text));
  EXPECT_EQ(text, program);
}

// The path value is journaled as the key is: a rollback deletes a new one
// and puts back the one that was there. Each key written is made durable
// before the installation goes on, and so is each one put back.
TEST_F(UninstallEntryTest, ProductPathValueIsJournaledAndEveryKeyFlushed) {
  // Counts every key flush while still flushing for real.
  int flushes = 0;
  InstallJournal::Settings settings = journal.GetSettings();
  settings.flushKey = [&](HKEY key) {
    ++flushes;
    return RegFlushKey(key);
  };
  journal.SetSettings(settings);
  const std::wstring name = place.productKey + L" Path";
  // Reads the path value fresh on each call, giving nullopt when the maker key or the value is
  // missing.
  const auto value = [&]() -> std::optional<std::wstring> {
    const mv::registry_key maker =
        mv::open_registry_key(HKEY_LOCAL_MACHINE, place.makerKey.c_str());
    std::wstring text;
    if (maker.empty() || !mv::read_registry_string(maker, name.c_str(), text)) return {};
    return text;
  };
  // The first round starts with no value and the second with an old one written first, so the
  // rollback must delete in one round and restore in the other.
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "a value there" : "no value");
    if (there) {
      const std::wstring old = L"C:\\Old\\Orvanta.exe";
      ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, place.makerKey.c_str(), name.c_str(), REG_SZ,
                                old.c_str(), DWORD((old.size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
    }
    // Reset so each round counts only its own flushes.
    flushes = 0;
    ASSERT_TRUE(
        WriteUninstallEntry(journal, L"C:\\O\\Orvanta.exe", L"C:\\O\\Uninstall.exe", 1, place));
    // One flush for the Uninstall key, then one for the maker key.
    EXPECT_EQ(flushes, 1);
    ASSERT_TRUE(WriteProductPathValue(journal, L"C:\\O\\Orvanta.exe", place));
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(value(), L"C:\\O\\Orvanta.exe");
    EXPECT_EQ(journal.GetNewEntries().back().kind, InstallJournal::ProductPathValue);
    EXPECT_TRUE(journal.Rollback());
    // The rollback flushes each of the two keys it puts back, taking the count from 2 to 4.
    EXPECT_EQ(flushes, 4);
    EXPECT_EQ(value(), there ? std::optional<std::wstring>(L"C:\\Old\\Orvanta.exe") : std::nullopt);
  }
}

// One quoting rule for every path the setup shows or runs, at any length:
// PathQuoteSpacesW leaves a path of more than 256 characters unquoted.
TEST(QuoteSpacesTest, QuotedWhenItHoldsABlankAtAnyLength) {
  // 17 characters of prefix, 234 x's and 6 of tail make 257, the shortest length past 256.
  const std::wstring blank257 = L"C:\\Program Files\\" + std::wstring(257 - 23, L'x') + L"\\a.exe";
  ASSERT_EQ(blank257.size(), 257u);
  // 7 + 289 + 4 = 300 characters, with the blank near the start.
  const std::wstring blank300 = L"C:\\A B\\" + std::wstring(300 - 11, L'y') + L".exe";
  // No blank at all, so it must come back unchanged however long it is.
  const std::wstring plain300 = L"C:\\" + std::wstring(296, L'z');
  struct Case {
    std::wstring path, quoted;
  };
  // An empty path stays empty rather than becoming a pair of quotes.
  for (const Case& c :
       {Case{L"", L""}, Case{L"C:\\Orvanta\\Orvanta.exe", L"C:\\Orvanta\\Orvanta.exe"},
        Case{L"C:\\A B\\o.exe", L"\"C:\\A B\\o.exe\""}, Case{blank257, L"\"" + blank257 + L"\""},
        Case{blank300, L"\"" + blank300 + L"\""}, Case{plain300, plain300}}) {
    SCOPED_TRACE(Narrow(c.path.substr(0, 40)));
    EXPECT_EQ(QuoteSpaces(c.path), c.quoted);
  }
  // The registration run starts the program itself, never C:\Program.exe.
  EXPECT_EQ(BuildRegistrationCommandLine(blank257, 0),
            L"\"" + blank257 + L"\" /Register /Background");
  EXPECT_EQ(QuoteUninstallString(blank300), L"\"" + blank300 + L"\"");
}

// The product path value is not vital: a maker key that cannot be made
// gives false, never an exception out of the installation. Here it would lie
// below a volatile key, which holds no lasting subkey.
TEST_F(UninstallEntryTest, ProductPathValueThatCannotBeWrittenIsFalse) {
  // The maker key is made volatile here; Windows refuses a non-volatile subkey below a volatile
  // key, which gives the write below a key it cannot create.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, place.makerKey.c_str(), 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Wraps the handle so it is closed at the end of the test; the fixture's destructor deletes the
  // key.
  const mv::registry_key volatileKey(key);
  // The product path value now lies one level down, under a subkey of the volatile key.
  place.makerKey += L"\\Lasting";
  bool written = true;
  EXPECT_NO_THROW(written = WriteProductPathValue(journal, L"C:\\O\\Orvanta.exe", place));
  EXPECT_FALSE(written);
}

// Version 0 adds no /update part; any other value is written as 16 lowercase hex digits with
// leading zeros, so 0x0007000C00010000 gives /update=0007000c00010000.
TEST(RegistrationCommandLineTest, QuotingAndUpdateVersion) {
  EXPECT_EQ(BuildRegistrationCommandLine(L"C:\\Orvanta\\Orvanta.exe", 0),
            L"C:\\Orvanta\\Orvanta.exe /Register /Background");
  EXPECT_EQ(BuildRegistrationCommandLine(L"C:\\Program Files\\Orvanta\\Orvanta.exe", 0),
            L"\"C:\\Program Files\\Orvanta\\Orvanta.exe\" /Register /Background");
  EXPECT_EQ(BuildRegistrationCommandLine(L"C:\\Orvanta\\Orvanta.exe", 0x0007000C00010000ull),
            L"C:\\Orvanta\\Orvanta.exe /Register /Background /update=0007000c00010000");
  EXPECT_EQ(BuildRegistrationCommandLine(L"C:\\A B\\Orvanta.exe", 0xFEDCBA9876543210ull),
            L"\"C:\\A B\\Orvanta.exe\" /Register /Background /update=fedcba9876543210");
}

namespace {

// Each test gets a uniquely named mutex that the fixture holds, as the setup does while it runs,
// and a journal whose backups go to a scratch folder.
class RegistrationRunTest : public ::testing::Test {
protected:
  RegistrationRunTest()
      : mutexName(L"h9-registration-" + boost::uuids::to_wstring(mv::new_uuid())),
        mutex(mutexName, false, false) {
    // The name is new, so the lock is expected at once; the tests then check that RunRegistration
    // leaves it owned.
    EXPECT_TRUE(mutex.try_lock());
    InstallJournal::Settings settings;
    settings.backupFolder = scratch.path().wstring();
    journal.SetSettings(settings);
  }

  // The product's stand-in copied to a folder whose name holds a blank.
  std::wstring ProgramWithBlank() {
    const auto folder = scratch.path() / L"Orvanta 7";
    std::filesystem::create_directories(folder);
    const auto target = folder / L"Orvanta.exe";
    std::filesystem::copy_file(app_test::StandinFolder(L"product/orvanta_program") / L"Orvanta.exe",
                               target);
    return target.wstring();
  }

  app_test::ScratchFolder scratch{L"run"};
  std::wstring mutexName;
  mv::named_mutex mutex;
  InstallJournal journal;
};

}  // namespace

TEST_F(RegistrationRunTest, ExitCodeMinusTenSucceedsWithCommandLineAndFolder) {
  const auto log = scratch.path() / L"registration.txt";
  app_test::ScopedEnv env(L"ORVANTA_STANDIN_LOG", log.wstring());
  const std::wstring program = ProgramWithBlank();

  // The product's program must be able to take the mutex while it runs: the
  // stand-in tries it, without waiting, and records whether it could.
  app_test::ScopedEnv mutexEnv(L"ORVANTA_STANDIN_MUTEX", mutexName);
  // A nonzero version asks for the /update part, checked below in the logged command line.
  const bool result = RunRegistration(journal, mutex, program, 0x0007000C00010009ull);

  EXPECT_TRUE(result);
  const std::string text = app_test::ReadBytes(log);
  EXPECT_NE(text.find("mutex=taken"), std::string::npos)
      << "the mutex is let go while the program runs: " << text;
  // owned() after the call shows RunRegistration took back the mutex it released for the run.
  EXPECT_TRUE(mutex.owned()) << "and taken again afterwards";
  const std::string expectedCommand =
      "command=\"" + Narrow(program) + "\" /Register /Background /update=0007000c00010009";
  EXPECT_NE(text.find(expectedCommand), std::string::npos) << text;
  // The program is started with its own folder as working directory.
  EXPECT_NE(text.find("folder=" + Narrow(std::filesystem::path(program).parent_path().wstring())),
            std::string::npos)
      << text;
  // A successful run leaves one ClassRegistration entry marked done.
  const auto& entries = journal.GetNewEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().kind, InstallJournal::ClassRegistration);
  EXPECT_TRUE(entries.front().done);
}

// An exit code of 0 counts as failure: the entry stays not done, yet nothing is pending and the
// mutex is owned again.
TEST_F(RegistrationRunTest, ExitCodeZeroFailsAndLeavesEntryNotDone) {
  app_test::ScopedEnv log(L"ORVANTA_STANDIN_LOG", (scratch.path() / L"registration.txt").wstring());
  app_test::ScopedEnv exitCode(L"ORVANTA_STANDIN_EXIT", L"0");
  const auto program = app_test::StandinFolder(L"product/orvanta_program") / L"Orvanta.exe";
  EXPECT_FALSE(RunRegistration(journal, mutex, program.wstring(), 0));
  const std::string text = app_test::ReadBytes(scratch.path() / L"registration.txt");
  EXPECT_NE(text.find("/Register /Background"), std::string::npos) << text;
  EXPECT_EQ(text.find("/update"), std::string::npos) << "no update part for a reinstallation";
  ASSERT_EQ(journal.GetNewEntries().size(), 1u);
  EXPECT_FALSE(journal.GetNewEntries().front().done);
  EXPECT_FALSE(journal.IsPending());
  EXPECT_TRUE(mutex.owned());
}

// Even when the program cannot be started, the ClassRegistration entry exists, not done, and the
// mutex is taken back.
TEST_F(RegistrationRunTest, ProgramThatCannotStartFailsAndTakesTheMutexAgain) {
  EXPECT_FALSE(RunRegistration(journal, mutex, (scratch.path() / L"missing.exe").wstring(), 0));
  ASSERT_EQ(journal.GetNewEntries().size(), 1u);
  EXPECT_FALSE(journal.GetNewEntries().front().done);
  EXPECT_TRUE(mutex.owned());
}

// The path value's record is on the disk, with the value that was there,
// before the value changes: an installation ended right after it gets the
// old value back at the next start.
TEST_F(UninstallEntryTest, PathValueOverAnOldOneComesBackAfterAnEndedInstallation) {
  // The old value is written before the journal starts so that the record can carry it.
  const std::wstring name = place.productKey + L" Path";
  const std::wstring old = L"C:\\Old\\Orvanta.exe";
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, place.makerKey.c_str(), name.c_str(), REG_SZ,
                            old.c_str(), DWORD((old.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // Recovery is given root and is expected to find the journal in this folder and remove the
  // folder.
  const auto root = backups.path() / L"temp";
  const auto folder = root / L"morvane_{path-value}";
  std::filesystem::create_directories(folder);
  InstallJournal::Settings settings = journal.GetSettings();
  settings.backupFolder = folder.wstring();
  int journalFlushes = 0;
  std::optional<int> flushesBeforeValue;
  // Counts journal-file flushes; the key hook notes how many had happened at the first key flush.
  settings.flushFile = [&](HANDLE file) {
    ++journalFlushes;
    return FlushFileBuffers(file);
  };
  // The key is flushed right after the value is set.
  settings.flushKey = [&](HKEY key) {
    // Only the first key flush is noted; a count of 1 means the journal file reached the disk
    // once, before the key did.
    if (!flushesBeforeValue) flushesBeforeValue = journalFlushes;
    return RegFlushKey(key);
  };
  {
    // A separate journal destroyed without Rollback or Write, standing in for a process that ended
    // mid-installation.
    InstallJournal ended;
    ended.SetSettings(settings);
    ASSERT_TRUE(ended.StartJournalFile(folder.wstring()));
    // Reset so only flushes made by WriteProductPathValue count, not those of starting the file.
    journalFlushes = 0;
    ASSERT_TRUE(WriteProductPathValue(ended, L"C:\\O\\Orvanta.exe", place));
  }  // ended from outside: its journal file stays
  EXPECT_EQ(flushesBeforeValue, std::optional<int>(1));
  // Recovery replays the record left on disk with the same settings, puts the old value back and
  // deletes the journal folder.
  EXPECT_TRUE(RecoverInterruptedInstallations(root.wstring(), settings));
  const mv::registry_key maker = mv::open_registry_key(HKEY_LOCAL_MACHINE, place.makerKey.c_str());
  std::wstring text;
  EXPECT_TRUE(mv::read_registry_string(maker, name.c_str(), text));
  EXPECT_EQ(text, old);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Folder picker: the leaf rules, the typed-path validation and folder creation
// tested directly, and the real dialog opened and closed once.
#include "mv/folder_browser.hpp"

#include "mv/error.hpp"
#include "mv/shell.hpp"
#include "mv/startup.hpp"

#include <gtest/gtest.h>

#include <shlwapi.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The two-element leaf used by most tests; prepare adds to the picked folder only those leading
// leaf elements that its tail does not already end with.
constexpr const wchar_t* product_leaf = L"Morvane\\Orvanta 7";

// Each test gets a fresh folder of its own, and the working directory is put back afterwards
// because several tests change it.
class FolderTemp : public ::testing::Test {
protected:
  // The base is the system temporary folder; RealDialog passes Documents instead.
  void SetUp() override { make_dir(fs::temp_directory_path()); }
  void make_dir(const fs::path& base) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep runs and tests apart: pid 4242 in CreatedWhenAsked
    // gives "mvbrowse.4242.CreatedWhenAsked".
    dir = base / (L"mvbrowse." + std::to_wstring(GetCurrentProcessId()) + L"." +
                  fs::path(info->name()).wstring());
    // Clears leftovers of an earlier run with the same name so the test starts empty; this
    // overload throws on failure, which fails the setup.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // TearDown restores this before removing dir, since a folder that is the current directory
    // cannot be removed on Windows.
    saved_cwd = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(saved_cwd);
    std::error_code ec;
    // Uses the error_code overload so a failed cleanup does not throw out of TearDown.
    fs::remove_all(dir, ec);
  }
  fs::path dir, saved_cwd;
};

// tail_match counts how many trailing elements of result equal the given relative path, ignoring
// case and a trailing backslash; result needs at least one element more than the path, so "b\\c"
// against "b\\c" or an empty result gives 0.
TEST(FolderBrowser, TailMatchCountsTrailingElements) {
  struct {
    const wchar_t* result;
    const wchar_t* path;
    int count;
  } const cases[] = {
      {L"C:\\a\\b\\c", L"b\\c", 2},     {L"C:\\a\\b\\c", L"c", 1},
      {L"C:\\a\\B\\C\\", L"b\\c\\", 2}, {L"C:\\a\\b\\c", L"x\\c", 0},
      {L"C:\\a\\b\\c", L"b", 0},        {L"b\\c", L"b\\c", 0},  // result needs one element more
      {L"C:\\b\\c", L"b\\c", 2},        {L"", L"c", 0},
  };
  for (const auto& c : cases) {
    mv::folder_browser b;
    b.result = c.result;
    EXPECT_EQ(b.tail_match(c.path), c.count) << c.result << L" / " << c.path;
  }
  mv::folder_browser b;
  // A 303-character result must still give 0 and not misbehave.
  b.result = L"C:\\" + std::wstring(300, L'a');
  EXPECT_EQ(b.tail_match(L"a"), 0);
}

// prepare keeps the existing tail in its own case, drops a trailing backslash and treats "D:" as
// "D:\\"; "D:\\Apps\\Morvane" gains only the second leaf element, while "D:\\Orvanta 7" gains
// both, because only a leading part of the leaf counts as already present.
TEST(FolderBrowser, LeafIsAppendedOnce) {
  struct {
    const wchar_t* picked;
    const wchar_t* shown;
  } const cases[] = {
      {L"C:\\Program Files\\Morvane\\Orvanta 7", L"C:\\Program Files\\Morvane\\Orvanta 7"},
      {L"D:\\Apps", L"D:\\Apps\\Morvane\\Orvanta 7"},
      {L"D:\\Apps\\Morvane", L"D:\\Apps\\Morvane\\Orvanta 7"},
      {L"D:\\Apps\\MORVANE\\", L"D:\\Apps\\MORVANE\\Orvanta 7"},
      {L"D:\\", L"D:\\Morvane\\Orvanta 7"},
      {L"D:", L"D:\\Morvane\\Orvanta 7"},  // a drive letter is its root
      {L"D:\\Orvanta 7", L"D:\\Orvanta 7\\Morvane\\Orvanta 7"},
  };
  for (const auto& c : cases) {
    mv::folder_browser b;
    b.prepare(c.picked, product_leaf);
    EXPECT_EQ(b.leaf, product_leaf);
    EXPECT_EQ(b.result, c.shown) << c.picked;
  }

  // A selection change re-applies the leaf to the new folder.
  mv::folder_browser b;
  b.prepare(L"D:\\Apps", product_leaf);
  b.result = L"E:\\Other\\Morvane";
  // apply_leaf repeats the leaf logic on whatever result now holds, using the leaf that prepare
  // stored.
  b.apply_leaf();
  EXPECT_EQ(b.result, L"E:\\Other\\Morvane\\Orvanta 7");

  // Too long to join: left as it is.
  const std::wstring deep = L"C:\\" + std::wstring(250, L'd');
  // The 253-character folder plus the 18-character "\\" and leaf would make 271 characters, which
  // is too long to join, so result keeps the folder as given.
  b.prepare(deep.c_str(), product_leaf);
  EXPECT_EQ(b.result, deep);
}

// A null leaf clears it, trailing dots are stripped, and wildcard or reserved characters reject
// the leaf; in every case that keeps no leaf, result is the start folder alone.
TEST(FolderBrowser, LeafRulesAndStartFolder) {
  struct {
    const wchar_t* leaf;  // null: none
    const wchar_t* kept;
  } const cases[] = {
      {nullptr, L""},     {L"Morvane\\Orvanta 7...", L"Morvane\\Orvanta 7"},
      {L"Mor*vane", L""}, {L"Mor?vane", L""},
      {L"Mor|vane", L""}, {L"Mor<vane", L""},
  };
  for (const auto& c : cases) {
    mv::folder_browser b;
    b.prepare(L"D:\\Apps", c.leaf);
    EXPECT_EQ(b.leaf, c.kept) << (c.leaf ? c.leaf : L"(null)");
    if (!*c.kept) {
      EXPECT_EQ(b.result, L"D:\\Apps");
    }
  }

  // A rejected leaf leaves the earlier one; no leaf at all clears it.
  mv::folder_browser b;
  b.prepare(L"D:\\Apps", product_leaf);
  // A rejected leaf leaves the earlier one in place, so a later apply_leaf still appends it.
  b.prepare(L"D:\\Apps", L"bad*");
  EXPECT_EQ(b.leaf, product_leaf);
  b.prepare(L"D:\\Apps", nullptr);
  EXPECT_EQ(b.leaf, L"");

  // A relative start is ignored: Documents is the start then.
  wchar_t documents[MAX_PATH] = {};
  // CSIDL_PERSONAL is the user's Documents folder, the fallback start that the loop below expects.
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents),
            S_OK);
  // Relative, empty and null starts all fall back to Documents; same_path compares them because
  // the texts may differ in form or case.
  for (const wchar_t* start : {L"relative\\path", L"", static_cast<const wchar_t*>(nullptr)}) {
    mv::folder_browser d;
    d.prepare(start, nullptr);
    EXPECT_TRUE(mv::same_path(d.result, documents)) << d.result;
  }
}

// base_folder strips the leaf only when all of its elements end result; a partial tail, no tail or
// no leaf at all (plain) returns result unchanged.
TEST(FolderBrowser, BaseFolderDropsTheLeaf) {
  mv::folder_browser b;
  b.prepare(L"C:\\Program Files\\Morvane\\Orvanta 7\\", product_leaf);
  EXPECT_EQ(b.base_folder(), L"C:\\Program Files");
  b.result = L"D:\\Typed\\Morvane\\Orvanta 7";
  EXPECT_EQ(b.base_folder(), L"D:\\Typed");
  b.result = L"D:\\Typed\\Orvanta 7";  // only a part of the leaf: kept whole
  EXPECT_EQ(b.base_folder(), b.result);
  b.result = L"D:\\Typed\\Elsewhere";
  EXPECT_EQ(b.base_folder(), L"D:\\Typed\\Elsewhere");

  mv::folder_browser plain;
  plain.result = L"D:\\Apps\\Morvane\\Orvanta 7";
  EXPECT_EQ(plain.base_folder(), plain.result);
}

// The Start-menu picker: texts relative to the Start-menu folder.
class ProgramsBrowser : public FolderTemp {
protected:
  // Roots the browser at the all-users Programs folder of the Start menu; start_menu, its parent,
  // is what root_parent should report.
  void SetUp() override {
    FolderTemp::SetUp();
    PIDLIST_ABSOLUTE programs = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_PROGRAMS, &programs)));
    b.set_root(programs);
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(programs, path));
    programs_path = path;
    start_menu = fs::path(path).parent_path();
  }
  mv::folder_browser b;
  fs::path programs_path, start_menu;
};

// With a root, texts are relative to the root's parent: result reads "<Programs name>\\..." and
// relative_result strips the parent's path, so the parent itself gives an empty text.
TEST_F(ProgramsBrowser, ShowsAndAnswersRelativeTexts) {
  ASSERT_NE(b.root_parent(), nullptr);
  EXPECT_TRUE(mv::same_path(b.root_parent(), start_menu));

  const std::wstring programs_name = programs_path.filename().wstring();
  // A null start with a root opens on the root itself, so the leaf is appended to the Programs
  // folder's name.
  b.prepare(nullptr, product_leaf);
  EXPECT_EQ(b.result, programs_name + L"\\Morvane\\Orvanta 7");

  b.result = (programs_path / L"Tools").wstring();
  b.apply_leaf();
  EXPECT_EQ(b.result, programs_name + L"\\Tools\\Morvane\\Orvanta 7");

  b.result = (programs_path / L"Morvane" / L"Orvanta 7").wstring();
  EXPECT_EQ(b.relative_result(), programs_name + L"\\Morvane\\Orvanta 7");
  EXPECT_TRUE(mv::same_path(b.base_folder(), programs_path));
  b.result = start_menu.wstring();
  EXPECT_EQ(b.relative_result(), L"");

  // Without a root nothing is relative.
  b.set_root(nullptr);
  EXPECT_EQ(b.root_parent(), nullptr);
  EXPECT_EQ(b.relative_result(), start_menu.wstring());
}

// With a root, a typed relative text is qualified against the root's parent, not the working
// directory, and any text outside the Start menu gives ERROR_BAD_PATHNAME.
TEST_F(ProgramsBrowser, TypedPathsMustStayInsideTheStartMenu) {
  // With the working directory set to dir, a text resolved against it would land under dir and
  // fail the comparison below.
  fs::current_path(dir);
  std::wstring q;
  const std::wstring relative = programs_path.filename().wstring() + L"\\Morvane\\Orvanta 7";
  ASSERT_EQ(b.validate_typed_path(relative.c_str(), q), S_OK);
  EXPECT_TRUE(mv::same_path(q, programs_path / L"Morvane" / L"Orvanta 7")) << q;
  // The working directory must be the same after validation as before it.
  EXPECT_TRUE(mv::same_path(fs::current_path(), dir));  // restored

  EXPECT_EQ(b.validate_typed_path(dir.c_str(), q), ERROR_BAD_PATHNAME);
  // For example "...\\Start Menu2\\x" begins with the Start-menu text yet lies in another folder;
  // a plain prefix test would let it through.
  const std::wstring sibling = start_menu.wstring() + L"2\\x";  // shares the text, not the folder
  EXPECT_EQ(b.validate_typed_path(sibling.c_str(), q), ERROR_BAD_PATHNAME);
  EXPECT_TRUE(mv::same_path(fs::current_path(), dir));
}

using TypedPath = FolderTemp;

// Without a root: blanks are trimmed, empty means the working directory, "C:" means its root, a
// trailing backslash is dropped, ".." is resolved and relative texts join the working directory;
// refused texts leave q empty. "C:\\" plus 256 characters (259 in all) passes, while 260
// characters are refused with another code.
TEST_F(TypedPath, QualifiedOrRefused) {
  fs::current_path(dir);
  mv::folder_browser b;
  b.prepare(L"C:\\", product_leaf);
  const std::wstring cwd = fs::current_path().wstring();
  struct {
    std::wstring typed;
    long code;
    std::wstring qualified;
  } const cases[] = {
      {L"", S_OK, cwd},
      {L"   ", S_OK, cwd},
      {L"C:", S_OK, L"C:\\"},
      {L"  c:  ", S_OK, L"c:\\"},
      {L"C:\\Somewhere\\New\\", S_OK, L"C:\\Somewhere\\New"},
      {L"C:\\a\\..\\b", S_OK, L"C:\\b"},
      {L"sub\\dir", S_OK, (dir / L"sub" / L"dir").wstring()},
      {L"C:\\a*b", ERROR_BAD_PATHNAME, L""},
      {L"C:\\a?b", ERROR_BAD_PATHNAME, L""},
      {L"C:\\a|b", ERROR_BAD_PATHNAME, L""},
      {L"C:\\a:b", ERROR_BAD_PATHNAME, L""},
      {L"C:\\" + std::wstring(256, L'x'), S_OK, L"C:\\" + std::wstring(256, L'x')},
      {L"C:\\" + std::wstring(257, L'x'), static_cast<long>(0x800700CE), L""},
  };
  for (const auto& c : cases) {
    std::wstring q;
    EXPECT_EQ(b.validate_typed_path(c.typed.c_str(), q), c.code) << c.typed;
    EXPECT_EQ(q, c.qualified) << c.typed;
  }
  // Without create_missing, validation only qualifies the text: "sub\\dir" created nothing.
  EXPECT_FALSE(fs::exists(dir / L"sub"));  // nothing created unless asked

  // Accepted in the dialog: the qualified text is the answer and is kept.
  EXPECT_EQ(b.on_validate_failed(nullptr, L"C:\\Typed\\Morvane\\Orvanta 7"), 0);
  EXPECT_EQ(b.result, L"C:\\Typed\\Morvane\\Orvanta 7");
  EXPECT_NE(b.flags & mv::folder_browser::result_validated, 0u);
  EXPECT_EQ(b.base_folder(), L"C:\\Typed");
}

// An item of the shell's namespace, released at the end.
struct shell_item {
  explicit shell_item(int csidl) { SHGetSpecialFolderLocation(nullptr, csidl, &item); }
  ~shell_item() { CoTaskMemFree(item); }
  shell_item(const shell_item&) = delete;
  shell_item& operator=(const shell_item&) = delete;
  PIDLIST_ABSOLUTE item = nullptr;
};

// take_answer: with result_validated the typed result wins whatever the item; otherwise a
// file-system item replaces result and returns true, while an item without a path, such as the
// computer folder, returns false and leaves result alone.
TEST(FolderBrowser, AnswerOfTheReturnedItem) {
  const shell_item computer(CSIDL_DRIVES);  // no file-system path
  const shell_item windows(CSIDL_WINDOWS);
  ASSERT_TRUE(computer.item && windows.item);
  wchar_t windows_path[MAX_PATH] = {};
  ASSERT_TRUE(SHGetPathFromIDListW(windows.item, windows_path));
  const std::wstring typed = L"C:\\Typed\\Morvane\\Orvanta 7";
  struct answer_case {
    PCIDLIST_ABSOLUTE item;
    bool validated;
    bool chosen;
    std::wstring result;
  } const cases[] = {
      {windows.item, false, true, windows_path},
      {computer.item, false, false, L"C:\\Before"},
      // An accepted typed path is the answer, whatever the tree shows.
      {windows.item, true, true, typed},
      {computer.item, true, true, typed},
  };
  for (const auto& c : cases) {
    // Names the case in failure messages, since the loop has no other label.
    SCOPED_TRACE(testing::Message() << (c.validated ? "typed, " : "picked, ") << c.chosen);
    mv::folder_browser b;
    b.result = c.validated ? typed : L"C:\\Before";
    if (c.validated) b.flags |= mv::folder_browser::result_validated;
    EXPECT_EQ(b.take_answer(c.item), c.chosen);
    EXPECT_EQ(b.result, c.result);
  }
}

// With create_missing, validation creates every missing folder; when a file stands where a folder
// is needed it returns create_directories' negative code and leaves q untouched.
TEST_F(TypedPath, CreatedWhenAsked) {
  mv::folder_browser b;
  b.flags |= mv::folder_browser::create_missing;
  std::wstring q;
  const fs::path target = dir / L"made" / L"deeper";
  ASSERT_EQ(b.validate_typed_path(target.c_str(), q), S_OK);
  EXPECT_TRUE(fs::is_directory(target));

  std::ofstream(dir / L"file") << "x";
  const fs::path blocked = dir / L"file";
  q = L"unchanged";
  const long code = b.validate_typed_path(blocked.c_str(), q);
  EXPECT_LT(code, 0);
  // The direct call gives the same code, so validation passes the failure on unchanged.
  EXPECT_EQ(code, mv::create_directories(blocked.c_str()));
  EXPECT_EQ(q, L"unchanged");
}

using CreateDirectories = FolderTemp;

// Null, blank or dots-only input gives E_INVALIDARG; an existing folder counts as success, and a
// file in the way gives the same code whether it is the target or an ancestor, while the file
// itself is left as it was.
TEST_F(CreateDirectories, CreatesEveryMissingParent) {
  EXPECT_EQ(mv::create_directories(nullptr), E_INVALIDARG);
  for (const wchar_t* blank : {L"", L"  \t ", L" ..."})
    EXPECT_EQ(mv::create_directories(blank), E_INVALIDARG) << blank;

  const fs::path deep = dir / L"a" / L"b" / L"c";
  EXPECT_EQ(mv::create_directories(deep.c_str()), S_OK);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(mv::create_directories(deep.c_str()), S_OK);  // existing: no error

  // Blanks around and dots at the end are not part of the name.
  const std::wstring padded = L" \t" + (dir / L"x" / L"y").wstring() + L". .\t ";
  EXPECT_EQ(mv::create_directories(padded.c_str()), S_OK);
  EXPECT_TRUE(fs::is_directory(dir / L"x" / L"y"));

  fs::current_path(dir);
  EXPECT_EQ(mv::create_directories(L"rel1\\rel2"), S_OK);
  EXPECT_TRUE(fs::is_directory(dir / L"rel1" / L"rel2"));

  // A file where a folder is wanted.
  std::ofstream(dir / L"file.txt") << "x";
  const long over_file = mv::create_directories((dir / L"file.txt").c_str());
  const long under_file = mv::create_directories((dir / L"file.txt" / L"sub").c_str());
  EXPECT_EQ(over_file, static_cast<long>(0x800700B7));
  EXPECT_EQ(under_file, static_cast<long>(0x800700B7));
  EXPECT_EQ(mv::create_directories(L"C:\\a<b"), mv::error_command_failed);
  EXPECT_TRUE(fs::is_regular_file(dir / L"file.txt"));
}

// The real dialog: opened under the test display and closed from a timer once
// it has initialised.
struct dialog_probe {
  mv::folder_browser* browser = nullptr;
  UINT command = IDCANCEL;
  bool initialised = false;
  std::wstring edit_text;
  int ticks = 0;
};
// Global because a thread timer without a window passes no user data; set before browse and
// cleared after it.
dialog_probe* probe = nullptr;

// Stores the first visible window of the standard dialog class "#32770" and returns FALSE to stop
// the enumeration.
BOOL CALLBACK find_dialog(HWND w, LPARAM data) {
  wchar_t name[16];
  if (IsWindowVisible(w) && GetClassNameW(w, name, 16) && std::wstring(name) == L"#32770") {
    *reinterpret_cast<HWND*>(data) = w;
    return FALSE;
  }
  return TRUE;
}

// Runs every 100 ms from the modal loop that browse runs on this thread. It waits for the dialog
// window and for dialog_initialized, but after 100 ticks (about 10 s) it closes the dialog anyway,
// so a missing flag fails the test instead of hanging it.
void CALLBACK close_dialog(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&dialog));
  ++probe->ticks;
  if (!dialog ||
      (!(probe->browser->flags & mv::folder_browser::dialog_initialized) && probe->ticks < 100))
    return;
  // The timer is killed before the close so that no later tick can reach probe once the test has
  // reset it to null.
  KillTimer(nullptr, timer);
  probe->initialised = (probe->browser->flags & mv::folder_browser::dialog_initialized) != 0;
  // The edit text is read while the dialog still exists.
  if (probe->browser->edit) {
    wchar_t text[MAX_PATH] = {};
    GetWindowTextW(probe->browser->edit, text, MAX_PATH);
    probe->edit_text = text;
  }
  // Posting queues the command for the dialog's own loop, so it is handled after this callback has
  // returned.
  PostMessageW(dialog, WM_COMMAND, probe->command, 0);
}

// The dialog's tree shows no hidden folders (the temporary folder lies under
// one), so the dialog works in a folder under Documents.
class RealDialog : public FolderTemp {
protected:
  // Builds the test folder under Documents, not under the temporary folder.
  void SetUp() override { make_dir(mv::documents_folder()); }
};

// The start folder does not exist, so the tree opens on dir, its nearest existing ancestor;
// re-applying the leaf to dir gives back the start path, which the edit box must show.
TEST_F(RealDialog, OpensOnTheNearestFolderAndCloses) {
  const fs::path initial = dir / L"Morvane" / L"Orvanta 7";  // does not exist
  for (UINT command : {UINT(IDCANCEL), UINT(IDOK)}) {
    mv::folder_browser b(L"Choose a folder");
    dialog_probe p;
    p.browser = &b;
    p.command = command;
    probe = &p;
    // A thread timer with no window; its callback runs from whichever message loop this thread is
    // pumping, here the dialog's.
    ASSERT_NE(SetTimer(nullptr, 0, 100, close_dialog), 0u);
    const bool chosen = b.browse(initial.c_str(), product_leaf);
    // Cleared so that nothing can reach p after the loop iteration ends.
    probe = nullptr;

    EXPECT_TRUE(p.initialised);
    // browse initialised COM itself and recorded it in flags.
    EXPECT_NE(b.flags & mv::folder_browser::com_initialized, 0u);
    // The edit box shows the folder that the tree opened on, with the leaf.
    ASSERT_NE(b.edit, nullptr);
    EXPECT_TRUE(mv::same_path(p.edit_text, initial)) << p.edit_text;
    if (command == IDCANCEL) {
      EXPECT_FALSE(chosen);
    } else {
      EXPECT_TRUE(chosen);
      if (mv::details::running_under_wine()) {
        // Wine's dialog ignores its edit box: OK answers the selected
        // folder, the existing parent.
        EXPECT_TRUE(mv::same_path(b.result, dir)) << b.result;
      } else {
        // The edit box names a folder that does not exist: it is
        // validated and kept.
        EXPECT_TRUE(mv::same_path(b.result, initial)) << b.result;
      }
    }
  }
}

}  // namespace

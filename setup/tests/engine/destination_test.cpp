#include "payload_support.hpp"
#include "planted_paths.hpp"
#include "stock_security.hpp"
#include "step_pause.hpp"

#include <mv/security.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <shlobj.h>
#include <winternl.h>

#include <functional>
#include <set>

using namespace payload_test;
using mv::compress_errc;
using mv::notification;

namespace {

// Shell folders by CSIDL as "C:\csidl-<hex>", except those made missing;
// grants recorded instead of written (Wine keeps no ACLs).
struct seams {
  std::set<int> missing;
  std::wstring root = L"C:\\csidl-";
  struct grant {
    std::wstring folder;
    std::uint32_t mask, inheritance;
    bool operator==(const grant&) const = default;
  };
  std::vector<grant> grants;
  bool grant_result = true;
  bool grant_throws = false;
  mv::details::folder_lookup_function old_lookup;
  mv::details::users_grant_function old_grant;

  seams() {
    old_lookup = mv::details::exchange_folder_lookup([this](int csidl) -> std::wstring {
      if (missing.count(csidl)) return {};
      wchar_t hex[8];
      swprintf(hex, 8, L"%02x", csidl);
      return root + hex;
    });
    old_grant = mv::details::exchange_users_grant(
        [this](void*, const std::wstring& f, std::uint32_t m, std::uint32_t i) {
          grants.push_back({f, m, i});
          if (grant_throws) throw std::runtime_error("grant");
          return grant_result;
        });
  }
  ~seams() {
    mv::details::exchange_folder_lookup(old_lookup);
    mv::details::exchange_users_grant(old_grant);
  }
};

std::vector<std::wstring> recorded(const mv::archive_sink& sink) {
  std::vector<std::wstring> r;
  for (const auto& c : sink.created_folders()) r.push_back(c.path);
  return r;
}

}  // namespace

// Every macro, the folder it gives and the folders it records for the grant.
TEST(expand_destination, macros) {
  seams s;
  struct case_t {
    std::wstring folder, sample, temporary, expected;
    std::vector<std::wstring> recorded;
  };
  const std::wstring ex = L"Orvanta Examples";
  const std::vector<case_t> cases = {
      {L"<InstallPath>\\Bin", ex, L"T:\\tmp", L"I:\\inst\\Bin", {}},
      {L"<InstallPath>", ex, L"T:\\tmp", L"I:\\inst", {}},
      {L"<SamplePath>\\Sub",
       ex,
       L"",
       L"C:\\csidl-19\\Orvanta Examples\\Sub",
       {L"C:\\csidl-19\\Orvanta Examples"}},
      {L"<SamplePath>", L"", L"", L"C:\\csidl-19", {}},
      {L"<SamplePath>\\Sub", L"D:\\Samples", L"", L"D:\\Samples\\Sub", {}},
      {L"<ProgramFiles>\\Morvane", ex, L"", L"C:\\csidl-26\\Morvane", {}},
      {L"<ProgramCommon>\\Morvane", ex, L"", L"C:\\csidl-2b\\Morvane", {}},
      {L"<CommonData>\\Morvane\\Textures",
       ex,
       L"",
       L"C:\\csidl-23\\Morvane\\Textures",
       {L"C:\\csidl-23\\Morvane", L"C:\\csidl-23\\Morvane\\Textures"}},
      {L"<CommonData>", ex, L"", L"C:\\csidl-23", {}},
      {L"<UserData>\\Morvane", ex, L"", L"C:\\csidl-1a\\Morvane", {}},
      {L"<CommonDocuments>\\Orvanta\\A",
       ex,
       L"",
       L"C:\\csidl-2e\\Orvanta\\A",
       {L"C:\\csidl-2e\\Orvanta", L"C:\\csidl-2e\\Orvanta\\A"}},
      {L"<Documents>\\Orvanta", ex, L"", L"C:\\csidl-05\\Orvanta", {}},
      {L"<CommonDesktop>\\Links", ex, L"", L"C:\\csidl-19\\Links", {L"C:\\csidl-19\\Links"}},
      {L"<Desktop>\\Links", ex, L"", L"C:\\csidl-10\\Links", {}},
      {L"<WinDir>\\Fonts", ex, L"", L"C:\\csidl-24\\Fonts", {}},
      {L"<System>", ex, L"", L"C:\\csidl-25", {}},
      {L"<Temporary>\\dx", ex, L"T:\\tmp", L"T:\\tmp\\dx", {}},
      {L"<Temporary>\\dx", ex, L"", L"I:\\inst\\dx", {}},
      {L"<CommonData>/Morvane//Textures\\",
       ex,
       L"",
       L"C:\\csidl-23\\Morvane\\Textures",
       {L"C:\\csidl-23\\Morvane", L"C:\\csidl-23\\Morvane\\Textures"}},
      {L"D:\\Absolute\\Folder", ex, L"", L"D:\\Absolute\\Folder", {}},
      {L"\\\\server\\share\\x", ex, L"", L"\\\\server\\share\\x", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.folder) + " / " + narrow(c.sample));
    mv::archive_sink sink({L"I:\\inst", c.sample, c.temporary}, {});
    EXPECT_EQ(sink.expand_destination(c.folder).native(), c.expected);
    EXPECT_EQ(recorded(sink), c.recorded);
  }
}

// A shared macro's folder within the installation's own folders, or on the
// way to one, is never recorded for the grant: the first is the
// administrators' alone wherever it lies, and Users given the second could
// rename the installation's folder away.
TEST(expand_destination, own_folders_and_their_way_are_never_granted) {
  seams s;
  struct case_t {
    std::wstring install;
    std::vector<std::wstring> recorded;
  };
  const std::wstring data = L"C:\\csidl-23\\Morvane";
  const case_t cases[] = {
      {L"I:\\inst", {data, data + L"\\Textures"}},
      {data, {}},
      {data + L"\\Textures", {}},
      {data + L"\\App", {data + L"\\Textures"}},
      {L"c:\\CSIDL-23\\morvane\\textures\\app", {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(narrow(c.install));
    mv::archive_sink sink({c.install, L"", L""}, {});
    EXPECT_EQ(sink.expand_destination(L"<CommonData>\\Morvane\\Textures").native(),
              data + L"\\Textures");
    EXPECT_EQ(recorded(sink), c.recorded);
  }
  // The private temporary folder is the installation's own too.
  mv::archive_sink sink({L"I:\\inst", L"", data}, {});
  sink.expand_destination(L"<CommonData>\\Morvane\\Textures");
  EXPECT_TRUE(recorded(sink).empty());
}

// Destinations that would leave their folder or land relative to the
// current folder are no valid archive.
TEST(expand_destination, refused) {
  seams s;
  for (const wchar_t* folder :
       {L"<InstallPath>\\..", L"<InstallPath>\\a\\..\\..\\b", L"<CommonData>\\.. \\x",
        L"<InstallPath>\\...", L"C:\\a\\..\\b", L"<installpath>\\Bin", L"<Unknown>", L"<>\\x",
        L"Bin", L"Bin\\Sub", L"\\Bin", L"C:Bin", L"", L"..\\x"}) {
    SCOPED_TRACE(narrow(folder));
    mv::archive_sink sink({L"I:\\inst", L"", L""}, {});
    try {
      sink.expand_destination(folder);
      ADD_FAILURE() << "accepted";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), make_error_code(compress_errc::invalid_archive));
    }
    EXPECT_TRUE(sink.created_folders().empty());
  }
}

TEST(expand_destination, records_each_folder_once) {
  seams s;
  mv::archive_sink sink({L"I:\\inst", L"", L""}, {});
  sink.expand_destination(L"<CommonData>\\Morvane\\Textures");
  sink.expand_destination(L"<CommonData>\\MORVANE\\Sounds");
  sink.expand_destination(L"<CommonData>\\Morvane\\Textures\\");
  EXPECT_EQ(recorded(sink),
            (std::vector<std::wstring>{L"C:\\csidl-23\\Morvane", L"C:\\csidl-23\\Morvane\\Textures",
                                       L"C:\\csidl-23\\MORVANE\\Sounds"}));
}

// The shared folders fall back to the user's own; the others have none.
TEST(special_folder_path, fallbacks) {
  seams s;
  s.missing = {CSIDL_COMMON_APPDATA, CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_DESKTOPDIRECTORY};
  mv::archive_sink sink({L"I:\\inst", L"Ex", L""}, {});
  EXPECT_EQ(sink.expand_destination(L"<CommonData>\\M").native(), L"C:\\csidl-1a\\M");
  EXPECT_EQ(sink.expand_destination(L"<CommonDocuments>\\M").native(), L"C:\\csidl-05\\M");
  EXPECT_EQ(sink.expand_destination(L"<CommonDesktop>\\M").native(), L"C:\\csidl-10\\M");
  EXPECT_EQ(sink.expand_destination(L"<SamplePath>").native(), L"C:\\csidl-10\\Ex");

  for (auto [csidl, folder] :
       {std::pair{CSIDL_APPDATA, L"<UserData>"}, std::pair{CSIDL_APPDATA, L"<CommonData>"},
        std::pair{CSIDL_PROGRAM_FILES, L"<ProgramFiles>"},
        std::pair{CSIDL_PERSONAL, L"<Documents>"}, std::pair{CSIDL_SYSTEM, L"<System>"}}) {
    SCOPED_TRACE(narrow(folder));
    seams t;
    t.missing = {csidl, CSIDL_COMMON_APPDATA};
    try {
      sink.expand_destination(folder);
      ADD_FAILURE() << "found";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), make_error_code(compress_errc::unexpected_error));
    }
  }
  EXPECT_THROW(mv::special_folder_path(CSIDL_COMMON_APPDATA, CSIDL_APPDATA, false),
               std::system_error);
  EXPECT_EQ(mv::special_folder_path(CSIDL_COMMON_APPDATA, CSIDL_APPDATA, true), L"C:\\csidl-1a");
}

// The real lookup, as Wine resolves the folders.
TEST(special_folder_path, shell_folders) {
  EXPECT_TRUE(
      std::filesystem::path(mv::special_folder_path(CSIDL_COMMON_APPDATA, CSIDL_APPDATA, true))
          .is_absolute());
  EXPECT_TRUE(
      std::filesystem::path(mv::special_folder_path(CSIDL_WINDOWS, 0, false)).is_absolute());
}

// A folder that cannot be looked up fails the extraction before any file.
TEST(extract_archive, missing_shell_folder_writes_nothing) {
  seams s;
  s.missing = {CSIDL_PERSONAL};
  scratch_folder f;
  archive_spec a;
  a.entries = {{L"a.txt", L"<InstallPath>", "a"}, {L"b.txt", L"<Documents>\\Orvanta", "b"}};
  recorder rec;
  std::istringstream in(bzip2(a.raw()));
  EXPECT_FALSE(mv::extract_archive(in, {(f / L"install").native(), L"", L""}, std::ref(rec)));
  EXPECT_EQ(rec.code, make_error_code(compress_errc::unexpected_error));
  EXPECT_TRUE(rec.error_path.empty());
  EXPECT_THAT(rec.steps(), testing::ElementsAre("begin", "error 7"));
  EXPECT_FALSE(std::filesystem::exists(f / L"install"));
}

// Folders below the shared macros are opened to the Users group with modify
// access, once, when the first file below them is opened; a folder with no
// file below it is never granted, and a failed grant does not stop the file.
TEST(grant_created_folders, grants_through_extraction) {
  scratch_folder f;
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail);
    seams s;
    s.root = (f / L"common").native() + L"\\";
    s.grant_throws = fail;
    std::filesystem::remove_all(f / L"common");
    std::filesystem::create_directories(f / L"common\\23");
    archive_spec a;
    a.entries = {{L"a.bin", L"<CommonData>\\Morvane\\Textures", "a"},
                 {L"b.bin", L"<CommonData>\\Morvane\\Textures", "b"},
                 {L"c.bin", L"<CommonData>\\Morvane\\Unused", "c"},
                 {L"d.bin", L"<CommonData>\\Morvane", "d"},
                 {L"e.bin", L"<InstallPath>\\Bin", "e"}};
    recorder rec;
    rec.answers["entry_begin c.bin"] = notification::skip;
    std::istringstream in(bzip2(a.raw()));
    ASSERT_TRUE(mv::extract_archive(in, {(f / L"install").native(), L"", L""}, std::ref(rec)))
        << rec.code.message();
    const std::wstring base = s.root + L"23\\Morvane";
    EXPECT_EQ(s.grants, (std::vector<seams::grant>{{base, 0x1301BF, 3},
                                                   {base + L"\\Textures", 0x1301BF, 3}}));
    EXPECT_EQ(read_all(base + L"\\Textures\\b.bin"), "b");
    EXPECT_EQ(read_all(base + L"\\d.bin"), "d");
    EXPECT_FALSE(std::filesystem::exists(base + L"\\Unused"));
  }
}

// An existing read-only file is made writable once its replacement is
// opened, and then replaced. The replacement takes its place in one step,
// which Windows refuses over a read-only file; Wine allows it, so the old
// file's attribute while its replacement is written is what shows the step
// there.
TEST(open_output, replaces_a_read_only_file) {
  scratch_folder f;
  const auto file = f / L"install\\ro.txt";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "old contents";
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  archive_spec a;
  a.entries = {{L"ro.txt", L"<InstallPath>", "new"}};
  recorder rec;
  // The old file as the new one is about to take its place.
  std::vector<std::pair<std::string, bool>> seen;
  const auto old_pause = mv::details::exchange_step_pause([&](std::string_view at,
                                                              const std::wstring&) {
    if (at == "commit")
      seen.emplace_back(read_all(file), GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY);
  });
  std::istringstream in(bzip2(a.raw()));
  const bool extracted =
      mv::extract_archive(in, {(f / L"install").native(), L"", L""}, std::ref(rec));
  mv::details::exchange_step_pause(old_pause);
  ASSERT_TRUE(extracted) << rec.code.message();
  EXPECT_THAT(seen, testing::ElementsAre(std::pair<std::string, bool>("old contents", false)));
  EXPECT_EQ(read_all(file), "new");
  EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

// What a user can plant under a shared folder before the installation: each
// link is refused before anything is written there or granted, and what the
// link leads to stays as it was. A folder that was there, owned by
// administrators, is used but never granted.
TEST(grant_created_folders, planted_links_and_folders_are_refused) {
  struct case_t {
    const char* name;
    std::function<void(const std::filesystem::path& common, const std::filesystem::path& protect)>
        plant;
    bool ok;
    std::vector<std::wstring> granted;  // below the shared folder
  };
  namespace fs = std::filesystem;
  const std::vector<case_t> cases = {
      {"nothing planted",
       [](const fs::path&, const fs::path&) {},
       true,
       {L"Morvane", L"Morvane\\Textures"}},
      {"the product's folder there, the administrators'",
       [](const fs::path& common, const fs::path&) { fs::create_directories(common / L"Morvane"); },
       true,
       {L"Morvane\\Textures"}},
      {"the product's folder a link",
       [](const fs::path& common, const fs::path& protect) {
         ASSERT_TRUE(planted_test::plant_link(protect.native(), (common / L"Morvane").native()));
       },
       false,
       {}},
      {"a subfolder a link",
       [](const fs::path& common, const fs::path& protect) {
         fs::create_directories(common / L"Morvane");
         ASSERT_TRUE(
             planted_test::plant_link(protect.native(), (common / L"Morvane\\Textures").native()));
       },
       false,
       {}},
      {"a file a link",
       [](const fs::path& common, const fs::path& protect) {
         fs::create_directories(common / L"Morvane\\Textures");
         ASSERT_TRUE(planted_test::plant_link((protect / L"a.bin").native(),
                                              (common / L"Morvane\\Textures\\a.bin").native()));
       },
       false,
       {}},
      // A second name of a file is replaced as a name: the file it names
      // stays as it was.
      {"a file a second name",
       [](const fs::path& common, const fs::path& protect) {
         fs::create_directories(common / L"Morvane\\Textures");
         ASSERT_TRUE(planted_test::plant_hard_link(
             (protect / L"a.bin").native(), (common / L"Morvane\\Textures\\a.bin").native()));
       },
       true,
       {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder f;
    seams s;
    s.root = (f / L"common").native() + L"\\";
    const fs::path common = f / L"common\\23";
    const fs::path protect = f / L"protected";
    fs::create_directories(common);
    fs::create_directories(protect);
    std::ofstream(protect / L"a.bin", std::ios::binary) << "protected";
    c.plant(common, protect);
    ASSERT_FALSE(testing::Test::HasFatalFailure());

    archive_spec a;
    a.entries = {{L"a.bin", L"<CommonData>\\Morvane\\Textures", "new"}};
    recorder rec;
    std::istringstream in(bzip2(a.raw()));
    EXPECT_EQ(mv::extract_archive(in, {(f / L"install").native(), L"", L""}, std::ref(rec)), c.ok);
    if (!c.ok) {
      EXPECT_EQ(rec.code, std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
    }
    std::vector<std::wstring> granted;
    for (const auto& g : s.grants) granted.push_back(g.folder.substr(common.native().size() + 1));
    EXPECT_EQ(granted, c.granted);
    EXPECT_EQ(read_all(protect / L"a.bin"), "protected");
    EXPECT_EQ(std::distance(fs::directory_iterator(protect), fs::directory_iterator()), 1);
    // The scratch folder's removal cannot take a folder link away under Wine.
    for (const wchar_t* planted : {L"Morvane\\Textures\\a.bin", L"Morvane\\Textures", L"Morvane"}) {
      const fs::path link = common / planted;
      const DWORD attributes = GetFileAttributesW(link.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        planted_test::remove_link(link.native());
    }
  }
}

// A folder a user made under a shared folder before the installation, which
// that user owns and may change, is refused before anything is written.
TEST(grant_created_folders, users_folder_is_refused) {
  scratch_folder f;
  seams s;
  s.root = (f / L"common").native() + L"\\";
  std::filesystem::create_directories(f / L"common\\23\\planted");
  archive_spec a;
  a.entries = {{L"a.bin", L"<InstallPath>", "a"}, {L"b.bin", L"<CommonData>\\planted\\X", "b"}};
  recorder rec;
  std::istringstream in(bzip2(a.raw()));
  {
    planted_test::planted_folder_security users_folders;
    EXPECT_FALSE(mv::extract_archive(in, {(f / L"install").native(), L"", L""}, std::ref(rec)));
  }
  EXPECT_EQ(rec.code, std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
  EXPECT_THAT(rec.steps(), testing::ElementsAre("begin", "error 5"));
  EXPECT_TRUE(s.grants.empty());
  EXPECT_FALSE(std::filesystem::exists(f / L"install"));
  EXPECT_FALSE(std::filesystem::exists(f / L"common\\23\\planted\\X"));
}

// An installation folder below a folder that a user made (and may rename or
// replace), or below a link, is refused, whether or not the installation
// folder exists yet; below plain folders of the administrators it is not.
TEST(is_admin_only_folder, every_folder_above_is_checked) {
  namespace fs = std::filesystem;
  scratch_folder f;
  fs::create_directories(f / L"admins\\App");
  fs::create_directories(f / L"planted");
  fs::create_directories(f / L"target\\App");
  ASSERT_TRUE(planted_test::plant_link((f / L"target").native(), (f / L"linked").native()));
  {
    planted_test::planted_folder_security users_folders;
    EXPECT_TRUE(mv::is_admin_only_folder(f / L"admins\\App"));
    EXPECT_TRUE(mv::is_admin_only_folder(f / L"admins\\New\\App"));
    EXPECT_FALSE(mv::is_admin_only_folder(f / L"planted\\App"));
    EXPECT_FALSE(mv::is_admin_only_folder(f / L"planted\\New\\App"));
    EXPECT_FALSE(mv::is_admin_only_folder(f / L"linked\\App"));
    EXPECT_FALSE(mv::is_admin_only_folder(f / L"linked\\New\\App"));
  }
  // The scratch folder's removal cannot take a folder link away under Wine.
  planted_test::remove_link((f / L"linked").native());
}

// Missing levels are made by their held parent's handle: a level that
// someone made between the look-up and the make is checked as one that was
// there (a user's is refused, an administrator's is used, neither counts as
// made), and nothing is made through a link, whether it was there at the
// look-up or put in its place since.
TEST(held_folder, levels_made_meanwhile_are_checked_and_links_never_followed) {
  namespace fs = std::filesystem;
  struct case_t {
    const wchar_t* name;
    // Done between the look-up and the make, at the folder's first missing
    // level ("<f>\\root\\A").
    const wchar_t* meanwhile;  // "", "admins", "planted", "link"
    bool link_at_lookup;
    bool made;
    std::vector<std::wstring> made_levels;  // below the root
  };
  const case_t cases[] = {
      {L"nothing meanwhile", L"", false, true, {L"A", L"A\\B"}},
      {L"an administrator's folder", L"admins", false, true, {L"A\\B"}},
      {L"a user's folder", L"planted", false, false, {}},
      {L"a link put in", L"link", false, false, {}},
      {L"a link there before", L"", true, false, {}},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    scratch_folder f;
    const fs::path root = f / L"root", victim = f / L"victim";
    fs::create_directories(root);
    fs::create_directories(victim);
    const std::wstring meanwhile = c.meanwhile;
    const fs::path level =
        meanwhile == L"planted" ? root / L"planted" : root / (c.link_at_lookup ? L"L" : L"A");
    if (c.link_at_lookup) {
      ASSERT_TRUE(planted_test::plant_link(victim.native(), level.native()));
    }
    planted_test::planted_folder_security users_folders;
    mv::held_folder held;
    const bool opened = held.open(root.native(), (level / L"B").native(), false);
    if (opened) {
      EXPECT_EQ(held.missing(),
                (std::vector<std::wstring>{level.native(), (level / L"B").native()}));
      if (meanwhile == L"admins" || meanwhile == L"planted") {
        fs::create_directories(level);
      } else if (meanwhile == L"link") {
        ASSERT_TRUE(planted_test::plant_link(victim.native(), level.native()));
      }
    }
    const bool made = opened && held.make_missing();
    EXPECT_EQ(made, c.made);
    EXPECT_EQ(held.complete(), c.made);
    if (c.made) {
      std::vector<std::wstring> expected;
      for (const std::wstring& below : c.made_levels) expected.push_back((root / below).native());
      EXPECT_EQ(held.made(), expected);
      EXPECT_TRUE(fs::is_directory(root / L"A\\B"));
    } else {
      EXPECT_EQ(held.refused(), level.native());
      EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
      EXPECT_TRUE(held.made().empty());
    }
    // Nothing lands in the link's target.
    EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 0);
    const DWORD attributes = GetFileAttributesW(level.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      planted_test::remove_link(level.native());
  }
}

// Every level from the root down stays where it is while it is held, and
// can be moved once it is let go.
TEST(held_folder, levels_stay_in_place_while_held) {
  namespace fs = std::filesystem;
  scratch_folder f;
  fs::create_directories(f / L"root\\A");
  auto held = std::make_unique<mv::held_folder>();
  ASSERT_TRUE(held->open((f / L"root").native(), (f / L"root\\A\\B").native(), false));
  ASSERT_TRUE(held->make_missing());
  EXPECT_FALSE(MoveFileW((f / L"root\\A\\B").c_str(), (f / L"root\\A\\C").c_str()));
  EXPECT_FALSE(MoveFileW((f / L"root\\A").c_str(), (f / L"root\\D").c_str()));
  held.reset();
  EXPECT_TRUE(MoveFileW((f / L"root\\A\\B").c_str(), (f / L"root\\A\\C").c_str()));
  EXPECT_TRUE(MoveFileW((f / L"root\\A").c_str(), (f / L"root\\D").c_str()));
}

// Where a check starts: the installation's and the temporary folder from
// their drive's root, anything else from the deepest shell folder that
// holds it.
// The security that each level is made with: outside a shared folder the
// protected one (administrators and SYSTEM full control, Users read, nothing
// inherited from the parent, whatever the parent lets others do), inside
// one the inherited one.
TEST(held_folder, levels_made_outside_shared_folders_are_protected) {
  static std::vector<std::pair<std::wstring, std::wstring>> made;
  const auto dacl_text = [](PSECURITY_DESCRIPTOR descriptor) {
    wchar_t* text = nullptr;
    std::wstring result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
      result = text;
      LocalFree(text);
    }
    return result;
  };
  const auto observer = +[](const std::wstring& path, PSECURITY_DESCRIPTOR security) {
    wchar_t* text = nullptr;
    std::wstring dacl = L"(inherited)";
    if (security && ConvertSecurityDescriptorToStringSecurityDescriptorW(
                        security, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
      dacl = text;
      LocalFree(text);
    }
    made.emplace_back(path, dacl);
  };
  PSECURITY_DESCRIPTOR expected_descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", SDDL_REVISION_1,
      &expected_descriptor, nullptr));
  const std::wstring expected = dacl_text(expected_descriptor);
  LocalFree(expected_descriptor);
  ASSERT_FALSE(expected.empty());

  scratch_folder f;
  const auto previous = mv::details::exchange_folder_make_observer(observer);
  // In a shared folder, the installation's own folders (and the levels made
  // on the way to them) are protected all the same.
  struct case_t {
    const wchar_t* name;
    bool shared;
    const wchar_t* own;  // below the root
    bool inherited;
  };
  for (const case_t& c :
       {case_t{L"not shared", false, nullptr, false}, case_t{L"shared", true, nullptr, true},
        case_t{L"own in a shared folder", true, L"A\\B", false},
        case_t{L"below an own folder in a shared folder", true, L"A", false}}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    made.clear();
    const std::wstring root = (f / c.name).native();
    std::filesystem::create_directories(root);
    std::vector<std::wstring> own;
    if (c.own) own.push_back(root + L"\\" + c.own);
    mv::held_folder held;
    ASSERT_TRUE(held.open(root, root + L"\\A\\B", c.shared, own));
    ASSERT_TRUE(held.make_missing());
    const std::wstring dacl = c.inherited ? L"(inherited)" : expected;
    EXPECT_THAT(made, testing::ElementsAre(std::pair(root + L"\\A", dacl),
                                           std::pair(root + L"\\A\\B", dacl)));
  }
  mv::details::exchange_folder_make_observer(previous);
}

namespace {

// While it lives, `seen` gives the attributes that the checks see of an open
// object, from the system's path for it and what the system shows (Wine
// shows no junction), and `made` is told of each folder that a held folder
// makes, right before the make.
class checks_seam {
public:
  using seen_function = std::function<DWORD(const std::wstring& final_path, DWORD shown)>;
  using made_function = std::function<void(const std::wstring& path)>;
  explicit checks_seam(seen_function seen, made_function made = {}) {
    seen_() = std::move(seen);
    made_() = std::move(made);
    m_previous_make = mv::details::exchange_folder_make_observer(&on_make);
    m_previous = mv::details::exchange_attributes_seam(&on_look);
  }
  ~checks_seam() {
    mv::details::exchange_attributes_seam(m_previous);
    mv::details::exchange_folder_make_observer(m_previous_make);
    seen_() = {};
    made_() = {};
  }
  checks_seam(const checks_seam&) = delete;
  checks_seam& operator=(const checks_seam&) = delete;

private:
  static seen_function& seen_() {
    static seen_function f;
    return f;
  }
  static made_function& made_() {
    static made_function f;
    return f;
  }
  static void on_make(const std::wstring& path, PSECURITY_DESCRIPTOR) {
    if (made_()) made_()(path);
  }
  static DWORD on_look(const std::wstring& final_path, DWORD shown) {
    return seen_() ? seen_()(final_path, shown) : shown;
  }
  mv::details::attributes_seam m_previous;
  mv::details::folder_make_observer m_previous_make;
};

// Attributes that show the objects of `paths` (system paths) as reparse
// points, while `armed` is true.
checks_seam::seen_function reparse_points_at(std::vector<std::wstring> paths, const bool& armed) {
  return [paths = std::move(paths), &armed](const std::wstring& final_path, DWORD shown) {
    if (armed)
      for (const std::wstring& p : paths)
        if (mv::details::path_element_equal(p, final_path))
          return shown | DWORD{FILE_ATTRIBUTE_REPARSE_POINT};
    return shown;
  };
}

// The system's path for a folder, as the checks compare it.
std::wstring system_path(const std::filesystem::path& folder) {
  const mv::file_handle h = mv::open_unfollowed(folder, FILE_READ_ATTRIBUTES);
  return mv::final_path(h.get());
}

}  // namespace

// A level or entry that shows itself as a reparse point when it is opened
// as itself is refused, also where the system's path for it looks right
// (a junction opened without being followed; a host link never shows the
// attribute, so the seam reports it): on a held folder's road, by path, by
// its folder's handle, and in the removal of a tree, which leaves it, with
// what it holds, and names it.
TEST(held_folder, what_shows_as_a_reparse_point_is_refused) {
  namespace fs = std::filesystem;
  scratch_folder f;
  const fs::path root = f / L"root", level = root / L"J";
  fs::create_directories(level / L"inside");
  std::ofstream(level / L"inside\\kept.txt") << "kept";
  std::ofstream(level / L"file.txt") << "file";
  const std::wstring level_final = system_path(level);
  ASSERT_FALSE(level_final.empty());
  const bool always = true;
  checks_seam reported(reparse_points_at({level_final, level_final + L"\\file.txt"}, always));
  {
    mv::held_folder held;
    EXPECT_FALSE(held.open(root.native(), (level / L"App").native(), false));
    EXPECT_EQ(held.refused(), level.native());
  }
  EXPECT_FALSE(mv::open_unlinked(root, level, FILE_READ_ATTRIBUTES));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_FALSE(mv::open_unlinked(root, level / L"file.txt", FILE_READ_ATTRIBUTES));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  {
    const mv::file_handle folder = mv::open_unfollowed(level, FILE_LIST_DIRECTORY);
    ASSERT_TRUE(folder);
    EXPECT_FALSE(
        mv::open_unlinked_in_folder(folder.get(), level_final, L"file.txt", FILE_READ_ATTRIBUTES));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  }
  std::vector<std::wstring> left;
  EXPECT_FALSE(mv::remove_tree(root.native(), {}, left));
  EXPECT_EQ(left, std::vector<std::wstring>{level.native()});
  EXPECT_EQ(read_all(level / L"inside\\kept.txt"), "kept");
}

// A level that becomes a junction after the levels below it were checked
// (an empty folder that users may write to, turned while the installation
// records what it will make) is seen through its handle once the missing
// levels are made, and refused by name; so is a made level, also one that
// shows as a junction right after its own make, which is still listed as
// made (the installation removes what it made). Wine makes no junction: the
// seam reports the level as one from the chosen make on.
TEST(held_folder, a_level_turned_into_a_junction_is_refused_after_the_make) {
  namespace fs = std::filesystem;
  struct case_t {
    const wchar_t* turned;
    const wchar_t* from_make_of;
    std::vector<const wchar_t*> made;
  };
  for (const case_t& c :
       {case_t{L"A", L"A\\B\\C", {L"A\\B", L"A\\B\\C"}},
        case_t{L"A\\B", L"A\\B\\C", {L"A\\B", L"A\\B\\C"}}, case_t{L"A\\B", L"A\\B", {L"A\\B"}}}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.turned) + L" from " + c.from_make_of));
    scratch_folder f;
    const fs::path root = f / L"root";
    fs::create_directories(root / L"A");
    const std::wstring last = (root / L"A\\B\\C").native();
    const std::wstring arming = (root / c.from_make_of).native();
    mv::held_folder held;
    ASSERT_TRUE(held.open(root.native(), last, false));
    bool armed = false;
    {
      checks_seam seam(reparse_points_at({system_path(root) + L"\\" + c.turned}, armed),
                       [&](const std::wstring& path) {
                         armed = armed || mv::details::path_element_equal(path, arming);
                       });
      EXPECT_FALSE(held.make_missing());
    }
    EXPECT_TRUE(armed);
    EXPECT_EQ(held.refused(), (root / c.turned).native());
    EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
    std::vector<std::wstring> made;
    for (const wchar_t* m : c.made) made.push_back((root / m).native());
    EXPECT_EQ(held.made(), made);
  }
}

// Each held level can be looked at through its handle (on Windows,
// GetFileInformationByHandle needs FILE_READ_ATTRIBUTES), which the checks
// after the make rely on.
TEST(held_folder, levels_are_held_with_the_right_to_look_at_them) {
  namespace fs = std::filesystem;
  scratch_folder f;
  fs::create_directories(f / L"root\\A");
  mv::held_folder held;
  ASSERT_TRUE(held.open((f / L"root").native(), (f / L"root\\A\\B").native(), false));
  ASSERT_TRUE(held.make_missing());
  PUBLIC_OBJECT_BASIC_INFORMATION information{};
  ASSERT_GE(NtQueryObject(held.handle(), ObjectBasicInformation, &information, sizeof information,
                          nullptr),
            0);
  EXPECT_EQ(information.GrantedAccess & FILE_READ_ATTRIBUTES, DWORD{FILE_READ_ATTRIBUTES});
}

// The folders on an installation's road, each read as a stock Windows gives
// it (stock_security.hpp), and what the installation may do there, as the
// engine's checks decide: pass through it to a folder of its own that it
// makes below it, use it as its installation folder (administrators' alone,
// adding included), or hold it below a shared shell folder (owned by
// administrators). A folder that an administrator made below a drive's
// root, which inherits Authenticated Users' Modify, is refused for each:
// owned by administrators is not enough outside the shared folders.
TEST(held_folder, stock_windows_folders_are_used_where_they_are_safe) {
  namespace fs = std::filesystem;
  const std::wstring windows = stock_test::windows_folder(), drive = windows.substr(0, 3);
  const std::wstring tag = std::to_wstring(GetCurrentProcessId());
  const std::wstring below_c = drive + L"mv-stock-admins-" + tag;
  const std::wstring below_d = L"D:\\mv-stock-admins-" + tag;
  const std::wstring users = drive + L"mv-stock-planted-" + tag;
  for (const std::wstring& f : {below_c, below_d, users}) ASSERT_TRUE(fs::create_directory(f));
  auto table = stock_test::stock_folders();
  table.push_back({below_c, stock_test::made_below_system_root});
  table.push_back({below_d, stock_test::made_below_data_root});
  struct case_t {
    std::wstring folder;
    bool pass, install, shared;
  };
  const auto stock = [&table](std::size_t i) { return table[i].path; };
  const case_t cases[] = {
      {stock(0), true, false, false},   // C:\ (Users may add folders)
      {stock(1), true, true, true},     // C:\Windows
      {stock(2), true, false, true},    // C:\Windows\Temp
      {stock(3), true, true, true},     // C:\Program Files
      {stock(4), true, true, true},     // C:\Program Files (x86)
      {stock(5), true, false, true},    // C:\ProgramData
      {stock(6), true, true, true},     // the common Start menu's Programs
      {stock(7), true, false, true},    // C:\Users\Public
      {stock(8), false, false, true},   // C:\Users\Public\Documents
      {stock(9), true, true, true},     // C:\Users\Public\Desktop
      {stock(10), true, true, true},    // the administrator's profile
      {stock(11), true, true, true},    // ... and its AppData\Roaming
      {stock(12), true, false, false},  // a newly formatted NTFS data drive's root
      {below_c, false, false, true},    // an administrator's folder below C:\ (inheriting)
      {below_d, false, false, true},    // ... and below D:\ (inheriting)
      {users, false, false, false},     // a folder that a user made
  };
  // What an administrator's folder below a drive's root reads as is what
  // the stock tables' seam gives a folder made there with no security of
  // its own, by the inheritance rules.
  const auto dacl_of = [](const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    wchar_t* text = nullptr;
    std::wstring dacl;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                             &descriptor, nullptr) &&
        ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
      dacl = text;
    LocalFree(text);
    LocalFree(descriptor);
    return dacl;
  };
  EXPECT_EQ(dacl_of(stock_test::inherited_by_new_folder(stock_test::system_root_10)),
            dacl_of(stock_test::made_below_system_root));
  EXPECT_EQ(dacl_of(stock_test::inherited_by_new_folder(stock_test::data_drive_root)),
            dacl_of(stock_test::made_below_data_root));
  // The other folders read the same on both versions; C:\ differs in form.
  for (const wchar_t* system_root : {stock_test::system_root_10, stock_test::system_root_11}) {
    table[0].sddl = system_root;
    stock_test::stock_folder_security security(table);
    for (const case_t& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.folder) + " with C:\\ as " +
                   testing::PrintToString(std::wstring(system_root)));
      ASSERT_FALSE(c.folder.empty());
      const fs::path folder(c.folder);
      const std::wstring root = folder.root_path().native();
      const bool is_root = folder == folder.root_path();
      // A folder of its own below it, made new (and removed again), as
      // only administrators' to change, whether or not the caller counts
      // the place as a shared folder's.
      const std::wstring own = (folder / (L"mv-stock-own-" + tag)).native();
      for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "in a shared folder" : "elsewhere");
        {
          mv::held_folder held;
          const bool passed = held.open(root, own, shared, {own}) && held.make_missing();
          EXPECT_EQ(passed, c.pass);
          if (passed) {
            EXPECT_TRUE(mv::only_admins_can_change(held.handle()));
          } else {
            EXPECT_EQ(held.refused(), c.folder);
          }
        }
        RemoveDirectoryW(own.c_str());
      }
      // The installation folder itself (and so the folder that a previous
      // installation's log is taken from).
      {
        mv::held_folder held;
        EXPECT_EQ(held.open(root, c.folder, false, {c.folder}), c.install);
        EXPECT_EQ(mv::is_admin_only_folder(folder), c.install);
      }
      // A level below a shared shell folder (its parent); a drive's root is
      // no such level.
      if (!is_root) {
        mv::held_folder held;
        EXPECT_EQ(held.open(folder.parent_path().native(), c.folder, true), c.shared);
      }
    }
  }
  for (const std::wstring& f : {below_c, below_d, users}) RemoveDirectoryW(f.c_str());
}

TEST(check_root, own_folders_start_at_their_drive_and_others_at_their_shell_folder) {
  const std::vector<std::wstring> shell = {L"C:\\Program Files", L"C:\\ProgramData",
                                           L"C:\\ProgramData\\Microsoft\\Start Menu"};
  const std::vector<std::wstring> own = {L"C:\\Program Files\\Morvane\\Orvanta 7",
                                         L"C:\\Windows\\Temp\\morvane_1"};
  EXPECT_EQ(mv::check_root(L"C:\\Program Files\\Morvane\\Orvanta 7\\a", shell, own), L"C:\\");
  EXPECT_EQ(mv::check_root(L"c:\\program files\\morvane\\orvanta 7", shell, own), L"c:\\");
  EXPECT_EQ(mv::check_root(L"C:\\Windows\\Temp\\morvane_1\\x.dll", shell, own), L"C:\\");
  EXPECT_EQ(mv::check_root(L"C:\\Program Files\\Morvane\\Other", shell, own), L"C:\\Program Files");
  EXPECT_EQ(mv::check_root(L"C:\\ProgramData\\Microsoft\\Start Menu\\M", shell, own),
            L"C:\\ProgramData\\Microsoft\\Start Menu");
  EXPECT_EQ(mv::check_root(L"C:\\ProgramDataX\\M", shell, own), L"C:\\");
  EXPECT_EQ(mv::check_root(L"D:\\Orvanta", shell, own), L"D:\\");
  EXPECT_EQ(mv::check_root(L"relative\\M", shell, own), L"");
  EXPECT_EQ(mv::check_root(L"C:\\ProgramData\\..\\Windows", shell, own), L"");
}

// A partial file is written in the folder that was checked, by its handle,
// and that folder is held in place until the file is committed: it cannot
// be moved away and replaced by a link meanwhile, and the partial file
// cannot be taken away either.
TEST(open_output, the_checked_folder_is_held_until_the_commit) {
  namespace fs = std::filesystem;
  for (const char* step : {"partial", "commit"}) {
    SCOPED_TRACE(step);
    scratch_folder f;
    seams s;
    s.root = (f / L"common").native() + L"\\";
    const fs::path folder = f / L"common\\23\\Morvane\\Textures";
    const fs::path protect = f / L"protected";
    fs::create_directories(folder);
    fs::create_directories(protect);
    std::ofstream(protect / L"a.bin", std::ios::binary) << "protected";
    bool moved = false, partial_moved = false;
    const auto old_pause =
        mv::details::exchange_step_pause([&](std::string_view at, const std::wstring& path) {
          if (at != step) return;
          EXPECT_EQ(fs::path(path), folder / L"a.bin");
          const auto partials = partial_files_of(folder / L"a.bin");
          EXPECT_EQ(partials.size(), 1u);
          partial_moved =
              !partials.empty() && MoveFileW(partials.front().c_str(), (f / L"away").c_str());
          moved = MoveFileW(folder.c_str(), (f / L"moved").c_str());
          if (moved) {
            EXPECT_TRUE(planted_test::plant_link(protect.native(), folder.native()));
          }
        });
    archive_spec a;
    a.entries = {{L"a.bin", L"<CommonData>\\Morvane\\Textures", "new"}};
    recorder rec;
    std::istringstream in(bzip2(a.raw()));
    const bool extracted =
        mv::extract_archive(in, {(f / L"install").native(), L"", L""}, std::ref(rec));
    mv::details::exchange_step_pause(old_pause);
    EXPECT_FALSE(partial_moved);
    EXPECT_FALSE(moved);
    EXPECT_TRUE(extracted) << rec.code.message();
    EXPECT_EQ(read_all(protect / L"a.bin"), "protected");
    EXPECT_EQ(std::distance(fs::directory_iterator(protect), fs::directory_iterator()), 1);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
      planted_test::remove_link(folder.native());
    else
      EXPECT_EQ(read_all(folder / L"a.bin"), "new");
  }
}

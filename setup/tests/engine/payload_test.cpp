#include "payload_support.hpp"

#include "import_slots.hpp"
#include "payload_files.hpp"
#include "step_pause.hpp"
#include "unlinked_paths.hpp"

#include <share.h>

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/system/system_error.hpp>

using namespace payload_test;
using mv::compress_errc;
using mv::notification;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

std::string resource(int id, LPCWSTR type = MAKEINTRESOURCEW(260)) {
  HRSRC r = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (!r) return {};
  HGLOBAL g = LoadResource(nullptr, r);
  return std::string(static_cast<const char*>(LockResource(g)), SizeofResource(nullptr, r));
}

// The packed files themselves, embedded next to the archives.
enum { readme = 301, program = 302, uninstaller = 303, texture = 304 };
std::string source_file(int id) { return resource(id, MAKEINTRESOURCEW(10)); }

struct run_result {
  bool ok = false;
  recorder rec;
};

run_result extract(const std::string& compressed, const mv::extract_paths& paths,
                   recorder rec = {}) {
  std::istringstream in(compressed);
  run_result r{false, std::move(rec)};
  r.ok = mv::extract_archive(in, paths, std::ref(r.rec));
  return r;
}

mv::extract_paths paths_in(const scratch_folder& f) {
  return {(f / L"install").native(), L"Orvanta Examples", (f / L"temp").native()};
}

const std::wstring install = L"<InstallPath>";

}  // namespace

TEST(compress_category, names_and_messages) {
  const auto& c = mv::compress_category();
  EXPECT_STREQ(c.name(), "compress");
  EXPECT_EQ(&c, &mv::compress_category());
  EXPECT_EQ(c.message(3), "invalid checksum");
  EXPECT_EQ(c.message(4), "unknown error");
  EXPECT_EQ(c.message(5), "interrupted");
  EXPECT_EQ(c.message(6), "bzip2 error");
  EXPECT_EQ(c.message(7), "unexpected error");
  EXPECT_EQ(c.message(0), "unknown error");
  EXPECT_EQ(c.message(8), "unknown error");
  const std::error_code e = compress_errc::interrupted;
  EXPECT_EQ(e, mv::make_compress_error(5));
  EXPECT_EQ(&e.category(), &c);
}

// The packer's archive: every kind, nested folders, a shared macro and empty
// entries in the middle and at the end.
TEST(extract_archive, packer_archive_installs_every_entry) {
  for (int id : {201, 202}) {
    SCOPED_TRACE(id);
    const std::string data = resource(id);
    ASSERT_FALSE(data.empty());
    scratch_folder f;
    std::filesystem::create_directories(f / L"common");
    auto old = mv::details::exchange_folder_lookup([&](int) { return (f / L"common").native(); });
    std::vector<std::wstring> granted;
    auto old_grant = mv::details::exchange_users_grant(
        [&](void*, const std::wstring& p, std::uint32_t, std::uint32_t) {
          granted.push_back(p);
          return true;
        });
    std::vector<std::pair<std::string, std::uint32_t>> kinds;
    recorder rec;
    rec.hook = [&](const notification& n) {
      if (auto e = n.get_if<notification::entry_begin>())
        kinds.emplace_back(narrow(e->entry->destination), e->entry->type);
    };
    auto r = extract(data, paths_in(f), rec);
    mv::details::exchange_folder_lookup(old);
    mv::details::exchange_users_grant(old_grant);
    ASSERT_TRUE(r.ok) << r.rec.code.message();

    const auto inst = f / L"install";
    ASSERT_FALSE(source_file(readme).empty());
    EXPECT_EQ(read_all(inst / L"readme.txt"), source_file(readme));
    EXPECT_EQ(read_all(inst / L"Bin\\orvanta.exe"), source_file(program));
    EXPECT_EQ(read_all(inst / L"uninstall.exe"), source_file(uninstaller));
    EXPECT_EQ(read_all(f / L"common\\Morvane\\Textures\\texture.bin"), source_file(texture));
    EXPECT_EQ(read_all(inst / L"Data\\copy.bin"), source_file(texture));
    EXPECT_EQ(read_all(f / L"temp\\dxsetup.txt"), source_file(readme));
    EXPECT_TRUE(std::filesystem::is_regular_file(inst / L"Data\\empty-middle.dat"));
    EXPECT_EQ(std::filesystem::file_size(inst / L"Data\\empty-last.dat"), 0u);

    EXPECT_THAT(
        r.rec.steps(),
        ElementsAre(
            "begin", "entry_begin readme.txt", "entry_end readme.txt", "entry_begin orvanta.exe",
            "entry_end orvanta.exe", "entry_begin empty-middle.dat", "entry_end empty-middle.dat",
            "entry_begin uninstall.exe", "entry_end uninstall.exe", "entry_begin texture.bin",
            "entry_end texture.bin", "entry_begin copy.bin", "entry_end copy.bin",
            "entry_begin dxsetup.txt", "entry_end dxsetup.txt", "entry_begin empty-last.dat",
            "entry_end empty-last.dat", "end " + std::to_string(r.rec.progress.back().second)));
    std::vector<std::uint32_t> k;
    for (auto& p : kinds) k.push_back(p.second);
    EXPECT_THAT(k, ElementsAre(0u, 1u, 0u, 2u, 3u, 4u, 5u, 0u));
    EXPECT_EQ(r.rec.compressed, data.size());
    EXPECT_EQ(granted, (std::vector<std::wstring>{(f / L"common\\Morvane").native(),
                                                  (f / L"common\\Morvane\\Textures").native()}));
  }
}

TEST(extract_archive, packer_inline_entries) {
  scratch_folder f;
  auto r = extract(resource(203), paths_in(f));
  ASSERT_TRUE(r.ok) << r.rec.code.message();
  EXPECT_EQ(read_all(f / L"install\\Docs\\readme.txt"), source_file(readme));
  EXPECT_EQ(read_all(f / L"install\\orvanta.exe"), source_file(program));
}

// Progress: one figure after the header, then one per piece of at most 4096
// bytes, rising to the total; the end reports the compressed byte count.
TEST(extract_archive, progress_figures) {
  scratch_folder f;
  archive_spec a;
  std::string big(10000, 'x');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + (i * 7919) % 26);
  a.entries = {{L"a.txt", install, "hello"}, {L"big.bin", install, big}};
  const auto data = bzip2(a.raw());
  auto r = extract(data, paths_in(f));
  ASSERT_TRUE(r.ok) << r.rec.code.category().name() << ":" << r.rec.code.value() << " "
                    << narrow(r.rec.error_path) << " " << testing::PrintToString(r.rec.events);
  const std::uint64_t h = a.true_header_len(), total = h + 5 + big.size();
  ASSERT_GE(r.rec.progress.size(), 5u);
  EXPECT_EQ(r.rec.progress.front(), std::make_pair(h, total));
  EXPECT_EQ(r.rec.progress.back(), std::make_pair(total, total));
  for (std::size_t i = 1; i < r.rec.progress.size(); ++i) {
    EXPECT_LE(r.rec.progress[i].first - r.rec.progress[i - 1].first, 4096u);
    EXPECT_GT(r.rec.progress[i].first, r.rec.progress[i - 1].first);
    EXPECT_EQ(r.rec.progress[i].second, total);
  }
  EXPECT_EQ(r.rec.compressed, data.size());
  EXPECT_EQ(r.rec.events.back(), "end " + std::to_string(total));
}

TEST(extract_archive, empty_archive) {
  scratch_folder f;
  auto r = extract(bzip2(archive_spec{}.raw()), paths_in(f));
  EXPECT_TRUE(r.ok);
  EXPECT_THAT(r.rec.events, ElementsAre("begin", "progress 12/12", "end 12"));
}

// Malformed and truncated archives: every one fails with its code and path,
// and writes exactly the files before the fault.
TEST(extract_archive, malformed_archives) {
  const std::string abc = "abc", body = std::string(5000, 'q');
  archive_spec two;
  two.entries = {{L"a.txt", install, abc}, {L"b.txt", install + L"\\sub", body}};
  const std::string whole = two.raw();
  const std::size_t h = two.true_header_len();

  struct case_t {
    const char* name;
    std::string raw;
    compress_errc code;
    const wchar_t* path;  // relative to the install folder, or empty
    std::vector<const wchar_t*> written;
    bool entry_begun;
  };
  auto with = [](archive_spec s, auto change) {
    change(s);
    return s.raw();
  };
  const std::vector<case_t> cases = {
      {"5 bytes", whole.substr(0, 5), compress_errc::unexpected_error, L"", {}, false},
      {"count cut", whole.substr(0, 10), compress_errc::unexpected_error, L"", {}, false},
      {"inside the records",
       whole.substr(0, h - 7),
       compress_errc::unexpected_error,
       L"",
       {},
       false},
      {"between the bodies",
       whole.substr(0, h + 3),
       compress_errc::unexpected_error,
       L"",
       {L"a.txt"},
       true},
      // A file cut short never reaches its name.
      {"inside a body",
       whole.substr(0, h + 3 + 100),
       compress_errc::unexpected_error,
       L"sub\\b.txt",
       {L"a.txt"},
       true},
      {"a byte after the last body",
       whole + "!",
       compress_errc::unexpected_error,
       L"",
       {L"a.txt", L"sub\\b.txt"},
       true},
      {"header_len 0",
       with(two, [](auto& s) { s.header_len = 0; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"header_len 11",
       with(two, [](auto& s) { s.header_len = 11; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"header_len 2^32",
       with(two, [](auto& s) { s.header_len = std::uint64_t{1} << 32; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"header_len 2^63",
       with(two, [](auto& s) { s.header_len = std::uint64_t{1} << 63; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"records past header_len",
       with(two, [&](auto& s) { s.header_len = h - 10; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"count past header_len",
       with(two, [](auto& s) { s.count = 3; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"huge count",
       with(two, [](auto& s) { s.count = 0xFFFFFFFF; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      // With count 1 the count check passes, so the record's own bounds
      // decide: its destination ends one unit, its fixed part one and four
      // bytes, past header_len.
      {"destination one unit past header_len",
       with(two,
            [&](auto& s) {
              s.entries.resize(1);
              s.entries[0].destination = install + L"\\sub\\x";
              s.header_len = s.true_header_len() - 16 - 2;
            }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"fixed part one byte past header_len",
       with(two, [&](auto& s) { s.header_len = h - 1; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"fixed part four bytes past header_len",
       with(two, [&](auto& s) { s.header_len = h - 4; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"string length past header_len",
       with(two,
            [](auto& s) {
              s.entries[0].source = std::wstring(3, L'x');
              s.header_len = 12 + 4 + 2;
            }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"sizes overflow",
       with(two, [](auto& s) { s.entries[1].size = ~std::uint64_t{0} - 2; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      // The file that fails its check never reaches its name.
      {"crc mismatch",
       with(two, [](auto& s) { s.entries[1].crc = 0x12345678; }),
       compress_errc::invalid_checksum,
       L"sub\\b.txt",
       {L"a.txt"},
       true},
      {"parent folder",
       with(two, [](auto& s) { s.entries[1].destination = L"<InstallPath>\\..\\..\\x"; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"parent folder with dots",
       with(two, [](auto& s) { s.entries[1].destination = L"<InstallPath>\\a\\... \\x"; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"unknown macro",
       with(two, [](auto& s) { s.entries[1].destination = L"<installpath>\\x"; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"relative folder",
       with(two, [](auto& s) { s.entries[1].destination = L"x\\y"; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"root-relative folder",
       with(two, [](auto& s) { s.entries[1].destination = L"\\x"; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"empty folder",
       with(two, [](auto& s) { s.entries[1].destination = L""; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"file name ..",
       with(two, [](auto& s) { s.entries[1].source = L"a\\.."; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
      {"empty file name",
       with(two, [](auto& s) { s.entries[1].source = L"dir\\"; }),
       compress_errc::invalid_archive,
       L"",
       {},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder f;
    // When the error is sent, the file in progress is closed and its partial
    // file gone: nothing else holds what is under the destination's name.
    recorder rec;
    DWORD open_error = ERROR_SUCCESS;
    bool partial_left = false;
    rec.hook = [&](const notification& n) {
      const auto e = n.get_if<notification::error>();
      if (!e || e->path.empty()) return;
      partial_left = has_partial_file(e->path);
      if (!std::filesystem::exists(e->path)) return;
      const HANDLE h = CreateFileW(e->path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
      open_error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    };
    auto r = extract(bzip2(c.raw), paths_in(f), rec);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.rec.code, make_error_code(c.code)) << r.rec.code.message();
    const std::wstring path = *c.path ? (f / L"install" / c.path).native() : L"";
    EXPECT_EQ(r.rec.error_path, path);
    EXPECT_EQ(r.rec.events.back(), "error " + std::to_string(static_cast<int>(c.code)));
    EXPECT_EQ(open_error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_FALSE(partial_left);
    // The file that failed, its CRC-32 included, was never reported done.
    if (*c.path) {
      EXPECT_THAT(r.rec.events,
                  testing::Not(testing::Contains(
                      "entry_end " + narrow(std::filesystem::path(c.path).filename()))));
    }
    const bool begun = std::find(r.rec.events.begin(), r.rec.events.end(), "entry_begin a.txt") !=
                       r.rec.events.end();
    EXPECT_EQ(begun, c.entry_begun);
    std::vector<std::wstring> files, expected;
    if (std::filesystem::exists(f / L"install"))
      for (auto& e : std::filesystem::recursive_directory_iterator(f / L"install"))
        if (e.is_regular_file())
          files.push_back(e.path().lexically_relative(f / L"install").native());
    for (auto w : c.written) expected.push_back(w);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, expected);
    // Every file the reader had open is closed again.
    for (auto& w : files) EXPECT_TRUE(std::filesystem::remove(f / L"install" / w));
  }
}

// A record's destination that the format allows: an absolute folder.
TEST(extract_archive, absolute_destination_and_padding) {
  scratch_folder f;
  archive_spec a;
  a.padding = 37;
  a.entries = {{L"x\\y\\one.txt", (f / L"abs\\dir").native(), "one"}, {L"two.txt", install, "two"}};
  auto r = extract(bzip2(a.raw()), paths_in(f));
  ASSERT_TRUE(r.ok) << r.rec.code.message();
  EXPECT_EQ(read_all(f / L"abs\\dir\\one.txt"), "one");
  EXPECT_EQ(read_all(f / L"install\\two.txt"), "two");
  EXPECT_EQ(r.rec.progress.front().first, a.true_header_len());
}

TEST(extract_archive, corrupted_bzip2_block) {
  scratch_folder f;
  archive_spec a;
  std::string body;
  for (int i = 0; i < 20000; ++i) body += std::to_string(i * 31337 % 1000) + ",";
  a.entries = {{L"a.txt", install, body}};
  std::string data = bzip2(a.raw());
  data[data.size() / 2] ^= 0x55;
  auto r = extract(data, paths_in(f));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.rec.code, make_error_code(compress_errc::bzip2_error));
}

// Empty entries in the middle and at the end are created and checked like
// any other, and the next entry starts at the right offset.
TEST(extract_archive, empty_entries) {
  scratch_folder f;
  archive_spec a;
  a.entries = {{L"e0.txt", install, ""}, {L"a.txt", install, "aaa"}, {L"e1.txt", install, ""},
               {L"e2.txt", install, ""}, {L"b.txt", install, "bb"},  {L"e3.txt", install, ""}};
  auto r = extract(bzip2(a.raw()), paths_in(f));
  ASSERT_TRUE(r.ok) << r.rec.code.message();
  const auto h = std::to_string(a.true_header_len()), t = std::to_string(a.true_header_len() + 5);
  const auto h3 = std::to_string(a.true_header_len() + 3);
  EXPECT_THAT(r.rec.events, ElementsAreArray<std::string>({"begin",
                                                           "progress " + h + "/" + t,
                                                           "entry_begin e0.txt",
                                                           "progress " + h + "/" + t,
                                                           "entry_end e0.txt",
                                                           "entry_begin a.txt",
                                                           "progress " + h3 + "/" + t,
                                                           "entry_end a.txt",
                                                           "entry_begin e1.txt",
                                                           "progress " + h3 + "/" + t,
                                                           "entry_end e1.txt",
                                                           "entry_begin e2.txt",
                                                           "progress " + h3 + "/" + t,
                                                           "entry_end e2.txt",
                                                           "entry_begin b.txt",
                                                           "progress " + t + "/" + t,
                                                           "entry_end b.txt",
                                                           "entry_begin e3.txt",
                                                           "progress " + t + "/" + t,
                                                           "entry_end e3.txt",
                                                           "end " + t}));
  for (auto n : {L"e0.txt", L"e1.txt", L"e2.txt", L"e3.txt"})
    EXPECT_EQ(std::filesystem::file_size(f / L"install" / n), 0u) << narrow(n);
  EXPECT_EQ(read_all(f / L"install\\a.txt"), "aaa");
  EXPECT_EQ(read_all(f / L"install\\b.txt"), "bb");

  // An empty entry's CRC-32 must be 0 too.
  a.entries = {{L"a.txt", install, "aaa"}, {L"e.txt", install, "", 0, 1u}};
  scratch_folder g;
  auto bad = extract(bzip2(a.raw()), paths_in(g));
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.rec.code, make_error_code(compress_errc::invalid_checksum));
  EXPECT_EQ(bad.rec.error_path, (g / L"install\\e.txt").native());
}

// The caller's answers: skip drops an entry, abort stops with interrupted and
// the path of the entry in progress.
TEST(extract_archive, answers) {
  archive_spec a;
  a.entries = {
      {L"a.txt", install, "aaaa"}, {L"b.txt", install, "bbbbbb"}, {L"c.txt", install, "cc"}};
  const std::uint64_t h = a.true_header_len(), t = h + 12;
  auto p = [&](std::uint64_t d) {
    return "progress " + std::to_string(d) + "/" + std::to_string(t);
  };
  const std::string data = bzip2(a.raw());

  struct case_t {
    const char* name;
    std::string event;
    notification::result answer;
    bool ok;
    const wchar_t* path;
    std::vector<std::string> steps;
  };
  const std::vector<case_t> cases = {
      {"skip",
       "entry_begin b.txt",
       notification::skip,
       true,
       L"",
       {"begin", "entry_begin a.txt", "entry_end a.txt", "entry_begin b.txt", "entry_begin c.txt",
        "entry_end c.txt", "end " + std::to_string(t)}},
      {"out-of-range answer",
       "entry_begin b.txt",
       static_cast<notification::result>(7),
       true,
       L"",
       {"begin", "entry_begin a.txt", "entry_end a.txt", "entry_begin b.txt", "entry_end b.txt",
        "entry_begin c.txt", "entry_end c.txt", "end " + std::to_string(t)}},
      {"skip elsewhere",
       p(h),
       notification::skip,
       true,
       L"",
       {"begin", "entry_begin a.txt", "entry_end a.txt", "entry_begin b.txt", "entry_end b.txt",
        "entry_begin c.txt", "entry_end c.txt", "end " + std::to_string(t)}},
      {"abort at entry_begin",
       "entry_begin b.txt",
       notification::abort,
       false,
       L"",
       {"begin", "entry_begin a.txt", "entry_end a.txt", "entry_begin b.txt", "error 5"}},
      {"abort after the header", p(h), notification::abort, false, L"", {"begin", "error 5"}},
      {"abort at progress",
       p(h + 4 + 6),
       notification::abort,
       false,
       L"b.txt",
       {"begin", "entry_begin a.txt", "entry_end a.txt", "entry_begin b.txt", "error 5"}},
      {"abort at entry_end",
       "entry_end a.txt",
       notification::abort,
       false,
       L"a.txt",
       {"begin", "entry_begin a.txt", "entry_end a.txt", "error 5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder f;
    recorder rec;
    rec.answers[c.event] = c.answer;
    auto r = extract(data, paths_in(f), rec);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.rec.steps(), c.steps);
    if (!c.ok) {
      EXPECT_EQ(r.rec.code, make_error_code(compress_errc::interrupted));
      EXPECT_EQ(r.rec.error_path, *c.path ? (f / L"install" / c.path).native() : L"");
    }
  }

  // A skipped entry advances the progress like a written one and opens nothing.
  scratch_folder f;
  recorder rec;
  rec.answers["entry_begin b.txt"] = notification::skip;
  auto r = extract(data, paths_in(f), rec);
  EXPECT_FALSE(std::filesystem::exists(f / L"install\\b.txt"));
  EXPECT_EQ(read_all(f / L"install\\c.txt"), "cc");
  EXPECT_EQ(r.rec.progress.back().first, t);
}

// The begin handler's exception ends the extraction before any byte is read.
TEST(extract_archive, begin_handler_throws) {
  std::istringstream in(bzip2(archive_spec{}.raw()));
  std::vector<std::string> seen;
  const bool ok = mv::extract_archive(in, {}, [&](notification n) {
    if (n.get_if<notification::begin>())
      throw std::system_error(make_error_code(compress_errc::invalid_archive));
    if (auto e = n.get_if<notification::error>()) {
      EXPECT_EQ(e->code, make_error_code(compress_errc::invalid_archive));
      EXPECT_TRUE(e->path.empty());
    }
    seen.push_back(std::to_string(n.index()));
    return notification::proceed;
  });
  EXPECT_FALSE(ok);
  EXPECT_THAT(seen, ElementsAre("5"));
  EXPECT_EQ(in.tellg(), 0);
}

// A file that cannot be written fails with the file system's code and the
// entry's destination.
TEST(extract_archive, unwritable_destination) {
  scratch_folder f;
  std::filesystem::create_directories(f / L"install\\a.txt");  // a folder where the file goes
  archive_spec a;
  a.entries = {{L"a.txt", install, "aaaa"}};
  auto r = extract(bzip2(a.raw()), paths_in(f));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.rec.code.category(), mv::compress_category());
  EXPECT_NE(r.rec.code.value(), 0);
  EXPECT_EQ(r.rec.error_path, (f / L"install\\a.txt").native());
}

// While a file is written, others may read it but not write it.
TEST(extract_archive, output_denies_other_writers) {
  scratch_folder f;
  archive_spec a;
  a.entries = {{L"a.bin", install, std::string(9000, 'z')}};
  DWORD write_error = 0, read_error = 1;
  recorder rec;
  rec.hook = [&](const notification& n) {
    auto p = n.get_if<notification::progress>();
    if (!p || p->processed <= a.true_header_len() || p->processed == p->total || write_error)
      return;
    const auto partials = partial_files_of(f / L"install\\a.bin");
    if (partials.size() != 1) return;
    const auto file = partials.front().native();
    // Sharing everything, so that only the stream's own sharing refuses it.
    HANDLE w = CreateFileW(file.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    write_error = w == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    // A reader lets the stream delete or rename the file, as only it may.
    HANDLE r = CreateFileW(file.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    read_error = r == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (r != INVALID_HANDLE_VALUE) CloseHandle(r);
  };
  auto r = extract(bzip2(a.raw()), paths_in(f), rec);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(write_error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(read_error, 0u);
}

// A file is written beside its destination, under a partial name of its
// own, and takes its place only once its CRC-32 matched: until then the
// destination holds what it held before, and a file that fails its check
// never reaches it. What stands at other partial names, the earlier form
// among them, is neither written to nor removed.
TEST(extract_archive, destination_changes_in_one_step_after_the_check) {
  struct case_t {
    const char* name;
    std::optional<std::uint32_t> crc;  // default: the body's
    bool read_only;                    // the file replaced is read-only
    bool ok;
  };
  for (const case_t& c : {case_t{"checked", std::nullopt, false, true},
                          case_t{"read-only file replaced", std::nullopt, true, true},
                          case_t{"wrong checksum", 0x12345678u, false, false}}) {
    SCOPED_TRACE(c.name);
    scratch_folder f;
    const auto destination = f / L"install\\a.bin";
    std::filesystem::create_directories(destination.parent_path());
    std::ofstream(destination, std::ios::binary) << "old";
    if (c.read_only) SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_READONLY);
    const auto left = mv::new_partial_file_path(destination);
    const std::filesystem::path earlier = destination.native() + mv::partial_file_ending;
    std::ofstream(left, std::ios::binary) << "left over";
    std::ofstream(earlier, std::ios::binary) << "left over";
    archive_spec a;
    a.entries = {{L"a.bin", install, std::string(9000, 'n'), 0, c.crc}};
    std::vector<std::string> seen;  // the destination while the file is written
    recorder rec;
    rec.hook = [&](const notification& n) {
      auto p = n.get_if<notification::progress>();
      if (p && p->processed > a.true_header_len())
        seen.push_back(read_all(destination) +
                       (partial_files_of(destination).size() == 2 ? "+" : ""));
    };
    auto r = extract(bzip2(a.raw()), paths_in(f), rec);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_THAT(seen, testing::Each(std::string("old+")));
    EXPECT_THAT(partial_files_of(destination), ElementsAre(left));
    EXPECT_EQ(read_all(left), "left over");
    EXPECT_EQ(read_all(earlier), "left over");
    EXPECT_EQ(read_all(destination), c.ok ? std::string(9000, 'n') : "old");
    if (!c.ok) {
      EXPECT_EQ(r.rec.code, make_error_code(compress_errc::invalid_checksum));
      EXPECT_EQ(r.rec.error_path, destination.native());
    }
  }
}

// Committed in groups: a group ends when it is full, before a file whose
// folder is not there yet, and with a keep_existing file. When the caller's
// records are made durable (before_commit), every file of the group is
// under its partial name and none is at its name yet; each group's data is
// made durable with one flush of its volume; the notifications are those of
// files committed one by one. A caller that refuses a group stops the
// extraction with none of that group's files at its name.
TEST(extract_archive, files_take_their_names_in_groups) {
  const auto keep = mv::archive_entry::keep_existing;
  archive_spec a;
  a.entries = {
      {L"a1", install, "1"},       {L"a2", install, "22"}, {L"a3", install, "333"},
      {L"a4", install, ""},        {L"a5", install, "5"},  {L"b1", install + L"\\new", "b"},
      {L"k1", install, "k", keep}, {L"c1", install, "c"},  {L"c2", install, "cc"}};
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "the third group refused" : "all committed");
    scratch_folder f;
    std::filesystem::create_directories(f / L"install");
    std::vector<std::string> groups;
    int volume_flushes = 0;
    const auto old_flush = mv::details::exchange_volume_flush([&](const std::wstring& root) {
      EXPECT_EQ(root, (f / L"install").root_path().native());
      ++volume_flushes;
      return true;
    });
    mv::commit_groups grouping{
        .max_files = 3, .before_commit = [&] {
          std::string group;
          for (const auto& e : a.entries) {
            const auto file =
                (f / L"install") / (e.destination == install ? L"" : L"new") / e.source;
            const bool partial = has_partial_file(file);
            EXPECT_FALSE(partial && std::filesystem::exists(file));
            if (partial) group += narrow(e.source) + " ";
          }
          groups.push_back(group);
          if (refused && groups.size() == 3)
            throw std::system_error(ERROR_WRITE_FAULT, std::system_category());
        }};
    recorder rec;
    std::istringstream in(bzip2(a.raw()));
    const bool ok = mv::extract_archive(in, paths_in(f), std::ref(rec), {}, grouping);
    mv::details::exchange_volume_flush(old_flush);
    if (!refused) {
      ASSERT_TRUE(ok) << rec.code.message();
      EXPECT_THAT(groups, ElementsAre("a1 a2 a3 ", "a4 a5 ", "b1 k1 ", "c1 c2 "));
      EXPECT_EQ(volume_flushes, 4);
      EXPECT_EQ(rec.steps(), extract(bzip2(a.raw()), paths_in(f)).rec.steps());
      for (const auto& e : a.entries)
        EXPECT_EQ(read_all((f / L"install") / (e.destination == install ? L"" : L"new") / e.source),
                  e.body);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(rec.code, std::error_code(ERROR_WRITE_FAULT, std::system_category()));
      EXPECT_TRUE(std::filesystem::exists(f / L"install\\a5"));
      for (const wchar_t* name : {L"new\\b1", L"k1", L"c1"}) {
        EXPECT_FALSE(std::filesystem::exists(f / L"install" / name)) << narrow(name);
        EXPECT_FALSE(has_partial_file(f / L"install" / name));
      }
    }
  }
}

TEST(test_archive, whole_stream) {
  archive_spec a;
  a.entries = {{L"a.txt", install, std::string(3000, 'a')}};
  const std::string good = bzip2(a.raw());
  {
    std::istringstream in(good);
    EXPECT_TRUE(mv::test_archive(in));
    EXPECT_EQ(in.rdbuf()->sgetc(), std::char_traits<char>::eof());
  }
  std::string corrupt = good;
  corrupt[corrupt.size() / 2] ^= 0x21;
  for (const auto& bad :
       {good.substr(0, good.size() - 3), corrupt, good + "garbage", std::string("BZh9")}) {
    std::istringstream in(bad);
    EXPECT_FALSE(mv::test_archive(in));
  }
}

TEST(error_from_exception, codes_and_paths) {
  using mv::error_from_exception;
  EXPECT_EQ(error_from_exception(boost::iostreams::bzip2_error(-4), L"p").first,
            make_error_code(compress_errc::bzip2_error));
  const std::error_code denied(5, std::system_category());
  EXPECT_EQ(error_from_exception(std::ios_base::failure("x", denied), L"").first, denied);
  EXPECT_EQ(
      error_from_exception(std::system_error(make_error_code(compress_errc::interrupted)), L"")
          .first,
      make_error_code(compress_errc::interrupted));
  const std::filesystem::filesystem_error fe("x", L"C:\\a\\b.txt",
                                             std::error_code(2, std::generic_category()));
  EXPECT_EQ(
      error_from_exception(fe, L""),
      std::make_pair(std::error_code(2, std::generic_category()), std::wstring(L"C:\\a\\b.txt")));
  EXPECT_EQ(error_from_exception(fe, L"given").second, L"given");
  using boost::system::system_error;
  EXPECT_EQ(error_from_exception(system_error(13, boost::system::generic_category()), L"").first,
            std::error_code(13, std::generic_category()));
  EXPECT_EQ(error_from_exception(system_error(32, boost::system::system_category()), L"").first,
            std::error_code(32, std::system_category()));
  struct other_category : boost::system::error_category {
    const char* name() const noexcept override { return "other"; }
    std::string message(int) const override { return "other"; }
  };
  static const other_category other;
  EXPECT_EQ(error_from_exception(system_error(boost::system::error_code(32, other)), L"").first,
            make_error_code(compress_errc::unexpected_error));
  EXPECT_EQ(error_from_exception(std::runtime_error("x"), L"q"),
            std::make_pair(make_error_code(compress_errc::unexpected_error), std::wstring(L"q")));
  EXPECT_EQ(error_from_exception(std::bad_alloc(), L"").first,
            make_error_code(compress_errc::unexpected_error));
}

TEST(file_crc32, checksum_and_sharing_violation) {
  scratch_folder f;
  const auto file = f / L"check.txt";
  std::ofstream(file, std::ios::binary) << "123456789";
  EXPECT_EQ(mv::file_crc32(file), 0xCBF43926u);
  std::ofstream(f / L"empty.txt", std::ios::binary);
  EXPECT_EQ(mv::file_crc32(f / L"empty.txt"), 0u);

  // Held by a writer that shares nothing: tried again until it lets go.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::thread release([h] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    CloseHandle(h);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mv::file_crc32(file), 0xCBF43926u);
  release.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));

  // Held all the time: the fourth violation fails with code 32, after three
  // waits of a second (waits never end early, so this bound holds on a busy
  // machine too).
  h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const auto held = std::chrono::steady_clock::now();
  try {
    mv::file_crc32(file);
    ADD_FAILURE() << "no exception";
  } catch (const std::filesystem::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
    EXPECT_EQ(e.path1(), file);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - held, std::chrono::milliseconds(2900));
  CloseHandle(h);

  // A missing file is no sharing violation: one attempt.
  EXPECT_THROW(mv::file_crc32(f / L"missing.txt"), std::filesystem::filesystem_error);
}

namespace {

// Files of the Unix side that fail as a damaged or full disk does, seen
// through Wine's drive Z: (the tests run under Wine). /proc/self/mem cannot
// be read at offset 0, which is never mapped; /dev/full refuses every write
// with ENOSPC.
const std::filesystem::path unreadable_file = L"Z:\\proc\\self\\mem";
const std::filesystem::path full_disk_file = L"Z:\\dev\\full";

bool unix_files_visible() {
  for (const wchar_t* folder : {L"Z:\\proc\\self", L"Z:\\dev"}) {
    const DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return false;
  }
  return true;
}

}  // namespace

// A read-back whose reads fail raises the file-system error with the run
// time's recorded code, never a checksum of what little was read.
TEST(file_crc32, read_error_is_the_file_system_error) {
  if (!unix_files_visible()) GTEST_SKIP() << "no Unix files under Z:";
  try {
    const std::uint32_t crc = mv::file_crc32(unreadable_file);
    ADD_FAILURE() << "no exception; CRC-32 " << crc;
  } catch (const std::filesystem::filesystem_error& e) {
    // What Wine's run time records for the failed read.
    EXPECT_EQ(e.code(), std::error_code(ERROR_NOT_READY, std::system_category()));
    EXPECT_EQ(e.path1(), unreadable_file);
  }
}

// A read error is never taken as the end of the file, even when the run
// time's record of it is gone by the time the reading stops: the idle
// function, which pumps the window's messages, runs other code between the
// pieces. (Wine does not hold a byte-range lock against reads, so a file
// that fails part of the way is out of reach here; this one fails at once.)
TEST(file_crc32, read_error_is_no_end_of_file) {
  if (!unix_files_visible()) GTEST_SKIP() << "no Unix files under Z:";
  int pieces = 0;
  try {
    const std::uint32_t crc = mv::file_crc32(unreadable_file, [&pieces] {
      ++pieces;
      mv::details::clear_crt_errors();
    });
    ADD_FAILURE() << "no exception; CRC-32 " << crc;
  } catch (const std::exception&) {
  }
  EXPECT_GT(pieces, 0);
}

// A payload file whose last write (the one that empties the buffer when the
// file is finished) fails reports that write's error with the file's path: a
// full disk shows as such, not as a checksum mismatch later.
TEST(payload_files, failed_final_write_is_reported) {
  if (!unix_files_visible()) GTEST_SKIP() << "no Unix files under Z:";
  std::FILE* file = _wfsopen(full_disk_file.c_str(), L"wb", _SH_DENYWR);
  ASSERT_NE(file, nullptr);
  {
    mv::details::file_streambuf buffer(file, std::ios_base::out);
    std::ostream out(&buffer);
    out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    mv::details::write_file(out, "abc", 3, full_disk_file);  // buffered: nothing written yet
    try {
      const std::uint32_t crc = mv::details::finish_file(out, full_disk_file, {});
      ADD_FAILURE() << "no exception; CRC-32 " << crc;
    } catch (const std::filesystem::filesystem_error& e) {
      EXPECT_EQ(e.code(), std::error_code(ERROR_DISK_FULL, std::system_category()));
      EXPECT_EQ(e.path1(), full_disk_file);
    }
  }
  std::fclose(file);
}

// A volume that fills up while a payload file is written, as Wine shows one:
// the write takes what fits and stops short with no system error behind it,
// and the run time records only its default error, EINVAL. That is reported
// as the full disk it is (ERROR_DISK_FULL), during the file or at its last
// write. A short write is taken for a full disk only when the volume has no
// room for the rest: with room left, or when the room cannot be told, the
// run time's record stands, and so does a system error the write recorded.
TEST(payload_files, short_write_on_a_full_volume_is_a_full_disk) {
  const std::error_code disk_full(ERROR_DISK_FULL, std::system_category());
  const std::error_code einval(EINVAL, std::generic_category());
  struct case_t {
    const char* what;
    std::size_t size;                   // of the file
    std::size_t fits;                   // what the volume takes before the write stops short
    std::optional<std::uint64_t> room;  // free space told after that write
    DWORD dos_error;                    // what the short write records
    int crt_error;
    std::error_code expected;
    bool real_room = false;  // the volume's own free space, not `room`
  };
  for (const case_t& c : {
           case_t{"fills up during the file", 200000, 70000, 0, 0, EINVAL, disk_full},
           case_t{"fills up at the last write", 3000, 1000, 0, 0, EINVAL, disk_full},
           case_t{"a few bytes left", 3000, 1000, 1999, 0, EINVAL, disk_full},
           case_t{"nothing recorded", 3000, 1000, 0, 0, 0, disk_full},
           case_t{"room for the rest", 3000, 1000, 2000, 0, EINVAL, einval},
           case_t{"room unknown", 3000, 1000, std::nullopt, 0, EINVAL, einval},
           case_t{"room on the real volume", 3000, 1000, 0, 0, EINVAL, einval, true},
           case_t{"the system's own error", 3000, 1000, 0, ERROR_WRITE_FAULT, EIO,
                  std::error_code(ERROR_WRITE_FAULT, std::system_category())},
           case_t{"the run time's own error", 3000, 1000, 0, 0, EACCES,
                  std::error_code(EACCES, std::generic_category())},
       }) {
    SCOPED_TRACE(c.what);
    scratch_folder f;
    const auto destination = f / L"install\\a.bin";
    std::filesystem::create_directories(destination.parent_path());
    std::size_t taken = 0;
    const auto old_write =
        mv::details::exchange_file_write([&](std::FILE* file, const char* data, std::size_t size) {
          const std::size_t n = std::min(size, c.fits - std::min(c.fits, taken));
          taken += std::fwrite(data, 1, n, file);
          if (n < size) {
            _doserrno = c.dos_error;
            errno = c.crt_error;
          }
          return n;
        });
    std::vector<DWORD> asked;  // the file type of each handle asked about
    const auto old_room = mv::details::exchange_free_space(
        c.real_room ? mv::details::free_space_function() : [&](void* file) {
          asked.push_back(GetFileType(file));
          return c.room;
        });
    archive_spec a;
    a.entries = {{L"a.bin", install, std::string(c.size, 'f')}};
    auto r = extract(bzip2(a.raw()), paths_in(f));
    mv::details::exchange_file_write(old_write);
    mv::details::exchange_free_space(old_room);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.rec.code, c.expected) << r.rec.code.message();
    EXPECT_EQ(r.rec.error_path, destination.native());
    EXPECT_EQ(taken, c.fits);
    // Asked at most once, of the file being written.
    EXPECT_LE(asked.size(), 1u);
    for (const DWORD type : asked) EXPECT_EQ(type, static_cast<DWORD>(FILE_TYPE_DISK));
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_FALSE(has_partial_file(destination));
  }
}

namespace {

// The flushes of the partial files (by name, with the thread that made
// them), the volume flushes and the renames of one grouped extraction.
struct flush_events {
  std::mutex mutex;
  std::vector<std::string> events;
  std::vector<DWORD> flush_threads;
  void add(std::string event) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
  }
};

// The destination's name of a partial file's name; any other name as it is.
std::string destination_of(const std::wstring& name) {
  return narrow(mv::is_partial_file_name(name) ? name.substr(0, name.size() - 1 - 32 - 7) : name);
}

bool extract_grouped(const archive_spec& a, const scratch_folder& f, bool volume_taken,
                     flush_events& seen, const std::function<void()>& idle) {
  std::filesystem::create_directories(f / L"install");
  const auto old_volume = mv::details::exchange_volume_flush([&](const std::wstring&) {
    seen.add("volume");
    return volume_taken;
  });
  const auto old_file = mv::details::exchange_file_flush([&](void* file) {
    seen.add("flush " + destination_of(std::filesystem::path(mv::final_path(file)).filename()));
    {
      std::lock_guard lock(seen.mutex);
      seen.flush_threads.push_back(GetCurrentThreadId());
    }
    return FlushFileBuffers(file) != FALSE;
  });
  const auto old_pause =
      mv::details::exchange_step_pause([&](std::string_view step, const std::wstring& path) {
        if (step == "commit") seen.add("rename " + narrow(std::filesystem::path(path).filename()));
      });
  recorder rec;
  std::istringstream in(bzip2(a.raw()));
  const bool ok =
      mv::extract_archive(in, paths_in(f), std::ref(rec), idle, mv::commit_groups{.max_files = 3});
  mv::details::exchange_step_pause(old_pause);
  mv::details::exchange_file_flush(old_file);
  mv::details::exchange_volume_flush(old_volume);
  EXPECT_TRUE(ok) << rec.code.message();
  for (const auto& e : a.entries) EXPECT_EQ(read_all(f / L"install" / e.source), e.body);
  return ok;
}

}  // namespace

// A group's files are on the disk before they take their names: their
// volume flushed once, or, where that is refused, each file on its own, the
// group's first one too.
TEST(extract_archive, group_is_durable_before_its_renames) {
  archive_spec a;
  a.entries = {{L"a1", install, "1"},
               {L"a2", install, "22"},
               {L"a3", install, "333"},
               {L"b1", install, "b"}};
  for (const bool taken : {true, false}) {
    SCOPED_TRACE(taken ? "volume flushed" : "volume flush refused");
    scratch_folder f;
    flush_events seen;
    extract_grouped(a, f, taken, seen, {});
    if (taken)
      EXPECT_THAT(seen.events, ElementsAre("volume", "rename a1", "rename a2", "rename a3",
                                           "volume", "rename b1"));
    else
      EXPECT_THAT(seen.events,
                  ElementsAre("volume", "flush a1", "flush a2", "flush a3", "rename a1",
                              "rename a2", "rename a3", "volume", "flush b1", "rename b1"));
  }
}

// The flushes run on a thread of their own while the calling thread is
// idle-called; when no thread can start, they run on the calling thread.
TEST(extract_archive, group_flushes_without_a_thread_on_the_calling_thread) {
  archive_spec a;
  a.entries = {{L"a1", install, "1"}, {L"a2", install, "22"}, {L"a3", install, "333"}};
  for (const bool starts : {true, false}) {
    SCOPED_TRACE(starts ? "a thread starts" : "no thread starts");
    scratch_folder f;
    flush_events seen;
    int started = 0;
    const auto old_start =
        mv::details::exchange_flush_thread_start([&](std::function<void()> body) {
          ++started;
          if (!starts)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
          return std::thread(std::move(body));
        });
    extract_grouped(a, f, false, seen, [] {});
    mv::details::exchange_flush_thread_start(old_start);
    EXPECT_EQ(started, 1);
    ASSERT_EQ(seen.flush_threads.size(), 3u);
    for (const DWORD thread : seen.flush_threads)
      EXPECT_EQ(thread == GetCurrentThreadId(), !starts);
  }
}

namespace {

// While it lives, the calls of FlushFileBuffers that this program makes
// through its import table are noted ("flush" and the destination of each
// partial file; for a volume, "volume" and whether the system flushed it)
// and go on to the system's function: the default path, seen from outside
// it.
class system_flush_calls {
public:
  system_flush_calls() : slot_("FlushFileBuffers", &noted) { system_ = slot_.system(); }
  // Notes another event among the flushes.
  static void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  static std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

private:
  static BOOL WINAPI noted(HANDLE file) {
    const std::wstring name = std::filesystem::path(mv::final_path(file)).filename().native();
    if (mv::is_partial_file_name(name)) {
      add("flush " + destination_of(name));
      return system_(file);
    }
    // Anything else flushed here is a volume: its answer is noted.
    const BOOL flushed = system_(file);
    const DWORD error = GetLastError();
    add(flushed ? "volume flushed" : "volume refused");
    SetLastError(error);
    return flushed;
  }
  import_test::replaced_import<BOOL WINAPI(HANDLE)> slot_;
  static inline BOOL(WINAPI* system_)(HANDLE) = nullptr;
  static inline std::mutex mutex_;
  static inline std::vector<std::string> events_;
};

}  // namespace

// A group's volume is flushed by the system's own call, and where the system
// refuses it (Wine always does; Windows may take it), each file of the group
// is flushed by the system's FlushFileBuffers itself before it takes its
// name, with no seam in the way.
TEST(extract_archive, refused_volume_flush_flushes_each_file_through_the_system) {
  archive_spec a;
  a.entries = {{L"a1", install, "1"},
               {L"a2", install, "22"},
               {L"a3", install, "333"},
               {L"b1", install, "b"}};
  scratch_folder f;
  std::filesystem::create_directories(f / L"install");
  const auto old_pause =
      mv::details::exchange_step_pause([](std::string_view step, const std::wstring& path) {
        if (step == "commit")
          system_flush_calls::add("rename " + narrow(std::filesystem::path(path).filename()));
      });
  bool ok = false;
  recorder rec;
  {
    const system_flush_calls flushes;
    std::istringstream in(bzip2(a.raw()));
    ok = mv::extract_archive(
        in, paths_in(f), std::ref(rec), [] {}, mv::commit_groups{.max_files = 3});
  }
  mv::details::exchange_step_pause(old_pause);
  EXPECT_TRUE(ok) << rec.code.message();
  const std::vector<std::string> events = system_flush_calls::events();
  // Each group asks the system to flush its volume once (the tests run as
  // an administrator, as the setup does); its files are flushed one by one
  // exactly when the system said no.
  std::vector<std::string> answers;
  for (const std::string& event : events)
    if (event.rfind("volume ", 0) == 0) answers.push_back(event);
  ASSERT_EQ(answers.size(), 2u) << testing::PrintToString(events);
  std::vector<std::string> expected;
  const auto group = [&](const std::string& answer, std::initializer_list<const char*> names) {
    expected.push_back(answer);
    if (answer == "volume refused")
      for (const char* name : names) expected.push_back(std::string("flush ") + name);
    for (const char* name : names) expected.push_back(std::string("rename ") + name);
  };
  group(answers[0], {"a1", "a2", "a3"});
  group(answers[1], {"b1"});
  EXPECT_THAT(events, ElementsAreArray(expected));
}

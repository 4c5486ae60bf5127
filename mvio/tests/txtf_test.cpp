// Text-file streams and base64 text files on real files.
#include "mv/txtf.hpp"

#include "mv/error.hpp"

#include "test_code_page.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace mv::txtf;

// Sets the global locale for one test and puts the old one back.
class global_locale {
public:
  // std::locale::global returns the locale it replaces, so old_ captures the previous global
  // locale in the same step that installs the new one, and the destructor puts it back even when
  // an assertion ends the test early.
  explicit global_locale(const std::locale& loc) : old_(std::locale::global(loc)) {}
  ~global_locale() { std::locale::global(old_); }

private:
  std::locale old_;
};

// Every test gets its own empty folder, created in SetUp and removed in TearDown, so files from
// one test or row cannot leak into another.
class TxtfFile : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep concurrent runs and different tests apart; remove_all
    // first clears anything a crashed earlier run with the same id left behind.
    dir = fs::temp_directory_path() / (L"mvtxtf." + std::to_wstring(GetCurrentProcessId()) + L"." +
                                       fs::path(info->name()).wstring());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing when the folder cannot be removed.
    fs::remove_all(dir, ec);
  }
  // Writes the bytes exactly as given: binary mode and the classic locale mean no newline
  // translation and no codecvt, even while a test has changed the global locale.
  fs::path put(const std::string& name, const std::string& content) {
    const fs::path p = dir / name;
    std::ofstream f(p, std::ios::binary);
    f.imbue(std::locale::classic());
    f << content;
    return p;
  }
  // Reads the raw bytes back the same way, so tests compare what actually landed on disk.
  static std::string content(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    f.imbue(std::locale::classic());
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  // Reads through the library's ifstream, so encoding detection and decoding happen here; checking
  // eof and not bad proves the loop stopped at the end of the file rather than on a conversion
  // failure.
  static std::vector<std::string> lines(const fs::path& p) {
    ifstream in(p);
    std::vector<std::string> got;
    for (std::string line; std::getline(in, line);) got.push_back(line);
    EXPECT_TRUE(in.eof());
    EXPECT_FALSE(in.bad());
    return got;
  }
  fs::path dir;
};

// The non-ASCII test text is spelled as raw UTF-8 bytes so the result does not depend on how this
// source file is encoded.
const std::string e_acute = "\xC3\xA9";
const std::string grin = "\xF0\x9F\x98\x80";

TEST_F(TxtfFile, OutputModes) {
  const global_locale cp(mv_test::test_locale());
  struct row {
    const char* name;
    mode m;
    std::string file;
  };
  // The program text is the same in every row; the rows show how mode alone changes the file: "\n"
  // becomes "\r\n" by default, and with utf16 | lf a BOM is added while each character takes two
  // little-endian bytes.
  const row rows[] = {
      {"0: code page, CRLF, no BOM", 0, "caf\xE9\r\n\x80\r\n"},
      {"UTF-8 without BOM", utf8 | no_bom, "caf\xC3\xA9\r\n\xE2\x82\xAC\r\n"},
      {"UTF-16 BOM LF", utf16 | lf,
       "\xFF\xFE" + std::string("c\0a\0f\0\xE9\0\n\0\xAC\x20\n\0", 14)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const fs::path p = dir / "out.txt";
    {
      // The inner scope makes the stream's destructor flush and close the file before content()
      // reads it.
      ofstream out(p, r.m);
      ASSERT_TRUE(out.is_open());
      EXPECT_TRUE(out.has_txtf_codecvt());
      out << "caf" << e_acute << "\n\xE2\x82\xAC\n";
    }
    EXPECT_EQ(content(p), r.file);
  }
}

TEST_F(TxtfFile, LinesRoundTripThroughEveryEncoding) {
  const std::vector<std::string> text = {"first", "caf" + e_acute + " " + grin, "", "last"};
  // Between them the modes cover BOM and no BOM, both byte orders of UTF-16 and UTF-32, and LF, CR
  // and CRLF line ends.
  const mode modes[] = {utf8,         utf8 | no_bom | lf,     utf16, utf16 | big_endian | cr,
                        utf32 | crlf, utf32 | big_endian | lf};
  for (const mode m : modes) {
    SCOPED_TRACE(m);
    const fs::path p = dir / "round.txt";
    {
      ofstream out(p, m);
      for (const auto& line : text) out << line << '\n';
      ASSERT_TRUE(out.good());
    }
    // The empty third line checks that an empty line survives writing and reading in every mode.
    EXPECT_EQ(lines(p), text);
  }
}

TEST_F(TxtfFile, InputDetectsWhatOtherProgramsWrite) {
  struct row {
    const char* name;
    std::string file;
    std::vector<std::string> text;
  };
  // Rows with embedded NUL bytes use the std::string constructor with an explicit length; a plain
  // literal would stop at the first NUL.
  const row rows[] = {
      {"UTF-16LE with BOM and CRLF",
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0b\0",
                   10),
       {"a", "b"}},
      {"UTF-8 BOM, CR",
       "\xEF\xBB\xBF"
       "a\rb\r",
       {"a", "b"}},
      {"UTF-8 without BOM", "x\n" + e_acute, {"x", e_acute}},
      {"empty", "", {}},
      // Bytes of a sequence that the end of the file cuts short are never
      // converted; the text before them is read, and the stream ends cleanly.
      {"ends inside a sequence of undecided text", "x\ncaf\xE9", {"x", "caf"}},
      {"ends inside a UTF-8 sequence", "x\n" + e_acute + "\xE9\x41", {"x", e_acute}},
      {"UTF-16 with an odd last byte",
       std::string("\xFF\xFE"
                   "a\0\n\0b\0c",
                   9),
       {"a", "b"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(lines(put("in.txt", r.file)), r.text);
  }
}

TEST_F(TxtfFile, CodecAlreadyInTheLocaleStays) {
  // The facet already in the global locale wins: the file is written as UTF-16 with LF although
  // the stream asked for UTF-8 without a BOM, and a reader sees that same mode.
  const global_locale with_codec(
      std::locale(std::locale(), new codecvt<char>(utf16 | lf, std::locale())));
  const fs::path p = dir / "kept.txt";
  {
    ofstream out(p, utf8 | no_bom);
    EXPECT_TRUE(out.has_txtf_codecvt());
    out << "A\n";
  }
  EXPECT_EQ(content(p), std::string("\xFF\xFE"
                                    "A\0\n\0",
                                    6));
  ifstream in(p);
  EXPECT_EQ(std::use_facet<codecvt<char>>(in.getloc()).get_mode(), utf16 | lf);
}

TEST_F(TxtfFile, StreamsWithoutCodecGetOne) {
  std::ifstream plain;
  EXPECT_FALSE(std::has_facet<codecvt<char>>(plain.getloc()));
  ifstream in(put("x.txt", "x"));
  EXPECT_TRUE(in.has_txtf_codecvt());
  EXPECT_EQ(std::use_facet<codecvt<char>>(in.getloc()).get_mode(), 0u);
  ofstream out(dir / "y.txt");
  // Input and output streams built without a mode get different default modes: 0 for reading, this
  // value for writing.
  EXPECT_EQ(std::use_facet<codecvt<char>>(out.getloc()).get_mode(), 0x468u);
}

TEST_F(TxtfFile, ReadsBase64Text) {
  struct row {
    const char* name;
    std::string file;
    std::string text;
  };
  // Rows show that line ends and surrounding spaces and tabs are dropped, lines are joined, and
  // padding is not checked; bytes the end of the file cuts short are ignored, as with lines().
  const row rows[] = {
      {"two lines", "QUJD\r\nQUJD\r\n", "QUJDQUJD"},
      {"UTF-16 with BOM",
       std::string("\xFF\xFE"
                   "Q\0U\0J\0D\0\r\0\n\0=\0=\0",
                   18),
       "QUJD=="},
      {"CR line ends", "QUJD\rQUJD", "QUJDQUJD"},
      {"spaces and tabs around", "  QUJD\t\r\n\tQU+/ \r\n", "QUJDQU+/"},
      {"blank lines only", "\r\n  \r\n\t\n", ""},
      {"empty file", "", ""},
      {"padding not checked here", "=A=B\n", "=A=B"},
      {"ends inside a sequence", "QUJD\r\nQUJD\xE9", "QUJDQUJD"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(read_base64_text(put("b64.txt", r.file)), r.text);
  }
}

TEST_F(TxtfFile, Base64TextWithOtherCharactersIsInvalid) {
  // Each file breaks one rule: a space inside a line, the characters '-' and '_', a non-ASCII
  // character, and a control character.
  const std::string files[] = {"QU JD\r\n", "QUJD\nQU-D\n", "QU_D", "QUJD" + e_acute, "QUJD\x01"};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    try {
      read_base64_text(put("bad.txt", file));
      ADD_FAILURE() << "no exception";
    } catch (const mv::archive_exception& e) {
      EXPECT_EQ(e.code, mv::archive_exception::invalid_format);
    }
  }
}

// Both reading and writing report a bad path as filesystem_error whose path1 is the path the
// caller passed and whose code is set.
TEST_F(TxtfFile, Base64TextFileFailuresCarryThePath) {
  const fs::path missing = dir / "missing.txt";
  try {
    read_base64_text(missing);
    ADD_FAILURE() << "no exception";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), missing);
    EXPECT_TRUE(e.code());
  }
  const fs::path nowhere = dir / "no folder" / "out.txt";
  try {
    write_base64_text(nowhere, "QUJD");
    ADD_FAILURE() << "no exception";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), nowhere);
    EXPECT_TRUE(e.code());
  }
}

TEST_F(TxtfFile, Base64TextWriteFailureAtCloseIsReported) {
  // Wine maps Z: to the Unix root, so its /dev/full stands in for a full
  // disk: opening succeeds and every write fails.
  const fs::path full = L"Z:\\dev\\full";
  // The device is probed first and the test is skipped without it, so a failure here can only come
  // from write_base64_text.
  const HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no full device to write to";
  CloseHandle(h);
  try {
    write_base64_text(full, "QUJD");
    ADD_FAILURE() << "no exception";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.path1(), full);
    EXPECT_TRUE(e.code());
  }
}

TEST_F(TxtfFile, WritesBase64TextInLinesOf64) {
  const std::string a64(64, 'A'), b64(64, 'B');
  struct row {
    std::string text;
    std::string file;
  };
  // Example of the first row: 130 characters become lines of 64, 64 and 2, each ended by CRLF, the
  // last one too; empty text leaves an empty file, and reading it back gives the text again.
  const row rows[] = {
      {a64 + b64 + "CC", a64 + "\r\n" + b64 + "\r\nCC\r\n"},
      {a64, a64 + "\r\n"},
      {"QUJD", "QUJD\r\n"},
      {"", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text.size());
    const fs::path p = dir / "w.txt";
    write_base64_text(p, r.text);
    EXPECT_EQ(content(p), r.file);
    EXPECT_EQ(read_base64_text(p), r.text);
  }
}

}  // namespace

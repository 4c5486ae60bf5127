// Memory streams: growth, the high-water mark, seek rules, modes and views.
#include "mv/memstream.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using std::ios_base;

// Shows the allocation the buffer holds.
struct probe : mv::membuf {
  using mv::membuf::membuf;
  // Reports the size of the put area, from the buffer start to its end pointer, which these tests
  // take as the allocation the buffer holds.
  std::size_t capacity() const { return static_cast<std::size_t>(epptr() - pbase()); }
};

// Copies the buffer's view into a string. A view with a null pointer, as in a stream that has
// never been written, gives an empty string instead of building from null.
std::string contents(mv::membuf& b) {
  const auto v = b.view();
  return v.first ? std::string(v.first, v.second) : std::string();
}

TEST(MemBuf, NewStreamIsEmptyAndFirstCharIsReadableAtOnce) {
  mv::memstream s;
  const auto v = s.view();
  EXPECT_EQ(v.first, nullptr);
  EXPECT_EQ(v.second, 0u);
  // Reading an empty stream gives eof and sets the failure bits, and clear resets them so that the
  // stream can be used again.
  EXPECT_EQ(s.get(), std::char_traits<char>::eof());
  s.clear();

  probe b;
  // After a single sputc the first allocation is 256 chars. The char can be read at once through
  // sgetc, so the get area follows the write end without any seek.
  EXPECT_EQ(b.sputc('x'), 'x');
  EXPECT_EQ(b.capacity(), 256u);
  EXPECT_EQ(b.sgetc(), 'x');
  EXPECT_EQ(contents(b), "x");
}

// +256 chars below 512, then +50 %.
TEST(MemBuf, GrowthSteps) {
  struct row {
    std::size_t written;
    std::size_t capacity;
  };
  // Traced rows: 257 chars exceed 256, so the capacity steps by 256 to 512, and 513 steps it to
  // 768. At 769 the buffer is already at least 512, so it grows by half to 1152, then to 1728 and
  // 2592. The rows 256, 512 and 768 show that a buffer filled exactly does not grow.
  const row rows[] = {{1, 256},   {256, 256},  {257, 512},   {512, 512},  {513, 768},
                      {768, 768}, {769, 1152}, {1153, 1728}, {1729, 2592}};
  for (const row r : rows) {
    probe b;
    std::string data;
    // Letters that cycle through the alphabet make any lost or shifted byte show up in the
    // comparison.
    for (std::size_t i = 0; i < r.written; ++i) data += static_cast<char>('a' + i % 26);
    ASSERT_EQ(b.sputn(data.data(), static_cast<std::streamsize>(data.size())),
              static_cast<std::streamsize>(data.size()));
    EXPECT_EQ(b.capacity(), r.capacity) << r.written;
    EXPECT_EQ(contents(b), data) << r.written;
  }
}

TEST(MemBuf, ReadBackAcrossGrowth) {
  mv::memstream s;
  std::string data(5000, '\0');
  // i * 7 truncated to char gives a varied pattern that includes NULs, so the stream has to copy
  // binary data.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  s.write(data.data(), 100);
  char head[10];
  s.read(head, 10);  // a read position inside the first buffer
  // This write forces several growths while the read position stays at 10. Reading back the other
  // 4990 bytes checks that the get pointer carries over into each new allocation.
  s.write(data.data() + 100, static_cast<std::streamsize>(data.size() - 100));
  std::string rest(data.size() - 10, '\0');
  s.read(rest.data(), static_cast<std::streamsize>(rest.size()));
  EXPECT_TRUE(s.good());
  EXPECT_EQ(std::string(head, 10) + rest, data);
  EXPECT_EQ(s.get(), std::char_traits<char>::eof());
}

TEST(MemBuf, OutOnlyStream) {
  mv::memstream s(ios_base::out);
  s << "abcd";
  // An output-only stream has no get area, so sgetc gives eof even with four chars written.
  EXPECT_EQ(s.rdbuf()->sgetc(), std::char_traits<char>::eof());
  EXPECT_EQ(s.rdbuf()->pubseekoff(0, ios_base::end, ios_base::out), std::streampos(4));
  // Offsets past the written length are refused with -1. Here 5 is one past the length of 4.
  EXPECT_EQ(s.rdbuf()->pubseekoff(5, ios_base::beg, ios_base::out), std::streampos(-1));
  EXPECT_EQ(s.rdbuf()->pubseekoff(1, ios_base::beg, ios_base::out), std::streampos(1));
  s << "X";
  // The put side was moved to 1, so X overwrites b in place and the length stays 4.
  EXPECT_EQ(contents(*s.rdbuf()), "aXcd");
}

TEST(MemBuf, SeekRulesOnInOut) {
  struct row {
    std::streamoff off;
    ios_base::seekdir dir;
    ios_base::openmode which;
    std::streamoff result;
  };
  const auto in = ios_base::in, out = ios_base::out, both = in | out;
  // Each row starts from hello, with the write position at 5 and the read position at 2 after
  // reading two chars. beg and end accept results from 0 to the length 5. So 6 from beg, -1 from
  // beg, 1 from end and -3 from cur (2 - 3) all fail.
  const row rows[] = {
      {0, ios_base::cur, both, -1},  // current position on both sides at once
      {0, ios_base::cur, in, 2},     // the read position
      {0, ios_base::cur, out, 5},    // the write position
      {1, ios_base::cur, in, 3},    {-3, ios_base::cur, in, -1},
      {0, ios_base::beg, both, 0},  {5, ios_base::beg, both, 5},
      {6, ios_base::beg, both, -1}, {-1, ios_base::beg, in, -1},
      {0, ios_base::end, in, 5},    {-5, ios_base::end, out, 0},
      {1, ios_base::end, out, -1},  {0, ios_base::beg, ios_base::openmode{}, -1},  // neither side
  };
  for (const row& r : rows) {
    mv::memstream s;
    s << "hello";
    char c[2];
    s.read(c, 2);
    EXPECT_EQ(std::streamoff(s.rdbuf()->pubseekoff(r.off, r.dir, r.which)), r.result)
        << r.off << " " << r.dir << " " << r.which;
  }
}

TEST(MemBuf, SeekBothMovesBothPositions) {
  mv::memstream s;
  s << "hello";
  // pubseekpos acts on both sides by default, so this one call sets both the read and the write
  // position to 1.
  EXPECT_EQ(s.rdbuf()->pubseekpos(1), std::streampos(1));
  s << "A";
  EXPECT_EQ(s.get(), 'A');  // read position was 1 too
  // The write replaced e without truncating anything, so the tail llo stays.
  EXPECT_EQ(contents(*s.rdbuf()), "hAllo");
}

TEST(MemBuf, SeekPosMinusOneIsRefused) {
  mv::memstream s;
  s << "abc";
  // streampos(-1) is the failure value itself, so it is refused as a target. The seek that follows
  // still works normally.
  EXPECT_EQ(s.rdbuf()->pubseekpos(std::streampos(-1)), std::streampos(-1));
  EXPECT_EQ(s.rdbuf()->pubseekpos(std::streampos(2), ios_base::in), std::streampos(2));
  EXPECT_EQ(s.get(), 'c');
}

TEST(MemBuf, AppendMode) {
  mv::memstream s(ios_base::in | ios_base::out | ios_base::app);
  s << "abc";
  // In append mode the put side is tied to the end. Seeking it to 0, or seeking both sides to 1,
  // fails with -1, while seeking it to the end succeeds with 3.
  EXPECT_EQ(s.rdbuf()->pubseekoff(0, ios_base::beg, ios_base::out), std::streampos(-1));
  EXPECT_EQ(s.rdbuf()->pubseekoff(1, ios_base::beg, ios_base::in | ios_base::out),
            std::streampos(-1));
  EXPECT_EQ(s.rdbuf()->pubseekoff(0, ios_base::end, ios_base::out), std::streampos(3));
  // Reading may move freely; writing still goes to the end.
  EXPECT_EQ(s.rdbuf()->pubseekoff(1, ios_base::beg, ios_base::in), std::streampos(1));
  s << "de";
  // de went to the end even though the read position was 1. That read position is untouched, so
  // the next get gives b.
  EXPECT_EQ(contents(*s.rdbuf()), "abcde");
  EXPECT_EQ(s.get(), 'b');

  // Append without output is dropped.
  EXPECT_EQ(mv::membuf(ios_base::in | ios_base::app).mode(), ios_base::in);
}

TEST(MemBuf, SeekingThePutSideBackKeepsTheContents) {
  mv::memstream s;
  s << "xyz";
  EXPECT_EQ(s.rdbuf()->pubseekoff(1, ios_base::beg, ios_base::out), std::streampos(1));
  // Moving the write position back does not shorten the stored length, so the view still covers
  // all three chars and extraction reads them all.
  EXPECT_EQ(contents(*s.rdbuf()), "xyz");
  std::string all;
  s >> all;
  EXPECT_EQ(all, "xyz");
}

TEST(MemBuf, PutBackOnReadWrite) {
  mv::memstream s;
  s << "ab";
  EXPECT_EQ(s.get(), 'a');
  EXPECT_EQ(s.rdbuf()->sputbackc('Q'), 'Q');  // a different char replaces it
  // The char put back overwrites the stored one, which a read/write buffer allows.
  EXPECT_EQ(contents(*s.rdbuf()), "Qb");
  EXPECT_EQ(s.rdbuf()->sputbackc('Q'), std::char_traits<char>::eof());  // at the start
}

TEST(MemBuf, ViewModes) {
  const char block[] = "0123456789";
  struct row {
    ios_base::openmode mode;
    std::streamoff first_read;  // -1: end of file
    std::size_t view_length;
  };
  const auto in = ios_base::in;
  // imemstream wraps the caller's block without copying it, so view().first equals block in every
  // row. trunc empties the view to length 0, and ate keeps length 10 but starts reading at the
  // end.
  const row rows[] = {
      {in, '0', 10},
      {in | ios_base::trunc, -1, 0},
      {in | ios_base::ate, -1, 10},
      {in | ios_base::out | ios_base::app, '0', 10},
  };
  for (const row& r : rows) {
    mv::imemstream s(block, 10, r.mode);
    const auto v = s.view();
    EXPECT_EQ(v.first, block);
    EXPECT_EQ(v.second, r.view_length);
    const int c = s.rdbuf()->sgetc();
    EXPECT_EQ(c == std::char_traits<char>::eof() ? -1 : c, r.first_read) << r.mode;
    // Whatever mode was asked for, the view keeps neither out nor app.
    EXPECT_EQ(s.rdbuf()->mode() & (ios_base::out | ios_base::app), ios_base::openmode{});
  }
  // Starting at the end, the start can still be sought.
  mv::imemstream s(block, 10, ios_base::ate);
  s.seekg(0);
  std::string all;
  s >> all;
  EXPECT_EQ(all, "0123456789");
}

TEST(MemBuf, ViewIsReadOnly) {
  std::string block = "abc";
  mv::imemstream s(block.data(), block.size(), ios_base::in | ios_base::out);
  // Even when opened with out, the view refuses writes: sputc gives eof and a stream writing
  // through it goes bad.
  EXPECT_EQ(s.rdbuf()->sputc('x'), std::char_traits<char>::eof());
  std::ostream writer(s.rdbuf());
  writer << "zz";
  EXPECT_TRUE(writer.bad());

  EXPECT_EQ(s.get(), 'a');
  EXPECT_EQ(s.rdbuf()->sputbackc('x'), std::char_traits<char>::eof());
  // Put back on a view succeeds only when the char equals the one already stored there, because
  // the block itself is never changed.
  EXPECT_EQ(s.rdbuf()->sputbackc('a'), 'a');
  EXPECT_EQ(block, "abc");
  EXPECT_EQ(static_cast<const void*>(s.view().first), block.data());
}

TEST(MemBuf, DefaultImemstreamIsEmpty) {
  mv::imemstream s;
  EXPECT_EQ(s.get(), std::char_traits<char>::eof());
  EXPECT_TRUE(s.eof());
  EXPECT_EQ(s.view().first, nullptr);
  EXPECT_EQ(s.view().second, 0u);
}

TEST(MemStream, MoveAssignment) {
  mv::memstream src;
  src << "payload";
  char c[3];
  src.read(c, 3);
  mv::memstream dst(ios_base::out);
  dst << "old contents";
  // The move replaces dst's old contents and mode with src's buffer, read position 3 included, so
  // the text left to read is load.
  dst = std::move(src);

  EXPECT_EQ(contents(*dst.rdbuf()), "payload");
  std::string rest;
  dst >> rest;
  EXPECT_EQ(rest, "load");

  EXPECT_EQ(src.view().first, nullptr);
  // The moved-from source is left with an empty view and the default in|out mode, and after clear
  // it works as a fresh stream.
  EXPECT_EQ(src.rdbuf()->mode(), ios_base::in | ios_base::out);
  src.clear();
  src << "again";
  std::string back;
  src >> back;
  EXPECT_EQ(back, "again");
}

// Returning a named local means memstream must be move-constructible for the initialisation in the
// next test.
mv::memstream make_stream() {
  mv::memstream s;
  s << "made";
  return s;
}

TEST(MemStream, MoveConstruction) {
  mv::memstream s = make_stream();
  std::string text;
  s >> text;
  EXPECT_EQ(text, "made");

  const char block[] = "view";
  mv::imemstream a(block, 4);
  mv::imemstream b(std::move(a));
  EXPECT_EQ(b.view().first, block);
  // Moving a view hands over the outside block pointer and leaves the source with a null view.
  EXPECT_EQ(a.view().first, nullptr);
  EXPECT_EQ(b.get(), 'v');
}

}  // namespace

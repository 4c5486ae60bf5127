// Binary archive classes: serialising object graphs, versioned schemas, the
// header object's hooks and what construction and destruction do to the
// stream.
#include "bin_archive_test_support.hpp"

#include <mv/exception_message.hpp>

#include <boost/serialization/base_object.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/optional.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/utility.hpp>
#include <boost/serialization/variant.hpp>
#include <boost/serialization/vector.hpp>
#include <boost/serialization/version.hpp>

#include <list>
#include <map>
#include <memory>
#include <typeinfo>
#include <vector>

using namespace mv::test;
using boost::archive::archive_exception;

// ---------------------------------------------------------------------------
// A small class hierarchy saved through base pointers.

struct shape {
  // The virtual destructor makes shape polymorphic, which Boost needs to save a derived object
  // through a shared_ptr<shape> and which the dynamic_casts after loading rely on.
  virtual ~shape() = default;
  std::string name;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& name;
  }
};

// circle stores its shape part through base_object first and radius after it; one serialize runs
// for both save and load, so the order is the same both ways.
struct circle : shape {
  double radius = 0;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& boost::serialization::base_object<shape>(*this);
    ar& radius;
  }
};

struct polygon : shape {
  std::vector<std::pair<std::int32_t, std::int32_t>> points;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& boost::serialization::base_object<shape>(*this);
    ar& points;
  }
};

// The export keys let the archive record which concrete class stands behind a shape pointer and
// find it again on load; the first test checks that the key text appears in the saved bytes.
BOOST_CLASS_EXPORT_GUID(circle, "test.circle")
BOOST_CLASS_EXPORT_GUID(polygon, "test.polygon")

struct drawing {
  // The same object may appear more than once here; Boost tracks objects held by shared_ptr, so a
  // repeat is stored once and comes back as the same object.
  std::vector<std::shared_ptr<shape>> shapes;
  std::map<std::string, std::int32_t> layers;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& shapes& layers;
  }
};

// ---------------------------------------------------------------------------
// One schema in three versions: version 2 added the theme.

struct settings_v1 {
  // settings_v1 has the same leading fields in the same order as settings, so bytes it saves load
  // as a settings object of class version 1.
  std::int32_t width = 0;
  std::string title;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& width& title;
  }
};

struct settings {
  std::int32_t width = 0;
  std::string title;
  boost::optional<std::wstring> theme;

  template <class Archive>
  void serialize(Archive& ar, unsigned int version) {
    ar& width& title;
    // On load, version is the class version read from the archive, and on save it is 2; data
    // written by settings_v1 carries version 1, skips the theme read and gets "classic".
    if (version >= 2)
      ar& theme;
    else
      theme = L"classic";
  }
};

struct settings_v3 {
  std::int32_t width = 0;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& width;
  }
};

BOOST_CLASS_VERSION(settings_v1, 1)
BOOST_CLASS_VERSION(settings, 2)
BOOST_CLASS_VERSION(settings_v3, 3)

namespace {

// write_archive destroys the archive before taking the bytes, so whatever the destructor writes is
// in the returned string.
template <class T>
std::string save_one(const T& value, unsigned int flags = 0,
                     mv::bin_archive_header* header = nullptr) {
  return write_archive(flags, header, [&](mv::bin_oarchive& ar) { ar << value; });
}

// Reads one value from its own binary istringstream; callers pass the same flags and header object
// they used for the save.
template <class T>
T load_one(const std::string& data, unsigned int flags = 0,
           mv::bin_archive_header* header = nullptr) {
  std::istringstream is(data, std::ios::binary);
  mv::bin_iarchive ar(is, flags, header);
  T value{};
  ar >> value;
  return value;
}

TEST(BinArchiveObjects, HierarchyThroughBasePointersRoundTrips) {
  auto ring = std::make_shared<circle>();
  ring->name = "ring";
  ring->radius = 2.5;
  auto tri = std::make_shared<polygon>();
  tri->name = "triangle";
  tri->points = {{0, 0}, {4, 0}, {0, -3}};
  drawing d;
  // ring sits at index 0 and at index 2; the check below that both loaded pointers are equal shows
  // it was saved once and linked.
  d.shapes = {ring, tri, ring};
  d.layers = {{"back", 0}, {"front", 7}};

  // Checksum on and a tag set; the same header object is handed to the load, so its answers agree
  // with the save.
  test_header h;
  h.checksum = true;
  h.tag_text = "Drawing";
  const std::string data = save_one(d, 0, &h);
  EXPECT_NE(data.find("test.circle"), std::string::npos);  // exported class names are stored

  const drawing back = load_one<drawing>(data, 0, &h);
  ASSERT_EQ(back.shapes.size(), 3u);
  const auto* c = dynamic_cast<const circle*>(back.shapes[0].get());
  const auto* p = dynamic_cast<const polygon*>(back.shapes[1].get());
  ASSERT_NE(c, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(c->name, "ring");
  EXPECT_EQ(c->radius, 2.5);
  EXPECT_EQ(p->name, "triangle");
  EXPECT_EQ(p->points, tri->points);
  EXPECT_EQ(back.shapes[2].get(), back.shapes[0].get());  // one object, saved once
  EXPECT_EQ(back.layers, d.layers);
}

TEST(BinArchiveObjects, TruncatedGraphRaisesInputStreamError) {
  drawing d;
  auto ring = std::make_shared<circle>();
  ring->name = "ring";
  d.shapes = {ring};
  const std::string data = save_one(d);
  // Cuts are 10, 17, 24 and so on below the full size. The archive is built outside boost_code_of,
  // so its construction must succeed on each prefix; only loading the drawing has to throw
  // input_stream_error.
  for (std::size_t cut = 10; cut < data.size(); cut += 7) {
    std::istringstream is(data.substr(0, cut), std::ios::binary);
    mv::bin_iarchive ar(is);
    drawing back;
    EXPECT_EQ(boost_code_of([&] { ar >> back; }), archive_exception::input_stream_error)
        << "cut at " << cut;
  }
}

TEST(BinArchiveObjects, OlderSchemaVersionLoadsWithDefaults) {
  settings_v1 old;
  old.width = 640;
  old.title = "Main";
  const settings upgraded = load_one<settings>(save_one(old));
  EXPECT_EQ(upgraded.width, 640);
  EXPECT_EQ(upgraded.title, "Main");
  EXPECT_TRUE(upgraded.theme == boost::optional<std::wstring>(L"classic"));

  settings current;
  current.width = 800;
  current.title = "Tools";
  current.theme = L"dark";
  const settings same = load_one<settings>(save_one(current));
  EXPECT_EQ(same.width, 800);
  EXPECT_TRUE(same.theme == boost::optional<std::wstring>(L"dark"));

  current.theme = boost::none;
  // An empty theme stays empty: version 2 data takes the theme read, not the "classic" default.
  EXPECT_FALSE(load_one<settings>(save_one(current)).theme);
}

TEST(BinArchiveObjects, StandardTypesRoundTripWithAndWithoutVersions) {
  settings s;
  s.width = 3;
  s.theme = L"x";
  const std::list<std::wstring> names = {L"a", L"\u00E7"};
  // vector<bool> is checked as its own case because the standard library packs it into bits,
  // unlike other vectors.
  const std::vector<bool> bits = {true, false, true};
  const std::pair<std::string, double> pair{"pi", 3.25};
  const boost::variant<std::int32_t, std::string> variant = std::string("v");
  const boost::optional<std::int64_t> optional = -5;
  const std::vector<settings> items = {s, s};

  // One pass writes with 0 and the other with mv::no_versions, and the reader in each pass is
  // built with the same flags as the writer.
  for (unsigned int flags : {0u, mv::no_versions}) {
    const std::string data = write_archive(flags, nullptr, [&](mv::bin_oarchive& ar) {
      ar << names << bits << pair << variant << optional << items;
    });
    std::istringstream is(data, std::ios::binary);
    mv::bin_iarchive ar(is, flags);
    std::list<std::wstring> names2;
    std::vector<bool> bits2;
    std::pair<std::string, double> pair2;
    boost::variant<std::int32_t, std::string> variant2;
    boost::optional<std::int64_t> optional2;
    std::vector<settings> items2;
    ar >> names2 >> bits2 >> pair2 >> variant2 >> optional2 >> items2;
    EXPECT_TRUE(names2 == names) << "flags " << flags;
    EXPECT_TRUE(bits2 == bits);
    EXPECT_TRUE(pair2 == pair);
    EXPECT_TRUE(variant2 == variant);
    EXPECT_TRUE(optional2 == optional);
    ASSERT_EQ(items2.size(), 2u);
    EXPECT_EQ(items2[1].width, 3);
    EXPECT_TRUE(items2[1].theme == s.theme);
  }
}

TEST(BinArchiveObjects, DamagedArchiveIsReportedToTheUser) {
  test_header h;
  h.checksum = true;
  std::string data = save_one(std::string("settings"), 0, &h);
  // Replacing the last byte keeps the size unchanged, so only the checksum can reveal the change;
  // the text shown to the user comes from mv::exception_message.
  data.back() = 'S';
  try {
    load_one<std::string>(data, 0, &h);
    FAIL() << "damage not detected";
  } catch (const std::exception& e) {
    EXPECT_EQ(mv::exception_message(e),
              L"The archive is damaged: its checksum does not match its contents.");
  }
}

// ---------------------------------------------------------------------------
// Header object hooks

TEST(BinArchiveHooks, OpenAndCloseAreCalledOnceWithTheArchive) {
  for (unsigned int flags : {0u, static_cast<unsigned int>(boost::archive::no_header)}) {
    test_header writer;
    // The open hook writes one byte 0xAB as soon as the archive is set up, before any content.
    writer.on_out_open = [](mv::bin_oarchive& ar) { ar << std::uint8_t(0xAB); };
    // Inside the content callback the archive is still alive: open has run once and close not yet.
    const std::string data = write_archive(flags, &writer, [&](mv::bin_oarchive&) {
      EXPECT_EQ(writer.opened, 1);
      EXPECT_EQ(writer.closed, 0);
    });
    EXPECT_EQ(writer.opened, 1);
    EXPECT_EQ(writer.closed, 1);
    if (flags != 0) {
      EXPECT_EQ(hex(data), "ab");  // no header field, only what the hook wrote
    }

    test_header reader;
    std::uint8_t first = 0;
    // The reader's open hook reads the byte the writer's hook put there, so the two hooks must
    // stay in step.
    reader.on_in_open = [&](mv::bin_iarchive& ar) { ar >> first; };
    {
      std::istringstream is(data, std::ios::binary);
      mv::bin_iarchive ar(is, flags, &reader);
      EXPECT_EQ(reader.opened, 1);
      EXPECT_EQ(reader.closed, 0);
    }
    EXPECT_EQ(first, 0xAB);
    EXPECT_EQ(reader.closed, 1);
    EXPECT_EQ(reader.state, flags != 0 ? 0u : 2u);
  }
}

TEST(BinArchiveHooks, ThrowingCloseHookStillWritesChecksumBack) {
  test_header h;
  h.checksum = true;
  // The close hook writes "tail" and then throws; the archive's destructor must not let the
  // exception escape and must still finish the checksum.
  h.throw_on_close = true;
  h.on_out_close = [](mv::bin_oarchive& ar) { ar << std::string("tail"); };
  std::string data;
  EXPECT_NO_THROW(data = save_one(std::string("body"), 0, &h));
  // u32_at reads the little-endian 32-bit word at offset 6, which must equal hash_of over every
  // byte from offset 10 on, "tail" included.
  EXPECT_EQ(u32_at(data, 6), hash_of(data.substr(10)));

  test_header reader;
  reader.checksum = true;
  reader.throw_on_close = true;
  // The reader's close hook throws too; the value must still load and the exception must not leave
  // load_one.
  EXPECT_NO_THROW(EXPECT_EQ(load_one<std::string>(data, 0, &reader), "body"));
  EXPECT_EQ(reader.closed, 1);
}

// ---------------------------------------------------------------------------
// Locale of the stream buffer

struct marker_facet : std::locale::facet {
  static std::locale::id id;
};
std::locale::id marker_facet::id;

using char_codecvt = std::codecvt<char, char, std::mbstate_t>;

// True when the buffer's char codecvt is Boost's codecvt_null<char>, which an archive built
// without no_codecvt imbues while it is open.
bool has_pass_through(const std::streambuf& sb) {
  return typeid(std::use_facet<char_codecvt>(sb.getloc())) ==
         typeid(boost::archive::codecvt_null<char>);
}

TEST(BinArchiveLocale, ImbuedWhileOpenAndRestoredAtClose) {
  const std::locale original(std::locale::classic(), new marker_facet);
  for (unsigned int flags : {0u, static_cast<unsigned int>(boost::archive::no_codecvt)}) {
    // With flags 0 the archive swaps in codecvt_null; with no_codecvt the buffer keeps the
    // original locale while the archive lives.
    const bool imbues = flags == 0;
    std::stringstream ss(std::ios::in | std::ios::out | std::ios::binary);
    ss.rdbuf()->pubimbue(original);
    {
      mv::bin_oarchive out(ss, flags);
      EXPECT_EQ(has_pass_through(*ss.rdbuf()), imbues);
      EXPECT_EQ(ss.rdbuf()->getloc() == original, !imbues);
      // A hook that changes the locale under no_codecvt is undone too.
      ss.rdbuf()->pubimbue(std::locale::classic());
    }
    // The original locale comes back after destruction even though it was set to classic inside
    // the block.
    EXPECT_TRUE(ss.rdbuf()->getloc() == original);
    {
      mv::bin_iarchive in(ss, flags);
      EXPECT_EQ(has_pass_through(*ss.rdbuf()), imbues);
      ss.rdbuf()->pubimbue(std::locale::classic());
    }
    EXPECT_TRUE(ss.rdbuf()->getloc() == original);
  }
}

// A string buffer that refuses to grow past a size but can seek.
class limited_stringbuf : public std::stringbuf {
public:
  explicit limited_stringbuf(std::size_t limit) : std::stringbuf(std::ios::out), limit_(limit) {}

protected:
  // Writes at most limit_ minus the bytes already in the put area and returns that smaller count,
  // which the stream sees as a failed write: with limit 12 and 10 bytes written, a 5-byte request
  // stores 2.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const auto pos = static_cast<std::streamsize>(pptr() - pbase());
    const auto room = static_cast<std::streamsize>(limit_) - pos;
    return std::stringbuf::xsputn(s, n < room ? n : room);
  }

private:
  std::size_t limit_;
};

TEST(BinArchiveLifecycle, FailedOutputConstructionRestoresStreamAndWritesChecksumBack) {
  const std::locale original(std::locale::classic(), new marker_facet);
  limited_stringbuf buf(12);  // room for the header up to the checksum, not for the value block
  buf.pubimbue(original);
  std::ostream os(&buf);
  test_header h;
  h.checksum = true;
  h.value = 1;
  // The value block does not fit, so construction throws output_stream_error; both counters stay
  // 0, so neither hook ran for the half-built archive.
  EXPECT_EQ(boost_code_of([&] { mv::bin_oarchive ar(os, 0, &h); }),
            archive_exception::output_stream_error);
  EXPECT_EQ(h.opened, 0);
  EXPECT_EQ(h.closed, 0);
  EXPECT_TRUE(buf.getloc() == original);
  const std::string data = buf.str();
  // At least ten bytes must exist so the slot at offsets 6 to 9 can be read.
  ASSERT_GE(data.size(), 10u);
  // Nothing was hashed after the slot: the substitute replaces the hash 0.
  EXPECT_EQ(u32_at(data, 6), mv::details::checksum_substitute);
}

TEST(BinArchiveLifecycle, FailedInputConstructionRestoresStreamAndSkipsHooks) {
  const std::locale original(std::locale::classic(), new marker_facet);
  // The bytes following "mx" are rejected as a signature; construction fails before any hook, so
  // the counters and state stay 0 and the locale is restored.
  std::istringstream is("mx" + bytes({2, 0, 20, 0, 4, 0, 0, 0}), std::ios::binary);
  is.rdbuf()->pubimbue(original);
  test_header h;
  EXPECT_EQ(boost_code_of([&] { mv::bin_iarchive ar(is, 0, &h); }),
            archive_exception::invalid_signature);
  EXPECT_EQ(h.opened, 0);
  EXPECT_EQ(h.closed, 0);
  EXPECT_EQ(h.state, 0u);
  EXPECT_TRUE(is.rdbuf()->getloc() == original);
}

TEST(BinArchiveLifecycle, StreamStateAndFormattingAreBypassed) {
  std::stringstream ss(std::ios::in | std::ios::out | std::ios::binary);
  // Hex formatting, showbase and eofbit are set on the stream; the expected bytes show 255 still
  // written as four raw little-endian bytes, unaffected by any of them.
  ss << std::hex << std::showbase;
  ss.setstate(std::ios::eofbit);
  {
    mv::bin_oarchive ar(ss, boost::archive::no_header);
    ar << std::int32_t(255);
  }
  EXPECT_EQ(hex(ss.str()), "ff 00 00 00");
  EXPECT_EQ(load_one<std::int32_t>(ss.str(), boost::archive::no_header), 255);
}

}  // namespace

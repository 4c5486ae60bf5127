// The compiled third-party parts link and work on the target.
#include <gtest/gtest.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filtering_stream.hpp>
#include <boost/serialization/string.hpp>

#include <sstream>
#include <string>

// The input is 10000 copies of one character, so bzip2 must shrink it and the packed size has to
// come out below the text size.
TEST(Toolchain, Bzip2FiltersRoundTrip) {
  const std::string text(10000, 'x');
  std::stringstream packed;
  {
    // The filtering stream lives in its own block so that its destructor flushes and closes the
    // compressor chain, finishing the bzip2 stream in packed before anything reads it.
    boost::iostreams::filtering_ostream out;
    out.push(boost::iostreams::bzip2_compressor());
    out.push(packed);
    out << text;
  }
  EXPECT_LT(packed.str().size(), text.size());
  std::stringstream unpacked;
  boost::iostreams::filtering_istream in;
  in.push(boost::iostreams::bzip2_decompressor());
  in.push(packed);
  boost::iostreams::copy(in, unpacked);
  EXPECT_EQ(unpacked.str(), text);
}

TEST(Toolchain, SerializationRoundTrip) {
  std::stringstream buf;
  {
    // The output archive is scoped so that it is destroyed before the input archive reads buf from
    // the start.
    boost::archive::binary_oarchive out(buf);
    const std::string s = "value";
    out << s;
  }
  boost::archive::binary_iarchive in(buf);
  std::string back;
  in >> back;
  EXPECT_EQ(back, "value");
}

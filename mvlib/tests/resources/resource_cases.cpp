// Resource lookups against a language module and the program: string-block
// walking, the module-then-executable rule, empty versus missing strings,
// resource streams and the text types built on them.
#include <mv/format_label.hpp>
#include <mv/language.hpp>
#include <mv/resource.hpp>

#include <windows.h>

#include <boost/format.hpp>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

namespace {

HMODULE language_module() {
  static HMODULE module = [] {
    wchar_t path[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    dir.resize(dir.find_last_of(L'\\') + 1);
    return ::LoadLibraryW((dir + L"mv_test_language.dll").c_str());
  }();
  return module;
}

// Each test starts with no module chosen and leaves none chosen.
class Resources : public testing::Test {
protected:
  void SetUp() override { mv::get_language_state().resource_module = nullptr; }
  void TearDown() override { mv::get_language_state().resource_module = nullptr; }
  static void use_language_module() {
    ASSERT_NE(language_module(), nullptr);
    mv::get_language_state().resource_module = language_module();
  }
};

std::optional<std::wstring> lookup(std::uint32_t id) {
  const auto [text, length] = mv::find_string_resource(id);
  if (text == nullptr) {
    EXPECT_EQ(length, 0u);
    return std::nullopt;
  }
  return std::wstring(text, length);
}

TEST_F(Resources, NullModuleBecomesTheExecutable) {
  EXPECT_EQ(lookup(1), L"one (program)");
  EXPECT_EQ(mv::get_language_state().resource_module, ::GetModuleHandleW(nullptr));
}

TEST_F(Resources, BlockWalkingAndModuleFirst) {
  use_language_module();
  const struct {
    std::uint32_t id;
    std::optional<std::wstring> text;
  } cases[] = {
      {0, L"zero (module)"},      // entry 0 of block 1
      {1, L""},                   // block 1 is the module's: present, empty
      {16, L"sixteen (module)"},  // entry 0 of block 2
      {65535, L"last (module)"},  // entry 15 of block 4096
      {65534, L""},
      {4097, L"module only"},
      {4098, L""},                  // empty in the module: the program is not asked
      {4112, L"program fallback"},  // block missing in the module
      {4200, L"alpha,beta,gamma"},
      {4800, L"a"},                             // short block of the module
      {4801, L""},                              // its present empty entry
      {4805, L"program past the short block"},  // the walk ran past its end
      {4806, L""},                              // ... and present, empty, in the program's block
      {9999, std::nullopt},                     // block nowhere
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.id), c.text) << c.id;
}

TEST_F(Resources, ViewPointsIntoTheModuleImage) {
  use_language_module();
  const auto [text, length] = mv::find_string_resource(16);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, 16u);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(::VirtualQuery(text, &info, sizeof info), 0u);
  EXPECT_EQ(info.AllocationBase, static_cast<void*>(language_module()));
}

TEST_F(Resources, ProgramAloneWhenModuleIsTheExecutable) {
  EXPECT_EQ(lookup(0), L"zero (program)");
  EXPECT_EQ(lookup(16), L"sixteen (program)");
  EXPECT_EQ(lookup(65535), L"last (program)");
  EXPECT_EQ(lookup(4097), L"");  // block present, entry empty
  EXPECT_EQ(lookup(4800), L"");  // the program's block of 4805
  EXPECT_EQ(lookup(4816), std::nullopt);
  // The library's strings come with every program.
  EXPECT_EQ(lookup(61476), L"An unknown error has occurred.");
}

TEST_F(Resources, StringIdTexts) {
  EXPECT_EQ(mv::string_id(0).str(), L"");  // id 0 is no text, even where a string 0 exists
  EXPECT_EQ(mv::string_id(1).str(), L"one (program)");
  EXPECT_EQ(mv::string_id(9999).str(), L"");
}

TEST_F(Resources, StringFields) {
  const struct {
    std::uint32_t id;
    std::uint32_t index;
    wchar_t separator;
    std::optional<std::wstring> field;  // none: "invalid index"
  } cases[] = {
      {4200, 0, L',', L"alpha"},     {4200, 1, L',', L"beta"},
      {4200, 2, L',', L"gamma"},     {4200, 3, L',', std::nullopt},
      {4201, 2, L',', L""},  // ends with the separator
      {4201, 3, L',', std::nullopt}, {4200, 0, L';', L"alpha,beta,gamma"},
      {4200, 1, L';', std::nullopt}, {9999, 0, L',', L""},  // an empty text has one empty field
      {9999, 1, L',', std::nullopt}, {0, 0, L',', L""},
  };
  for (const auto& c : cases) {
    const mv::string_id id(c.id);
    if (c.field) {
      EXPECT_EQ(id.field(c.index, c.separator), *c.field) << c.id << " " << c.index;
    } else {
      try {
        (void)id.field(c.index, c.separator);
        ADD_FAILURE() << c.id << " " << c.index;
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid index");
      }
    }
  }
}

TEST_F(Resources, StringLines) {
  const struct {
    std::uint32_t id;
    bool second;
    std::optional<std::wstring> line;  // none: "invalid format string"
  } cases[] = {
      {4202, false, L"first line"},
      {4202, true, L"second line"},
      {4205, false, L"with cr\r"},  // a CR stays with the first line
      {4205, true, L"next"},
      {4211, false, L""},
      {4211, true, L""},
      {4203, false, std::nullopt},
      {4204, false, std::nullopt},
      {4204, true, std::nullopt},
      {9999, false, std::nullopt},
      {0, true, std::nullopt},
  };
  for (const auto& c : cases) {
    const mv::string_line line{mv::string_id(c.id), c.second};
    if (c.line) {
      EXPECT_EQ(line.str(), *c.line) << c.id;
      EXPECT_EQ(line.view(), *c.line) << c.id;
    } else {
      try {
        (void)line.str();
        ADD_FAILURE() << c.id;
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid format string");
      }
    }
  }
}

TEST_F(Resources, ResourceStringIdsAndPointers) {
  EXPECT_STREQ(mv::resource_string().c_str(), L"");
  EXPECT_STREQ(mv::resource_string(MAKEINTRESOURCEW(1)).c_str(), L"one (program)");
  EXPECT_STREQ(mv::resource_string(mv::string_id(4098)).c_str(), L"program only");
  EXPECT_STREQ(mv::resource_string(MAKEINTRESOURCEW(9999)).c_str(), L"");
  // 0xFFFF is an id.
  const mv::resource_string last(MAKEINTRESOURCEW(0xFFFF));
  EXPECT_TRUE(last.is_id());
  EXPECT_STREQ(last.c_str(), L"last (program)");
  // The id is loaded again on every call, from the current module.
  use_language_module();
  EXPECT_STREQ(last.c_str(), L"last (module)");
  // A pointer is returned unchanged.
  const wchar_t* text = L"literal";
  const mv::resource_string literal(text);
  EXPECT_FALSE(literal.is_id());
  EXPECT_EQ(literal.c_str(), text);
}

TEST_F(Resources, ResourceStringBoundaryBetweenIdAndPointer) {
  // A value of 0x10000 or more is a pointer, returned as it is (never read).
  const auto* boundary = reinterpret_cast<const wchar_t*>(std::uintptr_t{0x10000});
  const mv::resource_string at_boundary(boundary);
  EXPECT_FALSE(at_boundary.is_id());
  EXPECT_EQ(at_boundary.c_str(), boundary);
  EXPECT_TRUE(mv::resource_string(MAKEINTRESOURCEW(0xFFFF)).is_id());
  EXPECT_FALSE(mv::resource_string(nullptr).is_id());
}

// An argument of the tests: a value fed with operator %.
template <class T>
class value_argument : public mv::format_argument {
public:
  explicit value_argument(T value) : value_(std::move(value)) {}
  void apply(boost::wformat& format) const override { format % value_; }

private:
  T value_;
};

template <class T>
std::shared_ptr<const mv::format_argument> arg(T value) {
  return std::make_shared<value_argument<T>>(std::move(value));
}

TEST_F(Resources, FormatTextAlternatives) {
  mv::format_text only_first{mv::string_id(4206), {arg(std::wstring(L"A")), arg(2)}};
  EXPECT_EQ(only_first.str(), L"A");                                    // surplus argument ignored
  EXPECT_EQ((mv::format_text{mv::string_id(4206), {}}).str(), L"%1%");  // no arguments: not parsed
  EXPECT_EQ((mv::format_text{mv::string_id(4207), {arg(1), arg(std::wstring(L"two"))}}).str(),
            L"two after 1");
  EXPECT_EQ((mv::format_text{mv::string_line{mv::string_id(4209), true}, {arg(1), arg(2)}}).str(),
            L"Other 2");
  EXPECT_EQ((mv::format_text{mv::string_field{mv::string_id(4210), 1, L';'}, {arg(5)}}).str(),
            L"5");
  EXPECT_EQ((mv::format_text{std::wstring(L"%1%%%"), {arg(50)}}).str(), L"50%");
  // A string id as an argument is written as its text.
  EXPECT_EQ((mv::format_text{std::wstring(L"<%1%>"), {arg(mv::string_id(4098))}}).str(),
            L"<program only>");
}

TEST_F(Resources, FormatTextPassesErrorsOn) {
  EXPECT_THROW((mv::format_text{mv::string_id(4207), {arg(1)}}).str(), boost::io::too_few_args);
  EXPECT_THROW((mv::format_text{std::wstring(L"%1"), {arg(1)}}).str(),
               boost::io::bad_format_string);
  EXPECT_THROW((mv::format_text{mv::string_line{mv::string_id(4203), false}, {}}).str(),
               std::invalid_argument);
  EXPECT_THROW((mv::format_text{mv::string_field{mv::string_id(4200), 5, L','}, {}}).str(),
               std::invalid_argument);
}

TEST_F(Resources, LabelPatternFromTheLanguageModule) {
  EXPECT_TRUE(mv::format_label(CString(L"Zoom"), CString(L"")).IsEmpty());
  use_language_module();
  EXPECT_EQ(mv::format_label_text(CString(L"Zoom"), CString(L"Ctrl+Z")), L"[Zoom|Ctrl+Z]");
  const CString label = mv::format_label(CString(L"Zoom"), CString(L""));
  EXPECT_EQ(std::wstring(label.GetString()), L"[Zoom|]");
}

std::string read_all(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(Resources, ResourceStreams) {
  use_language_module();
  // Found in the module first.
  auto dll = mv::load_resource_stream(MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(500));  // RT_RCDATA
  EXPECT_EQ(read_all(dll), "language module bytes");
  // Missing in the module: the program's, byte for byte, without a copy.
  auto program = mv::load_resource_stream(MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(501));
  const auto [data, size] = program.view();
  EXPECT_EQ(std::string(data, size), std::string("program bytes\0with a NUL", 24));
  HRSRC info = ::FindResourceW(nullptr, MAKEINTRESOURCEW(501), MAKEINTRESOURCEW(10));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(static_cast<const void*>(data), ::LockResource(::LoadResource(nullptr, info)));
  EXPECT_EQ(read_all(program), std::string("program bytes\0with a NUL", 24));
  // Named type and name.
  auto named = mv::load_resource_stream(L"BLOB", L"PAYLOAD");
  EXPECT_EQ(read_all(named).size(), 24u);
  // Missing and empty resources give an empty stream.
  for (auto* name : {MAKEINTRESOURCEW(503), MAKEINTRESOURCEW(502)}) {
    auto none = mv::load_resource_stream(MAKEINTRESOURCEW(10), name);
    EXPECT_EQ(none.view().first, nullptr);
    EXPECT_EQ(none.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(none.eof());
  }
  // The stream is read-only.
  auto ro = mv::load_resource_stream(MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(501));
  EXPECT_EQ(ro.rdbuf()->sputc('x'), std::char_traits<char>::eof());
}

}  // namespace

// Registry helpers on a scratch key of the current user.
#include "mv/registry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

class Registry : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id and tick count make the key name unique for each run, so parallel or leftover
    // runs do not share values.
    path = L"Software\\MvRegistryTest." + std::to_wstring(GetCurrentProcessId()) + L"." +
           std::to_wstring(GetTickCount64());
    key = mv::create_registry_key(HKEY_CURRENT_USER, path.c_str());
    ASSERT_FALSE(key.empty());
  }
  void TearDown() override {
    // The handle is closed first. RegDeleteTreeW then removes the scratch key together with its
    // subkeys and values.
    key.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
  }
  // Writes raw bytes with the type and size given, so that tests can store malformed strings.
  void set(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
  }

  std::wstring path;
  mv::registry_key key;
};

TEST_F(Registry, CreateAndOpen) {
  // Opening a missing key, whether directly or through a nested path, gives an empty key instead
  // of throwing.
  EXPECT_TRUE(mv::open_registry_key(HKEY_CURRENT_USER, (path + L"\\missing").c_str()).empty());
  EXPECT_TRUE(mv::open_registry_key(key, L"missing\\deeper").empty());

  const mv::registry_key child = mv::create_registry_key(key, L"a\\b");
  EXPECT_FALSE(child.empty());
  const mv::registry_key again = mv::open_registry_key(key, L"a\\b");
  ASSERT_FALSE(again.empty());
  // Opening the same path again gives a separate handle.
  EXPECT_NE(again.get(), child.get());

  // Moving hands the one handle over.
  mv::registry_key moved(mv::open_registry_key(HKEY_CURRENT_USER, path.c_str()));
  mv::registry_key target;
  target = std::move(moved);
  EXPECT_TRUE(moved.empty());
  EXPECT_FALSE(target.empty());
}

TEST_F(Registry, FailuresOtherThanMissingThrowTheWin32Code) {
  // The helpers are expected to throw the ERROR_INVALID_HANDLE code that the API reports for this
  // made-up handle, in the system category.
  const HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7654320));
  // The unary plus turns each captureless lambda into a function pointer, so that both fit in one
  // initializer list.
  for (auto call : {+[](HKEY k) { mv::open_registry_key(k, L"x"); },
                    +[](HKEY k) { mv::create_registry_key(k, L"x"); }}) {
    try {
      call(bogus);
      ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().category(), std::system_category());
      EXPECT_EQ(e.code().value(), ERROR_INVALID_HANDLE);
    }
  }
  std::wstring text;
  mv::registry_key invalid(bogus);
  EXPECT_THROW(mv::read_registry_string(invalid, L"x", text), std::system_error);
  char byte;
  EXPECT_THROW(mv::read_registry_binary(invalid, L"x", &byte, 1), std::system_error);
  // release gives up the made-up handle, so the key does not try to close it later.
  invalid.release();
}

TEST_F(Registry, ReadString) {
  struct raw_case {
    const wchar_t* name;
    DWORD type;
    std::vector<wchar_t> data;  // stored as is, NULs included
    DWORD bytes;                // size stored; -1: the whole data
    bool ok;
    std::wstring text;
  };
  // Outcomes traced from the rows: 5 bytes is not a whole number of wide chars, so that read
  // fails. Multi-string and binary types are refused, an inner NUL is kept in the text, and a
  // single trailing NUL is dropped.
  const std::vector<raw_case> cases = {
      {L"sz", REG_SZ, {L'a', L'b', L'c', 0}, DWORD(-1), true, L"abc"},
      {L"expand",
       REG_EXPAND_SZ,
       {L'%', L'T', L'E', L'M', L'P', L'%', 0},
       DWORD(-1),
       true,
       L"%TEMP%"},
      {L"empty0", REG_SZ, {}, 0, true, L""},
      {L"nul only", REG_SZ, {0}, DWORD(-1), true, L""},
      // The registry adds a NUL that was left out of the size when one
      // follows in memory: the X keeps this text unterminated.
      {L"unterminated", REG_SZ, {L'a', L'b', L'c', L'X'}, 6, false, L"unchanged"},
      {L"odd", REG_SZ, {L'a', L'b', 0}, 5, false, L"unchanged"},
      {L"inner nul", REG_SZ, {L'a', 0, L'b', 0}, DWORD(-1), true, std::wstring(L"a\0b", 3)},
      {L"multi", REG_MULTI_SZ, {L'a', 0, 0}, DWORD(-1), false, L"unchanged"},
      {L"binary", REG_BINARY, {L'a', 0}, DWORD(-1), false, L"unchanged"},
  };
  for (const auto& c : cases) {
    // DWORD(-1) marks rows that store the whole vector. For example, abc plus NUL is 4 wide chars,
    // or 8 bytes.
    const DWORD bytes = c.bytes == DWORD(-1) ? DWORD(c.data.size() * sizeof(wchar_t)) : c.bytes;
    set(c.name, c.type, c.data.data(), bytes);
    std::wstring text = L"unchanged";
    EXPECT_EQ(mv::read_registry_string(key, c.name, text), c.ok) << c.name;
    // On each failure the text keeps the value it had before the call.
    EXPECT_EQ(text, c.text) << c.name;
  }

  const DWORD number = 5;
  set(L"dword", REG_DWORD, &number, sizeof number);
  std::wstring text = L"unchanged";
  EXPECT_FALSE(mv::read_registry_string(key, L"dword", text));
  EXPECT_FALSE(mv::read_registry_string(key, L"missing", text));
  EXPECT_EQ(text, L"unchanged");

  // A long text and the key's default value.
  const std::wstring long_text(100000, L'x');
  set(nullptr, REG_SZ, long_text.c_str(), DWORD((long_text.size() + 1) * sizeof(wchar_t)));
  EXPECT_TRUE(mv::read_registry_string(key, nullptr, text));
  EXPECT_EQ(text, long_text);
}

TEST_F(Registry, ReadBinaryOfExactSize) {
  const unsigned char bytes[5] = {1, 2, 0, 4, 5};
  set(L"bin", REG_BINARY, bytes, sizeof bytes);
  set(L"empty", REG_BINARY, nullptr, 0);
  const DWORD number = 0x01020304;
  set(L"dword", REG_DWORD, &number, sizeof number);

  unsigned char out[8] = {};
  // A read succeeds only for REG_BINARY with a size equal to the count asked for. So 4 or 6 fails
  // for a 5-byte value, a 4-byte REG_DWORD fails, and an empty value matches a count of 0.
  EXPECT_TRUE(mv::read_registry_binary(key, L"bin", out, 5));
  EXPECT_EQ(std::vector<unsigned char>(out, out + 5), std::vector<unsigned char>(bytes, bytes + 5));
  EXPECT_FALSE(mv::read_registry_binary(key, L"bin", out, 4));
  EXPECT_FALSE(mv::read_registry_binary(key, L"bin", out, 6));
  EXPECT_FALSE(mv::read_registry_binary(key, L"dword", out, 4));
  EXPECT_FALSE(mv::read_registry_binary(key, L"missing", out, 5));
  EXPECT_TRUE(mv::read_registry_binary(key, L"empty", out, 0));
}

TEST(ProductInstallPath, NamesAnExistingPathOnly) {
  // Halvern 7: a product of the table that this program never installs.
  constexpr mv::product_code code = 1031;
  const wchar_t* value = L"Halvern 7 Path";
  mv::registry_key maker = mv::create_registry_key(HKEY_LOCAL_MACHINE, L"Software\\Morvane");

  // Deleting the value first means the lookup starts from a value that is known to be missing.
  RegDeleteValueW(maker, value);
  EXPECT_EQ(mv::product_install_path(code), L"");

  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  const auto put = [&](const std::wstring& text) {
    ASSERT_EQ(RegSetValueExW(maker, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             DWORD((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  };
  put(self);
  // The stored path is returned only while it exists on disk. The program's own file and its
  // folder both pass, and the name with .gone added gives empty.
  EXPECT_EQ(mv::product_install_path(code), self);
  put(std::filesystem::path(self).parent_path().wstring());  // a folder counts too
  EXPECT_EQ(mv::product_install_path(code), std::filesystem::path(self).parent_path().wstring());
  put(std::wstring(self) + L".gone");
  EXPECT_EQ(mv::product_install_path(code), L"");

  // Codes that the product table rejects give empty, not an exception.
  for (mv::product_code bad : {0u, 1u, 772u}) EXPECT_EQ(mv::product_install_path(bad), L"") << bad;

  // Removes the value so that later runs start without it.
  RegDeleteValueW(maker, value);
}

}  // namespace

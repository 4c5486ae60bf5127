// A scratch folder tree for the journal and log tests, removed afterwards.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace journal_test {
namespace fs = std::filesystem;

inline void make_all_writable(const fs::path& root) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error))
    SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
}

class scratch_tree : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::wstring name = L"mvj_" + std::to_wstring(GetCurrentProcessId()) + L"_";
    for (const char* c = info->name(); *c; ++c)
      name += (std::isalnum(static_cast<unsigned char>(*c)) ? wchar_t(*c) : L'_');
    root = fs::temp_directory_path() / name;
    std::error_code error;
    make_all_writable(root);
    fs::remove_all(root, error);
    fs::create_directories(root / L"backup");
    backup = (root / L"backup").wstring();
  }

  void TearDown() override {
    std::error_code error;
    make_all_writable(root);
    fs::remove_all(root, error);
  }

  std::wstring at(const std::wstring& relative) const { return (root / relative).wstring(); }

  static void write_file(const std::wstring& path, const std::string& content) {
    std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
    out << content;
  }

  static std::string read_file(const std::wstring& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static DWORD attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }
  static bool exists(const std::wstring& path) {
    return attributes(path) != INVALID_FILE_ATTRIBUTES;
  }

  std::size_t backup_count() const {
    return std::distance(fs::directory_iterator(backup), fs::directory_iterator());
  }

  fs::path root;
  std::wstring backup;
};

// Bytes of a UTF-16LE text with its byte-order mark.
inline std::string utf16_bytes(const std::wstring& text, bool mark = true) {
  std::string bytes = mark ? std::string("\xFF\xFE", 2) : std::string();
  for (const wchar_t c : text) {
    bytes += char(c & 0xFF);
    bytes += char((c >> 8) & 0xFF);
  }
  return bytes;
}

// Enables a privilege of the process token for the tests' own registry work.
inline bool enable_privilege(const wchar_t* name) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  const bool ok =
      LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid) &&
      AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr) &&
      GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok;
}
}  // namespace journal_test

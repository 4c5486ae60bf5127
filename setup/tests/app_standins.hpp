// Where the application's tests find the stand-in programs and libraries,
// and a scratch folder that removes itself.
#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <mv/shell.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace app_test {

inline std::filesystem::path TestProgramFolder() {
  wchar_t path[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

// A folder of the stand-ins' build tree, e.g. L"dsetup/standard".
inline std::filesystem::path StandinFolder(const wchar_t* relative) {
  return (TestProgramFolder() / SETUP_TEST_STANDIN_DIR / relative).lexically_normal();
}

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ScratchFolder {
public:
  explicit ScratchFolder(const std::wstring& tag = L"app") {
    m_path = std::filesystem::temp_directory_path() /
             (L"h9" + tag + L"_" + boost::uuids::to_wstring(mv::new_uuid()));
    std::filesystem::create_directories(m_path);
  }
  ~ScratchFolder() {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_path, ec))
      SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    std::filesystem::remove_all(m_path, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
  ScopedEnv(const wchar_t* name, const std::wstring& value) : m_name(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnv() { SetEnvironmentVariableW(m_name, nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const wchar_t* m_name;
};

}  // namespace app_test

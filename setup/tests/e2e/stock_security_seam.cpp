// The stock-security tests' seam, linked only into a copy of the setup
// program: from its start every folder on the installation's road reads as a
// stock Windows 10 (22H2) gives it (stock_security.hpp: the drive's root,
// the Windows folder and its Temp, Program Files, ProgramData, the Start
// menu's Programs, the Public folders, the user's profile, the D: drive's
// root), a folder whose path holds "planted" as a user's, and each folder
// that the environment variable MV_TEST_MADE_BELOW_ROOT names (paths
// separated by ';') as one that an administrator made below a drive's root,
// which inherits Authenticated Users' Modify. Everything else reads as Wine
// shows it.
#include "stock_security.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<stock_test::stock_folder> folders() {
  auto table = stock_test::stock_folders();
  wchar_t text[1024] = {};
  const DWORD n = GetEnvironmentVariableW(L"MV_TEST_MADE_BELOW_ROOT", text, 1024);
  if (n == 0 || n >= 1024) return table;
  const std::wstring value = text;
  for (std::size_t start = 0; start < value.size();) {
    const std::size_t end = std::min(value.find(L';', start), value.size());
    if (end > start) {
      const std::wstring path = value.substr(start, end - start);
      table.push_back({path, path.size() > 1 && (path[0] == L'D' || path[0] == L'd')
                                 ? stock_test::made_below_data_root
                                 : stock_test::made_below_system_root});
    }
    start = end + 1;
  }
  return table;
}

const stock_test::stock_folder_security installed(folders());

}  // namespace

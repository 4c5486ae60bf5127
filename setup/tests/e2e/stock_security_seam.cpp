// The stock-security tests' seam, linked only into a copy of the setup
// program: from its start every folder on the installation's road reads as a
// stock Windows 10 (22H2) gives it (stock_security.hpp: the drive's root,
// the Windows folder and its Temp, Program Files, ProgramData, the Start
// menu's Programs, the Public folders, the user's profile, the D: drive's
// root), a folder whose path holds "planted" as a user's, each folder that
// the environment variable MV_TEST_INHERITING names (paths separated by ';',
// each in a folder of the table) as one that an administrator made there,
// inheriting that folder's security (below a drive's root, Authenticated
// Users' Modify; in ProgramData, Users' right to add and to write
// attributes), and each folder that the setup makes as Windows would make
// it. Everything else reads as Wine shows it.
#include "stock_security.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<stock_test::stock_folder> folders() {
  auto table = stock_test::stock_folders();
  wchar_t text[1024] = {};
  const DWORD n = GetEnvironmentVariableW(L"MV_TEST_INHERITING", text, 1024);
  if (n == 0 || n >= 1024) return table;
  const std::wstring value = text;
  for (std::size_t start = 0; start < value.size();) {
    const std::size_t end = std::min(value.find(L';', start), value.size());
    if (end > start) {
      const std::wstring path = value.substr(start, end - start);
      const std::size_t parent_end = path.find_last_of(L"\\/");
      std::wstring parent = path.substr(0, parent_end == std::wstring::npos ? 0 : parent_end);
      if (parent.size() == 2) parent += L'\\';
      table.push_back(
          {path, stock_test::inherited_by_new_folder(stock_test::sddl_in(table, parent))});
    }
    start = end + 1;
  }
  return table;
}

const stock_test::stock_folder_security installed(folders());

}  // namespace

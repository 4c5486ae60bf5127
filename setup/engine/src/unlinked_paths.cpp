#include "unlinked_paths.hpp"

#include <mv/security.hpp>
#include <mv/shell.hpp>

#include <vector>

namespace mv {

namespace {

std::vector<std::wstring> elements_of(const std::wstring& path) {
  std::vector<std::wstring> elements;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t stop = path.find_first_of(L"\\/", start);
    const std::size_t end = stop == std::wstring::npos ? path.size() : stop;
    if (end > start) elements.push_back(path.substr(start, end - start));
    if (stop == std::wstring::npos) break;
    start = stop + 1;
  }
  return elements;
}

bool same_elements(const std::vector<std::wstring>& a, const std::vector<std::wstring>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!details::path_element_equal(a[i], b[i])) return false;
  return true;
}

}  // namespace

file_handle open_unfollowed(const std::filesystem::path& path, DWORD access) {
  return file_handle(CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::wstring final_path(HANDLE object) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(object, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n + 1);
  }
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

bool reached_without_links(HANDLE object, const std::filesystem::path& root,
                           const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(object, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;

  // The rest of the path below the root, as written.
  const auto root_elements = elements_of(details::normalized_absolute(root).native());
  const auto path_elements = elements_of(details::normalized_absolute(path).native());
  if (path_elements.size() < root_elements.size() ||
      !same_elements(
          root_elements,
          std::vector<std::wstring>(path_elements.begin(),
                                    path_elements.begin() + std::ptrdiff_t(root_elements.size()))))
    return false;

  // The root as it is, whatever leads to it.
  const file_handle opened_root(CreateFileW(
      root.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened_root) return false;
  auto expected = elements_of(final_path(opened_root.get()));
  if (expected.empty()) return false;
  expected.insert(expected.end(), path_elements.begin() + std::ptrdiff_t(root_elements.size()),
                  path_elements.end());
  return same_elements(elements_of(final_path(object)), expected);
}

file_handle open_unlinked(const std::filesystem::path& root, const std::filesystem::path& path,
                          DWORD access) {
  file_handle object = open_unfollowed(path, access | FILE_READ_ATTRIBUTES);
  if (!object) return object;
  BY_HANDLE_FILE_INFORMATION information{};
  const bool read = GetFileInformationByHandle(object.get(), &information);
  const bool folder = read && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  if (!read || (!folder && information.nNumberOfLinks > 1) ||
      !reached_without_links(object.get(), root, path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return object;
}

file_handle open_unlinked_or_throw(const std::filesystem::path& root,
                                   const std::filesystem::path& path, DWORD access) {
  file_handle object = open_unlinked(root, path, access);
  if (object) return object;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return object;
  throw std::filesystem::filesystem_error(
      "open", path, std::error_code(static_cast<int>(error), std::system_category()));
}

bool is_admin_only_folder(const std::filesystem::path& folder) {
  const file_handle handle = open_unlinked(folder.parent_path(), folder, READ_CONTROL);
  if (!handle) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  return only_admins_can_change(handle.get());
}

bool clear_read_only(HANDLE object) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(object, FileBasicInfo, &basic, sizeof basic)) return false;
  if (!(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) return true;
  basic.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(object, FileBasicInfo, &basic, sizeof basic);
}

}  // namespace mv

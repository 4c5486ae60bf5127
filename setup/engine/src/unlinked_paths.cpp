#include "unlinked_paths.hpp"

#include <mv/security.hpp>
#include <mv/shell.hpp>

#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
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

file_handle open_unfollowed(const std::filesystem::path& path, DWORD access, DWORD share) {
  return file_handle(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr));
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

namespace {

std::atomic<details::attributes_seam> reported_attributes{nullptr};

// What an open object shows of itself (GetFileInformationByHandle), its
// attributes as the tests' seam reports them when one is set.
bool object_information(HANDLE object, BY_HANDLE_FILE_INFORMATION& information) {
  if (!GetFileInformationByHandle(object, &information)) return false;
  if (const auto seam = reported_attributes.load())
    information.dwFileAttributes = seam(final_path(object), information.dwFileAttributes);
  return true;
}

// The system's path for an object that was opened by its folder's handle as
// `name`, when it is that name of the folder whose system path is
// `folder_final`, reached through no link: a link opened as itself shows its
// attribute, one that the system follows all the same (a host link under
// Wine) shows another path. Empty otherwise. `information` receives what the
// handle shows.
std::wstring entry_final_path(HANDLE object, const std::wstring& folder_final,
                              const std::wstring& name, BY_HANDLE_FILE_INFORMATION& information) {
  if (folder_final.empty() || !object_information(object, information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return {};
  auto expected = elements_of(folder_final);
  expected.push_back(name);
  std::wstring path = final_path(object);
  return same_elements(elements_of(path), expected) ? path : std::wstring();
}

}  // namespace

details::attributes_seam details::exchange_attributes_seam(attributes_seam seam) noexcept {
  return reported_attributes.exchange(seam);
}

bool reached_without_links(HANDLE object, const std::filesystem::path& root,
                           const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!object_information(object, information) ||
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

namespace {

// A file with a second name could be changed through that name too.
bool is_second_name(const BY_HANDLE_FILE_INFORMATION& information) {
  return !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
         information.nNumberOfLinks > 1;
}

}  // namespace

file_handle open_unlinked(const std::filesystem::path& root, const std::filesystem::path& path,
                          DWORD access, DWORD share) {
  file_handle object = open_unlinked_name(root, path, access, share);
  if (!object) return object;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(object.get(), &information) || is_second_name(information)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return object;
}

file_handle open_unlinked_or_throw(const std::filesystem::path& root,
                                   const std::filesystem::path& path, DWORD access, DWORD share) {
  file_handle object = open_unlinked(root, path, access, share);
  if (object) return object;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return object;
  throw std::filesystem::filesystem_error(
      "open", path, std::error_code(static_cast<int>(error), std::system_category()));
}

namespace {

bool set_nt_error(NTSTATUS status) {
  SetLastError(RtlNtStatusToDosError(status));
  return false;
}

UNICODE_STRING counted(const std::wstring& text) {
  UNICODE_STRING u{};
  u.Buffer = const_cast<wchar_t*>(text.c_str());
  u.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
  u.MaximumLength = u.Length;
  return u;
}

constexpr NTSTATUS status_file_is_a_directory = static_cast<NTSTATUS>(0xC00000BAL);

// NtCreateFile's options and dispositions that the opens below use.
constexpr ULONG nt_file_open = 1, nt_file_create = 2;
constexpr ULONG nt_directory = 0x1, nt_synchronous = 0x20, nt_non_directory = 0x40,
                nt_backup_intent = 0x4000, nt_open_reparse_point = 0x200000;

// Opens or creates `name` (no separator) in an open folder, by the folder's
// handle: CreateFileW takes no folder handle; the system call it stands on
// does. A link at the name is opened as itself. NtCreateFile's status.
NTSTATUS open_relative(HANDLE folder, const std::wstring& name, DWORD access, DWORD attributes,
                       DWORD share, ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR security,
                       file_handle& opened) {
  UNICODE_STRING text = counted(name);
  OBJECT_ATTRIBUTES object{};
  object.Length = sizeof object;
  object.RootDirectory = folder;
  object.ObjectName = &text;
  object.Attributes = OBJ_CASE_INSENSITIVE;
  object.SecurityDescriptor = security;
  IO_STATUS_BLOCK io{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const NTSTATUS status =
      NtCreateFile(&handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share,
                   disposition, options | nt_synchronous | nt_open_reparse_point, nullptr, 0);
  if (status >= 0) opened = file_handle(handle);
  return status;
}

}  // namespace

file_handle open_in_folder(HANDLE folder, const std::wstring& name, DWORD access, DWORD share,
                           DWORD disposition) {
  if (name.empty() || name.find_first_of(L"\\/") != std::wstring::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  file_handle opened;
  const NTSTATUS status = open_relative(folder, name, access, FILE_ATTRIBUTE_NORMAL, share,
                                        disposition == CREATE_NEW ? nt_file_create : nt_file_open,
                                        nt_non_directory, nullptr, opened);
  if (status == status_file_is_a_directory)
    SetLastError(not_a_file_error);
  else if (status < 0)
    set_nt_error(status);
  return opened;
}

file_handle open_unlinked_in_folder(HANDLE folder, const std::wstring& folder_path,
                                    const std::wstring& name, DWORD access, DWORD share) {
  file_handle object = open_unlinked_name_in_folder(folder, folder_path, name, access, share);
  if (!object) return object;
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(object.get(), &information) || is_second_name(information)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return object;
}

namespace {
std::atomic<details::rename_check> rename_checker{nullptr};
}  // namespace

details::rename_check details::exchange_rename_check(rename_check check) noexcept {
  return rename_checker.exchange(check);
}

bool rename_into(HANDLE object, HANDLE folder, const std::wstring& name, bool replace) {
  if (const details::rename_check check = rename_checker.load())
    if (const DWORD error = check(object, folder); error != ERROR_SUCCESS) {
      SetLastError(error);
      return false;
    }
  // The system call, since the Win32 form does not take every folder handle
  // on every Windows version.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) +
                                    name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.data(), rename->FileNameLength);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtSetInformationFile(
      object, &io, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
  return status >= 0 || set_nt_error(status);
}

bool delete_on_close(HANDLE object) {
  FILE_DISPOSITION_INFO dispose{TRUE};
  return SetFileInformationByHandle(object, FileDispositionInfo, &dispose, sizeof dispose);
}

bool is_admin_only_folder(const std::filesystem::path& folder) {
  // The rule of the levels that are there, from the drive's root down.
  const std::wstring full = details::normalized_absolute(folder).native();
  held_folder levels;
  return levels.open(check_root(full, {}, {}), full, false, {full});
}

bool clear_read_only(HANDLE object) {
  if (name_count(object) != 1) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(object, FileBasicInfo, &basic, sizeof basic)) return false;
  if (!(basic.FileAttributes & FILE_ATTRIBUTE_READONLY)) return true;
  basic.FileAttributes &= ~DWORD{FILE_ATTRIBUTE_READONLY};
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(object, FileBasicInfo, &basic, sizeof basic);
}

// --- Names of files that may have others ------------------------------------

DWORD name_count(HANDLE object) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(object, &information)) return 0;
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : information.nNumberOfLinks;
}

file_handle open_unlinked_name(const std::filesystem::path& root, const std::filesystem::path& path,
                               DWORD access, DWORD share) {
  file_handle object = open_unfollowed(path, access | FILE_READ_ATTRIBUTES, share);
  if (!object) return object;
  if (!reached_without_links(object.get(), root, path)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return object;
}

file_handle open_unlinked_name_in_folder(HANDLE folder, const std::wstring& folder_path,
                                         const std::wstring& name, DWORD access, DWORD share) {
  file_handle object =
      open_in_folder(folder, name, access | FILE_READ_ATTRIBUTES, share, OPEN_EXISTING);
  if (!object) return object;
  BY_HANDLE_FILE_INFORMATION information{};
  if (entry_final_path(object.get(), folder_path, name, information).empty()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return object;
}

bool delete_name(HANDLE object) {
  // The system call's form (FileDispositionInformationEx) of a delete that
  // ignores the read-only attribute, as the headers give it only for newer
  // targets.
  constexpr ULONG delete_flag = 0x1, ignore_read_only = 0x10;
  constexpr auto disposition_ex = static_cast<FILE_INFORMATION_CLASS>(64);
  ULONG flags = delete_flag | ignore_read_only;
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtSetInformationFile(object, &io, &flags, sizeof flags, disposition_ex);
  if (status >= 0) return true;
  set_nt_error(status);
  const DWORD error = GetLastError();
  // Windows before 10 (1809) knows no such delete, nor the flag; neither
  // does Wine 8. There a file whose only name this is may lose its read-only
  // attribute with it; a read-only file with other names keeps this one
  // (the delete refuses it).
  if (error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED &&
      error != ERROR_INVALID_FUNCTION)
    return false;
  if (name_count(object) == 1) clear_read_only(object);
  return delete_on_close(object);
}

bool delete_name(const std::filesystem::path& path) {
  const file_handle object = open_unfollowed(path, DELETE | FILE_WRITE_ATTRIBUTES);
  return object && delete_name(object.get());
}

name_state look_at_name(HANDLE folder, const std::wstring& name) {
  if (name.empty() || name.find_first_of(L"\\/") != std::wstring::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return name_state::unknown;
  }
  // A file or a folder, and a link as itself. Asking for DELETE tells a
  // program that holds it from one that only reads it.
  file_handle object;
  const NTSTATUS status = open_relative(folder, name, DELETE | FILE_READ_ATTRIBUTES, 0, share_all,
                                        nt_file_open, 0, nullptr, object);
  if (status < 0) {
    set_nt_error(status);
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return name_state::missing;
    if (error == ERROR_SHARING_VIOLATION) return name_state::held;
    return name_state::unknown;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(object.get(), &information)) return name_state::unknown;
  if ((information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      information.nNumberOfLinks != 1)
    return name_state::foreign;
  return name_state::plain_file;
}

bool copy_into(HANDLE source, HANDLE folder, const std::wstring& name,
               const std::function<BOOL(HANDLE)>& flush) {
  FILE_BASIC_INFO basic{};
  LARGE_INTEGER start{};
  if (!GetFileInformationByHandleEx(source, FileBasicInfo, &basic, sizeof basic) ||
      !SetFilePointerEx(source, start, nullptr, FILE_BEGIN))
    return false;
  const file_handle copy =
      open_in_folder(folder, name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, CREATE_NEW);
  if (!copy) return false;
  std::vector<char> piece(std::size_t{1} << 16);
  bool ok = true;
  for (;;) {
    DWORD read = 0, written = 0;
    if (!ReadFile(source, piece.data(), DWORD(piece.size()), &read, nullptr)) {
      ok = false;
      break;
    }
    if (read == 0) break;
    if (!WriteFile(copy.get(), piece.data(), read, &written, nullptr) || written != read) {
      ok = false;
      break;
    }
  }
  // The copy's data and attributes are on the disk before anyone relies on it.
  ok = ok && SetFileInformationByHandle(copy.get(), FileBasicInfo, &basic, sizeof basic) &&
       (flush ? flush(copy.get()) : FlushFileBuffers(copy.get()));
  if (!ok) {
    const DWORD error = GetLastError();
    delete_name(copy.get());
    SetLastError(error);
  }
  return ok;
}

bool put_in_place(HANDLE file, HANDLE folder, const std::wstring& name, const std::wstring& partial,
                  const std::function<BOOL(HANDLE)>& flush) {
  // Replacing in one step never leaves the name without either file.
  if (rename_into(file, folder, name, true)) return true;
  if (GetLastError() != ERROR_NOT_SAME_DEVICE) return false;
  // Another volume: a durable copy beside the place takes it in one step.
  if (const file_handle left =
          open_in_folder(folder, partial, DELETE | FILE_WRITE_ATTRIBUTES, share_all, OPEN_EXISTING))
    delete_name(left.get());
  if (!copy_into(file, folder, partial, flush)) return false;
  const file_handle copy = open_in_folder(folder, partial, DELETE | FILE_WRITE_ATTRIBUTES,
                                          FILE_SHARE_READ, OPEN_EXISTING);
  if (copy && rename_into(copy.get(), folder, name, true)) {
    delete_name(file);
    return true;
  }
  const DWORD error = GetLastError();
  if (copy) delete_name(copy.get());
  SetLastError(error);
  return false;
}

namespace {

// The names in an open folder that `wanted` takes; `idle` runs after each
// piece of the listing.
std::vector<std::wstring> names_in(HANDLE folder,
                                   const std::function<bool(const std::wstring&)>& wanted,
                                   const std::function<void()>& idle) {
  std::vector<std::wstring> names;
  alignas(LONGLONG) std::byte buffer[16384];
  for (auto information = FileFullDirectoryRestartInfo;
       GetFileInformationByHandleEx(folder, information, buffer, sizeof buffer);
       information = FileFullDirectoryInfo) {
    for (auto* at = buffer;;) {
      const auto* found = reinterpret_cast<const FILE_FULL_DIR_INFO*>(at);
      std::wstring name(found->FileName, found->FileNameLength / sizeof(wchar_t));
      if (wanted(name)) names.push_back(std::move(name));
      if (found->NextEntryOffset == 0) break;
      at += found->NextEntryOffset;
    }
    if (idle) idle();
  }
  return names;
}

// What the removal of a tree opens each entry with: enough to look at it and
// its security, to list a folder, and to remove it as a name.
constexpr DWORD tree_entry_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES |
                                    READ_CONTROL | FILE_LIST_DIRECTORY | FILE_TRAVERSE;

// Removes what an open folder (its system path `folder_final`, named
// `folder_path`) holds, as remove_tree does; false when anything stays.
bool remove_contents(HANDLE folder, const std::wstring& folder_path,
                     const std::wstring& folder_final,
                     const std::function<bool(const std::wstring&)>& keep,
                     std::vector<std::wstring>& left, const std::function<void()>& idle) {
  const auto names = names_in(
      folder, [](const std::wstring& name) { return name != L"." && name != L".."; }, idle);
  bool all = true;
  for (const std::wstring& name : names) {
    if (keep && keep(name)) {
      all = false;
      continue;
    }
    const std::wstring path = folder_path + L"\\" + name;
    file_handle entry;
    const NTSTATUS status = open_relative(folder, name, tree_entry_access, 0, share_all,
                                          nt_file_open, 0, nullptr, entry);
    if (status < 0) {
      // Gone meanwhile, else what cannot be looked at stays.
      if (RtlNtStatusToDosError(status) != ERROR_FILE_NOT_FOUND) {
        left.push_back(path);
        all = false;
      }
      if (idle) idle();
      continue;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    const std::wstring entry_final = entry_final_path(entry.get(), folder_final, name, information);
    const bool is_folder = information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (entry_final.empty() || (is_folder && !only_admins_can_change(entry.get()))) {
      left.push_back(path);
      all = false;
      if (idle) idle();
      continue;
    }
    if (is_folder && !remove_contents(entry.get(), path, entry_final, {}, left, idle)) {
      all = false;
      continue;
    }
    if (!delete_name(entry.get())) all = false;
    entry.reset();
    if (idle) idle();
  }
  return all;
}

}  // namespace

std::vector<std::wstring> names_ending_with(HANDLE folder, const std::wstring& suffix,
                                            const std::function<void()>& idle) {
  return names_in(
      folder,
      [&suffix](const std::wstring& name) {
        return name.size() > suffix.size() &&
               details::path_element_equal(name.substr(name.size() - suffix.size()), suffix);
      },
      idle);
}

bool remove_tree(const std::wstring& folder, const std::function<bool(const std::wstring&)>& keep,
                 std::vector<std::wstring>& left, const std::function<void()>& idle) {
  // The folder as it is, held in place while what it holds goes; without
  // DELETE, so that others may still list it meanwhile.
  file_handle top = open_unfollowed(folder, tree_entry_access & ~DWORD{DELETE}, share_held);
  if (!top) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const std::wstring top_final = final_path(top.get());
  if (!object_information(top.get(), information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || top_final.empty()) {
    left.push_back(folder);
    return false;
  }
  std::wstring path = folder;
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  if (!remove_contents(top.get(), path, top_final, keep, left, idle)) return false;
  top.reset();
  // The empty folder goes only as the one that was held.
  const file_handle emptied =
      open_unfollowed(folder, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  BY_HANDLE_FILE_INFORMATION now{};
  const bool removed = emptied && GetFileInformationByHandle(emptied.get(), &now) &&
                       now.dwVolumeSerialNumber == information.dwVolumeSerialNumber &&
                       now.nFileIndexHigh == information.nFileIndexHigh &&
                       now.nFileIndexLow == information.nFileIndexLow && delete_name(emptied.get());
  if (idle) idle();
  return removed;
}

}  // namespace mv

// --- Folders held from the folder where their check starts ---------------

namespace mv {

std::vector<std::wstring> plain_path_elements(const std::wstring& text) {
  std::vector<std::wstring> elements;
  const std::filesystem::path path(text);
  if (!path.is_absolute() || text.find(L':', 2) != std::wstring::npos) return {};
  for (const auto& element : path.relative_path()) {
    const std::wstring name = element.wstring();
    if (name.empty()) continue;
    // Windows reads a path without the dots and blanks that end its
    // elements: such an element ("a.", "b ", and "." and "..") names
    // another folder than the one its handle would make.
    if (name.back() == L'.' || name.back() == L' ') return {};
    elements.push_back(name);
  }
  elements.insert(elements.begin(), path.root_name().wstring());
  return elements;
}

namespace {

// How many elements of `elements` `folder` holds when `elements` is that
// folder or lies below it; 0 otherwise.
std::size_t depth_within(const std::vector<std::wstring>& elements, const std::wstring& folder) {
  const auto f = plain_path_elements(folder);
  if (f.empty() || f.size() > elements.size()) return 0;
  for (std::size_t i = 0; i < f.size(); ++i)
    if (!details::path_element_equal(f[i], elements[i])) return 0;
  return f.size();
}

// The depth of the deepest of `folders` that holds the path of `elements`;
// 0 for none.
std::size_t deepest_within(const std::vector<std::wstring>& elements,
                           const std::vector<std::wstring>& folders) {
  std::size_t depth = 0;
  for (const std::wstring& folder : folders)
    depth = std::max(depth, depth_within(elements, folder));
  return depth;
}

}  // namespace

bool is_within_folders(const std::wstring& path, const std::vector<std::wstring>& folders) {
  const auto elements = plain_path_elements(path);
  return !elements.empty() && deepest_within(elements, folders) != 0;
}

std::wstring check_root(const std::wstring& path, const std::vector<std::wstring>& shell_folders,
                        const std::vector<std::wstring>& own_folders) {
  const auto elements = plain_path_elements(path);
  if (elements.empty()) return {};
  const std::wstring drive_root = elements[0] + L"\\";
  if (deepest_within(elements, own_folders) != 0) return drive_root;
  std::wstring best;
  std::size_t depth = 0;
  for (const std::wstring& folder : shell_folders)
    if (const std::size_t d = depth_within(elements, folder); d > depth) {
      best = folder;
      depth = d;
    }
  return best.empty() ? drive_root : best;
}

refused_folder::refused_folder(const std::filesystem::path& folder, DWORD error)
    : std::filesystem::filesystem_error(
          "refused", folder, std::error_code(static_cast<int>(error), std::system_category())) {}

namespace {

// What each level is held with: enough to go through it, look at its
// security, and add files and folders to it; never DELETE, so that the
// holder's own later opens of it are not refused for their sharing.
// FILE_READ_ATTRIBUTES lets the level be looked at through its handle
// (GetFileInformationByHandle needs it on Windows).
constexpr DWORD held_level_access = FILE_TRAVERSE | FILE_LIST_DIRECTORY | FILE_ADD_FILE |
                                    FILE_ADD_SUBDIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL |
                                    SYNCHRONIZE;

// Opens (or with `create`, creates) the folder `name` of an open folder by
// its handle, without following a link at its end; NtCreateFile's status.
NTSTATUS open_folder_in(HANDLE parent, const std::wstring& name, bool create,
                        PSECURITY_DESCRIPTOR security, file_handle& opened) {
  return open_relative(parent, name, held_level_access, FILE_ATTRIBUTE_DIRECTORY, share_held,
                       create ? nt_file_create : nt_file_open, nt_directory | nt_backup_intent,
                       security, opened);
}

std::atomic<details::folder_make_observer> make_observer{nullptr};

constexpr NTSTATUS status_object_name_collision = static_cast<NTSTATUS>(0xC0000035L);
constexpr NTSTATUS status_object_name_not_found = static_cast<NTSTATUS>(0xC0000034L);

}  // namespace

details::folder_make_observer details::exchange_folder_make_observer(
    folder_make_observer observer) noexcept {
  return make_observer.exchange(observer);
}

bool held_folder::refuse(const std::wstring& path, DWORD error) {
  m_refused = path;
  SetLastError(error);
  return false;
}

bool held_folder::open(const std::wstring& root, const std::wstring& folder, bool shared,
                       const std::vector<std::wstring>& own_folders) {
  *this = held_folder();
  m_folder = folder;
  // The installation's own folders, and all that is made for them, are
  // only administrators' to change wherever they lie: the one rule that
  // every caller's levels follow, a shared shell folder's or not.
  m_shared = shared && !is_within_folders(folder, own_folders);
  const auto root_elements = plain_path_elements(root);
  const auto elements = plain_path_elements(folder);
  const auto starts_with = [&elements](const std::vector<std::wstring>& start) {
    return !start.empty() && start.size() <= elements.size() &&
           same_elements(
               start, std::vector<std::wstring>(elements.begin(),
                                                elements.begin() + std::ptrdiff_t(start.size())));
  };
  if (!starts_with(root_elements)) return refuse(folder);
  m_names.assign(elements.begin() + std::ptrdiff_t(root_elements.size()), elements.end());
  // The strict rule from the deepest own folder that holds this one; a
  // folder within none has it from the root down.
  const std::size_t own_depth = deepest_within(elements, own_folders);
  if (own_depth != 0)
    m_strict_from = own_depth > root_elements.size() ? own_depth - root_elements.size() : 0;

  // The root as it is, whatever leads to it; a drive's root is checked, a
  // shell folder is trusted.
  level top;
  top.path = root;
  top.handle = file_handle(CreateFileW(root.c_str(), held_level_access, share_held, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!top.handle) return refuse(root, GetLastError());
  top.final_path = mv::final_path(top.handle.get());
  if (top.final_path.empty()) return refuse(root);
  if (root_elements.size() == 1 &&
      !(m_strict_from == 0 ? only_admins_can_change(top.handle.get())
                           : keeps_others_entries(top.handle.get(), true)))
    return refuse(root);
  m_levels.push_back(std::move(top));

  while (m_levels.size() <= m_names.size()) {
    bool missing = false;
    if (!open_next(false, missing)) return false;
    if (missing) break;
  }
  return true;
}

bool held_folder::open_next(bool make, bool& missing) {
  missing = false;
  const level& parent = m_levels.back();
  const std::wstring& name = m_names[m_levels.size() - 1];
  level next;
  next.path = parent.path;
  if (next.path.back() != L'\\') next.path += L'\\';
  next.path += name;

  bool made = false;
  if (make) {
    // Outside the shared folders only administrators may change what the
    // installation makes, whatever the parent lets others do.
    std::unique_ptr<protected_folder_security> security;
    if (!m_shared) security = std::make_unique<protected_folder_security>();
    const PSECURITY_DESCRIPTOR descriptor =
        security ? security->attributes()->lpSecurityDescriptor : nullptr;
    if (const auto observer = make_observer.load()) observer(next.path, descriptor);
    const NTSTATUS status =
        open_folder_in(parent.handle.get(), name, true, descriptor, next.handle);
    if (status >= 0) {
      // Made, whatever its checks find below: the installation removes
      // what it made.
      made = true;
      m_made.push_back(next.path);
    } else if (status != status_object_name_collision) {
      return refuse(next.path, RtlNtStatusToDosError(status));
    }
  }
  if (!made) {
    // There already, or made by someone else since it was looked up.
    const NTSTATUS status = open_folder_in(parent.handle.get(), name, false, nullptr, next.handle);
    if (status == status_object_name_not_found && !make) {
      missing = true;
      return true;
    }
    if (status < 0) return refuse(next.path, RtlNtStatusToDosError(status));
  }

  // A folder reached through no link.
  BY_HANDLE_FILE_INFORMATION information{};
  next.final_path = entry_final_path(next.handle.get(), parent.final_path, name, information);
  if (next.final_path.empty() || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return refuse(next.path);
  // What was there is the installation's to use only when no one else
  // could change it; a level it only passes through, when no one else could
  // remove, rename or re-permission what is in it.
  const HANDLE level = next.handle.get();
  if (!made && !(m_shared           ? owned_by_admins(level)
                 : passed_through() ? keeps_others_entries(level, false)
                                    : only_admins_can_change(level)))
    return refuse(next.path);
  m_levels.push_back(std::move(next));
  return true;
}

std::vector<std::wstring> held_folder::missing() const {
  std::vector<std::wstring> levels;
  if (m_levels.empty()) return levels;
  std::wstring path = m_levels.back().path;
  for (std::size_t i = m_levels.size() - 1; i < m_names.size(); ++i) {
    if (path.back() != L'\\') path += L'\\';
    path += m_names[i];
    levels.push_back(path);
  }
  return levels;
}

bool held_folder::make_missing() {
  if (m_levels.empty()) return refuse(m_folder);
  if (complete()) return true;
  while (m_levels.size() <= m_names.size()) {
    bool missing = false;
    if (!open_next(true, missing)) return false;
  }
  // Until it held the level below, the deepest level that was there stood
  // empty, and an empty folder becomes a junction by anyone who may write
  // its data or attributes (as users may on a level only passed through).
  // Now that every level holds the next, none can become one any more:
  // each is seen through its handle to be none and to be where it was
  // checked, before anything goes by path below them.
  for (const level& l : m_levels) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!object_information(l.handle.get(), information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !same_elements(elements_of(mv::final_path(l.handle.get())), elements_of(l.final_path)))
      return refuse(l.path);
  }
  return true;
}

bool held_folder::complete() const noexcept {
  return !m_levels.empty() && m_levels.size() == m_names.size() + 1;
}

HANDLE held_folder::handle() const noexcept {
  return m_levels.empty() ? INVALID_HANDLE_VALUE : m_levels.back().handle.get();
}

const std::wstring& held_folder::final_path() const noexcept {
  static const std::wstring none;
  return m_levels.empty() ? none : m_levels.back().final_path;
}

}  // namespace mv

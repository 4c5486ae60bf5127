// Destination macros of the payload archive, and the folders the installation
// creates: "<CommonData>\Morvane\Textures" becomes a real folder, the files'
// folders are created, and folders below the shared macros are opened to the
// Users group.
#include "payload.hpp"

#include "payload_files.hpp"
#include "unlinked_paths.hpp"

#include <mv/security.hpp>
#include <mv/shell.hpp>
#include <mv/ui_hooks.hpp>

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>

namespace mv {

namespace {

std::mutex& seam_mutex() {
  static std::mutex m;
  return m;
}

details::users_grant_function& users_grant() {
  static details::users_grant_function f;
  return f;
}

details::folder_lookup_function& folder_lookup() {
  static details::folder_lookup_function f;
  return f;
}

std::wstring shell_folder(int csidl) {
  details::folder_lookup_function lookup;
  {
    std::lock_guard lock(seam_mutex());
    lookup = folder_lookup();
  }
  if (lookup) return lookup(csidl);
  std::array<wchar_t, MAX_PATH> buffer{};
  // The owner of any window the shell may show on the way.
  SHGetFolderPathW(modal_owner_window(), csidl, nullptr, SHGFP_TYPE_CURRENT, buffer.data());
  return buffer.data();
}

bool grant_users(HANDLE handle, const std::wstring& folder, std::uint32_t mask,
                 std::uint32_t inheritance) {
  details::users_grant_function grant;
  {
    std::lock_guard lock(seam_mutex());
    grant = users_grant();
  }
  if (grant) return grant(handle, folder, mask, inheritance);
  return allow_users_access(handle, mask, inheritance);
}

[[noreturn]] void refuse(const std::filesystem::path& path) { throw refused_folder(path); }

// Whether `folder` is `root` or lies below it, element by element.
bool is_within(const std::filesystem::path& folder, const std::filesystem::path& root) {
  auto f = folder.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++f) {
    if (r->empty()) continue;  // a trailing separator
    if (f == folder.end() || !details::path_element_equal(r->native(), f->native())) return false;
  }
  return true;
}

[[noreturn]] void invalid_destination() {
  throw std::system_error(make_error_code(compress_errc::invalid_archive));
}

struct macro {
  std::wstring_view name;
  int csidl;     // -1: not a shell folder
  int fallback;  // -1: none
  bool shared;   // the levels below it are opened to the Users group
};

enum : int { install_macro = -2, sample_macro = -3, temporary_macro = -4 };

constexpr macro macros[] = {
    {L"<InstallPath>", install_macro, -1, false},
    {L"<SamplePath>", sample_macro, -1, false},
    {L"<ProgramFiles>", CSIDL_PROGRAM_FILES, -1, false},
    {L"<ProgramCommon>", CSIDL_PROGRAM_FILES_COMMON, -1, false},
    {L"<CommonData>", CSIDL_COMMON_APPDATA, CSIDL_APPDATA, true},
    {L"<UserData>", CSIDL_APPDATA, -1, false},
    {L"<CommonDocuments>", CSIDL_COMMON_DOCUMENTS, CSIDL_PERSONAL, true},
    {L"<Documents>", CSIDL_PERSONAL, -1, false},
    {L"<CommonDesktop>", CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY, true},
    {L"<Desktop>", CSIDL_DESKTOPDIRECTORY, -1, false},
    {L"<WinDir>", CSIDL_WINDOWS, -1, false},
    {L"<System>", CSIDL_SYSTEM, -1, false},
    {L"<Temporary>", temporary_macro, -1, false},
};

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The folder's elements, separators dropped.
std::vector<std::wstring> split_elements(const std::wstring& folder) {
  std::vector<std::wstring> elements;
  std::size_t start = 0;
  while (start < folder.size()) {
    std::size_t stop = start;
    while (stop < folder.size() && !is_separator(folder[stop])) ++stop;
    if (stop > start) elements.emplace_back(folder, start, stop - start);
    start = stop + 1;
  }
  return elements;
}

// ".." climbs out of the folder, and so does any element made only of dots
// and spaces with two dots or more, which Windows trims to "..".
bool is_parent_element(const std::wstring& e) {
  return e.find_first_not_of(L". ") == std::wstring::npos &&
         std::count(e.begin(), e.end(), L'.') >= 2;
}

// A drive with its root ("C:\") or a UNC or device path ("\\server\share").
bool is_absolute_folder(const std::wstring& folder) {
  if (folder.size() >= 3 && iswalpha(folder[0]) && folder[1] == L':' && is_separator(folder[2]))
    return true;
  return folder.size() >= 3 && is_separator(folder[0]) && is_separator(folder[1]) &&
         !is_separator(folder[2]);
}

}  // namespace

namespace details {

users_grant_function exchange_users_grant(users_grant_function f) {
  std::lock_guard lock(seam_mutex());
  return std::exchange(users_grant(), std::move(f));
}

folder_lookup_function exchange_folder_lookup(folder_lookup_function f) {
  std::lock_guard lock(seam_mutex());
  return std::exchange(folder_lookup(), std::move(f));
}

}  // namespace details

std::wstring special_folder_path(int csidl, int fallback, bool allow_fallback) {
  std::wstring folder = shell_folder(csidl);
  if (folder.empty() && allow_fallback) folder = shell_folder(fallback);
  if (folder.empty()) throw std::system_error(make_error_code(compress_errc::unexpected_error));
  return folder;
}

std::filesystem::path archive_sink::expand_destination(const std::filesystem::path& folder) {
  const std::wstring& text = folder.native();
  const auto elements = split_elements(text);
  for (const auto& e : elements)
    if (is_parent_element(e)) invalid_destination();

  const bool has_macro = !elements.empty() && !text.empty() && !is_separator(text[0]) &&
                         elements[0].size() >= 2 && elements[0].front() == L'<' &&
                         elements[0].back() == L'>';
  if (!has_macro) {
    // Without a macro only a full path names a folder; anything else would
    // land relative to the current folder.
    if (!is_absolute_folder(text)) invalid_destination();
    // A folder named in full is no shell folder: it is checked from its
    // drive's root, as the installation's own folders are.
    last_root_ = check_root(folder.native(), {}, {});
    last_shared_ = false;
    return folder;
  }

  const macro* m = nullptr;
  for (const auto& candidate : macros)
    if (candidate.name == elements[0]) m = &candidate;
  if (!m) invalid_destination();

  std::filesystem::path base;
  switch (m->csidl) {
    case install_macro:
      base = install_path_;
      break;
    case temporary_macro:
      base = temporary_path_.empty() ? install_path_ : temporary_path_;
      break;
    case sample_macro:
      if (sample_name_.empty()) {
        base = special_folder_path(CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_DESKTOPDIRECTORY, true);
      } else if (std::filesystem::path(sample_name_).is_absolute()) {
        base = sample_name_;
      } else {
        base = std::filesystem::path(special_folder_path(CSIDL_COMMON_DESKTOPDIRECTORY,
                                                         CSIDL_DESKTOPDIRECTORY, true)) /
               sample_name_;
        add_created_folder(base, base.parent_path());
      }
      break;
    default:
      base = special_folder_path(m->csidl, m->fallback, m->fallback >= 0);
      break;
  }

  // What lies below the macro's folder is reached through no link. The
  // installation and temporary folders are no shell folders: they are
  // reached through no link from their drive's root.
  const bool sample_on_desktop = m->csidl == sample_macro && !sample_name_.empty() &&
                                 !std::filesystem::path(sample_name_).is_absolute();
  const std::wstring shell = sample_on_desktop ? base.parent_path().native() : base.native();
  last_root_ = check_root(base.native(), {shell}, {install_path_, temporary_path_});
  // Users are given the right to change what is made there.
  last_shared_ = m->shared || sample_on_desktop;
  const std::filesystem::path root = base;
  for (std::size_t i = 1; i < elements.size(); ++i) {
    base /= elements[i];
    if (m->shared) add_created_folder(base, root);
  }
  return base;
}

void archive_sink::add_created_folder(const std::filesystem::path& folder,
                                      const std::filesystem::path& root) {
  if (!offered_.insert(folder.native()).second) return;
  // What lies within the installation's own folders is the
  // administrators' alone wherever it lies, and a folder on the way to one
  // given to the Users group would let them rename that away: neither is
  // given to them.
  const std::vector<std::wstring> own{install_path_, temporary_path_};
  if (is_within_folders(folder.native(), own) ||
      std::any_of(own.begin(), own.end(), [&folder](const std::wstring& o) {
        return is_within_folders(o, {folder.native()});
      }))
    return;
  for (const auto& c : created_)
    if (same_path(c.path, folder)) return;
  const bool existed = GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;
  created_.push_back({folder.native(), false, root.native(), existed});
}

void archive_sink::check_existing_folders() const {
  for (const auto& r : created_) {
    if (!r.existed) continue;
    const file_handle folder = open_unlinked(r.root, r.path, READ_CONTROL);
    if (!folder || !owned_by_admins(folder.get())) refuse(r.path);
  }
}

void archive_sink::grant_created_folders(const std::filesystem::path& folder) {
  for (auto& r : created_) {
    if (r.granted || r.existed || !is_within(folder, r.path)) continue;
    r.granted = true;
    // The folder this installation made, as it is now: reached through no
    // link and still owned by administrators.
    const file_handle handle = open_unlinked(r.root, r.path, READ_CONTROL | WRITE_DAC);
    if (!handle || !owned_by_admins(handle.get())) refuse(r.path);
    try {
      grant_users(handle.get(), r.path, users_access_mask, users_inheritance);
    } catch (const std::exception&) {
      // A folder that cannot be opened to the Users group is installed all the same.
    }
  }
}

std::unique_ptr<std::ostream> archive_sink::open_output(const std::filesystem::path& file) {
  const auto parent = file.parent_path();
  // The file's folder is held from its shell folder (or its drive's root)
  // down, each level reached through no link and checked, the missing ones
  // made by their parent's handle (an installation's journal has made them
  // already); a file there is neither a link nor one of several names of a
  // file.
  const bool known = index_ >= 1 && index_ <= roots_.size();
  const std::wstring root = known ? roots_[index_ - 1] : parent.root_path().native();
  // The folder stays open as checked, and in its place, until the
  // extraction ends: its files are created and committed by its handle.
  if (!checked_) checked_ = std::make_unique<details::checked_folders>();
  auto& held = checked_->held[parent.native()];
  if (!held.complete()) {
    // Above the installation's own folders the levels are only passed
    // through; those folders, where the product's programs run, and what is
    // below them are the administrators' alone, in a shared folder too (the
    // held folder's one rule, which the journal's levels follow as well).
    if (!held.open(root, parent.native(), known && shared_[index_ - 1],
                   {install_path_, temporary_path_}) ||
        !held.make_missing()) {
      const DWORD error = GetLastError();
      throw refused_folder(held.refused().empty() ? parent.native() : held.refused(),
                           error != ERROR_SUCCESS ? error : ERROR_ACCESS_DENIED);
    }
  }
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), held.handle(), GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    throw std::filesystem::filesystem_error(
        "open", parent, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  file_handle folder(copy);
  // The replacement takes the place of what is there, by the folder's
  // handle, when it is committed (while the installation's journal may move
  // what is there away first); this is only the check that it may. One name
  // of a file with others may go: that changes nothing of the others.
  if (!open_unlinked_name_in_folder(folder.get(), held.final_path(), file.filename().native(),
                                    FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES)) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
      throw std::filesystem::filesystem_error(
          "open", file, std::error_code(static_cast<int>(error), std::system_category()));
  }
  grant_created_folders(parent);
  return details::with_paths(
      [&] { return std::make_unique<details::partial_ofstream>(std::move(folder), file); }, file);
}

}  // namespace mv

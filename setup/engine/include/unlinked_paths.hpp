// Reaching files and folders through no link. The elevated setup works in
// folders that ordinary users can write to; there a symbolic link, a junction
// or a second hard link could lead a change elsewhere. Objects are opened
// without following a link at their end, checked by the path the system
// gives for the open handle, and changed through that handle.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace mv {

// An owned kernel handle of a file or folder; empty (INVALID_HANDLE_VALUE)
// when nothing is open.
class file_handle {
public:
  file_handle() noexcept = default;
  explicit file_handle(HANDLE handle) noexcept : m_handle(handle) {}
  file_handle(file_handle&& other) noexcept
      : m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}
  file_handle& operator=(file_handle&& other) noexcept {
    if (this != &other) {
      reset();
      m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  file_handle(const file_handle&) = delete;
  file_handle& operator=(const file_handle&) = delete;
  ~file_handle() { reset(); }

  HANDLE get() const noexcept { return m_handle; }
  // Gives the handle up without closing it.
  HANDLE release() noexcept { return std::exchange(m_handle, INVALID_HANDLE_VALUE); }
  explicit operator bool() const noexcept { return m_handle != INVALID_HANDLE_VALUE; }
  void reset() noexcept {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }

private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};

// The sharing of a handle that lets others read, write and delete.
inline constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// The sharing of a handle that holds its object in place: while it is open
// no one can rename, move or delete the object.
inline constexpr DWORD share_held = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Opens a file or folder without following a link at its end (a folder with
// backup semantics); by default others may read, write and delete meanwhile.
// Empty on failure, with the last error set.
file_handle open_unfollowed(const std::filesystem::path& path, DWORD access,
                            DWORD share = share_all);

// The path the system gives for an open file or folder, in the form
// "C:\a\b" or "\\server\share\a"; empty when it cannot be told.
std::wstring final_path(HANDLE object);

// Whether an open object is the one `path` names, reached from `root` (a
// folder at or above it, trusted as it is) through no link: the object is no
// link itself, and the system's path for it is the system's path for the
// root with the rest of `path` below it (letters compared without case).
bool reached_without_links(HANDLE object, const std::filesystem::path& root,
                           const std::filesystem::path& path);

// Opens what `path` names (see open_unfollowed) only when it is reached from
// `root` through no link and, for a file, has no second hard link. Empty on
// failure, with the last error set: ERROR_ACCESS_DENIED for a link.
file_handle open_unlinked(const std::filesystem::path& root, const std::filesystem::path& path,
                          DWORD access, DWORD share = share_all);

// The same, throwing std::filesystem::filesystem_error (naming the path)
// on failure; a path that does not exist answers an empty handle.
file_handle open_unlinked_or_throw(const std::filesystem::path& root,
                                   const std::filesystem::path& path, DWORD access,
                                   DWORD share = share_all);

// The error of a step on a file that finds a folder (or anything else that
// is no file) at the file's name: the name is taken, and what takes it can
// be neither saved nor replaced as a file. Windows itself answers access
// denied, which says nothing of what stands there.
inline constexpr DWORD not_a_file_error = ERROR_ALREADY_EXISTS;

// Opens or creates the file `name` (no separator) in an open folder, by the
// folder's handle: whatever is done meanwhile to the path that led to the
// folder, the file is in that very folder. A link at the name is opened as
// itself, never followed. `disposition` is CreateFileW's (CREATE_NEW,
// OPEN_EXISTING). Empty on failure, with the last error set:
// not_a_file_error for a folder at the name.
file_handle open_in_folder(HANDLE folder, const std::wstring& name, DWORD access, DWORD share,
                           DWORD disposition);

// Opens the existing file `name` of a folder that was opened through no link
// (its system path `folder_path`, see final_path), by the folder's handle,
// only when it is no link itself, the system's path for it is the folder's
// with `name` below it, and it has no second hard link: what open_unlinked
// checks of the last element. Empty on failure, with the last error set:
// ERROR_ACCESS_DENIED for a link.
file_handle open_unlinked_in_folder(HANDLE folder, const std::wstring& folder_path,
                                    const std::wstring& name, DWORD access,
                                    DWORD share = share_all);

// Gives an open file (opened with DELETE) the name `name` in an open folder,
// by the folder's handle; with `replace` a file of that name is replaced in
// one step. ERROR_NOT_SAME_DEVICE when the folder is on another volume.
// False on failure, with the last error set.
bool rename_into(HANDLE object, HANDLE folder, const std::wstring& name, bool replace);

namespace details {

// Asked before each rename of rename_into, with the object and the folder it
// would go to: an error that it answers fails the rename with that error,
// ERROR_SUCCESS lets it go on (for the tests: the sessions' drives are one
// host file system, so no rename there meets another volume and answers
// ERROR_NOT_SAME_DEVICE). Null: every rename goes on. Answers the previous
// one.
using rename_check = DWORD (*)(HANDLE object, HANDLE folder);
rename_check exchange_rename_check(rename_check check) noexcept;

}  // namespace details

// Deletes an open file or empty folder (opened with DELETE) once its last
// handle closes. False on failure, with the last error set.
bool delete_on_close(HANDLE object);

// Whether a folder is reached from its drive's root through no link and
// only administrators can change it (mv::only_admins_can_change), and every
// folder above it that exists, up to the root, keeps what others made in it
// (mv::keeps_others_entries; ordinary users may add entries to them); true
// when none of it exists below the root. The rule of held_folder's levels
// for a folder of the installation's own.
bool is_admin_only_folder(const std::filesystem::path& folder);

// Clears the read-only attribute of an open file (opened with
// FILE_WRITE_ATTRIBUTES) that has no other name: the attribute belongs to the
// file, not to a name. False on failure, with the last error set:
// ERROR_ACCESS_DENIED for a file with several names.
bool clear_read_only(HANDLE object);

// --- Names of files that may have others ------------------------------------
// Moving or removing one name of a file changes nothing of its other names;
// writing the file or changing its attributes would.

// How many names an open file has (1 for a folder); 0 when it cannot be told.
DWORD name_count(HANDLE object);

// As open_unlinked, but a file with other names is opened too: only for
// moving or removing its name (never to write it or change its attributes).
file_handle open_unlinked_name(const std::filesystem::path& root, const std::filesystem::path& path,
                               DWORD access, DWORD share = share_all);

// The same as open_unlinked_in_folder.
file_handle open_unlinked_name_in_folder(HANDLE folder, const std::wstring& folder_path,
                                         const std::wstring& name, DWORD access,
                                         DWORD share = share_all);

// Removes the name of an open file (opened with DELETE) when its last handle
// closes, whatever its read-only attribute, changing nothing of the file.
// False on failure, with the last error set: the name then stays.
bool delete_name(HANDLE object);

// The same for the object `path` names, opened without following a link
// (a file the setup made itself, such as a backup in its private folder).
bool delete_name(const std::filesystem::path& path);

// What stands at a name of an open folder.
enum class name_state {
  missing,
  // A plain file with that one name: what the installation made may be it.
  plain_file,
  // A link, a folder, or a file with other names: never the installation's.
  foreign,
  // Open in a program that lets no one delete it (a sharing violation).
  held,
  // Anything else that keeps it from being looked at (last error set).
  unknown,
};
name_state look_at_name(HANDLE folder, const std::wstring& name);

// Copies an open file into a new file `name` of an open folder: the data,
// attributes and times, made durable by `flush` (FlushFileBuffers when
// empty) before it answers true. A copy that fails is deleted; false then,
// with the last error set.
bool copy_into(HANDLE source, HANDLE folder, const std::wstring& name,
               const std::function<BOOL(HANDLE)>& flush = {});

// Gives an open file (opened with GENERIC_READ and DELETE) the name `name` in
// an open folder, replacing what is there in one step. Across volumes a
// durable copy (`flush`) is made beside the place under the partial name
// `partial` and replaces it in one step, and the file itself is deleted.
// False on failure, with the last error set: the file then stays.
bool put_in_place(HANDLE file, HANDLE folder, const std::wstring& name, const std::wstring& partial,
                  const std::function<BOOL(HANDLE)>& flush = {});

// The names in an open folder that end with `suffix` (letters compared
// without case) and are longer than it. `idle` runs after each piece of the
// folder's listing.
std::vector<std::wstring> names_ending_with(HANDLE folder, const std::wstring& suffix,
                                            const std::function<void()>& idle = {});

// Removes a folder (trusted as it is, once it is no link) with what it
// holds, by handles, each opened relative to its folder without following a
// link: each file goes as a name (it may be one of several names of a
// file), each folder below once it is empty, the deepest first, and the
// folder itself last. A folder below is entered only when it is reached
// through no link and only administrators can change it
// (mv::only_admins_can_change). A link (a junction, a host link standing in
// for one), whatever is reached through one, a folder that others could
// change, and what cannot be opened to be looked at stay as they are, with
// what they hold, and are named in `left`. The names directly in the folder
// for which `keep` answers true stay too, unnamed. `idle` runs after each
// piece of a listing and after each file and folder. True when the folder
// is gone.
bool remove_tree(const std::wstring& folder, const std::function<bool(const std::wstring&)>& keep,
                 std::vector<std::wstring>& left, const std::function<void()>& idle = {});

}  // namespace mv

// --- Folders held from the folder where their check starts ---------------

namespace mv {

// The elements of a plain absolute path ("C:", "a", "b"); empty for a path
// that is not one: relative, with stream names, or with an element that
// ends in a dot or a blank ("." and ".." steps among them), which Windows
// reads as another path than the one the elements name.
std::vector<std::wstring> plain_path_elements(const std::wstring& path);

// Whether a path is one of `folders` or lies within one, element by element
// (letters compared without case); false for a path that is not a plain
// absolute one.
bool is_within_folders(const std::wstring& path, const std::vector<std::wstring>& folders);

// Where the checks of a path on the way to it start: its drive's root
// ("C:\") for a path within one of `own_folders` (the installation's and
// the temporary folder, which are no shell folders and may lie anywhere),
// else the deepest of `shell_folders` that holds it, else its drive's root.
// Empty for a path that is not a plain absolute one.
std::wstring check_root(const std::wstring& path, const std::vector<std::wstring>& shell_folders,
                        const std::vector<std::wstring>& own_folders);

// A folder refused as the place of the installation's files: reached through
// a link, or changeable by others. path1() names it.
class refused_folder : public std::filesystem::filesystem_error {
public:
  explicit refused_folder(const std::filesystem::path& folder, DWORD error = ERROR_ACCESS_DENIED);
};

// A folder's levels from the folder where its check starts (its check root)
// down, each held open without FILE_SHARE_DELETE, so that no one renames,
// moves or deletes them while the object lives. Each level below the root is
// opened by its parent's handle without following a link and checked while
// it is held: reached through no link (the system's path for it is the
// root's with the levels below), and, for a level that exists, changeable by
// administrators only (mv::only_admins_can_change), or in a shared folder
// outside the installation's own folders, where users are given the right
// to change what the installation makes, owned by administrators
// (mv::owned_by_admins). Above a folder of the installation's own (the
// installation's or the private folder, from which the product's programs
// run), the levels are only passed through: there others may add entries,
// as long as they cannot remove, rename or re-permission what is there
// (mv::keeps_others_entries). A drive's root is checked by that rule too;
// another root, a shell folder, is trusted as it is. Missing levels are made
// by their parent's handle, never by path.
class held_folder {
public:
  held_folder() = default;
  held_folder(held_folder&&) noexcept = default;
  held_folder& operator=(held_folder&&) noexcept = default;

  // Opens the root and each level below it that exists. The deepest of
  // `own_folders` that holds `folder` (at or below it) is checked, with every
  // level below it, as only administrators' to change; the levels above it
  // are only passed through. A folder within none of them is checked as
  // only administrators' from the root down. `shared` (the folder lies in a
  // shared folder) counts only for a folder within none of them: what lies
  // within one is the installation's own wherever it lies. False, with the
  // last error set, when a level is refused (ERROR_ACCESS_DENIED; refused()
  // names it) or cannot be opened.
  bool open(const std::wstring& root, const std::wstring& folder, bool shared,
            const std::vector<std::wstring>& own_folders = {});
  // The levels still missing, outermost first.
  std::vector<std::wstring> missing() const;
  // Makes the missing levels, each by its held parent's handle, with the
  // security it should have (mv::protected_folder_security outside a shared
  // folder, the inherited one inside). A level found existing (made by
  // someone else meanwhile) is checked as one that was there. Once they are
  // made, every level is seen again through its handle: one that has become
  // a reparse point (a junction) since it was checked, or that the system
  // now gives another path, is refused. False, with the last error set, as
  // for open; made() still lists what was made.
  bool make_missing();
  // The levels this object made, outermost first.
  const std::vector<std::wstring>& made() const noexcept { return m_made; }
  // Every level is open.
  bool complete() const noexcept;
  const std::wstring& path() const noexcept { return m_folder; }
  // The deepest level that is open (the folder itself once complete), and
  // the system's path for it.
  HANDLE handle() const noexcept;
  const std::wstring& final_path() const noexcept;
  // The level that was refused, else empty.
  const std::wstring& refused() const noexcept { return m_refused; }

private:
  struct level {
    file_handle handle;
    std::wstring path;
    std::wstring final_path;
  };
  // Opens or (with `make`) creates the next level below the deepest open
  // one; `missing` tells that it was not there.
  bool open_next(bool make, bool& missing);
  bool refuse(const std::wstring& path, DWORD error = ERROR_ACCESS_DENIED);

  // Whether the next level to open is only passed through.
  bool passed_through() const noexcept { return m_levels.size() < m_strict_from; }

  std::wstring m_folder;
  bool m_shared = false;
  // The first level (the root being 0) checked as only administrators' to
  // change.
  std::size_t m_strict_from = 1;
  std::vector<std::wstring> m_names;  // the levels below the root
  std::vector<level> m_levels;        // the root first
  std::vector<std::wstring> m_made;
  std::wstring m_refused;
};

namespace details {

// Told of each folder that a held_folder makes, with the security it is made
// with (null: the inherited one), right before the make (for the tests,
// since Wine stores no DACL); null: nothing is told. Answers the previous
// one.
using folder_make_observer = void (*)(const std::wstring& path, PSECURITY_DESCRIPTOR security);
folder_make_observer exchange_folder_make_observer(folder_make_observer observer) noexcept;

// Gives, for the tests, the attributes that the checks see of an open file
// or folder, from the system's path for it and the attributes the system
// shows (Wine shows no junction or other reparse point); null: those the
// system shows. Answers the previous one.
using attributes_seam = DWORD (*)(const std::wstring& final_path, DWORD attributes);
attributes_seam exchange_attributes_seam(attributes_seam seam) noexcept;

}  // namespace details

}  // namespace mv

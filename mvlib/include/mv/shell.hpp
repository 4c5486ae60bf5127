// Shell links and small system helpers: shortcut files, path comparison,
// clearing read-only files, random UUIDs and the safe DLL load.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

#include <boost/uuid/uuid.hpp>

#include <afx.h>

namespace mv {

// Saves a shell shortcut "<folder>\<name>.lnk" to the program `target`, with
// the target's folder as working directory. `folder` may be a string-resource
// id (MAKEINTRESOURCE); a null `name` takes the target's file name without its
// extension. `link` (when given) receives the shortcut's path on success.
// Every COM and shell failure answers false.
bool create_shortcut(const wchar_t* target, const wchar_t* folder, const wchar_t* name = nullptr,
                     CString* link = nullptr);
// The file create_shortcut() saves for the same arguments; empty when it
// would save none.
std::wstring shortcut_file_path(const wchar_t* target, const wchar_t* folder,
                                const wchar_t* name = nullptr);

// Whether two paths name the same file or folder: equal as written, the same
// object on disk, or (when either is missing) equal element by element after
// normalisation, ignoring case.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// Clears the read-only attribute of a file (following symbolic links to the
// file they lead to); folders and missing paths are left alone. Reports
// nothing.
void make_writable(const std::filesystem::path& p);

// A random (version 4) UUID from the system's cryptographic random source.
boost::uuids::uuid new_uuid();

// Loads a DLL searching the default directories only (application folder,
// System32, added folders); the plain search order is used only on systems
// that do not know that flag. Null on failure; GetLastError tells why.
HMODULE load_library(const wchar_t* name);
// Loads a DLL by its full path, searching the libraries it imports only in
// its own folder and in System32, never in the application's folder (which
// may be a downloads folder that others write to); the same fallback as
// load_library. Null on failure; GetLastError tells why.
HMODULE load_library_from_folder(const wchar_t* path);

namespace details {

// True for "X:\..." / "X:/..." and for paths with a network or device root
// ("\\server\share", "\\?\", "\\.\"); drive-relative ("X:a") and
// root-relative ("\a") paths are not absolute.
bool is_absolute_path(const std::filesystem::path& p);

// The absolute, lexically normal form of p (against the current directory
// when p is relative; p's own normal form when that fails). Network and
// device roots are kept intact.
std::filesystem::path normalized_absolute(const std::filesystem::path& p);

// Path elements equal for the user: same length and equal ignoring case.
bool path_element_equal(const std::wstring& a, const std::wstring& b);

// A text that two paths share when they are equal element by element after
// normalisation, ignoring case (same_path's comparison of missing paths):
// the key to look a path up in a hash table.
std::wstring path_comparison_key(const std::filesystem::path& p);

// Copies a text into a buffer of the shell's path functions; false when it
// does not fit (terminator included).
bool copy_to_path_buffer(wchar_t (&buffer)[MAX_PATH], const wchar_t* text);

}  // namespace details
}  // namespace mv

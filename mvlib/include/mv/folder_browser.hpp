// Folder picker over the shell's browse-for-folder dialog, with an optional
// leaf (a relative sub-path appended to whatever folder is picked) and an edit
// box in which the user may type any path, also one that does not exist yet.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <string>

namespace mv {

class folder_browser {
public:
  enum : std::uint32_t {
    com_initialized = 1,     // CoInitialize succeeded for this object
    dialog_initialized = 2,  // BFFM_INITIALIZED arrived
    result_validated = 4,    // `result` is a typed path accepted by validation
    create_missing = 8,      // create a typed folder and its parents on acceptance
  };

  // The title is a text or a string-resource id (MAKEINTRESOURCE).
  explicit folder_browser(const wchar_t* title = nullptr);
  ~folder_browser();
  folder_browser(const folder_browser&) = delete;
  folder_browser& operator=(const folder_browser&) = delete;

  // Shows the dialog, starting at `initial` (or the root, or Documents) with
  // the leaf `leaf` (null for a plain picker). True when a folder was chosen;
  // it is then in `result`.
  bool browse(const wchar_t* initial, const wchar_t* leaf);

  // `result` without the leaf's elements when it ends with them.
  std::wstring base_folder() const;
  // `result` relative to the root's parent folder ("" for that folder
  // itself); `result` unchanged without a root.
  std::wstring relative_result();

  // Takes ownership of the tree's root (null: the desktop); an earlier root
  // is released.
  void set_root(PIDLIST_ABSOLUTE item);

  // The BFFCALLBACK of the dialog; `data` is the browser.
  static int CALLBACK callback(HWND dialog, UINT message, LPARAM lparam, LPARAM data);

  // Steps of the dialog, public for the tests.
  void prepare(const wchar_t* initial, const wchar_t* leaf_text);
  int tail_match(const std::wstring& path) const;
  void apply_leaf();
  // The file-system folder containing the root; null without a root.
  const wchar_t* root_parent();
  // Checks and qualifies a typed path (creating it when asked): S_OK with
  // the absolute path in `qualified`, or the code of the error to show.
  long validate_typed_path(const wchar_t* typed, std::wstring& qualified);
  // The answer for the item the dialog returned: true with `result` set to
  // its path, or kept when a typed path was accepted.
  bool take_answer(PCIDLIST_ABSOLUTE item);
  void on_initialized(HWND dialog);
  void on_sel_changed(HWND dialog, PCIDLIST_ABSOLUTE item);
  int on_validate_failed(HWND dialog, const wchar_t* typed);

  std::wstring result;
  std::wstring leaf;
  std::wstring title;
  PIDLIST_ABSOLUTE root = nullptr;
  std::wstring root_parent_cache;
  std::uint32_t flags = 0;
  HWND edit = nullptr;
};

// Picks a folder. On success answers the chosen path with the leaf, and
// `folder` becomes the chosen folder without it; empty when cancelled or
// failed (then `folder` is unchanged).
std::wstring browse_for_folder(std::wstring& folder, const wchar_t* leaf, const wchar_t* title);

// The same with the tree rooted at the common Start-menu Programs folder;
// `relative` (when given) receives the choice relative to the Start-menu
// folder.
std::wstring browse_for_programs_folder(std::wstring& folder, const wchar_t* leaf,
                                        const wchar_t* title, std::wstring* relative = nullptr);

// Creates the folder and all its missing parents (an existing folder is no
// error). S_OK, E_INVALIDARG for a null or blank path, or the failure as an
// HRESULT.
long create_directories(const wchar_t* path);

namespace details {
// EnumChildWindows callback: stores the first child of class "Edit" in the
// HWND that `data` points to.
BOOL CALLBACK find_edit_child(HWND window, LPARAM data);
}  // namespace details

}  // namespace mv

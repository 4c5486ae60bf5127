// Browse-for-folder dialog with a leaf and a validated edit box.
#include "mv/folder_browser.hpp"

#include "mv/error.hpp"
#include "mv/language.hpp"
#include "mv/resource.hpp"
#include "mv/shell.hpp"
#include "mv/startup.hpp"
#include "mv/ui_hooks.hpp"

#include <shlwapi.h>

#include <cerrno>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <system_error>
#include <type_traits>

namespace mv {
namespace {

constexpr long error_filename_too_long =
    static_cast<long>(0x800700CE);                                    // ERROR_FILENAME_EXCED_RANGE
constexpr long error_already_exists = static_cast<long>(0x800700B7);  // ERROR_ALREADY_EXISTS

// A character PathGetCharTypeW calls invalid or a wildcard.
bool is_bad_path_char(wchar_t c) {
  const UINT type = PathGetCharTypeW(c);
  // GCT_INVALID is a whole value and is compared for equality, while GCT_WILD is a bit and is
  // tested by mask.
  return type == GCT_INVALID || (type & GCT_WILD);
}

// Right-to-left reading follows the owner window's layout, or the default UI language when there
// is no owner.
void show_error(HWND owner, long code) {
  UINT style = MB_ICONWARNING;
  const bool rtl = owner ? (GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0
                         : is_rtl_language(default_ui_language(0));
  if (rtl) style |= MB_RTLREADING;
  // A null caption lets the system use its default title.
  MessageBoxW(owner, win32_error_text(code, 0).c_str(), nullptr, style);
}

}  // namespace

folder_browser::folder_browser(const wchar_t* title_text)
    : title(resource_string(title_text).c_str()) {}

// The flag makes CoUninitialize run only when browse's CoInitialize succeeded.
folder_browser::~folder_browser() {
  if (root) CoTaskMemFree(root);
  if (flags & com_initialized) CoUninitialize();
}

// The object takes ownership of item and frees any earlier root. The cached parent depends on the
// root, so the cache is cleared and rebuilt on the next use.
void folder_browser::set_root(PIDLIST_ABSOLUTE item) {
  if (root) CoTaskMemFree(root);
  root = item;
  root_parent_cache.clear();
}

// COM is initialised once per object and the per-dialog flags are reset. The start path and leaf
// are then prepared before the modal shell dialog runs. The result is true only when result holds
// an answer.
bool folder_browser::browse(const wchar_t* initial, const wchar_t* leaf_text) {
  const HWND owner = modal_owner_window();
  if (!(flags & com_initialized)) {
    const HRESULT hr = CoInitialize(nullptr);
    if (FAILED(hr)) {
      show_error(owner, hr);
      return false;
    }
    flags |= com_initialized;
  }

  // A result_validated left over from an earlier dialog would make take_answer accept an old path.
  flags &= ~std::uint32_t(dialog_initialized | result_validated);
  prepare(initial, leaf_text);

  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.pidlRoot = root;
  info.lpszTitle = title.empty() ? nullptr : title.c_str();
  info.ulFlags = BIF_NEWDIALOGSTYLE | BIF_RETURNFSANCESTORS | BIF_RETURNONLYFSDIRS;
  // The edit box and typed-path validation exist only when a leaf is given. Without a leaf the
  // answer comes from the tree alone.
  if (!leaf.empty()) info.ulFlags |= BIF_EDITBOX | BIF_VALIDATE;
  info.lpfn = callback;
  // this travels in lParam so the static callback can reach the object.
  info.lParam = reinterpret_cast<LPARAM>(this);

  // The returned item is freed on every exit. A null item means no folder was chosen.
  const std::unique_ptr<std::remove_pointer_t<PIDLIST_ABSOLUTE>, decltype(&CoTaskMemFree)> item(
      SHBrowseForFolderW(&info), &CoTaskMemFree);
  return item && take_answer(item.get());
}

bool folder_browser::take_answer(PCIDLIST_ABSOLUTE item) {
  // A typed path that validation accepted is the user's answer: the dialog
  // closed because of it, and it may name a folder that does not exist yet.
  // The item the dialog returns then is only the selection left in the tree,
  // which can be one without a file-system path (Computer, Network). Answering
  // "nothing chosen" there would throw away a path that was accepted, so the
  // accepted path stands and is the answer, whatever the item.
  if (flags & result_validated) return true;
  wchar_t path[MAX_PATH];
  // An item with no file-system path gives false and leaves result as it was.
  if (!SHGetPathFromIDListW(item, path)) return false;
  result = path;
  return true;
}

// The start path is the given absolute path, else the root's path, else the Documents folder.
// After that the leaf is checked and applied.
void folder_browser::prepare(const wchar_t* initial, const wchar_t* leaf_text) {
  result = initial ? initial : L"";
  // A relative start is dropped so that the fallbacks below supply an absolute one.
  if (!result.empty() && PathIsRelativeW(result.c_str())) result.clear();

  if (result.empty() && root) {
    wchar_t path[MAX_PATH];
    if (SHGetPathFromIDListW(root, path)) result = path;
  }
  // A bare drive such as "C:" becomes "C:\", the drive's root.
  if (!result.empty() && result.back() == L':') result += L'\\';
  if (result.empty()) {
    try {
      result = documents_folder().wstring();
    } catch (const std::exception&) {
      // No Documents folder: the tree opens at its root.
    }
  }

  if (!leaf_text) {
    leaf.clear();
  } else {
    bool valid = true;
    // A leaf containing any invalid or wildcard character is not assigned. An accepted leaf loses
    // its trailing dots, so "Data.." becomes "Data".
    for (const wchar_t* c = leaf_text; *c && valid; ++c) valid = !is_bad_path_char(*c);
    if (valid) {
      leaf = leaf_text;
      while (!leaf.empty() && leaf.back() == L'.') leaf.pop_back();
    }
  }
  apply_leaf();
}

// This counts how many elements of path match the last elements of result, ignoring case. It is
// nonzero only when all of path matches and result has at least one more element. For example,
// with result "C:\Apps\Tool\Data", the path "Tool\Data" gives 2, "Data" gives 1 and "Other" gives
// 0. A path too long for the buffers gives 0.
int folder_browser::tail_match(const std::wstring& path) const {
  wchar_t mine[MAX_PATH], theirs[MAX_PATH];
  if (!details::copy_to_path_buffer(mine, result.c_str()) ||
      !details::copy_to_path_buffer(theirs, path.c_str()))
    return 0;
  PathRemoveBackslashW(mine);
  PathRemoveBackslashW(theirs);
  for (int matched = 0;;) {
    const wchar_t* mine_name = PathFindFileNameW(mine);
    const wchar_t* their_name = PathFindFileNameW(theirs);
    // With result "Data" and path "Data", the names match but result has nothing left above them,
    // so the answer is 0.
    if (mine_name == mine) return 0;  // `result` must keep at least one element more
    if (lstrcmpiW(mine_name, their_name) != 0) return 0;
    ++matched;
    if (their_name == theirs) return matched;
    PathRemoveFileSpecW(mine);
    PathRemoveFileSpecW(theirs);
  }
}

// The leaf is appended unless result already ends with it. With a root, result is then made
// relative to the root's parent, which on_initialized and validate_typed_path join it back onto.
void folder_browser::apply_leaf() {
  if (leaf.empty()) return;
  if (tail_match(leaf) == 0) {
    wchar_t full[MAX_PATH], shorter[MAX_PATH], joined[MAX_PATH];
    if (details::copy_to_path_buffer(full, leaf.c_str()) &&
        details::copy_to_path_buffer(joined, result.c_str())) {
      PathRemoveBackslashW(full);
      std::wmemcpy(shorter, full, MAX_PATH);
      // The picked folder may already end with the leaf's first
      // elements: append only what follows them.
      const wchar_t* rest = full;
      // Shorter and shorter leading parts of the leaf are tried, and the first one that result
      // ends with decides how many leaf elements to skip. For example, with result "D:\Work\Proj"
      // and leaf "Proj\Bin", the part "Proj" matches once, so only "Bin" is appended, giving
      // "D:\Work\Proj\Bin". If no part matches, the loop ends on an empty part and the whole leaf
      // is appended.
      while (PathRemoveFileSpecW(shorter) && shorter[0]) {
        const int k = tail_match(shorter);
        if (k > 0) {
          for (int i = 0; i < k && rest; ++i) rest = PathFindNextComponentW(rest);
          if (!rest) rest = L"";
          break;
        }
      }
      if (PathAppendW(joined, rest)) result = joined;
    }
  }
  if (const wchar_t* parent = root_parent()) {
    wchar_t relative[MAX_PATH], canonical[MAX_PATH];
    if (PathRelativePathToW(relative, parent, FILE_ATTRIBUTE_DIRECTORY, result.c_str(),
                            FILE_ATTRIBUTE_DIRECTORY) &&
        PathCanonicalizeW(canonical, relative))
      result = canonical;
  }
}

// The cache holds the folder that contains the root. It stays empty, and null is returned, when
// the root has no file-system path; an empty cache is tried again on each call.
const wchar_t* folder_browser::root_parent() {
  if (!root) return nullptr;
  if (root_parent_cache.empty()) {
    wchar_t path[MAX_PATH];
    if (SHGetPathFromIDListW(root, path) && PathRemoveFileSpecW(path)) root_parent_cache = path;
  }
  return root_parent_cache.empty() ? nullptr : root_parent_cache.c_str();
}

// As many trailing elements are removed from result as the leaf matches. For example, result
// "D:\Work\Proj\Bin" with leaf "Proj\Bin" gives "D:\Work". When nothing matches, result is
// returned whole.
std::wstring folder_browser::base_folder() const {
  if (!leaf.empty()) {
    const int k = tail_match(leaf);
    wchar_t path[MAX_PATH];
    if (k > 0 && details::copy_to_path_buffer(path, result.c_str())) {
      PathRemoveBackslashW(path);
      for (int i = 0; i < k; ++i) PathRemoveFileSpecW(path);
      return path;
    }
  }
  return result;
}

// A result equal to the root's parent gives an empty string. Any failure of the path calls returns
// result unchanged.
std::wstring folder_browser::relative_result() {
  const wchar_t* parent = root_parent();
  if (!parent) return result;
  wchar_t relative[MAX_PATH], canonical[MAX_PATH];
  if (!PathRelativePathToW(relative, parent, FILE_ATTRIBUTE_DIRECTORY, result.c_str(),
                           FILE_ATTRIBUTE_DIRECTORY))
    return result;
  if (std::wcscmp(relative, L".") == 0) return {};
  if (!PathCanonicalizeW(canonical, relative)) return result;
  return canonical;
}

int CALLBACK folder_browser::callback(HWND dialog, UINT message, LPARAM lparam, LPARAM data) {
  auto* self = reinterpret_cast<folder_browser*>(data);
  // Nothing may be thrown back through the shell.
  try {
    switch (message) {
      case BFFM_INITIALIZED:
        self->on_initialized(dialog);
        return 0;
      case BFFM_SELCHANGED:
        self->on_sel_changed(dialog, reinterpret_cast<PCIDLIST_ABSOLUTE>(lparam));
        return 0;
      case BFFM_VALIDATEFAILEDW:
        return self->on_validate_failed(dialog, reinterpret_cast<const wchar_t*>(lparam));
      default:
        return 0;
    }
  } catch (...) {
    // On an exception, 1 keeps the dialog open when validating; every other message returns 0.
    return message == BFFM_VALIDATEFAILEDW ? 1 : 0;
  }
}

void folder_browser::on_initialized(HWND dialog) {
  // on_sel_changed ignores notifications until this flag is set.
  flags |= dialog_initialized;

  wchar_t start[MAX_PATH];
  bool selected = false;
  const wchar_t* parent = root_parent();
  bool have_start =
      parent ? details::copy_to_path_buffer(start, parent) && PathAppendW(start, result.c_str())
             : details::copy_to_path_buffer(start, result.c_str());
  if (have_start) {
    // The nearest folder that exists.
    while (!(selected = PathIsDirectoryW(start) != FALSE))
      if (!PathRemoveFileSpecW(start)) break;
  }
  if (selected) {
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start));
    SendMessageW(dialog, BFFM_SETEXPANDED, TRUE, reinterpret_cast<LPARAM>(start));
  }

  if (!leaf.empty())
    EnumChildWindows(dialog, details::find_edit_child, reinterpret_cast<LPARAM>(&edit));
  if (selected && edit) {
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(result.c_str()));
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }
}

// A selected folder with a file-system path becomes result, with the leaf applied. Other items
// leave result as it was, but the edit box is refreshed either way.
void folder_browser::on_sel_changed(HWND dialog, PCIDLIST_ABSOLUTE item) {
  if (!(flags & dialog_initialized)) return;
  wchar_t path[MAX_PATH];
  const bool has_path = item && SHGetPathFromIDListW(item, path);
  if (has_path) {
    result = path;
    apply_leaf();
  }
  if (edit) {
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(result.c_str()));
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }
  // Without a leaf, OK is enabled only for items with a file-system path. With a leaf, typed-path
  // validation decides instead.
  if (leaf.empty()) SendMessageW(dialog, BFFM_ENABLEOK, 0, has_path);
}

// Relative text is resolved against the root's parent, and the result must stay inside it. Missing
// folders are created when create_missing is set. The return value is S_OK or a code that
// show_error can word.
long folder_browser::validate_typed_path(const wchar_t* typed, std::wstring& qualified) {
  wchar_t text[MAX_PATH];
  if (!details::copy_to_path_buffer(text, typed ? typed : L"")) return error_filename_too_long;
  PathRemoveBlanksW(text);
  PathRemoveBackslashW(text);

  // "D:" alone is that drive's root; an empty text the current folder.
  if (std::wcslen(text) == 2 && text[1] == L':') std::wcscat(text, L"\\");
  if (!text[0]) {
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, text);
    if (length == 0) return static_cast<long>(GetLastError());
    // A return of MAX_PATH or more is the size the buffer would need, so the path did not fit.
    if (length >= MAX_PATH) return error_filename_too_long;
  }

  // Relative texts are read against the root's parent folder.
  const wchar_t* parent = root_parent();
  wchar_t saved[MAX_PATH];
  if (parent) {
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, saved);
    if (length == 0) return static_cast<long>(GetLastError());
    if (length >= MAX_PATH) return error_filename_too_long;
    // PathSearchAndQualifyW resolves relative text against the process's current folder, so that
    // folder is switched to the parent and restored straight after the call.
    if (!SetCurrentDirectoryW(parent)) return static_cast<long>(GetLastError());
  }
  wchar_t full[MAX_PATH];
  const bool ok = PathSearchAndQualifyW(text, full, MAX_PATH) != FALSE;
  if (parent) SetCurrentDirectoryW(saved);

  bool good = ok;
  if (good && parent)
    good = PathCommonPrefixW(full, parent, nullptr) == static_cast<int>(std::wcslen(parent));
  if (good) {
    // Separators pass; a colon only as the drive's (any other one would
    // name an alternate data stream).
    for (const wchar_t* c = full; *c && good; ++c)
      good = !is_bad_path_char(*c) && (*c != L':' || c == full + 1);
  }
  // ERROR_BAD_PATHNAME is a plain Win32 code, which show_error words too.
  if (!good) return ERROR_BAD_PATHNAME;

  if (flags & create_missing) {
    const long hr = create_directories(full);
    // Only negative results are failures; S_OK passes on.
    if (hr < 0) return hr;
  }
  qualified = full;
  return S_OK;
}

int folder_browser::on_validate_failed(HWND dialog, const wchar_t* typed) {
  std::wstring qualified;
  const long code = validate_typed_path(typed, qualified);
  if (code != S_OK) {
    show_error(dialog, code);
    return 1;  // the dialog stays open for another try
  }
  // Returning 0 lets the dialog close. result_validated then makes take_answer keep this path over
  // the item the dialog returns.
  result = std::move(qualified);
  flags |= result_validated;
  return 0;
}

namespace details {

BOOL CALLBACK find_edit_child(HWND window, LPARAM data) {
  wchar_t name[16];
  if (GetClassNameW(window, name, 16) && lstrcmpiW(name, L"Edit") == 0) {
    *reinterpret_cast<HWND*>(data) = window;
    // FALSE stops the enumeration at the first Edit child.
    return FALSE;
  }
  return TRUE;
}

}  // namespace details

// The full answer is returned with the leaf included, and the picked base folder is written back
// into folder. When no folder is chosen, the result is empty and folder is left as it was.
std::wstring browse_for_folder(std::wstring& folder, const wchar_t* leaf, const wchar_t* title) {
  folder_browser browser(title);
  if (!browser.browse(folder.c_str(), leaf)) return {};
  folder = browser.base_folder();
  return browser.result;
}

std::wstring browse_for_programs_folder(std::wstring& folder, const wchar_t* leaf,
                                        const wchar_t* title, std::wstring* relative) {
  folder_browser browser(title);
  PIDLIST_ABSOLUTE programs = nullptr;
  // If the common Programs folder cannot be located, the browser runs with no root.
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_PROGRAMS, &programs)))
    browser.set_root(programs);
  if (!browser.browse(folder.c_str(), leaf)) return {};
  folder = browser.base_folder();
  // relative receives the answer relative to the Programs folder's parent.
  if (relative) *relative = browser.relative_result();
  return browser.result;
}

// Leading blanks and trailing blanks and dots are trimmed, the path is made absolute, and every
// missing level is created.
long create_directories(const wchar_t* path) {
  if (!path) return E_INVALIDARG;
  std::wstring text(path);
  const std::size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return E_INVALIDARG;
  const std::size_t last = text.find_last_not_of(L" \t.");
  // Text made only of blanks and dots, such as " ..", is rejected here.
  if (last == std::wstring::npos || last < first) return E_INVALIDARG;
  text = text.substr(first, last - first + 1);

  try {
    std::filesystem::path p(text);
    if (!details::is_absolute_path(p)) p = std::filesystem::absolute(p);
    std::filesystem::create_directories(p);
    return S_OK;
  } catch (const std::filesystem::filesystem_error& e) {
    const std::error_code& code = e.code();
    if (code.category() == std::system_category()) {
      const int c = code.value();
      // Positive Win32 codes become HRESULTs of the 0x8007 form, so 5 becomes 0x80070005. Zero and
      // negative values pass through as they are.
      return c > 0 ? static_cast<long>(0x80070000u | (static_cast<unsigned>(c) & 0xFFFFu)) : c;
    }
    // A file standing where a folder is wanted: EEXIST, or ENOTDIR as
    // this tool chain's library reports it.
    if (code.category() == std::generic_category())
      return code.value() == EEXIST || code.value() == ENOTDIR ? error_already_exists
                                                               : error_command_failed;
    return error_command_failed;
  }
}

}  // namespace mv

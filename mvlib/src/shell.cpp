// Shell links and small system helpers.
#include "mv/shell.hpp"

#include <objbase.h>
#include <objidl.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <boost/uuid/random_generator.hpp>

#include <cwchar>
#include <vector>

namespace mv {
namespace {

namespace fs = std::filesystem;

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_drive_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// End of the path element that starts at `from`.
std::size_t element_end(const std::wstring& s, std::size_t from) {
  while (from < s.size() && !is_separator(s[from])) ++from;
  return from;
}

// Length of a network or device root name ("\\server\share", "\\?\C:",
// "\\?\UNC\server\share", "\\.\PhysicalDrive0"), which the C++ library of
// this tool chain does not recognise; 0 for any other path.
std::size_t hand_root_length(const std::wstring& s) {
  if (s.size() < 3 || !is_separator(s[0]) || !is_separator(s[1])) return 0;
  if ((s[2] == L'?' || s[2] == L'.') && (s.size() == 3 || is_separator(s[3]))) {
    if (s.size() <= 4) return s.size();
    std::size_t pos = 4;
    if (s.size() >= 6 && is_drive_letter(s[4]) && s[5] == L':') return 6;
    const std::size_t first = element_end(s, pos);
    if (first - pos == 3 && _wcsnicmp(s.c_str() + pos, L"UNC", 3) == 0 && first < s.size()) {
      // \\?\UNC\server\share
      pos = element_end(s, first + 1);
      if (pos < s.size()) pos = element_end(s, pos + 1);
      return pos;
    }
    return first;
  }
  if (is_separator(s[2])) return 0;     // three separators: no server name
  std::size_t pos = element_end(s, 2);  // server
  if (pos < s.size() && pos + 1 < s.size() && !is_separator(s[pos + 1]))
    pos = element_end(s, pos + 1);  // share
  return pos;
}

// Root name with backslashes, then the root directory (when present) and the
// elements, "." dropped and ".." resolved without climbing above the root.
struct hand_path {
  std::wstring root;
  bool root_directory = false;
  std::vector<std::wstring> elements;
  bool trailing_separator = false;
};

hand_path split_hand_path(const std::wstring& s, std::size_t root_length) {
  hand_path h;
  h.root = s.substr(0, root_length);
  for (wchar_t& c : h.root)
    if (c == L'/') c = L'\\';
  std::size_t pos = root_length;
  h.root_directory = pos < s.size() && is_separator(s[pos]);
  while (pos < s.size()) {
    while (pos < s.size() && is_separator(s[pos])) ++pos;
    if (pos >= s.size()) break;
    const std::size_t end = element_end(s, pos);
    std::wstring e = s.substr(pos, end - pos);
    pos = end;
    if (e == L".") continue;
    if (e == L"..") {
      if (!h.elements.empty()) h.elements.pop_back();
      continue;
    }
    h.elements.push_back(std::move(e));
  }
  h.trailing_separator = !h.elements.empty() && is_separator(s.back());
  if (!h.elements.empty()) h.root_directory = true;
  return h;
}

std::wstring join(const hand_path& h) {
  std::wstring out = h.root;
  if (h.root_directory) out += L'\\';
  for (std::size_t i = 0; i < h.elements.size(); ++i) {
    if (i) out += L'\\';
    out += h.elements[i];
  }
  if (h.trailing_separator) out += L'\\';
  return out;
}

fs::path lexical_form(const fs::path& p) {
  const std::wstring& s = p.native();
  if (const std::size_t root = hand_root_length(s)) return fs::path(join(split_hand_path(s, root)));
  return p.lexically_normal();
}

// The elements of a normal-form path for comparison: root name, root
// directory, then the names. A trailing separator names the same folder and
// is left out.
std::vector<std::wstring> comparison_elements(const fs::path& p) {
  std::vector<std::wstring> out;
  const std::wstring& s = p.native();
  if (const std::size_t root = hand_root_length(s)) {
    const hand_path h = split_hand_path(s, root);
    out.push_back(h.root);
    if (h.root_directory) out.push_back(L"\\");
    out.insert(out.end(), h.elements.begin(), h.elements.end());
    return out;
  }
  for (const fs::path& e : p) out.push_back(e.native());
  if (out.size() > 1 && out.back().empty()) out.pop_back();
  return out;
}

// Releases a COM interface at the end of a scope.
template <class T>
struct com_ptr {
  T* p = nullptr;
  ~com_ptr() {
    if (p) p->Release();
  }
};

}  // namespace

std::wstring shortcut_file_path(const wchar_t* target, const wchar_t* folder, const wchar_t* name) {
  if (!target) return {};
  std::wstring link_name;
  if (name) {
    link_name = name;
  } else {
    const wchar_t* file = PathFindFileNameW(target);
    if (!file || !*file) return {};
    wchar_t stem[MAX_PATH];
    if (!details::copy_to_path_buffer(stem, file)) return {};
    PathRemoveExtensionW(stem);
    link_name = stem;
  }

  // The folder may be a string-resource id, which the string class loads.
  const CString folder_text(folder);
  wchar_t joined[MAX_PATH];
  if (!details::copy_to_path_buffer(joined, static_cast<const wchar_t*>(folder_text)) ||
      !PathAppendW(joined, link_name.c_str()))
    return {};
  return std::wstring(joined) + L".lnk";
}

bool create_shortcut(const wchar_t* target, const wchar_t* folder, const wchar_t* name,
                     CString* link) {
  if (!target) return false;

  // Working directory: the target's folder. A drive root has none.
  wchar_t directory[MAX_PATH];
  if (!details::copy_to_path_buffer(directory, target) || !PathRemoveFileSpecW(directory))
    return false;

  const std::wstring link_path = shortcut_file_path(target, folder, name);
  if (link_path.empty()) return false;

  const HRESULT init = CoInitialize(nullptr);
  if (init != S_OK && init != S_FALSE) return false;
  HRESULT hr;
  {
    com_ptr<IShellLinkW> shell_link;
    hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                          reinterpret_cast<void**>(&shell_link.p));
    if (SUCCEEDED(hr)) {
      shell_link.p->SetPath(target);
      shell_link.p->SetWorkingDirectory(directory);
      com_ptr<IPersistFile> file;
      hr = shell_link.p->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
      if (SUCCEEDED(hr)) hr = file.p->Save(link_path.c_str(), TRUE);
    }
  }
  CoUninitialize();

  if (FAILED(hr)) return false;
  if (link) *link = CString(link_path.c_str());
  return true;
}

namespace details {

bool is_absolute_path(const fs::path& p) {
  const std::wstring& s = p.native();
  if (s.size() >= 3 && is_drive_letter(s[0]) && s[1] == L':' && is_separator(s[2])) return true;
  return hand_root_length(s) != 0;
}

fs::path normalized_absolute(const fs::path& p) {
  if (is_absolute_path(p)) return lexical_form(p);
  std::error_code ec;
  const fs::path absolute = fs::absolute(p, ec);
  if (ec) return lexical_form(p);
  return lexical_form(absolute);
}

bool path_element_equal(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return StrIsIntlEqualW(FALSE, a.c_str(), b.c_str(), static_cast<int>(a.size())) != FALSE;
}

std::wstring path_comparison_key(const fs::path& p) {
  std::wstring key;
  // Elements joined by a character that no file name holds.
  for (const std::wstring& element : comparison_elements(normalized_absolute(p))) {
    key += element;
    key += L'\x1F';
  }
  if (!key.empty()) ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
  return key;
}

bool copy_to_path_buffer(wchar_t (&buffer)[MAX_PATH], const wchar_t* text) {
  const std::size_t length = std::wcslen(text);
  if (length >= MAX_PATH) return false;
  std::wmemcpy(buffer, text, length + 1);
  return true;
}

}  // namespace details

bool same_path(const fs::path& a, const fs::path& b) {
  // The library's own comparison takes "\\server\x" and "\server\x" for
  // equal; network and device paths go straight to the checks below.
  const bool hand = hand_root_length(a.native()) || hand_root_length(b.native());
  if (!hand && a.compare(b) == 0) return true;

  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  if (!ec) return same;

  const auto ea = comparison_elements(details::normalized_absolute(a));
  const auto eb = comparison_elements(details::normalized_absolute(b));
  if (ea.size() != eb.size()) return false;
  for (std::size_t i = 0; i < ea.size(); ++i)
    if (!details::path_element_equal(ea[i], eb[i])) return false;
  return true;
}

void make_writable(const fs::path& p) {
  fs::path current = p;
  // A chain of links is followed link by link; the bound stops a cycle.
  for (int hops = 0; hops < 64; ++hops) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(current, ec);
    if (ec) return;
    if (fs::is_regular_file(status)) {
      const DWORD attributes = GetFileAttributesW(current.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        const DWORD cleared = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
        SetFileAttributesW(current.c_str(), cleared ? cleared : FILE_ATTRIBUTE_NORMAL);
      }
      return;
    }
    if (!fs::is_symlink(status)) return;
    fs::path target = fs::read_symlink(current, ec);
    if (ec) return;
    // A relative target is relative to the link's own folder.
    if (target.is_relative()) target = current.parent_path() / target;
    current = std::move(target);
  }
}

boost::uuids::uuid new_uuid() {
  // Opens the system random provider once; it is closed at exit.
  static boost::uuids::random_generator generator;
  return generator();
}

namespace {

HMODULE load_library_searching(const wchar_t* name, DWORD search, DWORD plain) {
  HMODULE module = LoadLibraryExW(name, nullptr, search);
  if (module) return module;
  // Only a system that refuses the flag itself (no AddDllDirectory: an
  // unpatched Windows 7 or older) gets the plain search order. After any
  // other failure the plain order, which includes the current folder,
  // could let a planted DLL into this elevated process.
  const DWORD error = GetLastError();
  if (error != ERROR_INVALID_PARAMETER) return nullptr;
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel && GetProcAddress(kernel, "AddDllDirectory")) {
    SetLastError(error);
    return nullptr;
  }
  return LoadLibraryExW(name, nullptr, plain);
}

}  // namespace

HMODULE load_library(const wchar_t* name) {
  return load_library_searching(name, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, 0);
}

HMODULE load_library_from_folder(const wchar_t* path) {
  return load_library_searching(path,
                                LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32,
                                LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace mv

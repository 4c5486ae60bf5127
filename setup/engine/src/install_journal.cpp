// Install journal: entries, backups and rollback.
#include "install_journal.hpp"

#include "journal_deps.hpp"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>

namespace {
constexpr wchar_t uninstall_root[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The folder that holds a file: the text before its last separator.
std::wstring parent_folder(const std::wstring& path) {
  const auto pos = path.find_last_of(L"\\/");
  return pos == std::wstring::npos ? std::wstring() : path.substr(0, pos);
}

bool element_equal(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() && CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(),
                                                      int(b.size()), TRUE) == CSTR_EQUAL;
}

// Splits an absolute path into its elements; empty when the path is not a
// plain absolute path (relative, "." or ".." steps, stream names).
std::vector<std::wstring> plain_elements(const std::wstring& text) {
  std::vector<std::wstring> elements;
  const std::filesystem::path path(text);
  if (!path.is_absolute() || text.find(L':', 2) != std::wstring::npos) return {};
  for (const auto& element : path.relative_path()) {
    const std::wstring name = element.wstring();
    if (name.empty()) continue;
    if (name == L"." || name == L"..") return {};
    elements.push_back(name);
  }
  elements.insert(elements.begin(), path.root_name().wstring());
  return elements;
}

std::vector<std::wstring> system_shortcut_folders() {
  std::vector<std::wstring> folders;
  for (const int csidl : {CSIDL_COMMON_STARTMENU, CSIDL_STARTMENU, CSIDL_COMMON_DESKTOPDIRECTORY,
                          CSIDL_DESKTOPDIRECTORY}) {
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) == S_OK && *buffer)
      folders.emplace_back(buffer);
  }
  return folders;
}

void delete_file(const std::wstring& path) {
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
}

// Holds a privilege enabled for its lifetime.
class privilege_scope {
public:
  explicit privilege_scope(const wchar_t* name) : m_name(name) { mv::set_privilege(m_name, true); }
  ~privilege_scope() { mv::set_privilege(m_name, false); }
  privilege_scope(const privilege_scope&) = delete;
  privilege_scope& operator=(const privilege_scope&) = delete;

private:
  const wchar_t* m_name;
};
}  // namespace

InstallJournal::Entry& InstallJournal::Append(Kind kind) {
  Entry& entry = m_new.emplace_back();
  entry.kind = kind;
  m_pending = true;
  return entry;
}

std::wstring InstallJournal::ProductKey() const {
  if (!m_settings.productKey.empty()) return m_settings.productKey;
  try {
    return mv::product_code_name(mv::current_product_code);
  } catch (const std::exception&) {
    // No product declared: no key can be named.
    return {};
  }
}

std::wstring InstallJournal::UninstallKeyText() const {
  return std::wstring(L"HKEY_LOCAL_MACHINE\\") + uninstall_root + L"\\" + ProductKey();
}

void InstallJournal::AddFolderChain(const std::wstring& folder) {
  wchar_t buffer[MAX_PATH] = {};
  wcsncpy(buffer, folder.c_str(), MAX_PATH - 1);

  const wchar_t* component = PathFindNextComponentW(buffer);
  while (component && *component) {
    const wchar_t* next = PathFindNextComponentW(component);
    if (!next) break;
    std::size_t length = std::size_t(next - buffer);
    if (length > 0 && (buffer[length - 1] == L'\\' || buffer[length - 1] == L'/')) --length;
    const std::wstring prefix(buffer, length);
    if (!PathIsDirectoryW(prefix.c_str())) {
      if (!CreateDirectoryW(prefix.c_str(), nullptr)) return;
      SHChangeNotify(SHCNE_MKDIR, SHCNF_PATHW, prefix.c_str(), nullptr);
      Entry& entry = m_new.emplace_back();
      entry.kind = Folder;
      entry.path = prefix;
      entry.done = true;
    }
    component = next;
  }
}

std::wstring InstallJournal::BackupToTemp(const wchar_t* source, bool copy) {
  std::wstring folder = m_settings.backupFolder;
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  // GetTempFileNameW takes a folder of at most MAX_PATH - 14 characters.
  if (folder.empty() || folder.size() > MAX_PATH - 14) return {};

  wchar_t name[MAX_PATH] = {};
  if (!GetTempFileNameW(folder.c_str(), L"mv", 0, name)) return {};
  DeleteFileW(name);
  if (!source) return name;

  const DWORD attributes = GetFileAttributesW(source);
  const bool known = attributes != INVALID_FILE_ATTRIBUTES;
  SetFileAttributesW(source, FILE_ATTRIBUTE_NORMAL);
  if (copy) {
    if (CopyFileW(source, name, FALSE)) {
      if (known) {
        SetFileAttributesW(source, attributes);
        SetFileAttributesW(name, attributes);
      }
      return name;
    }
  } else if (MoveFileW(source, name)) {
    if (known) SetFileAttributesW(name, attributes);
    return name;
  }
  if (known) SetFileAttributesW(source, attributes);
  return {};
}

bool InstallJournal::AddFile(const std::wstring& path, int archiveKind, bool copy) {
  AddFolderChain(parent_folder(path));
  Entry& entry = Append(File);
  entry.path = path;
  entry.archiveKind = archiveKind;

  const DWORD attributes = GetFileAttributesW(path.c_str());
  bool exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Something we may not look at still counts as being there.
    const DWORD error = GetLastError();
    exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }
  if (!exists) return true;

  entry.backup = BackupToTemp(path.c_str(), copy);
  if (!entry.backup.empty()) return true;
  // The file stays as it is: it must neither be replaced nor rolled back.
  entry.unsaved = path;
  m_pending = false;
  return false;
}

bool InstallJournal::IsAcceptableShortcut(const std::wstring& path) const {
  const auto elements = plain_elements(path);
  if (elements.size() < 2) return false;
  const std::wstring& name = elements.back();
  if (name.size() < 5 || !element_equal(name.substr(name.size() - 4), L".lnk")) return false;

  const auto folders =
      m_settings.shortcutFolders.empty() ? system_shortcut_folders() : m_settings.shortcutFolders;
  for (const auto& folder : folders) {
    const auto root = plain_elements(folder);
    if (root.empty() || root.size() >= elements.size() ||
        !std::equal(root.begin(), root.end(), elements.begin(), element_equal))
      continue;
    // Below the shell folder, no step may lead elsewhere through a link.
    std::wstring current = folder;
    bool plain = true;
    for (std::size_t i = root.size(); i < elements.size() && plain; ++i) {
      current += L'\\';
      current += elements[i];
      const DWORD attributes = GetFileAttributesW(current.c_str());
      const bool last = i + 1 == elements.size();
      plain = attributes != INVALID_FILE_ATTRIBUTES &&
              !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
              bool(attributes & FILE_ATTRIBUTE_DIRECTORY) != last;
    }
    if (plain) return true;
  }
  return false;
}

void InstallJournal::AddShortcut(int which, const std::wstring& folder) {
  AddFolderChain(folder);
  const auto kind = Kind(ProgramShortcut + which);
  Entry& entry = Append(kind);
  const auto previous = std::find_if(m_previous.begin(), m_previous.end(),
                                     [kind](const Entry& e) { return e.kind == kind; });
  // A previous log is outside input: only a shortcut file in a shell folder
  // is ever moved for it.
  if (previous == m_previous.end() || previous->path.empty() ||
      !IsAcceptableShortcut(previous->path))
    return;
  entry.backup = BackupToTemp(previous->path.c_str(), false);
  if (!entry.backup.empty())
    entry.backupOf = previous->path;
  else
    entry.unsaved = previous->path;
}

void InstallJournal::AddUninstallKey(HKEY existingKey) {
  Entry& entry = Append(UninstallKey);
  if (!existingKey) return;
  // Until the key is safely saved, a rollback must not delete it.
  entry.unsaved = UninstallKeyText();
  entry.backup = BackupToTemp(nullptr, false);
  if (entry.backup.empty()) return;
  privilege_scope privilege(SE_BACKUP_NAME);
  if (RegSaveKeyW(existingKey, entry.backup.c_str(), nullptr) == ERROR_SUCCESS) {
    entry.unsaved.clear();
    return;
  }
  delete_file(entry.backup);
  entry.backup.clear();
}

void InstallJournal::AddClassRegistration() { Append(ClassRegistration); }

void InstallJournal::AddDirectX() { Append(DirectX); }

void InstallJournal::SetResult(bool done) {
  if (!m_pending) return;
  m_pending = false;
  m_new.back().done = done;
}

void InstallJournal::SetResult(bool done, std::wstring path) {
  if (!m_pending) return;
  m_pending = false;
  Entry& entry = m_new.back();
  entry.done = done;
  entry.path = std::move(path);
}

bool InstallJournal::WasInstalled(std::wstring_view path) const {
  return std::any_of(m_previous.begin(), m_previous.end(),
                     [path](const Entry& e) { return e.kind == File && e.done && e.path == path; });
}

bool InstallJournal::WasDone(Kind kind) const {
  return std::any_of(m_previous.begin(), m_previous.end(),
                     [kind](const Entry& e) { return e.kind == kind && e.done; });
}

bool InstallJournal::UndoEntry(Entry& entry) {
  switch (entry.kind) {
    case Folder:
      return RemoveDirectoryW(entry.path.c_str()) || !PathIsDirectoryW(entry.path.c_str());

    case UninstallKey: {
      // A key that was there and could not be saved was left as it was:
      // nothing of it can be undone.
      if (entry.backup.empty() && !entry.unsaved.empty()) return false;
      const std::wstring key = ProductKey();
      if (key.empty()) return false;
      privilege_scope privilege(SE_RESTORE_NAME);
      bool undone = false;
      try {
        const mv::registry_key root = mv::open_registry_key(HKEY_LOCAL_MACHINE, uninstall_root);
        if (root.empty()) return false;
        if (!entry.backup.empty()) {
          const mv::registry_key product = mv::open_registry_key(root, key.c_str());
          if (!product.empty()) {
            const auto restore =
                m_settings.restoreKey ? m_settings.restoreKey : [](HKEY k, const wchar_t* file) {
                  return RegRestoreKeyW(k, file, 0);
                };
            undone = restore(product, entry.backup.c_str()) == ERROR_SUCCESS;
          }
        } else {
          const LSTATUS status = SHDeleteKeyW(root, key.c_str());
          undone = status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
        }
      } catch (const std::exception&) {
        // A key that cannot be opened cannot be put back.
      }
      if (!entry.backup.empty()) {
        delete_file(entry.backup);
        entry.backup.clear();
      }
      return undone;
    }

    case ClassRegistration:
    case DirectX:
      return true;

    default: {
      // A file or a shortcut: remove it and put back what it replaced.
      const std::wstring& home = entry.backupOf.empty() ? entry.path : entry.backupOf;
      bool undone = true;
      const bool unsaved =
          !entry.unsaved.empty() && !entry.path.empty() && mv::same_path(entry.unsaved, entry.path);
      const bool replaced =
          !entry.backup.empty() && !entry.path.empty() && mv::same_path(home, entry.path);
      if (!entry.path.empty() && !unsaved && !replaced) {
        SetFileAttributesW(entry.path.c_str(), FILE_ATTRIBUTE_NORMAL);
        undone = DeleteFileW(entry.path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
                 GetLastError() == ERROR_PATH_NOT_FOUND;
      }
      if (entry.backup.empty() || home.empty()) return undone;
      const DWORD attributes = GetFileAttributesW(entry.backup.c_str());
      SetFileAttributesW(entry.backup.c_str(), FILE_ATTRIBUTE_NORMAL);
      SetFileAttributesW(home.c_str(), FILE_ATTRIBUTE_NORMAL);
      // Replacing in one step never leaves the path without either file;
      // when it fails the backup stays where it is.
      if (!MoveFileExW(entry.backup.c_str(), home.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        if (attributes != INVALID_FILE_ATTRIBUTES)
          SetFileAttributesW(entry.backup.c_str(), attributes);
        return false;
      }
      if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(home.c_str(), attributes);
      entry.backup.clear();
      return undone;
    }
  }
}

bool InstallJournal::Rollback() {
  // Whatever was pending goes with its entry.
  m_pending = false;
  bool all = true;
  while (!m_new.empty()) {
    if (!UndoEntry(m_new.back())) all = false;
    m_new.pop_back();
  }
  return all;
}

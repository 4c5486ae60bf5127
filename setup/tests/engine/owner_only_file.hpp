// A file that a user owns and whose DACL grants only that user, in a folder
// that only administrators change, as Windows decides an elevated
// administrator's opens of it; Wine stores no DACL and opens it for anyone.
// The owner of a file may always change its DACL, also through a handle it
// kept, so a user whose file went into the setup's private folder as a
// backup can give it such a DACL. While the object lives:
//   - its security reads so through the advapi32 binder seam
//     (security_seam.hpp), and the DACL is set on the file too, as far as
//     Wine takes it;
//   - CreateFileW of its path, through this program's import table, grants
//     what Windows grants: DELETE and FILE_READ_ATTRIBUTES, which the
//     folder's DACL gives its administrators over what it holds; with
//     FILE_FLAG_BACKUP_SEMANTICS, the reads while SeBackupPrivilege is
//     enabled and the writes (DELETE, WRITE_DAC, the data and attributes)
//     while SeRestorePrivilege is. Anything else is refused with
//     ERROR_ACCESS_DENIED.
#pragma once

#include "import_slots.hpp"
#include "security_seam.hpp"

#include <windows.h>

#include <sddl.h>

#include <string>
#include <string_view>
#include <type_traits>

namespace owner_only_test {

// The user, and the descriptor of a file that only that user may use.
inline constexpr wchar_t owner_only_sddl[] =
    L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;S-1-5-21-1-2-3-1001)";

// Whether a privilege of the process token is enabled.
inline bool privilege_enabled(const wchar_t* privilege) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  LUID luid{};
  LookupPrivilegeValueW(nullptr, privilege, &luid);
  PRIVILEGE_SET set{1, PRIVILEGE_SET_ALL_NECESSARY, {{luid, 0}}};
  BOOL on = FALSE;
  PrivilegeCheck(token, &set, &on);
  CloseHandle(token);
  return on != FALSE;
}

class owner_only_file {
public:
  // `token_lacks_privileges`: the administrator's token has no backup and
  // restore privileges to enable (Windows then assigns nothing).
  explicit owner_only_file(const std::wstring& path, bool token_lacks_privileges = false)
      : m_create("CreateFileW", &create) {
    s_system = m_create.system();
    s_path = path;
    s_refused = s_granted = 0;
    s_lacking = token_lacks_privileges;
    mv::details::set_advapi32_binder(&binder);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorW(owner_only_sddl, SDDL_REVISION_1,
                                                             &descriptor, nullptr)) {
      SetFileSecurityW(path.c_str(), OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                       descriptor);
      LocalFree(descriptor);
    }
  }
  ~owner_only_file() {
    mv::details::set_advapi32_binder(nullptr);
    s_path.clear();
  }
  owner_only_file(const owner_only_file&) = delete;
  owner_only_file& operator=(const owner_only_file&) = delete;

  // The opens of the file refused and granted since the object was made.
  static int refused() { return s_refused; }
  static int granted() { return s_granted; }

private:
  using create_function = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                          DWORD, HANDLE);

  static std::wstring sddl_of(const std::wstring& path) {
    return !s_path.empty() && is_the_file(path) ? owner_only_sddl : std::wstring();
  }

  using seam = security_seam::security_info_binder<&sddl_of>;
  static BOOL WINAPI assign_nothing(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES,
                                    PDWORD) {
    SetLastError(ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
  }
  static FARPROC find(HMODULE module, const char* name) {
    if (s_lacking && std::string_view(name) == "AdjustTokenPrivileges")
      return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&assign_nothing));
    return seam::find(module, name);
  }
  static constexpr mv::details::advapi32_binder binder{&seam::load, &find};

  static bool is_the_file(const std::wstring& path) {
    return CompareStringOrdinal(path.c_str(), int(path.size()), s_path.c_str(), int(s_path.size()),
                                TRUE) == CSTR_EQUAL;
  }

  static HANDLE WINAPI create(LPCWSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                              HANDLE templateFile) {
    if (name && !s_path.empty() && is_the_file(name)) {
      // What CreateFileW asks for, its generic rights mapped as for files.
      DWORD wanted = access | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
      if (wanted & GENERIC_READ) wanted |= FILE_GENERIC_READ;
      if (wanted & GENERIC_WRITE) wanted |= FILE_GENERIC_WRITE;
      if (wanted & GENERIC_EXECUTE) wanted |= FILE_GENERIC_EXECUTE;
      if (wanted & GENERIC_ALL) wanted |= FILE_ALL_ACCESS;
      wanted &= ~DWORD{GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL};
      DWORD granted = DELETE | FILE_READ_ATTRIBUTES;
      if (flags & FILE_FLAG_BACKUP_SEMANTICS) {
        if (privilege_enabled(SE_BACKUP_NAME))
          granted |= READ_CONTROL | FILE_GENERIC_READ | FILE_TRAVERSE;
        if (privilege_enabled(SE_RESTORE_NAME))
          granted |= WRITE_DAC | WRITE_OWNER | FILE_GENERIC_WRITE | FILE_ADD_FILE |
                     FILE_ADD_SUBDIRECTORY | DELETE;
      }
      if (wanted & ~granted) {
        ++s_refused;
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      ++s_granted;
    }
    return s_system(name, access, share, security, disposition, flags, templateFile);
  }

  import_test::replaced_import<std::remove_pointer_t<create_function>> m_create;
  static inline std::wstring s_path;
  static inline create_function s_system = nullptr;
  static inline int s_refused = 0;
  static inline int s_granted = 0;
  static inline bool s_lacking = false;
};

}  // namespace owner_only_test

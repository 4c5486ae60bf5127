// The security that a stock Windows 10 (22H2) and Windows 11 give the folders
// on an installation's road, for the tests: Wine keeps no owner or DACL and
// answers every path with one made-up descriptor that passes every check, so
// the rules are fed these through the advapi32 binder seam (GetSecurityInfo
// replaced). Each descriptor is given as SDDL with where it comes from;
// icacls shows no owner, so an owner from icacls alone is the one that
// Get-Acl reports on the same systems.
#pragma once

#include "security_seam.hpp"
#include "unlinked_paths.hpp"

#include <mv/shell.hpp>

#include <sddl.h>
#include <shlobj.h>

#include <cwchar>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace stock_test {

// NT SERVICE\TrustedInstaller.
#define MV_STOCK_TI L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"

// C:\ of Windows 10 22H2, as icacls and Get-Acl show it (and as
// Windows' own set-up writes it): Authenticated Users may add folders to it
// (AD) and get Modify on what inherits from it ((OI)(CI)(IO)(M)); Users read.
inline constexpr wchar_t system_root_10[] =
    L"O:" MV_STOCK_TI L"G:" MV_STOCK_TI
    L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)"
    L"(A;;LC;;;AU)";
// C:\ of Windows 11 as published outputs show it: the same grants, with
// Administrators and SYSTEM split into an entry for the root and a generic
// one for what inherits. Sources differ only in that split.
inline constexpr wchar_t system_root_11[] =
    L"O:" MV_STOCK_TI L"G:" MV_STOCK_TI
    L"D:PAI(A;;FA;;;BA)(A;OICIIO;GA;;;BA)(A;;FA;;;SY)(A;OICIIO;GA;;;SY)(A;OICI;0x1200a9;;;BU)"
    L"(A;OICIIO;SDGXGWGR;;;AU)(A;;LC;;;AU)";
// C:\Windows, C:\Program Files and C:\Program Files (x86) of Windows 10 22H2
// and 11 (icacls: TrustedInstaller (F) and (CI)(IO)(F), SYSTEM and
// Administrators (M) and (OI)(CI)(IO)(F), Users (RX) and (OI)(CI)(IO)(GR,GE),
// CREATOR OWNER (OI)(CI)(IO)(F), the two application package groups read).
inline constexpr wchar_t trusted_installer_folder[] =
    L"O:" MV_STOCK_TI L"G:" MV_STOCK_TI L"D:PAI(A;;FA;;;" MV_STOCK_TI L")(A;CIIO;GA;;;" MV_STOCK_TI
    L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)"
    L"(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)"
    L"(A;;0x1200a9;;;S-1-15-2-2)(A;OICIIO;GXGR;;;S-1-15-2-2)";
// C:\Windows\Temp of Windows 10 22H2 and 11 (icacls: Users (CI)(S,WD,AD,X),
// Administrators and SYSTEM (F) and (OI)(CI)(IO)(F), CREATOR OWNER
// (OI)(CI)(IO)(F)): users may create files and folders, not list or delete
// the others'. Owner SYSTEM.
inline constexpr wchar_t windows_temp[] =
    L"O:SYG:SYD:PAI(A;CI;0x100026;;;BU)(A;;FA;;;BA)(A;OICIIO;GA;;;BA)(A;;FA;;;SY)"
    L"(A;OICIIO;GA;;;SY)(A;OICIIO;GA;;;CO)";
// C:\ProgramData of Windows 10 22H2 and 11 (icacls: SYSTEM and
// Administrators (OI)(CI)(F), CREATOR OWNER (OI)(CI)(IO)(F), Users
// (OI)(CI)(RX) and (CI)(WD,AD,WEA,WA)). Owner SYSTEM.
inline constexpr wchar_t program_data[] =
    L"O:SYG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)"
    L"(A;CI;DCLCRPCR;;;BU)";
// The common Start menu's Programs, inherited from the Start menu's own
// protected list (icacls of Windows 10 22H2: SYSTEM and Administrators
// (I)(OI)(CI)(F), Users and Everyone (I)(OI)(CI)(RX)). The known folder's
// definition gives it no security of its own; this is the entry of the four
// whose published sources were the fewest.
inline constexpr wchar_t common_programs[] =
    L"O:SYG:SYD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)"
    L"(A;OICIID;0x1200a9;;;WD)";
// C:\Users\Public: the security of the known folder's definition
// (FOLDERID_Public, the registry's FolderDescriptions), which Windows 10 and
// 11 apply when they make it: Interactive, Service and Batch users may add
// files and folders to it, and get Modify with Delete Subfolders on what
// inherits. Owner SYSTEM.
inline constexpr wchar_t users_public[] =
    L"O:SYG:SYD:PAI(A;OICI;FA;;;BA)(A;OICIIO;FA;;;CO)(A;OICI;FA;;;SY)(A;OICIIO;0x1301ff;;;IU)"
    L"(A;;0x1200af;;;IU)(A;OICIIO;0x1301ff;;;SU)(A;;0x1200af;;;SU)(A;OICIIO;0x1301ff;;;S-1-5-3)"
    L"(A;;0x1200af;;;S-1-5-3)";
// C:\Users\Public\Documents: its definition gives it none of its own, so it
// inherits the above (icacls: INTERACTIVE (I)(OI)(CI)(M,DC)): any user may
// delete what is in it.
inline constexpr wchar_t public_documents[] =
    L"O:SYG:SYD:AI(A;OICIID;FA;;;BA)(A;OICIIOID;FA;;;CO)(A;OICIID;FA;;;SY)"
    L"(A;OICIID;0x1301ff;;;IU)(A;OICIID;0x1301ff;;;SU)(A;OICIID;0x1301ff;;;S-1-5-3)";
// C:\Users\Public\Desktop: the security of its definition
// (FOLDERID_PublicDesktop): Interactive users read.
inline constexpr wchar_t public_desktop[] =
    L"O:SYG:SYD:P(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;IU)(A;OICI;FA;;;SY)";
// The root of a volume that Windows 10 22H2 or 11 formatted as NTFS (Disk
// Management): Authenticated Users have Modify on the root itself (add
// files and folders; the root cannot be deleted) and on what inherits.
// Sources differ on its owner (Administrators or SYSTEM).
inline constexpr wchar_t data_drive_root[] =
    L"O:BAG:SYD:(A;;FA;;;BA)(A;OICIIO;GA;;;BA)(A;;FA;;;SY)(A;OICIIO;GA;;;SY)(A;;0x1301bf;;;AU)"
    L"(A;OICIIO;SDGXGWGR;;;AU)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)";
// A folder that an administrator made below C:\ (Windows 10 22H2): what it
// inherits from the root, by the inheritance rules, Authenticated Users'
// Modify among it.
inline constexpr wchar_t made_below_system_root[] =
    L"O:BAG:S-1-5-21-1-2-3-513D:AI(A;OICIID;FA;;;BA)(A;OICIID;FA;;;SY)(A;OICIID;0x1200a9;;;BU)"
    L"(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)";
// A folder that an administrator made below the data volume's root.
inline constexpr wchar_t made_below_data_root[] =
    L"O:BAG:S-1-5-21-1-2-3-513D:AI(A;ID;FA;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;FA;;;SY)"
    L"(A;OICIIOID;GA;;;SY)(A;ID;0x1301bf;;;AU)(A;OICIIOID;SDGXGWGR;;;AU)(A;ID;0x1200a9;;;BU)"
    L"(A;OICIIOID;GXGR;;;BU)";

#undef MV_STOCK_TI

// The security of a folder that an administrator makes, with no security of
// its own, in a folder of the descriptor `parent` (SDDL), by the inheritance
// rules of Windows: its owner is the maker's default owner (Administrators
// for an elevated administrator); each entry that folders inherit (CI) comes
// marked inherited (ID), still inheritable unless it stopped there (NP), and
// one that names CREATOR OWNER or generic rights is split in two: an
// effective entry for the owner (rights mapped) and an inherit-only one as
// it was; an entry that only files inherit (OI) comes inherit-only. Empty
// when `parent` cannot be read.
inline std::wstring inherited_by_new_folder(const std::wstring& parent,
                                            const std::wstring& owner = L"BA") {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(parent.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return {};
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  std::wstring text = L"O:" + owner + L"D:AI";
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  const auto entry = [&text](const wchar_t* type, const std::wstring& flags, ACCESS_MASK mask,
                             const std::wstring& account) {
    wchar_t rights[16];
    swprintf(rights, 16, L"0x%lx", static_cast<unsigned long>(mask));
    text += L"(" + std::wstring(type) + L";" + flags + L";" + rights + L";;;" + account + L")";
  };
  if (GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present && dacl)
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* ace = nullptr;
      if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) continue;
      const BYTE type = ace->Header.AceType;
      if (type != ACCESS_ALLOWED_ACE_TYPE && type != ACCESS_DENIED_ACE_TYPE) continue;
      const wchar_t* kind = type == ACCESS_ALLOWED_ACE_TYPE ? L"A" : L"D";
      wchar_t* sid_text = nullptr;
      if (!ConvertSidToStringSidW(&ace->SidStart, &sid_text)) continue;
      const std::wstring account = sid_text;
      LocalFree(sid_text);
      const BYTE flags = ace->Header.AceFlags;
      const bool folders = flags & CONTAINER_INHERIT_ACE, files = flags & OBJECT_INHERIT_ACE,
                 stops = flags & NO_PROPAGATE_INHERIT_ACE;
      if (!folders) {
        if (files && !stops) entry(kind, L"OIIOID", ace->Mask, account);
        continue;
      }
      const bool creator = account == L"S-1-3-0";
      ACCESS_MASK mapped = ace->Mask;
      MapGenericMask(&mapped, &mapping);
      const std::wstring passed = std::wstring(files ? L"OI" : L"") + L"CI";
      if (stops) {
        entry(kind, L"ID", mapped, creator ? owner : account);
      } else if (creator || mapped != ace->Mask) {
        entry(kind, L"ID", mapped, creator ? owner : account);
        entry(kind, passed + L"IOID", ace->Mask, account);
      } else {
        entry(kind, passed + L"ID", ace->Mask, account);
      }
    }
  LocalFree(descriptor);
  return text;
}

// The SID string of the user this process runs as (an administrator's
// profile is theirs).
inline std::wstring token_user_sid() {
  HANDLE token = nullptr;
  std::wstring text;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return text;
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD size = 0;
  wchar_t* sid = nullptr;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    text = sid;
    LocalFree(sid);
  }
  CloseHandle(token);
  return text;
}

// An administrator's profile (icacls of Windows 10 22H2 and 11: SYSTEM,
// Administrators and the user (OI)(CI)(F), protected), and its
// AppData\Roaming, which inherits it.
inline std::wstring profile(const std::wstring& user) {
  return L"O:SYG:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + user + L")";
}
inline std::wstring roaming_app_data(const std::wstring& user) {
  return L"O:" + user + L"D:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;FA;;;" + user + L")";
}

inline std::wstring shell_folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))
             ? std::wstring(path)
             : std::wstring();
}

inline std::wstring windows_folder() {
  wchar_t path[MAX_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(path, MAX_PATH);
  return n && n < MAX_PATH ? std::wstring(path) : std::wstring();
}

// A folder and the descriptor it reads as.
struct stock_folder {
  std::wstring path;
  std::wstring sddl;
};

// The folders of this system that stand for the stock ones, each with the
// descriptor of a stock Windows 10 22H2.
inline std::vector<stock_folder> stock_folders() {
  const std::wstring windows = windows_folder(), drive = windows.substr(0, 3);
  const std::wstring user = token_user_sid();
  return {
      {drive, system_root_10},
      {windows, trusted_installer_folder},
      {windows + L"\\Temp", windows_temp},
      {shell_folder(CSIDL_PROGRAM_FILES), trusted_installer_folder},
      {drive + L"Program Files (x86)", trusted_installer_folder},
      {shell_folder(CSIDL_COMMON_APPDATA), program_data},
      {shell_folder(CSIDL_COMMON_PROGRAMS), common_programs},
      {drive + L"users\\Public", users_public},
      {shell_folder(CSIDL_COMMON_DOCUMENTS), public_documents},
      {shell_folder(CSIDL_COMMON_DESKTOPDIRECTORY), public_desktop},
      {shell_folder(CSIDL_PROFILE), profile(user)},
      {shell_folder(CSIDL_APPDATA), roaming_app_data(user)},
      {L"D:\\", data_drive_root},
  };
}

// The descriptor that `path` reads as in `table` (the path compared without
// case; a later entry for it counts), else empty.
inline std::wstring sddl_in(const std::vector<stock_folder>& table, const std::wstring& path) {
  const auto without_end = [](const std::wstring& p) {
    return p.size() > 3 && (p.back() == L'\\' || p.back() == L'/') ? p.substr(0, p.size() - 1) : p;
  };
  for (auto f = table.rbegin(); f != table.rend(); ++f)
    if (!f->path.empty() &&
        mv::details::path_element_equal(without_end(f->path), without_end(path)))
      return f->sddl;
  return {};
}

// While it lives, the folders it was given read as their descriptors (the
// path compared without case), folders whose path holds "planted" as a
// user's, each folder that the setup's held folders make as Windows would
// make it (with the protected security they give it, or inheriting from a
// folder that reads as one of these), and everything else as the system
// shows it.
class stock_folder_security {
public:
  explicit stock_folder_security(std::vector<stock_folder> folders) {
    {
      std::lock_guard lock(mutex());
      table() = std::move(folders);
      made().clear();
    }
    previous_observer() = mv::details::exchange_folder_make_observer(&on_make);
    mv::details::set_advapi32_binder(&security_seam::security_info_binder<&sddl_of>::binder);
  }
  ~stock_folder_security() {
    mv::details::set_advapi32_binder(nullptr);
    mv::details::exchange_folder_make_observer(previous_observer());
    std::lock_guard lock(mutex());
    table().clear();
    made().clear();
  }
  stock_folder_security(const stock_folder_security&) = delete;
  stock_folder_security& operator=(const stock_folder_security&) = delete;

  // The descriptor that `path` reads as, else empty.
  static std::wstring sddl_of(const std::wstring& path) {
    {
      std::lock_guard lock(mutex());
      if (std::wstring sddl = sddl_in(table(), path); !sddl.empty()) return sddl;
      if (std::wstring sddl = sddl_in(made(), path); !sddl.empty()) return sddl;
    }
    return security_seam::planted_sddl(path);
  }

private:
  // A folder about to be made: what it will read as once it is there.
  static void on_make(const std::wstring& path, PSECURITY_DESCRIPTOR security) {
    if (const auto previous = previous_observer()) previous(path, security);
    // One that is there already is not made (the make collides).
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    std::wstring sddl;
    if (security) {
      wchar_t* text = nullptr;
      if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
              security, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        sddl = L"O:BA" + std::wstring(text);
        LocalFree(text);
      }
    } else {
      const std::size_t end = path.find_last_of(L"\\/");
      const std::wstring parent = sddl_of(end == std::wstring::npos ? path : path.substr(0, end));
      if (!parent.empty()) sddl = inherited_by_new_folder(parent);
    }
    std::lock_guard lock(mutex());
    made().push_back({path, sddl});
  }
  static mv::details::folder_make_observer& previous_observer() {
    static mv::details::folder_make_observer previous = nullptr;
    return previous;
  }
  static std::vector<stock_folder>& made() {
    static std::vector<stock_folder> m;
    return m;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<stock_folder>& table() {
    static std::vector<stock_folder> t;
    return t;
  }
};

}  // namespace stock_test

// Windows security: SIDs of well-known groups and of the current user,
// one-entry ACLs, absolute security descriptors, the DACL of a file, the
// administrator check, privileges and granting the Users group access to a
// file or folder. advapi32.dll is bound at run time (mv/advapi32.hpp); the
// building blocks throw `long` HRESULTs, the high-level operations answer
// false instead.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

namespace mv {

enum class well_known_sid : int {
  everyone = 0,             // S-1-1-0
  administrators = 1,       // S-1-5-32-544
  users = 2,                // S-1-5-32-545
  authenticated_users = 3,  // S-1-5-11
  current_user = 4,         // the account named by current_user_name()
  token_user = 5,           // the user of the thread's (else the process') token
};

// An owned SID. Throws `long`; E_INVALIDARG for a kind outside the enumeration.
class sid {
public:
  explicit sid(well_known_sid kind);
  ~sid();
  sid(const sid&) = delete;
  sid& operator=(const sid&) = delete;

  PSID get() const noexcept { return m_sid; }

private:
  PSID m_sid = nullptr;
  std::uint32_t m_allocation = 0;  // 0: FreeSid, 1: delete[]
};

// An owned ACL holding one access-allowed entry. Throws `long`.
class acl {
public:
  acl(const sid& account, DWORD mask);
  acl(well_known_sid account, DWORD mask);
  acl(const acl&) = delete;
  acl& operator=(const acl&) = delete;

  PACL get() const noexcept { return reinterpret_cast<PACL>(m_buffer.get()); }

private:
  std::unique_ptr<unsigned char[]> m_buffer;
};

// An owned absolute security descriptor. It points at the ACL and SIDs given
// to its setters without owning them: they must outlive it. Throws `long`.
class security_descriptor {
public:
  security_descriptor();
  security_descriptor(const security_descriptor&) = delete;
  security_descriptor& operator=(const security_descriptor&) = delete;

  void set_dacl(PACL dacl);
  void set_group(PSID group);
  void set_owner(PSID owner);
  bool is_valid() const;

  PSECURITY_DESCRIPTOR get() const noexcept { return m_buffer.get(); }

private:
  std::unique_ptr<unsigned char[]> m_buffer;
};

// The self-relative security descriptor of a file or folder with its DACL.
// Throws `long`.
class file_security_descriptor {
public:
  explicit file_security_descriptor(const std::wstring& path);
  file_security_descriptor(const file_security_descriptor&) = delete;
  file_security_descriptor& operator=(const file_security_descriptor&) = delete;

  PSECURITY_DESCRIPTOR get() const noexcept { return m_buffer.get(); }

private:
  std::unique_ptr<unsigned char[]> m_buffer;
};

// The SAM-compatible name of the user ("DOMAIN\user"), else the plain user
// name. Throws std::system_error.
std::wstring current_user_name();

// Whether the user belongs to the Administrators group.
bool is_user_admin();

// Enables or disables a privilege ("SeBackupPrivilege") of the process token.
bool set_privilege(const wchar_t* name, bool enable);

// A privilege of the process token enabled for the object's lifetime: its
// destructor puts it back as it was, so that one that was enabled before
// stays enabled, and keeps the last error of what was done meanwhile.
// enabled() tells whether it could be enabled (false for a privilege the
// token lacks). Never throws.
class scoped_privilege {
public:
  explicit scoped_privilege(const wchar_t* name);
  ~scoped_privilege();
  scoped_privilege(const scoped_privilege&) = delete;
  scoped_privilege& operator=(const scoped_privilege&) = delete;

  bool enabled() const noexcept { return m_enabled; }

private:
  std::wstring m_name;
  bool m_enabled = false;
  // Whether it was enabled before; unknown when the token could not be read.
  bool m_known = false;
  bool m_was_enabled = false;
};

// Grants the Users group `mask` on a file or folder, replacing any Users
// entries of its DACL; `inheritance` holds the ACE inheritance flags.
bool allow_users_access(const std::wstring& path, DWORD mask, DWORD inheritance);
// The same on an open file or folder (opened with READ_CONTROL and
// WRITE_DAC): the grant lands on the object that was opened, whatever its
// name leads to by the time.
bool allow_users_access(HANDLE object, DWORD mask, DWORD inheritance);

// Whether only administrators can change an open file or folder (opened with
// READ_CONTROL): its owner is Administrators, SYSTEM, TrustedInstaller or the
// user this process runs as, and its DACL lets no one else write to it, add
// to it, write its attributes (an empty folder becomes a junction by them),
// delete it or change its permissions or owner, counting the entries that
// what is created inside would inherit. False when that cannot be read.
bool only_admins_can_change(HANDLE object);

// Whether the owner of an open file or folder (opened with READ_CONTROL) is
// Administrators, SYSTEM, TrustedInstaller or the user this process runs as.
// False when that cannot be read.
bool owned_by_admins(HANDLE object);

// Whether an open folder (opened with READ_CONTROL) that the installation
// only passes through keeps what others make in it: its owner is
// Administrators, SYSTEM, TrustedInstaller or the user this process runs as,
// and no one else may remove or rename what is in it (FILE_DELETE_CHILD),
// remove or rename the folder itself (DELETE; a drive's root, `root`, can be
// neither), or change its permissions or owner. Others may add files and
// folders to it, as Windows lets them in C:\, C:\ProgramData and
// C:\Windows\Temp: what the installation makes there is made new with a
// protected DACL and held. Entries that only what is created inside
// inherits do not count. False when that cannot be read.
bool keeps_others_entries(HANDLE folder, bool root);

// The security of a folder that only administrators may change, for
// CreateDirectoryW: a protected DACL (nothing inherited from the parent)
// granting Administrators and SYSTEM full control and Users read and
// execute, inherited by everything inside. Throws `long`.
class protected_folder_security {
public:
  protected_folder_security();
  protected_folder_security(const protected_folder_security&) = delete;
  protected_folder_security& operator=(const protected_folder_security&) = delete;

  SECURITY_ATTRIBUTES* attributes() noexcept { return &m_attributes; }
  PACL dacl() const noexcept { return reinterpret_cast<PACL>(m_acl.get()); }

private:
  sid m_administrators{well_known_sid::administrators};
  sid m_users{well_known_sid::users};
  std::unique_ptr<unsigned char[]> m_acl;
  security_descriptor m_descriptor;
  SECURITY_ATTRIBUTES m_attributes{};
};

namespace details {

// The user-name functions current_user_name() calls (replaceable in tests).
struct user_name_functions {
  BOOLEAN (*get_user_name_ex)(int format, wchar_t* buffer, ULONG* size);
  BOOL (*get_user_name)(wchar_t* buffer, DWORD* size);
};
const user_name_functions& system_user_name_functions() noexcept;
std::wstring current_user_name(const user_name_functions& functions);

// The descriptor that allow_users_access() writes: the DACL of `current` with
// every entry for `users` dropped and one new entry granting `mask` placed
// after the explicit entries and before the inherited ones, and the DACL's
// auto-inheritance or protection carried over. Throws `long`.
class users_access_descriptor {
public:
  users_access_descriptor(PSECURITY_DESCRIPTOR current, PSID users, DWORD mask, DWORD inheritance);
  users_access_descriptor(const users_access_descriptor&) = delete;
  users_access_descriptor& operator=(const users_access_descriptor&) = delete;

  PSECURITY_DESCRIPTOR get() const noexcept { return m_descriptor.get(); }
  PACL dacl() const noexcept { return reinterpret_cast<PACL>(m_acl.get()); }

private:
  std::unique_ptr<unsigned char[]> m_acl;
  security_descriptor m_descriptor;
};

// The decisions of only_admins_can_change() on a descriptor that holds the
// owner and the DACL; `self` is the user this process runs as.
bool owner_is_trusted(PSECURITY_DESCRIPTOR descriptor, PSID self);
bool writable_by_others(PSECURITY_DESCRIPTOR descriptor, PSID self);
// The decision of keeps_others_entries() on such a descriptor.
bool keeps_others_entries(PSECURITY_DESCRIPTOR descriptor, PSID self, bool root);

}  // namespace details

}  // namespace mv

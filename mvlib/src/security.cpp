// SIDs, ACLs, security descriptors and the operations built on them.
#include "mv/security.hpp"

#include "mv/advapi32.hpp"
#include "mv/error.hpp"
#include "mv/system_library.hpp"

#define SECURITY_WIN32
#include <security.h>
#include <secext.h>

namespace mv {

namespace {

using details::allocate_buffer;

using buffer_ptr = std::unique_ptr<unsigned char[]>;

// Size of an ACL holding `entries_bytes` of entries, and of one access-allowed
// entry for a SID of `sid_length` bytes.
constexpr DWORD allowed_ace_size(DWORD sid_length) {
  return static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) + sid_length;
}
static_assert(sizeof(ACL) + allowed_ace_size(0) == 16);

// Closes a kernel handle when it goes out of scope.
struct handle_closer {
  HANDLE handle = nullptr;
  ~handle_closer() {
    if (handle) ::CloseHandle(handle);
  }
};

PSID well_known_group(well_known_sid kind) {
  static constexpr SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  static constexpr SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  switch (kind) {
    case well_known_sid::everyone:
      return details::allocate_and_initialize_sid(world, 1, SECURITY_WORLD_RID, 0);
    case well_known_sid::administrators:
      return details::allocate_and_initialize_sid(nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                                  DOMAIN_ALIAS_RID_ADMINS);
    case well_known_sid::users:
      return details::allocate_and_initialize_sid(nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                                  DOMAIN_ALIAS_RID_USERS);
    case well_known_sid::authenticated_users:
      return details::allocate_and_initialize_sid(nt, 1, SECURITY_AUTHENTICATED_USER_RID, 0);
    default:
      throw static_cast<long>(E_INVALIDARG);
  }
}

PSID current_user_sid() {
  const std::wstring name = current_user_name();
  DWORD sid_size = 0;
  DWORD domain_size = 0;
  details::lookup_account_name(name.c_str(), nullptr, sid_size, nullptr, domain_size);
  buffer_ptr sid_buffer(allocate_buffer(sid_size));

  wchar_t small_domain[256] = {};
  buffer_ptr large_domain;
  wchar_t* domain = small_domain;
  if (domain_size * sizeof(wchar_t) >= sizeof small_domain) {
    large_domain.reset(allocate_buffer(domain_size * sizeof(wchar_t)));
    domain = reinterpret_cast<wchar_t*>(large_domain.get());
  }
  const SID_NAME_USE use =
      details::lookup_account_name(name.c_str(), sid_buffer.get(), sid_size, domain, domain_size);
  if (use != SidTypeUser) throw static_cast<long>(E_UNEXPECTED);
  return sid_buffer.release();
}

PSID token_user_sid() {
  handle_closer token{details::open_thread_token(::GetCurrentThread(), true)};
  const DWORD size = details::get_token_user(token.handle, nullptr, 0);
  buffer_ptr information(allocate_buffer(size));
  details::get_token_user(token.handle, information.get(), size);
  const PSID user = reinterpret_cast<TOKEN_USER*>(information.get())->User.Sid;
  const DWORD length = details::get_length_sid(user);
  buffer_ptr copy(allocate_buffer(length));
  details::copy_sid(length, copy.get(), user);
  return copy.release();
}

// Whether an ACE names `account`. Only the entry types whose SID follows the
// header and mask are compared; object entries carry GUIDs there.
bool is_entry_for(const ACE_HEADER* header, PSID account) {
  switch (header->AceType) {
    case ACCESS_ALLOWED_COMPOUND_ACE_TYPE:
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE:
      return false;
    default:
      break;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(header);
  PSID entry_sid = const_cast<unsigned char*>(bytes + sizeof(ACE_HEADER) + sizeof(ACCESS_MASK));
  return details::equal_sid(entry_sid, account);
}

// SIDs that are compared with, never allocated: S-1-5-18 (the local system)
// and S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464
// (NT SERVICE\TrustedInstaller, the owner of the system's own files).
struct fixed_sid {
  BYTE revision;
  BYTE count;
  SID_IDENTIFIER_AUTHORITY authority;
  DWORD sub_authorities[6];
  PSID get() const noexcept { return const_cast<fixed_sid*>(this); }
};
constexpr fixed_sid local_system{
    SID_REVISION, 1, SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID}};
constexpr fixed_sid trusted_installer{
    SID_REVISION,
    6,
    SECURITY_NT_AUTHORITY,
    {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u}};
// S-1-3-0: entries for CREATOR OWNER name whoever creates an object inside.
constexpr fixed_sid creator_owner{
    SID_REVISION, 1, SECURITY_CREATOR_SID_AUTHORITY, {SECURITY_CREATOR_OWNER_RID}};

// Rights that change an object or what it holds: write or add data, add a
// subfolder, delete a child, delete it, change its DACL or its owner, or
// write its attributes (with which an empty folder becomes a junction).
constexpr ACCESS_MASK changing_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER |
                                        GENERIC_WRITE | GENERIC_ALL;

// The accounts whose rights on the setup's folders are no one else's.
class trusted_accounts {
public:
  explicit trusted_accounts(PSID self) : m_self(self) {}
  bool contains(PSID account) const {
    return (m_self && details::equal_sid(account, m_self)) ||
           details::equal_sid(account, m_administrators.get()) ||
           details::equal_sid(account, local_system.get()) ||
           details::equal_sid(account, trusted_installer.get());
  }

private:
  PSID m_self;
  sid m_administrators{well_known_sid::administrators};
};

// The SID of an allowed entry whose SID follows its header and mask; null
// for the other entry types.
PSID allowed_entry_sid(const ACE_HEADER* header) {
  if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
      header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
    return nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(header);
  return const_cast<unsigned char*>(bytes + sizeof(ACE_HEADER) + sizeof(ACCESS_MASK));
}

// The descriptor of an open object with its owner and DACL, freed at the end.
class object_descriptor {
public:
  explicit object_descriptor(HANDLE object)
      : m_descriptor(details::get_security_info(
            object, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr)) {}
  ~object_descriptor() { ::LocalFree(m_descriptor); }
  object_descriptor(const object_descriptor&) = delete;
  object_descriptor& operator=(const object_descriptor&) = delete;
  PSECURITY_DESCRIPTOR get() const noexcept { return m_descriptor; }

private:
  PSECURITY_DESCRIPTOR m_descriptor;
};

}  // namespace

// --- sid --------------------------------------------------------------------

sid::sid(well_known_sid kind) {
  switch (kind) {
    case well_known_sid::current_user:
      m_sid = current_user_sid();
      m_allocation = 1;
      break;
    case well_known_sid::token_user:
      m_sid = token_user_sid();
      m_allocation = 1;
      break;
    default:
      m_sid = well_known_group(kind);
      m_allocation = 0;
      break;
  }
}

sid::~sid() {
  if (!m_sid) return;
  if (m_allocation == 0)
    details::free_sid(m_sid);
  else
    delete[] static_cast<unsigned char*>(m_sid);
}

// --- acl --------------------------------------------------------------------

acl::acl(const sid& account, DWORD mask) {
  const DWORD size = sizeof(ACL) + allowed_ace_size(details::get_length_sid(account.get()));
  m_buffer.reset(allocate_buffer(size));
  details::initialize_acl(get(), size);
  details::add_access_allowed_ace(get(), mask, account.get());
}

acl::acl(well_known_sid account, DWORD mask) : acl(sid(account), mask) {}

// --- security_descriptor ----------------------------------------------------

security_descriptor::security_descriptor()
    : m_buffer(allocate_buffer(SECURITY_DESCRIPTOR_MIN_LENGTH)) {
  details::initialize_security_descriptor(get());
}

void security_descriptor::set_dacl(PACL dacl) {
  details::set_security_descriptor_dacl(get(), dacl);
}

void security_descriptor::set_group(PSID group) {
  details::set_security_descriptor_group(get(), group);
}

void security_descriptor::set_owner(PSID owner) {
  details::set_security_descriptor_owner(get(), owner);
}

bool security_descriptor::is_valid() const { return details::is_valid_security_descriptor(get()); }

// --- file_security_descriptor -----------------------------------------------

file_security_descriptor::file_security_descriptor(const std::wstring& path) {
  DWORD needed = details::get_file_security(path.c_str(), nullptr, 0);
  DWORD size = 0;
  // Read until the buffer holds the whole descriptor, in case it grew
  // between the size query and the read.
  do {
    size = needed;
    m_buffer.reset(allocate_buffer(size));
    needed = details::get_file_security(path.c_str(), m_buffer.get(), size);
  } while (needed > size);
}

// --- current user -----------------------------------------------------------

namespace details {

const user_name_functions& system_user_name_functions() noexcept {
  static constexpr user_name_functions functions{
      [](int format, wchar_t* buffer, ULONG* size) -> BOOLEAN {
        // Secur32.dll is bound at run time from the system folder, never
        // imported (it is no known DLL). Without it the plain name is used.
        static const system_library secur32(L"secur32.dll");
        static const auto get_user_name_ex =
            secur32.entry<decltype(&::GetUserNameExW)>("GetUserNameExW");
        if (!get_user_name_ex) {
          ::SetLastError(ERROR_PROC_NOT_FOUND);
          return FALSE;
        }
        return get_user_name_ex(static_cast<EXTENDED_NAME_FORMAT>(format), buffer, size);
      },
      [](wchar_t* buffer, DWORD* size) -> BOOL { return ::GetUserNameW(buffer, size); },
  };
  return functions;
}

std::wstring current_user_name(const user_name_functions& functions) {
  std::wstring result;
  ULONG size = 0;
  functions.get_user_name_ex(NameSamCompatible, nullptr, &size);
  if (size != 0) {
    result.resize(size);
    if (functions.get_user_name_ex(NameSamCompatible, result.data(), &size)) {
      result.resize(size);
      return result;
    }
  }
  result.clear();
  DWORD plain = 0;
  functions.get_user_name(nullptr, &plain);
  if (plain == 0) throw_error(static_cast<long>(::GetLastError()));
  result.resize(plain);
  if (!functions.get_user_name(result.data(), &plain) || plain == 0)
    throw_error(static_cast<long>(::GetLastError()));
  result.resize(plain - 1);
  return result;
}

}  // namespace details

std::wstring current_user_name() {
  return details::current_user_name(details::system_user_name_functions());
}

// --- administrator check ----------------------------------------------------

bool is_user_admin() {
  try {
    sid administrators(well_known_sid::administrators);
    return details::check_token_membership(administrators.get());
  } catch (long) {
  }

  // Without CheckTokenMembership: an access check of the impersonation token
  // against a descriptor that grants access to Administrators only.
  struct reverter {
    bool impersonating = false;
    ~reverter() {
      if (impersonating) details::revert_to_self();
    }
  } impersonation;
  handle_closer token;
  bool member = false;
  try {
    details::impersonate_self();
    impersonation.impersonating = true;
    token.handle = details::open_thread_token(::GetCurrentThread(), false);

    sid administrators(well_known_sid::administrators);
    acl dacl(administrators, 3);
    security_descriptor descriptor;
    descriptor.set_dacl(dacl.get());
    descriptor.set_group(administrators.get());
    descriptor.set_owner(administrators.get());
    if (!descriptor.is_valid()) throw static_cast<long>(E_UNEXPECTED);

    GENERIC_MAPPING mapping{1, 2, 0, 3};
    PRIVILEGE_SET privileges{};
    DWORD privileges_length = sizeof privileges;
    DWORD granted = 0;
    member = details::access_check(descriptor.get(), token.handle, mapping, &privileges,
                                   privileges_length, granted);
  } catch (long) {
    member = false;
  }
  return member;
}

// --- privileges -------------------------------------------------------------

namespace {

// set_privilege's two passes; `was_enabled` receives, once the first pass is
// done, whether the privilege was enabled before (`known` then true).
bool adjust_privilege(const wchar_t* name, bool enable, bool& known, bool& was_enabled) {
  handle_closer token;
  try {
    token.handle =
        details::open_process_token(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY);
    const LUID luid = details::lookup_privilege_value(name);

    // First pass: learn the privilege's current attributes. The previous
    // state lists it only when the pass changed it, that is when it was
    // enabled.
    TOKEN_PRIVILEGES request{};
    request.PrivilegeCount = 1;
    request.Privileges[0].Luid = luid;
    request.Privileges[0].Attributes = 0;
    TOKEN_PRIVILEGES previous{};
    DWORD previous_length = sizeof previous;
    details::adjust_token_privileges(token.handle, &request, sizeof request, &previous,
                                     &previous_length);
    known = true;
    was_enabled =
        previous.PrivilegeCount == 1 && (previous.Privileges[0].Attributes & SE_PRIVILEGE_ENABLED);

    // Second pass: those attributes with the enabled bit set or cleared.
    previous.PrivilegeCount = 1;
    previous.Privileges[0].Luid = luid;
    if (enable)
      previous.Privileges[0].Attributes |= SE_PRIVILEGE_ENABLED;
    else
      previous.Privileges[0].Attributes &= ~static_cast<DWORD>(SE_PRIVILEGE_ENABLED);
    details::adjust_token_privileges(token.handle, &previous, previous_length, nullptr, nullptr);
    return true;
  } catch (long) {
    return false;
  }
}

}  // namespace

bool set_privilege(const wchar_t* name, bool enable) {
  bool known = false, was_enabled = false;
  return adjust_privilege(name, enable, known, was_enabled);
}

scoped_privilege::scoped_privilege(const wchar_t* name) : m_name(name ? name : L"") {
  m_enabled = adjust_privilege(m_name.c_str(), true, m_known, m_was_enabled);
}

scoped_privilege::~scoped_privilege() {
  // The first pass leaves it disabled, the second enables it: whichever of
  // them took, the privilege goes back to what it was. The last error of
  // what was done meanwhile stays.
  if (!m_known || m_enabled == m_was_enabled) return;
  const DWORD error = ::GetLastError();
  set_privilege(m_name.c_str(), m_was_enabled);
  ::SetLastError(error);
}

// --- Users access -----------------------------------------------------------

namespace details {

users_access_descriptor::users_access_descriptor(PSECURITY_DESCRIPTOR current, PSID users,
                                                 DWORD mask, DWORD inheritance) {
  const PACL old_dacl = get_security_descriptor_dacl(current);
  DWORD count = 0;
  DWORD in_use = sizeof(ACL);
  if (old_dacl) {
    const ACL_SIZE_INFORMATION info = get_acl_size_information(old_dacl);
    count = info.AceCount;
    in_use = info.AclBytesInUse;
  }
  const DWORD size = in_use + allowed_ace_size(get_length_sid(users));
  m_acl.reset(allocate_buffer(size));
  initialize_acl(dacl(), size);

  // Explicit entries, then the new one, then the inherited entries (the
  // canonical order); every earlier entry for Users is dropped.
  DWORD index = 0;
  const auto copy_entries = [&](bool explicit_only) {
    for (; index < count; ++index) {
      const auto* header = static_cast<const ACE_HEADER*>(get_ace(old_dacl, index));
      if (explicit_only && (header->AceFlags & INHERITED_ACE)) break;
      if (!is_entry_for(header, users)) add_ace(dacl(), header, header->AceSize);
    }
  };
  copy_entries(true);
  add_access_allowed_ace_ex(dacl(), inheritance, mask, users);
  copy_entries(false);

  m_descriptor.set_dacl(dacl());

  // Keep the DACL's inheritance behaviour: auto-inherited (asking for it
  // again) takes precedence over protected.
  try {
    const SECURITY_DESCRIPTOR_CONTROL control = get_security_descriptor_control(current);
    constexpr SECURITY_DESCRIPTOR_CONTROL inherited =
        SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ;
    if (control & SE_DACL_AUTO_INHERITED)
      set_security_descriptor_control(get(), inherited, inherited);
    else if (control & SE_DACL_PROTECTED)
      set_security_descriptor_control(get(), SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  } catch (long error) {
    if (error != E_NOTIMPL) throw;
  }
}

bool owner_is_trusted(PSECURITY_DESCRIPTOR descriptor, PSID self) {
  const PSID owner = get_security_descriptor_owner(descriptor);
  return owner && trusted_accounts(self).contains(owner);
}

bool writable_by_others(PSECURITY_DESCRIPTOR descriptor, PSID self) {
  const PACL dacl = get_security_descriptor_dacl(descriptor);
  // No DACL (or a null one) lets everyone do everything.
  if (!dacl) return true;
  const trusted_accounts trusted(self);
  const DWORD count = get_acl_size_information(dacl).AceCount;
  for (DWORD i = 0; i < count; ++i) {
    const auto* header = static_cast<const ACE_HEADER*>(get_ace(dacl, i));
    if (header->AceType == ACCESS_DENIED_ACE_TYPE ||
        header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
        header->AceType == SYSTEM_AUDIT_ACE_TYPE || header->AceType == SYSTEM_ALARM_ACE_TYPE)
      continue;
    const ACCESS_MASK mask = *reinterpret_cast<const ACCESS_MASK*>(header + 1);
    if (!(mask & changing_rights)) continue;
    const PSID account = allowed_entry_sid(header);
    // An entry whose account cannot be told counts against the object.
    if (!account) return true;
    if (trusted.contains(account) || details::equal_sid(account, creator_owner.get())) continue;
    return true;
  }
  return false;
}

bool keeps_others_entries(PSECURITY_DESCRIPTOR descriptor, PSID self, bool root) {
  if (!owner_is_trusted(descriptor, self)) return false;
  const PACL dacl = get_security_descriptor_dacl(descriptor);
  if (!dacl) return false;
  // The rights on the folder itself that reach what others made in it or
  // the way to it: deleting a child (so renaming it away too), deleting or
  // renaming the folder (a volume's root can be neither, whatever its DACL
  // says), changing its DACL or owner (granting oneself the rest), or
  // everything. Adding files and folders, writing attributes and
  // extended attributes, reading and traversing remove nothing that is
  // there; what the installation reaches below is opened by the held
  // folder's handle, whatever becomes of the folder's name meanwhile.
  ACCESS_MASK removing_rights = FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
  if (!root) removing_rights |= DELETE;
  const trusted_accounts trusted(self);
  const DWORD count = get_acl_size_information(dacl).AceCount;
  for (DWORD i = 0; i < count; ++i) {
    const auto* header = static_cast<const ACE_HEADER*>(get_ace(dacl, i));
    // What only the folder's new entries inherit reaches none of what is
    // there, nor what the installation makes, which is protected.
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;
    if (header->AceType == ACCESS_DENIED_ACE_TYPE ||
        header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
        header->AceType == SYSTEM_AUDIT_ACE_TYPE || header->AceType == SYSTEM_ALARM_ACE_TYPE)
      continue;
    const ACCESS_MASK mask = *reinterpret_cast<const ACCESS_MASK*>(header + 1);
    if (!(mask & removing_rights)) continue;
    const PSID account = allowed_entry_sid(header);
    // An entry whose account cannot be told counts against the folder.
    if (!account) return false;
    if (trusted.contains(account) || details::equal_sid(account, creator_owner.get())) continue;
    return false;
  }
  return true;
}

}  // namespace details

namespace {

// Whether the descriptor of an open object passes a check, false when it
// cannot be read.
template <class Check>
bool check_object(HANDLE object, Check check) {
  try {
    const object_descriptor descriptor(object);
    const sid self(well_known_sid::token_user);
    return check(descriptor.get(), self.get());
  } catch (long) {
    return false;
  }
}

}  // namespace

bool only_admins_can_change(HANDLE object) {
  return check_object(object, [](PSECURITY_DESCRIPTOR descriptor, PSID self) {
    return details::owner_is_trusted(descriptor, self) &&
           !details::writable_by_others(descriptor, self);
  });
}

bool owned_by_admins(HANDLE object) { return check_object(object, details::owner_is_trusted); }

bool keeps_others_entries(HANDLE folder, bool root) {
  return check_object(folder, [root](PSECURITY_DESCRIPTOR descriptor, PSID self) {
    return details::keeps_others_entries(descriptor, self, root);
  });
}

protected_folder_security::protected_folder_security() {
  const DWORD size = static_cast<DWORD>(sizeof(ACL)) +
                     allowed_ace_size(details::get_length_sid(m_administrators.get())) +
                     allowed_ace_size(details::get_length_sid(local_system.get())) +
                     allowed_ace_size(details::get_length_sid(m_users.get()));
  m_acl.reset(allocate_buffer(size));
  details::initialize_acl(dacl(), size);
  constexpr DWORD inherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  details::add_access_allowed_ace_ex(dacl(), inherited, FILE_ALL_ACCESS, m_administrators.get());
  details::add_access_allowed_ace_ex(dacl(), inherited, FILE_ALL_ACCESS, local_system.get());
  details::add_access_allowed_ace_ex(dacl(), inherited, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
                                     m_users.get());
  m_descriptor.set_dacl(dacl());
  details::set_security_descriptor_control(m_descriptor.get(), SE_DACL_PROTECTED,
                                           SE_DACL_PROTECTED);
  m_attributes.nLength = sizeof m_attributes;
  m_attributes.lpSecurityDescriptor = m_descriptor.get();
  m_attributes.bInheritHandle = FALSE;
}

bool allow_users_access(HANDLE object, DWORD mask, DWORD inheritance) {
  try {
    sid users(well_known_sid::users);
    const object_descriptor current(object);
    details::users_access_descriptor updated(current.get(), users.get(), mask, inheritance);
    const SECURITY_DESCRIPTOR_CONTROL control =
        details::get_security_descriptor_control(updated.get());
    details::set_security_info(
        object,
        DACL_SECURITY_INFORMATION |
            ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                           : UNPROTECTED_DACL_SECURITY_INFORMATION),
        updated.dacl());
    return true;
  } catch (long) {
    return false;
  }
}

bool allow_users_access(const std::wstring& path, DWORD mask, DWORD inheritance) {
  try {
    sid users(well_known_sid::users);
    file_security_descriptor current(path);
    details::users_access_descriptor updated(current.get(), users.get(), mask, inheritance);
    details::set_file_security(path.c_str(), updated.get());
    return true;
  } catch (long) {
    return false;
  }
}

}  // namespace mv

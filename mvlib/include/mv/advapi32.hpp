// Late-bound advapi32.dll: the security functions the library uses, bound on
// first use and wrapped so that every failure is thrown as a `long` HRESULT.
//
//   E_UNEXPECTED  advapi32.dll cannot be obtained
//   E_NOTIMPL     the entry point is missing from the module
//   E_INVALIDARG  a null or invalid SID given to the SID functions
//   otherwise     HRESULT_FROM_WIN32(GetLastError()) of the failed call
#pragma once

#include <windows.h>

namespace mv::details {

// clang-format off
#define MV_ADVAPI32_FUNCTIONS(X) \
  X(OpenProcessToken) \
  X(OpenThreadToken) \
  X(GetTokenInformation) \
  X(AllocateAndInitializeSid) \
  X(IsValidSid) \
  X(GetLengthSid) \
  X(EqualSid) \
  X(FreeSid) \
  X(CopySid) \
  X(LookupAccountNameW) \
  X(InitializeAcl) \
  X(AddAccessAllowedAce) \
  X(AddAccessAllowedAceEx) \
  X(AddAce) \
  X(GetAce) \
  X(GetAclInformation) \
  X(InitializeSecurityDescriptor) \
  X(GetSecurityDescriptorDacl) \
  X(GetSecurityDescriptorControl) \
  X(SetSecurityDescriptorControl) \
  X(SetSecurityDescriptorDacl) \
  X(SetSecurityDescriptorGroup) \
  X(SetSecurityDescriptorOwner) \
  X(GetSecurityDescriptorOwner) \
  X(IsValidSecurityDescriptor) \
  X(GetFileSecurityW) \
  X(SetFileSecurityW) \
  X(GetSecurityInfo) \
  X(SetSecurityInfo) \
  X(CheckTokenMembership) \
  X(ImpersonateSelf) \
  X(RevertToSelf) \
  X(AccessCheck) \
  X(LookupPrivilegeValueW) \
  X(AdjustTokenPrivileges)
// clang-format on

// One slot per bound entry point.
enum class advapi32_function : unsigned {
#define MV_ADVAPI32_ENUM(name) name,
  MV_ADVAPI32_FUNCTIONS(MV_ADVAPI32_ENUM)
#undef MV_ADVAPI32_ENUM
      count
};

// How the module and its entry points are obtained. The system binder uses
// GetModuleHandleW / LoadLibraryExW and GetProcAddress; tests substitute their
// own to simulate a missing module, missing entry points or failing calls.
struct advapi32_binder {
  HMODULE (*load_module)();                                 // null: not available
  FARPROC (*find_entry)(HMODULE module, const char* name);  // null: missing
};

// The process-wide binding state: the module (null until bound) and one cached
// entry point per function (null until first use). Nothing is ever unloaded.
struct advapi32 {
  HMODULE module = nullptr;
  FARPROC entries[static_cast<unsigned>(advapi32_function::count)] = {};
  const advapi32_binder* binder = nullptr;  // null: the system binder

  static advapi32& instance() noexcept;
};

// Replaces the binder and clears the cache; null restores the system binder.
void set_advapi32_binder(const advapi32_binder* binder) noexcept;

// The system binder (lets a test binder delegate to the real functions).
const advapi32_binder& system_advapi32_binder() noexcept;

// The entry point of `function`, binding it on first use; throws E_UNEXPECTED
// or E_NOTIMPL.
FARPROC advapi32_entry(advapi32_function function);

// Throws HRESULT_FROM_WIN32(GetLastError()) (a last error of 0 or below as is).
[[noreturn]] void throw_last_error();

// Zero-filled buffer from a non-throwing new[]; throws E_OUTOFMEMORY.
unsigned char* allocate_buffer(size_t size);

// Wrappers. Each binds its entry point, fixes the arguments noted and throws
// `long` on failure.
HANDLE open_process_token(HANDLE process, DWORD access);
// TOKEN_QUERY; a thread without a token falls back to the process token.
HANDLE open_thread_token(HANDLE thread, bool open_as_self);
// TokenUser; with a null buffer a too-small size is the size query. Returns
// the length the information needs.
DWORD get_token_user(HANDLE token, void* buffer, DWORD size);
// Two sub-authorities, the other six 0.
PSID allocate_and_initialize_sid(const SID_IDENTIFIER_AUTHORITY& authority, BYTE count,
                                 DWORD sub_authority0, DWORD sub_authority1);
bool is_valid_sid(PSID sid);
DWORD get_length_sid(PSID sid);
bool equal_sid(PSID sid1, PSID sid2);
// Never throws: returns null when freed, the SID itself when it could not be.
PSID free_sid(PSID sid) noexcept;
void copy_sid(DWORD length, PSID destination, PSID source);
// Local system; with a null SID buffer a too-small size is the size query and
// answers SidTypeInvalid.
SID_NAME_USE lookup_account_name(const wchar_t* account, PSID sid, DWORD& sid_size, wchar_t* domain,
                                 DWORD& domain_size);
void initialize_acl(PACL acl, DWORD size);
void add_access_allowed_ace(PACL acl, DWORD mask, PSID sid);
// Inheritance flags 0, or no AddAccessAllowedAceEx: AddAccessAllowedAce.
void add_access_allowed_ace_ex(PACL acl, DWORD inheritance, DWORD mask, PSID sid);
void add_ace(PACL acl, const void* ace, DWORD size);  // appended at the end
void* get_ace(PACL acl, DWORD index);
ACL_SIZE_INFORMATION get_acl_size_information(PACL acl);
void initialize_security_descriptor(PSECURITY_DESCRIPTOR descriptor);
// The DACL, or null when none is present or it is null.
PACL get_security_descriptor_dacl(PSECURITY_DESCRIPTOR descriptor);
SECURITY_DESCRIPTOR_CONTROL get_security_descriptor_control(PSECURITY_DESCRIPTOR descriptor);
void set_security_descriptor_control(PSECURITY_DESCRIPTOR descriptor,
                                     SECURITY_DESCRIPTOR_CONTROL mask,
                                     SECURITY_DESCRIPTOR_CONTROL bits);
void set_security_descriptor_dacl(PSECURITY_DESCRIPTOR descriptor, PACL dacl);  // present
void set_security_descriptor_group(PSECURITY_DESCRIPTOR descriptor, PSID group);
void set_security_descriptor_owner(PSECURITY_DESCRIPTOR descriptor, PSID owner);
// The owner, or null when the descriptor has none.
PSID get_security_descriptor_owner(PSECURITY_DESCRIPTOR descriptor);
bool is_valid_security_descriptor(PSECURITY_DESCRIPTOR descriptor);
// DACL_SECURITY_INFORMATION. A too-small buffer is the size query; returns
// the length the descriptor needs (0 when the system did not say).
DWORD get_file_security(const wchar_t* path, PSECURITY_DESCRIPTOR buffer, DWORD size);
void set_file_security(const wchar_t* path, PSECURITY_DESCRIPTOR descriptor);
// The parts `information` names of an open file or folder's descriptor; the
// descriptor is the caller's, to be freed with LocalFree.
PSECURITY_DESCRIPTOR get_security_info(HANDLE object, SECURITY_INFORMATION information, PSID* owner,
                                       PACL* dacl);
// Sets the DACL of an open file or folder (`information` names the DACL and
// whether it is protected).
void set_security_info(HANDLE object, SECURITY_INFORMATION information, PACL dacl);
bool check_token_membership(PSID sid);  // the caller's token
void impersonate_self();                // SecurityImpersonation
// Never throws: a binding failure sets ERROR_CALL_NOT_IMPLEMENTED and answers false.
bool revert_to_self() noexcept;
// Desired access 1; returns the access status.
bool access_check(PSECURITY_DESCRIPTOR descriptor, HANDLE token, GENERIC_MAPPING& mapping,
                  PRIVILEGE_SET* privileges, DWORD& privileges_length, DWORD& granted);
LUID lookup_privilege_value(const wchar_t* name);
// Succeeds only when every privilege was assigned (last error 0).
void adjust_token_privileges(HANDLE token, TOKEN_PRIVILEGES* state, DWORD length,
                             TOKEN_PRIVILEGES* previous, DWORD* previous_length);

}  // namespace mv::details

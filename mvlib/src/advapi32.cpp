// Late binding of advapi32.dll and the throwing wrappers over its functions.
#include "mv/advapi32.hpp"

#include <aclapi.h>

#include <iterator>
#include <new>

namespace mv::details {

namespace {

// Names in the same order as advapi32_function, both expanded from MV_ADVAPI32_FUNCTIONS, so an
// enum value indexes its own name in advapi32_entry; the static_assert below checks only that the
// counts match.
constexpr const char* entry_names[] = {
#define MV_ADVAPI32_NAME(name) #name,
    MV_ADVAPI32_FUNCTIONS(MV_ADVAPI32_NAME)
#undef MV_ADVAPI32_NAME
};
static_assert(std::size(entry_names) == static_cast<size_t>(advapi32_function::count));

// A copy of advapi32.dll already in the process is used first, without taking a new reference.
// Otherwise the DLL is loaded from the default directories, and if that fails it is loaded once
// more with no search flags. Null comes back only when every step fails.
HMODULE system_load_module() {
  HMODULE module = ::GetModuleHandleW(L"advapi32.dll");
  if (!module)
    module = ::LoadLibraryExW(L"advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!module) module = ::LoadLibraryExW(L"advapi32.dll", nullptr, 0);
  return module;
}

FARPROC system_find_entry(HMODULE module, const char* name) {
  return ::GetProcAddress(module, name);
}

// Used whenever no other binder is set; being constexpr, it exists before any static constructor
// runs.
constexpr advapi32_binder system_binder{&system_load_module, &system_find_entry};

// The typed entry point of a function, bound on first use.
template <class Fn>
Fn* entry(advapi32_function function) {
  // Through void(*)() so that the compiler accepts the cast from FARPROC.
  return reinterpret_cast<Fn*>(reinterpret_cast<void (*)()>(advapi32_entry(function)));
}

// decltype(::name) takes the function type from the SDK declaration, so each wrapper calls its
// entry with the declared signature; the same name also picks the enum member.
#define MV_ENTRY(name) entry<decltype(::name)>(advapi32_function::name)

// Every failure in this file reaches callers as a thrown long holding an HRESULT; the catch (long)
// handlers below depend on that.
[[noreturn]] void throw_hresult(HRESULT hr) { throw static_cast<long>(hr); }

void check(BOOL result) {
  if (!result) throw_last_error();
}

}  // namespace

// Function-local static, created on first call and shared by every wrapper: it holds the binder,
// the module and the entry cache.
advapi32& advapi32::instance() noexcept {
  static advapi32 state;
  return state;
}

// Resetting the whole state drops the cached module and entries, so later lookups go through the
// new binder; a null binder means the system binder in advapi32_entry.
void set_advapi32_binder(const advapi32_binder* binder) noexcept {
  advapi32& state = advapi32::instance();
  state = advapi32{};
  state.binder = binder;
}

const advapi32_binder& system_advapi32_binder() noexcept { return system_binder; }

// Binds lazily: the module once, then each entry on its first use, cached in its slot. A missing
// module throws E_UNEXPECTED and a missing export throws E_NOTIMPL, which
// add_access_allowed_ace_ex and the noexcept wrappers catch.
FARPROC advapi32_entry(advapi32_function function) {
  advapi32& state = advapi32::instance();
  const advapi32_binder& binder = state.binder ? *state.binder : system_binder;
  if (!state.module) {
    // Cached even when null, so that a later call tries again.
    state.module = binder.load_module();
    if (!state.module) throw_hresult(E_UNEXPECTED);
  }
  FARPROC& slot = state.entries[static_cast<unsigned>(function)];
  if (!slot) {
    slot = binder.find_entry(state.module, entry_names[static_cast<unsigned>(function)]);
    if (!slot) throw_hresult(E_NOTIMPL);
  }
  return slot;
}

void throw_last_error() { throw static_cast<long>(HRESULT_FROM_WIN32(::GetLastError())); }

// The () value-initializes, so the buffer starts zeroed; an allocation failure becomes a thrown
// E_OUTOFMEMORY instead of std::bad_alloc.
unsigned char* allocate_buffer(size_t size) {
  auto* buffer = new (std::nothrow) unsigned char[size]();
  if (!buffer) throw_hresult(E_OUTOFMEMORY);
  return buffer;
}

HANDLE open_process_token(HANDLE process, DWORD access) {
  HANDLE token = nullptr;
  check(MV_ENTRY(OpenProcessToken)(process, access, &token));
  return token;
}

HANDLE open_thread_token(HANDLE thread, bool open_as_self) {
  HANDLE token = nullptr;
  if (MV_ENTRY(OpenThreadToken)(thread, TOKEN_QUERY, open_as_self, &token)) return token;
  // ERROR_NO_TOKEN means the thread is not impersonating; the process token is then opened with
  // the same TOKEN_QUERY access, so either way the result is the token the thread runs as.
  if (::GetLastError() != ERROR_NO_TOKEN) throw_last_error();
  return open_process_token(::GetCurrentProcess(), TOKEN_QUERY);
}

// Two-call form: with a null buffer the expected ERROR_INSUFFICIENT_BUFFER is not thrown and the
// required size comes back; with a buffer, any failure throws.
DWORD get_token_user(HANDLE token, void* buffer, DWORD size) {
  DWORD needed = 0;
  if (!MV_ENTRY(GetTokenInformation)(token, TokenUser, buffer, size, &needed) &&
      !(::GetLastError() == ERROR_INSUFFICIENT_BUFFER && !buffer))
    throw_last_error();
  return needed;
}

PSID allocate_and_initialize_sid(const SID_IDENTIFIER_AUTHORITY& authority, BYTE count,
                                 DWORD sub_authority0, DWORD sub_authority1) {
  PSID sid = nullptr;
  check(MV_ENTRY(AllocateAndInitializeSid)(const_cast<SID_IDENTIFIER_AUTHORITY*>(&authority), count,
                                           sub_authority0, sub_authority1, 0, 0, 0, 0, 0, 0, &sid));
  return sid;
}

// The null test comes first, so a null SID is rejected without binding IsValidSid.
bool is_valid_sid(PSID sid) { return sid && MV_ENTRY(IsValidSid)(sid); }

DWORD get_length_sid(PSID sid) {
  if (!is_valid_sid(sid)) throw_hresult(E_INVALIDARG);
  const DWORD length = MV_ENTRY(GetLengthSid)(sid);
  if (!length) throw_last_error();
  return length;
}

bool equal_sid(PSID sid1, PSID sid2) {
  if (!is_valid_sid(sid1) || !is_valid_sid(sid2)) throw_hresult(E_INVALIDARG);
  // Zero here means "not equal", not a failure.
  return MV_ENTRY(EqualSid)(sid1, sid2) != FALSE;
}

// FreeSid returns null on success; when its entry cannot be bound the SID itself is returned, the
// same sign that nothing was freed, so this reports instead of throwing.
PSID free_sid(PSID sid) noexcept {
  try {
    return MV_ENTRY(FreeSid)(sid);
  } catch (long) {
    return sid;
  }
}

void copy_sid(DWORD length, PSID destination, PSID source) {
  check(MV_ENTRY(CopySid)(length, destination, source));
}

// A first call with a null sid learns both sizes, which come back through sid_size and domain_size
// with SidTypeInvalid as the marker; any other failure throws.
SID_NAME_USE lookup_account_name(const wchar_t* account, PSID sid, DWORD& sid_size, wchar_t* domain,
                                 DWORD& domain_size) {
  SID_NAME_USE use = SidTypeUnknown;
  if (MV_ENTRY(LookupAccountNameW)(nullptr, account, sid, &sid_size, domain, &domain_size, &use))
    return use;
  if (::GetLastError() == ERROR_INSUFFICIENT_BUFFER && !sid) return SidTypeInvalid;
  throw_last_error();
}

void initialize_acl(PACL acl, DWORD size) {
  check(MV_ENTRY(InitializeAcl)(acl, size, ACL_REVISION));
}

void add_access_allowed_ace(PACL acl, DWORD mask, PSID sid) {
  check(MV_ENTRY(AddAccessAllowedAce)(acl, ACL_REVISION, mask, sid));
}

// Inheritance flags need AddAccessAllowedAceEx. When inheritance is zero, or that entry is missing
// (E_NOTIMPL), a plain ACE without flags is added instead; other binding errors propagate.
void add_access_allowed_ace_ex(PACL acl, DWORD inheritance, DWORD mask, PSID sid) {
  if (inheritance) {
    decltype(::AddAccessAllowedAceEx)* function = nullptr;
    try {
      function = MV_ENTRY(AddAccessAllowedAceEx);
    } catch (long error) {
      if (error != E_NOTIMPL) throw;
    }
    if (function) {
      check(function(acl, ACL_REVISION, inheritance, mask, sid));
      return;
    }
  }
  add_access_allowed_ace(acl, mask, sid);
}

void add_ace(PACL acl, const void* ace, DWORD size) {
  // MAXDWORD as the start index appends the ACEs at the end of the list.
  check(MV_ENTRY(AddAce)(acl, ACL_REVISION, MAXDWORD, const_cast<void*>(ace), size));
}

void* get_ace(PACL acl, DWORD index) {
  void* ace = nullptr;
  check(MV_ENTRY(GetAce)(acl, index, &ace));
  return ace;
}

ACL_SIZE_INFORMATION get_acl_size_information(PACL acl) {
  ACL_SIZE_INFORMATION info{};
  check(MV_ENTRY(GetAclInformation)(acl, &info, sizeof info, AclSizeInformation));
  return info;
}

void initialize_security_descriptor(PSECURITY_DESCRIPTOR descriptor) {
  check(MV_ENTRY(InitializeSecurityDescriptor)(descriptor, SECURITY_DESCRIPTOR_REVISION));
}

// An absent DACL and a present null DACL both come back as nullptr.
PACL get_security_descriptor_dacl(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  check(MV_ENTRY(GetSecurityDescriptorDacl)(descriptor, &present, &dacl, &defaulted));
  return present ? dacl : nullptr;
}

SECURITY_DESCRIPTOR_CONTROL get_security_descriptor_control(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  check(MV_ENTRY(GetSecurityDescriptorControl)(descriptor, &control, &revision));
  return control;
}

void set_security_descriptor_control(PSECURITY_DESCRIPTOR descriptor,
                                     SECURITY_DESCRIPTOR_CONTROL mask,
                                     SECURITY_DESCRIPTOR_CONTROL bits) {
  check(MV_ENTRY(SetSecurityDescriptorControl)(descriptor, mask, bits));
}

void set_security_descriptor_dacl(PSECURITY_DESCRIPTOR descriptor, PACL dacl) {
  check(MV_ENTRY(SetSecurityDescriptorDacl)(descriptor, TRUE, dacl, FALSE));
}

void set_security_descriptor_group(PSECURITY_DESCRIPTOR descriptor, PSID group) {
  check(MV_ENTRY(SetSecurityDescriptorGroup)(descriptor, group, FALSE));
}

void set_security_descriptor_owner(PSECURITY_DESCRIPTOR descriptor, PSID owner) {
  check(MV_ENTRY(SetSecurityDescriptorOwner)(descriptor, owner, FALSE));
}

PSID get_security_descriptor_owner(PSECURITY_DESCRIPTOR descriptor) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  check(MV_ENTRY(GetSecurityDescriptorOwner)(descriptor, &owner, &defaulted));
  return owner;
}

bool is_valid_security_descriptor(PSECURITY_DESCRIPTOR descriptor) {
  return MV_ENTRY(IsValidSecurityDescriptor)(descriptor) != FALSE;
}

// The needed size is returned whether or not the buffer was large enough, so callers compare it
// with size to know whether the descriptor was written.
DWORD get_file_security(const wchar_t* path, PSECURITY_DESCRIPTOR buffer, DWORD size) {
  DWORD needed = 0;
  if (!MV_ENTRY(GetFileSecurityW)(path, DACL_SECURITY_INFORMATION, buffer, size, &needed) &&
      ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    throw_last_error();
  return needed;
}

void set_file_security(const wchar_t* path, PSECURITY_DESCRIPTOR descriptor) {
  check(MV_ENTRY(SetFileSecurityW)(path, DACL_SECURITY_INFORMATION, descriptor));
}

// GetSecurityInfo allocates the returned descriptor and the caller releases it with LocalFree;
// owner and dacl point into it. The object is always treated as a file.
PSECURITY_DESCRIPTOR get_security_info(HANDLE object, SECURITY_INFORMATION information, PSID* owner,
                                       PACL* dacl) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = MV_ENTRY(GetSecurityInfo)(object, SE_FILE_OBJECT, information, owner, nullptr,
                                                dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) throw_hresult(HRESULT_FROM_WIN32(error));
  return descriptor;
}

void set_security_info(HANDLE object, SECURITY_INFORMATION information, PACL dacl) {
  const DWORD error = MV_ENTRY(SetSecurityInfo)(object, SE_FILE_OBJECT, information, nullptr,
                                                nullptr, dacl, nullptr);
  if (error != ERROR_SUCCESS) throw_hresult(HRESULT_FROM_WIN32(error));
}

// With a null token, CheckTokenMembership checks the calling thread's own token.
bool check_token_membership(PSID sid) {
  BOOL member = FALSE;
  check(MV_ENTRY(CheckTokenMembership)(nullptr, sid, &member));
  return member != FALSE;
}

void impersonate_self() { check(MV_ENTRY(ImpersonateSelf)(SecurityImpersonation)); }

// A missing entry reports false with ERROR_CALL_NOT_IMPLEMENTED as the last error, so callers can
// test GetLastError as after a real failure.
bool revert_to_self() noexcept {
  try {
    return MV_ENTRY(RevertToSelf)() != FALSE;
  } catch (long) {
    ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
  }
}

// The return is the access status, whether access was granted; a failure of the call itself throws
// instead. privileges_length is in and out.
bool access_check(PSECURITY_DESCRIPTOR descriptor, HANDLE token, GENERIC_MAPPING& mapping,
                  PRIVILEGE_SET* privileges, DWORD& privileges_length, DWORD& granted) {
  BOOL status = FALSE;
  check(MV_ENTRY(AccessCheck)(descriptor, token, 1, &mapping, privileges, &privileges_length,
                              &granted, &status));
  return status != FALSE;
}

LUID lookup_privilege_value(const wchar_t* name) {
  LUID luid{};
  check(MV_ENTRY(LookupPrivilegeValueW)(nullptr, name, &luid));
  return luid;
}

void adjust_token_privileges(HANDLE token, TOKEN_PRIVILEGES* state, DWORD length,
                             TOKEN_PRIVILEGES* previous, DWORD* previous_length) {
  // Bound before SetLastError, since binding may load the module and change the thread's last
  // error, which is read right after the call.
  auto* function = MV_ENTRY(AdjustTokenPrivileges);
  ::SetLastError(ERROR_SUCCESS);
  // A partial assignment succeeds with ERROR_NOT_ALL_ASSIGNED: a failure here.
  if (!function(token, FALSE, state, length, previous, previous_length) ||
      ::GetLastError() != ERROR_SUCCESS)
    throw_last_error();
}

}  // namespace mv::details

// Windows security layer: binding rules, SIDs, ACLs, descriptors, the
// administrator check, privileges and the Users-access merge.
//
// Wine stores no file ACLs and runs every program as an elevated administrator
// holding every privilege, so the DACL merge is checked on in-memory
// descriptors and the non-administrator and failure paths through a binder
// that replaces entry points of advapi32.dll.
#include "mv/advapi32.hpp"
#include "mv/security.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

using mv::well_known_sid;
namespace d = mv::details;

// A binder over the real advapi32.dll that can hide the module, hide entry
// points or replace them by fakes.
struct test_binder {
  static inline bool module_missing = false;
  static inline std::set<std::string> missing;
  static inline std::map<std::string, FARPROC> replaced;
  static inline int module_loads = 0;

  static HMODULE load() {
    ++module_loads;
    return module_missing ? nullptr : d::system_advapi32_binder().load_module();
  }
  static FARPROC find(HMODULE module, const char* name) {
    if (missing.count(name)) return nullptr;
    if (auto it = replaced.find(name); it != replaced.end()) return it->second;
    return d::system_advapi32_binder().find_entry(module, name);
  }
  static constexpr d::advapi32_binder binder{&load, &find};
};

template <class Fn>
FARPROC as_entry(Fn* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

class Security : public ::testing::Test {
protected:
  void SetUp() override {
    test_binder::module_missing = false;
    test_binder::missing.clear();
    test_binder::replaced.clear();
    test_binder::module_loads = 0;
    d::set_advapi32_binder(&test_binder::binder);
  }
  void TearDown() override { d::set_advapi32_binder(nullptr); }

  static void hide(const char* name) { test_binder::missing.insert(name); }
  template <class Fn>
  static void replace(const char* name, Fn* function) {
    test_binder::replaced[name] = as_entry(function);
    d::set_advapi32_binder(&test_binder::binder);  // drop cached entries
  }
};

template <class F>
long thrown_hresult(F&& f) {
  try {
    f();
  } catch (long hr) {
    return hr;
  }
  return 0x7fffffff;  // nothing thrown
}
constexpr long nothing_thrown = 0x7fffffff;

std::wstring sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return L"<invalid>";
  std::wstring result = text;
  ::LocalFree(text);
  return result;
}

// "type flags mask sid" for each entry of an ACL.
std::vector<std::wstring> describe(PACL acl) {
  std::vector<std::wstring> entries;
  if (!acl) return entries;
  ACL_SIZE_INFORMATION info{};
  ::GetAclInformation(acl, &info, sizeof info, AclSizeInformation);
  for (DWORD i = 0; i < info.AceCount; ++i) {
    void* ace = nullptr;
    ::GetAce(acl, i, &ace);
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    wchar_t text[64];
    swprintf(text, 64, L"%u %02x %06lx ", allowed->Header.AceType, allowed->Header.AceFlags,
             static_cast<unsigned long>(allowed->Mask));
    std::wstring entry = text;
    if (allowed->Header.AceType <= ACCESS_DENIED_ACE_TYPE)
      entry += sid_text(const_cast<DWORD*>(&allowed->SidStart));
    entries.push_back(entry);
  }
  return entries;
}

struct sddl_descriptor {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  explicit sddl_descriptor(const wchar_t* sddl) {
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                                nullptr))
      throw std::runtime_error("bad SDDL");
  }
  ~sddl_descriptor() { ::LocalFree(descriptor); }
};

PACL dacl_of(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  return present ? dacl : nullptr;
}

// Bytes an ACL uses; an absent or null DACL counts as a bare ACL header.
DWORD bytes_in_use(PACL acl) {
  if (!acl) return sizeof(ACL);
  ACL_SIZE_INFORMATION info{};
  ::GetAclInformation(acl, &info, sizeof info, AclSizeInformation);
  return info.AclBytesInUse;
}

SECURITY_DESCRIPTOR_CONTROL control_of(PSECURITY_DESCRIPTOR descriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  return control;
}

std::filesystem::path temp_file(const wchar_t* name) {
  wchar_t folder[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH, folder);
  const auto path = std::filesystem::path(folder) /
                    (std::wstring(name) + L"-" + std::to_wstring(::GetCurrentProcessId()));
  ::CloseHandle(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  return path;
}

// --- binding ----------------------------------------------------------------

TEST_F(Security, MissingModuleThrowsUnexpectedAndIsRetried) {
  test_binder::module_missing = true;
  EXPECT_EQ(thrown_hresult([] { mv::sid s(well_known_sid::everyone); }), E_UNEXPECTED);
  EXPECT_EQ(thrown_hresult([] { mv::security_descriptor sd; }), E_UNEXPECTED);
  EXPECT_EQ(test_binder::module_loads, 2);

  // The null module is not kept: once it can be obtained, binding works.
  test_binder::module_missing = false;
  mv::sid everyone(well_known_sid::everyone);
  EXPECT_EQ(sid_text(everyone.get()), L"S-1-1-0");
  mv::sid users(well_known_sid::users);
  EXPECT_EQ(test_binder::module_loads, 3);
}

TEST_F(Security, MissingEntryPointThrowsNotImplemented) {
  hide("AllocateAndInitializeSid");
  EXPECT_EQ(thrown_hresult([] { mv::sid s(well_known_sid::users); }), E_NOTIMPL);
  hide("InitializeSecurityDescriptor");
  EXPECT_EQ(thrown_hresult([] { mv::security_descriptor sd; }), E_NOTIMPL);
}

TEST_F(Security, FailedCallThrowsLastErrorAsHresult) {
  const auto missing = temp_file(L"mv-sec-gone");
  std::filesystem::remove(missing);
  EXPECT_EQ(thrown_hresult([&] { mv::file_security_descriptor fsd(missing.wstring()); }),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));

  // A last error of 0 is thrown as it is.
  replace(
      "InitializeAcl", +[](PACL, DWORD, DWORD) -> BOOL {
        ::SetLastError(0);
        return FALSE;
      });
  EXPECT_EQ(thrown_hresult([] { mv::acl a(well_known_sid::users, 1); }), 0);
}

TEST_F(Security, SizeQueriesCountAsSuccess) {
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  const DWORD needed = d::get_token_user(token, nullptr, 0);
  EXPECT_GT(needed, sizeof(TOKEN_USER));
  // A buffer that is too small is a failure, not a size query.
  unsigned char small[4];
  EXPECT_EQ(thrown_hresult([&] { d::get_token_user(token, small, sizeof small); }),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  ::CloseHandle(token);

  DWORD sid_size = 0, domain_size = 0;
  EXPECT_EQ(d::lookup_account_name(L"Administrators", nullptr, sid_size, nullptr, domain_size),
            SidTypeInvalid);
  EXPECT_GT(sid_size, 0u);

  const auto file = temp_file(L"mv-sec-size");
  EXPECT_GT(d::get_file_security(file.c_str(), nullptr, 0), 0u);
  std::filesystem::remove(file);
}

TEST_F(Security, SidChecksRejectNullAndInvalidSids) {
  mv::sid users(well_known_sid::users);
  mv::sid admins(well_known_sid::administrators);
  unsigned char bogus[12] = {7, 1};  // revision 7: not a SID
  EXPECT_EQ(thrown_hresult([] { d::get_length_sid(nullptr); }), E_INVALIDARG);
  EXPECT_EQ(thrown_hresult([&] { d::get_length_sid(bogus); }), E_INVALIDARG);
  EXPECT_EQ(thrown_hresult([&] { d::equal_sid(users.get(), nullptr); }), E_INVALIDARG);
  EXPECT_EQ(thrown_hresult([&] { d::equal_sid(bogus, users.get()); }), E_INVALIDARG);
  EXPECT_FALSE(d::equal_sid(users.get(), admins.get()));
  mv::sid users2(well_known_sid::users);
  EXPECT_TRUE(d::equal_sid(users.get(), users2.get()));
}

TEST_F(Security, FreeSidAndRevertToSelfHideBindingFailures) {
  PSID sid = nullptr;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  ASSERT_TRUE(::AllocateAndInitializeSid(&world, 1, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
  hide("FreeSid");
  hide("RevertToSelf");
  EXPECT_EQ(d::free_sid(sid), sid);  // left alive
  ::SetLastError(0);
  EXPECT_FALSE(d::revert_to_self());
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  ::FreeSid(sid);
}

// --- SIDs, ACLs, descriptors -------------------------------------------------

TEST_F(Security, WellKnownSids) {
  const std::pair<well_known_sid, const wchar_t*> cases[] = {
      {well_known_sid::everyone, L"S-1-1-0"},
      {well_known_sid::administrators, L"S-1-5-32-544"},
      {well_known_sid::users, L"S-1-5-32-545"},
      {well_known_sid::authenticated_users, L"S-1-5-11"},
  };
  for (const auto& [kind, text] : cases) {
    mv::sid s(kind);
    EXPECT_EQ(sid_text(s.get()), text);
  }
  EXPECT_EQ(thrown_hresult([] { mv::sid s(static_cast<well_known_sid>(6)); }), E_INVALIDARG);
}

TEST_F(Security, TokenUserAndCurrentUserAreTheProcessUser) {
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char info[256];
  DWORD length = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, info, sizeof info, &length));
  ::CloseHandle(token);
  const std::wstring expected = sid_text(reinterpret_cast<TOKEN_USER*>(info)->User.Sid);

  mv::sid token_user(well_known_sid::token_user);  // no thread token: the process token
  EXPECT_EQ(sid_text(token_user.get()), expected);
  mv::sid current_user(well_known_sid::current_user);
  EXPECT_EQ(sid_text(current_user.get()), expected);
}

TEST_F(Security, AclHoldsOneAllowedEntry) {
  mv::acl users_acl(well_known_sid::users, FILE_ALL_ACCESS);
  EXPECT_THAT(describe(users_acl.get()), ::testing::ElementsAre(L"0 00 1f01ff S-1-5-32-545"));
  ACL_SIZE_INFORMATION info{};
  ASSERT_TRUE(::GetAclInformation(users_acl.get(), &info, sizeof info, AclSizeInformation));
  EXPECT_EQ(info.AclBytesFree, 0u);  // sized exactly
}

TEST_F(Security, DescriptorPointsAtDaclOwnerAndGroup) {
  static_assert(SECURITY_DESCRIPTOR_MIN_LENGTH == sizeof(SECURITY_DESCRIPTOR));
  mv::sid admins(well_known_sid::administrators);
  mv::acl dacl(admins, 3);
  mv::security_descriptor sd;
  EXPECT_TRUE(sd.is_valid());
  sd.set_dacl(dacl.get());
  sd.set_owner(admins.get());
  sd.set_group(admins.get());
  EXPECT_TRUE(sd.is_valid());
  EXPECT_EQ(dacl_of(sd.get()), dacl.get());
  PSID owner = nullptr;
  BOOL defaulted = TRUE;
  ASSERT_TRUE(::GetSecurityDescriptorOwner(sd.get(), &owner, &defaulted));
  EXPECT_EQ(owner, admins.get());
  EXPECT_FALSE(defaulted);
}

TEST_F(Security, AccessAllowedAceExFallsBackToAce) {
  static int ex_calls;
  ex_calls = 0;
  mv::sid users(well_known_sid::users);
  const DWORD size = 64;
  std::vector<unsigned char> buffer(size);
  auto* acl = reinterpret_cast<PACL>(buffer.data());

  // Inheritance flags 0: the plain function, the Ex one is not called.
  replace(
      "AddAccessAllowedAceEx", +[](PACL, DWORD, DWORD, DWORD, PSID) -> BOOL {
        ++ex_calls;
        return FALSE;
      });
  ::InitializeAcl(acl, size, ACL_REVISION);
  d::add_access_allowed_ace_ex(acl, 0, 1, users.get());
  EXPECT_EQ(ex_calls, 0);
  EXPECT_THAT(describe(acl), ::testing::ElementsAre(L"0 00 000001 S-1-5-32-545"));

  // Missing entry point: the entry is still added, without the flags.
  test_binder::replaced.clear();
  hide("AddAccessAllowedAceEx");
  d::set_advapi32_binder(&test_binder::binder);
  ::InitializeAcl(acl, size, ACL_REVISION);
  d::add_access_allowed_ace_ex(acl, 3, 1, users.get());
  EXPECT_THAT(describe(acl), ::testing::ElementsAre(L"0 00 000001 S-1-5-32-545"));

  // Other binding failures propagate.
  test_binder::module_missing = true;
  d::set_advapi32_binder(&test_binder::binder);
  EXPECT_EQ(thrown_hresult([&] { d::add_access_allowed_ace_ex(acl, 3, 1, users.get()); }),
            E_UNEXPECTED);
}

TEST_F(Security, FileSecurityDescriptorReadsTheDacl) {
  const auto file = temp_file(L"mv-sec-read");
  mv::file_security_descriptor fsd(file.wstring());
  EXPECT_TRUE(::IsValidSecurityDescriptor(fsd.get()));
  std::filesystem::remove(file);
}

// --- administrator check ------------------------------------------------------

bool thread_has_token() {
  HANDLE token = nullptr;
  if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
  ::CloseHandle(token);
  return true;
}

TEST_F(Security, IsUserAdminFallsBackToAccessCheck) {
  EXPECT_TRUE(mv::is_user_admin());  // Wine: always an elevated administrator

  // CheckTokenMembership missing or failing: the access check decides.
  hide("CheckTokenMembership");
  d::set_advapi32_binder(&test_binder::binder);
  EXPECT_TRUE(mv::is_user_admin());
  EXPECT_FALSE(thread_has_token());  // impersonation was reverted

  test_binder::missing.clear();
  replace(
      "CheckTokenMembership", +[](HANDLE, PSID, PBOOL) -> BOOL {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      });
  EXPECT_TRUE(mv::is_user_admin());

  replace(
      "AccessCheck",
      +[](PSECURITY_DESCRIPTOR, HANDLE, DWORD, PGENERIC_MAPPING, PPRIVILEGE_SET, LPDWORD,
          LPDWORD granted, LPBOOL status) -> BOOL {
        *granted = 0;
        *status = FALSE;  // access denied: not a member
        return TRUE;
      });
  EXPECT_FALSE(mv::is_user_admin());

  // Both tests unavailable: not an administrator.
  test_binder::replaced.clear();
  hide("CheckTokenMembership");
  hide("AccessCheck");
  d::set_advapi32_binder(&test_binder::binder);
  EXPECT_FALSE(mv::is_user_admin());
  EXPECT_FALSE(thread_has_token());
}

TEST_F(Security, IsUserAdminTakesTheMembershipAnswer) {
  replace(
      "CheckTokenMembership", +[](HANDLE, PSID, PBOOL member) -> BOOL {
        *member = FALSE;
        return TRUE;
      });
  EXPECT_FALSE(mv::is_user_admin());
}

// --- privileges -------------------------------------------------------------

bool privilege_enabled(const wchar_t* name) {
  HANDLE token = nullptr;
  ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
  LUID luid{};
  ::LookupPrivilegeValueW(nullptr, name, &luid);
  PRIVILEGE_SET set{1, PRIVILEGE_SET_ALL_NECESSARY, {{luid, 0}}};
  BOOL enabled = FALSE;
  ::PrivilegeCheck(token, &set, &enabled);
  ::CloseHandle(token);
  return enabled != FALSE;
}

TEST_F(Security, SetPrivilegeEnablesAndDisables) {
  ASSERT_TRUE(mv::set_privilege(SE_BACKUP_NAME, true));
  EXPECT_TRUE(privilege_enabled(SE_BACKUP_NAME));
  ASSERT_TRUE(mv::set_privilege(SE_BACKUP_NAME, false));
  EXPECT_FALSE(privilege_enabled(SE_BACKUP_NAME));
  EXPECT_TRUE(mv::set_privilege(SE_BACKUP_NAME, true));
  EXPECT_TRUE(privilege_enabled(SE_BACKUP_NAME));

  EXPECT_FALSE(mv::set_privilege(L"SeNoSuchPrivilege", true));
}

TEST_F(Security, SetPrivilegeFailsWhenNotAllAssigned) {
  // What Windows answers for a privilege the token lacks.
  replace(
      "AdjustTokenPrivileges",
      +[](HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD) -> BOOL {
        ::SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return TRUE;
      });
  EXPECT_FALSE(mv::set_privilege(SE_RESTORE_NAME, true));
}

// Enabled while the owner lives, then as it was before: disabled again, or
// still enabled when it was; the last error of the work done meanwhile
// stays.
TEST_F(Security, ScopedPrivilegeIsPutBackAsItWas) {
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "enabled before" : "disabled before");
    ASSERT_TRUE(mv::set_privilege(SE_RESTORE_NAME, before));
    {
      const mv::scoped_privilege restore(SE_RESTORE_NAME);
      EXPECT_TRUE(restore.enabled());
      EXPECT_TRUE(privilege_enabled(SE_RESTORE_NAME));
      // What failed while it was enabled is still told afterwards.
      ::SetLastError(ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(::GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(privilege_enabled(SE_RESTORE_NAME), before);
  }
  ASSERT_TRUE(mv::set_privilege(SE_RESTORE_NAME, false));
  const mv::scoped_privilege unknown(L"SeNoSuchPrivilege");
  EXPECT_FALSE(unknown.enabled());
}

// A privilege the token lacks (Windows assigns nothing): not enabled, and
// nothing is changed on the way out.
TEST_F(Security, ScopedPrivilegeTheTokenLacksIsNotEnabled) {
  ASSERT_TRUE(mv::set_privilege(SE_BACKUP_NAME, false));
  static int calls = 0;
  calls = 0;
  replace(
      "AdjustTokenPrivileges",
      +[](HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD) -> BOOL {
        ++calls;
        ::SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return TRUE;
      });
  {
    const mv::scoped_privilege backup(SE_BACKUP_NAME);
    EXPECT_FALSE(backup.enabled());
  }
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(privilege_enabled(SE_BACKUP_NAME));
}

// --- current user name ----------------------------------------------------------

TEST_F(Security, CurrentUserNameIsSamCompatible) {
  const std::wstring name = mv::current_user_name();
  wchar_t plain[256];
  DWORD size = 256;
  ASSERT_TRUE(::GetUserNameW(plain, &size));
  EXPECT_THAT(name, ::testing::EndsWith(L"\\" + std::wstring(plain)));
}

struct fake_names {
  static inline ULONG ex_size = 0;  // size the query answers, 0: no answer
  static inline bool ex_read_ok = true;
  static inline const wchar_t* plain = L"alice";
  static inline DWORD plain_error = 0;  // non-zero: the plain query fails

  static BOOLEAN ex(int format, wchar_t* buffer, ULONG* size) {
    EXPECT_EQ(format, 2);  // NameSamCompatible
    if (!buffer) {
      *size = ex_size;
      ::SetLastError(ERROR_MORE_DATA);
      return FALSE;
    }
    if (!ex_read_ok) return FALSE;
    wcscpy(buffer, L"HOST\\alice");
    *size = 10;
    return TRUE;
  }
  static BOOL get(wchar_t* buffer, DWORD* size) {
    if (plain_error) {
      ::SetLastError(plain_error);
      *size = 0;
      return FALSE;
    }
    const DWORD needed = static_cast<DWORD>(wcslen(plain)) + 1;
    if (!buffer || *size < needed) {
      *size = needed;
      ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    wcscpy(buffer, plain);
    *size = needed;
    return TRUE;
  }
};

TEST_F(Security, CurrentUserNameFallsBackToPlainName) {
  const d::user_name_functions functions{&fake_names::ex, &fake_names::get};
  fake_names::plain_error = 0;

  fake_names::ex_size = 11;
  fake_names::ex_read_ok = true;
  EXPECT_EQ(d::current_user_name(functions), L"HOST\\alice");

  fake_names::ex_read_ok = false;
  EXPECT_EQ(d::current_user_name(functions), L"alice");

  fake_names::ex_size = 0;
  EXPECT_EQ(d::current_user_name(functions), L"alice");

  fake_names::plain_error = ERROR_ACCESS_DENIED;
  try {
    d::current_user_name(functions);
    ADD_FAILURE() << "no exception";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
  }
  fake_names::plain_error = 0;
}

// --- Users access ---------------------------------------------------------------

struct merge_case {
  const wchar_t* file_sddl;
  DWORD mask;
  DWORD inheritance;
  std::vector<std::wstring> expected;
  SECURITY_DESCRIPTOR_CONTROL expected_control;  // of 0x1500
};

TEST_F(Security, UsersAccessDescriptorMergesTheDacl) {
  const std::wstring users = L"S-1-5-32-545";
  const std::wstring admins = L"S-1-5-32-544";
  const merge_case cases[] = {
      // Null DACL and no DACL: only the new entry.
      {L"D:NO_ACCESS_CONTROL", FILE_ALL_ACCESS, 3, {L"0 03 1f01ff " + users}, 0},
      {L"O:BA", 0x13019F, 0, {L"0 00 13019f " + users}, 0},
      // Users entries, explicit (allowed and denied) or inherited, are replaced
      // by one entry between the explicit and the inherited ones.
      {L"D:(A;;FA;;;SY)(A;;FR;;;BU)(D;;FW;;;BU)(A;;FA;;;BA)(A;ID;FR;;;BU)(A;ID;FA;;;WD)",
       FILE_ALL_ACCESS,
       3,
       {L"0 00 1f01ff S-1-5-18", L"0 00 1f01ff " + admins, L"0 03 1f01ff " + users,
        L"0 10 1f01ff S-1-1-0"},
       0},
      // Only inherited entries: the new one comes first.
      {L"D:(A;ID;FA;;;BA)(A;OICIID;FR;;;BU)",
       0x13019F,
       0,
       {L"0 00 13019f " + users, L"0 10 1f01ff " + admins},
       0},
      // Control bits: auto-inherited wins over protected.
      {L"D:AI(A;ID;FA;;;BA)",
       FILE_ALL_ACCESS,
       3,
       {L"0 03 1f01ff " + users, L"0 10 1f01ff " + admins},
       SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ},
      {L"D:PAI(A;;FA;;;BA)",
       FILE_ALL_ACCESS,
       3,
       {L"0 00 1f01ff " + admins, L"0 03 1f01ff " + users},
       SE_DACL_AUTO_INHERITED | SE_DACL_AUTO_INHERIT_REQ},
      {L"D:P(A;;FA;;;BA)",
       FILE_ALL_ACCESS,
       3,
       {L"0 00 1f01ff " + admins, L"0 03 1f01ff " + users},
       SE_DACL_PROTECTED},
  };
  mv::sid users_sid(well_known_sid::users);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_sddl);
    sddl_descriptor file(c.file_sddl);
    d::users_access_descriptor updated(file.descriptor, users_sid.get(), c.mask, c.inheritance);
    EXPECT_TRUE(::IsValidSecurityDescriptor(updated.get()));
    EXPECT_EQ(dacl_of(updated.get()), updated.dacl());
    EXPECT_EQ(describe(updated.dacl()), c.expected);
    EXPECT_EQ(control_of(updated.get()) & 0x1500, c.expected_control);
    // Room for what the file's DACL used (an ACL header without one) and
    // one more entry for Users.
    ACL_SIZE_INFORMATION info{};
    ::GetAclInformation(updated.dacl(), &info, sizeof info, AclSizeInformation);
    EXPECT_EQ(info.AclBytesInUse + info.AclBytesFree,
              bytes_in_use(dacl_of(file.descriptor)) + 8 + ::GetLengthSid(users_sid.get()));
  }
}

TEST_F(Security, UsersAccessDescriptorKeepsObjectEntries) {
  // An object entry carries GUIDs where a plain entry has its SID.
  mv::sid users_sid(well_known_sid::users);
  std::vector<unsigned char> buffer(256);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  ASSERT_TRUE(::InitializeAcl(acl, 256, ACL_REVISION_DS));
  GUID type = {0xbf967aba, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
  // ACCESS_ALLOWED_OBJECT_ACE with both object types and the Users SID after
  // them; read as a plain entry its "SID" would be invalid.
  const DWORD sid_length = ::GetLengthSid(users_sid.get());
  std::vector<unsigned char> object_ace(offsetof(ACCESS_ALLOWED_OBJECT_ACE, SidStart) + sid_length);
  auto* ace = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(object_ace.data());
  ace->Header.AceType = ACCESS_ALLOWED_OBJECT_ACE_TYPE;
  ace->Header.AceSize = static_cast<WORD>(object_ace.size());
  ace->Mask = 1;
  ace->Flags = ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT;
  ace->ObjectType = type;
  ace->InheritedObjectType = type;
  ::CopySid(sid_length, &ace->SidStart, users_sid.get());
  ASSERT_TRUE(::AddAce(acl, ACL_REVISION_DS, MAXDWORD, ace, ace->Header.AceSize));
  ASSERT_TRUE(::AddAccessAllowedAce(acl, ACL_REVISION_DS, FILE_GENERIC_READ, users_sid.get()));
  SECURITY_DESCRIPTOR file{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&file, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&file, TRUE, acl, FALSE));

  d::users_access_descriptor updated(&file, users_sid.get(), FILE_ALL_ACCESS, 0);
  const auto entries = describe(updated.dacl());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].substr(0, 2), L"5 ");
  EXPECT_EQ(entries[1], L"0 00 1f01ff S-1-5-32-545");
}

TEST_F(Security, UsersAccessControlStepSkipsOnlyNotImplemented) {
  mv::sid users_sid(well_known_sid::users);
  sddl_descriptor file(L"D:AI(A;ID;FA;;;BA)");

  hide("SetSecurityDescriptorControl");
  d::set_advapi32_binder(&test_binder::binder);
  {
    d::users_access_descriptor updated(file.descriptor, users_sid.get(), FILE_ALL_ACCESS, 3);
    EXPECT_EQ(control_of(updated.get()) & 0x1500, 0);
    EXPECT_EQ(describe(updated.dacl()).size(), 2u);
  }

  test_binder::missing.clear();
  replace(
      "SetSecurityDescriptorControl",
      +[](PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL, SECURITY_DESCRIPTOR_CONTROL) -> BOOL {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      });
  EXPECT_EQ(
      thrown_hresult([&] { d::users_access_descriptor u(file.descriptor, users_sid.get(), 1, 0); }),
      HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
}

TEST_F(Security, AllowUsersAccessOnFiles) {
  const auto file = temp_file(L"mv-sec-allow");
  EXPECT_TRUE(mv::allow_users_access(file.wstring(), 0x13019F, 0));
  EXPECT_TRUE(mv::allow_users_access(file.parent_path().wstring(), FILE_ALL_ACCESS, 3));

  hide("SetFileSecurityW");
  d::set_advapi32_binder(&test_binder::binder);
  EXPECT_FALSE(mv::allow_users_access(file.wstring(), 0x13019F, 0));
  test_binder::missing.clear();
  d::set_advapi32_binder(&test_binder::binder);

  std::filesystem::remove(file);
  EXPECT_FALSE(mv::allow_users_access(file.wstring(), 0x13019F, 0));
}

TEST_F(Security, AllowUsersAccessWritesTheMergedDescriptor) {
  // Wine keeps no file ACLs: capture what would be written.
  static std::vector<std::wstring> written;
  static std::wstring written_path;
  written.clear();
  replace(
      "SetFileSecurityW",
      +[](LPCWSTR path, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) -> BOOL {
        EXPECT_EQ(information, static_cast<SECURITY_INFORMATION>(DACL_SECURITY_INFORMATION));
        written_path = path;
        written = describe(dacl_of(descriptor));
        return TRUE;
      });
  const auto file = temp_file(L"mv-sec-merge");
  EXPECT_TRUE(mv::allow_users_access(file.wstring(), 0x13019F, 0));
  EXPECT_EQ(written_path, file.wstring());
  EXPECT_THAT(written, ::testing::Contains(L"0 00 13019f S-1-5-32-545"));
  std::filesystem::remove(file);
}

}  // namespace

namespace {

// Who may change an object, decided on its owner and DACL.
TEST_F(Security, OnlyAdminsCanChangeDecidesOnOwnerAndDacl) {
  const std::wstring self_text = L"S-1-5-21-1-2-3-1001";
  PSID self = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(self_text.c_str(), &self));
  struct case_t {
    std::wstring sddl;
    bool trusted_owner;
    bool writable;
  };
  const std::wstring admin_only = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
  const case_t cases[] = {
      // Owners: the administrators, the system, TrustedInstaller and the
      // setup's own user are trusted; any other user, and no owner, are not.
      {L"O:BA" + admin_only, true, false},
      {L"O:SY" + admin_only, true, false},
      {L"O:S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464" + admin_only, true,
       false},
      {L"O:" + self_text + admin_only, true, false},
      {L"O:S-1-5-21-1-2-3-1002" + admin_only, false, false},
      {L"O:AN" + admin_only, false, false},
      {admin_only, false, false},
      // DACLs: no DACL lets everyone write (a null one too, below).
      {L"O:BA", true, true},
      // Reading and executing are no change.
      {L"O:BAD:(A;;0x1200a9;;;WD)(A;;FA;;;BA)", true, false},
      // Each right that changes the object or its content, for another user.
      {L"O:BAD:(A;;0x100;;;BU)", true, true},  // write attributes (an empty folder's junction)
      {L"O:BAD:(A;;0x2;;;BU)", true, true},    // write data, add a file
      {L"O:BAD:(A;;0x4;;;AU)", true, true},    // append, add a folder
      {L"O:BAD:(A;;0x40;;;WD)", true, true},   // delete a child
      {L"O:BAD:(A;;SD;;;BU)", true, true},     // delete it
      {L"O:BAD:(A;;WD;;;BU)", true, true},     // change its permissions
      {L"O:BAD:(A;;WO;;;BU)", true, true},     // take it over
      {L"O:BAD:(A;;GW;;;BU)", true, true},     // generic write
      {L"O:BAD:(A;;GA;;;S-1-5-21-9-9-9-1000)", true, true},
      // What is created inside would inherit it.
      {L"O:BAD:(A;OICIIO;FA;;;AU)", true, true},
      // The trusted accounts and CREATOR OWNER may; denied entries do not count.
      {L"O:BAD:(A;;FA;;;SY)(A;;FA;;;BA)(A;OICIIO;FA;;;CO)(A;;FA;;;" + self_text + L")(D;;FA;;;BU)",
       true, false},
      // An effective entry for CREATOR OWNER names no one who could use it.
      {L"O:BAD:(A;OICI;FA;;;CO)", true, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sddl));
    sddl_descriptor descriptor(c.sddl.c_str());
    EXPECT_EQ(d::owner_is_trusted(descriptor.descriptor, self), c.trusted_owner);
    EXPECT_EQ(d::writable_by_others(descriptor.descriptor, self), c.writable);
  }
  std::vector<unsigned char> null_dacl(SECURITY_DESCRIPTOR_MIN_LENGTH);
  ASSERT_TRUE(::InitializeSecurityDescriptor(null_dacl.data(), SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(null_dacl.data(), TRUE, nullptr, FALSE));
  EXPECT_TRUE(d::writable_by_others(null_dacl.data(), self));
  ::LocalFree(self);
}

// A folder that the installation only passes through (a drive's root
// among them): users may add files and folders to it, but no one else may
// remove or rename what others made in it, rename the folder itself, or
// change its permissions.
TEST_F(Security, KeepsOthersEntriesDecidesOnOwnerAndDacl) {
  const std::wstring self_text = L"S-1-5-21-1-2-3-1001";
  PSID self = nullptr;
  ASSERT_TRUE(::ConvertStringSidToSidW(self_text.c_str(), &self));
  struct case_t {
    std::wstring sddl;
    bool keeps_at_root;
    bool keeps_below;
  };
  // A system drive's root as Windows sets it up: Authenticated Users may add
  // folders, and what inherits from the root (never what the setup makes,
  // which is protected) lets them change it.
  const std::wstring system_root =
      L"D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)(A;OICIIO;SDGXGWGR;;;AU)"
      L"(A;;0x4;;;AU)";
  const case_t cases[] = {
      {L"O:BA" + system_root, true, true},
      {L"O:SY" + system_root, true, true},
      {L"O:" + self_text + system_root, true, true},
      // A folder a user owns: they may give themselves any right on it.
      {L"O:S-1-5-21-1-2-3-1002" + system_root, false, false},
      {system_root, false, false},
      // No DACL lets everyone do everything.
      {L"O:BA", false, false},
      // Adding files and folders, writing attributes, reading, and rights for
      // what is created inside alone leave others' entries where they are.
      {L"O:BAD:(A;;0x1201bf;;;AU)", true, true},
      {L"O:BAD:(A;CI;0x100026;;;BU)", true, true},
      {L"O:BAD:(A;CI;0x116;;;BU)", true, true},
      {L"O:BAD:(A;OICIIO;FA;;;BU)", true, true},
      {L"O:BAD:(A;OICIIO;FA;;;CO)", true, true},
      // Deleting or renaming the folder itself: no one can, at a root.
      {L"O:BAD:(A;;0x1301bf;;;AU)", true, false},
      {L"O:BAD:(A;;SD;;;BU)", true, false},
      // Deleting children, or taking the right to, for another account.
      {L"O:BAD:(A;;0x40;;;AU)", false, false},
      {L"O:BAD:(A;OICI;0x1301ff;;;BU)", false, false},
      {L"O:BAD:(A;;WD;;;WD)", false, false},
      {L"O:BAD:(A;;WO;;;BU)", false, false},
      {L"O:BAD:(A;;GA;;;S-1-5-21-9-9-9-1000)", false, false},
      // The trusted accounts may; denied entries do not count.
      {L"O:BAD:(A;;FA;;;BA)(A;;FA;;;SY)(A;;FA;;;" + self_text + L")(D;;0x40;;;BU)", true, true},
      // An effective entry for CREATOR OWNER names no one who could use it.
      {L"O:BAD:(A;OICI;FA;;;CO)", true, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sddl));
    sddl_descriptor descriptor(c.sddl.c_str());
    EXPECT_EQ(d::keeps_others_entries(descriptor.descriptor, self, true), c.keeps_at_root);
    EXPECT_EQ(d::keeps_others_entries(descriptor.descriptor, self, false), c.keeps_below);
  }
  ::LocalFree(self);
}

// An entry whose account cannot be read (an object entry, which carries its
// object type where a plain entry has its SID) counts against the object
// for each rule: the strict one calls it changeable by others, and a folder
// only passed through does not keep others' entries. Wine's SDDL reader
// takes no object entry, so the DACL is built here.
TEST_F(Security, EntryWhoseAccountCannotBeReadCountsAgainstTheObject) {
  mv::sid users_sid(well_known_sid::users);
  mv::sid administrators(well_known_sid::administrators);
  std::vector<unsigned char> buffer(256);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  ASSERT_TRUE(::InitializeAcl(acl, 256, ACL_REVISION_DS));
  const DWORD sid_length = ::GetLengthSid(users_sid.get());
  std::vector<unsigned char> object_ace(offsetof(ACCESS_ALLOWED_OBJECT_ACE, SidStart) + sid_length);
  auto* ace = reinterpret_cast<ACCESS_ALLOWED_OBJECT_ACE*>(object_ace.data());
  ace->Header.AceType = ACCESS_ALLOWED_OBJECT_ACE_TYPE;
  ace->Header.AceSize = static_cast<WORD>(object_ace.size());
  ace->Mask = FILE_ALL_ACCESS;
  ace->Flags = ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT;
  ace->ObjectType = {0xbf967aba, 0x0de6, 0x11d0, {0xa2, 0x85, 0x00, 0xaa, 0x00, 0x30, 0x49, 0xe2}};
  ace->InheritedObjectType = ace->ObjectType;
  ::CopySid(sid_length, &ace->SidStart, users_sid.get());
  ASSERT_TRUE(::AddAce(acl, ACL_REVISION_DS, MAXDWORD, ace, ace->Header.AceSize));
  SECURITY_DESCRIPTOR folder{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&folder, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&folder, TRUE, acl, FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(&folder, administrators.get(), FALSE));
  ASSERT_TRUE(d::owner_is_trusted(&folder, nullptr));
  EXPECT_TRUE(d::writable_by_others(&folder, nullptr));
  EXPECT_FALSE(d::keeps_others_entries(&folder, nullptr, true));
  EXPECT_FALSE(d::keeps_others_entries(&folder, nullptr, false));
}

// The checks on an open object read its descriptor through the binding; one
// that cannot be read counts as changeable by anyone.
TEST_F(Security, OnlyAdminsCanChangeReadsTheOpenObject) {
  static std::wstring sddl;
  replace(
      "GetSecurityInfo",
      +[](HANDLE, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID* owner, PSID* group,
          PACL* dacl, PACL* sacl, PSECURITY_DESCRIPTOR* descriptor) -> DWORD {
        EXPECT_EQ(type, SE_FILE_OBJECT);
        EXPECT_EQ(information, static_cast<SECURITY_INFORMATION>(OWNER_SECURITY_INFORMATION |
                                                                 DACL_SECURITY_INFORMATION));
        EXPECT_EQ(owner, nullptr);
        EXPECT_EQ(group, nullptr);
        EXPECT_EQ(dacl, nullptr);
        EXPECT_EQ(sacl, nullptr);
        if (sddl.empty()) return ERROR_ACCESS_DENIED;
        return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                      descriptor, nullptr)
                   ? ERROR_SUCCESS
                   : ERROR_INVALID_PARAMETER;
      });
  const HANDLE any = ::GetCurrentProcess();
  sddl = L"O:BAD:P(A;OICI;FA;;;BA)";
  EXPECT_TRUE(mv::only_admins_can_change(any));
  EXPECT_TRUE(mv::owned_by_admins(any));
  sddl = L"O:BAD:(A;;FA;;;BU)";
  EXPECT_FALSE(mv::only_admins_can_change(any));
  EXPECT_TRUE(mv::owned_by_admins(any));
  sddl = L"O:AND:P(A;OICI;FA;;;BA)";
  EXPECT_FALSE(mv::only_admins_can_change(any));
  EXPECT_FALSE(mv::owned_by_admins(any));
  sddl.clear();
  EXPECT_FALSE(mv::only_admins_can_change(any));
  EXPECT_FALSE(mv::owned_by_admins(any));
}

TEST_F(Security, ProtectedFolderSecurityGrantsAdministratorsAndReadsToUsers) {
  mv::protected_folder_security security;
  SECURITY_ATTRIBUTES* attributes = security.attributes();
  EXPECT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_FALSE(attributes->bInheritHandle);
  EXPECT_EQ(dacl_of(attributes->lpSecurityDescriptor), security.dacl());
  EXPECT_THAT(describe(security.dacl()),
              ::testing::ElementsAre(L"0 03 1f01ff S-1-5-32-544", L"0 03 1f01ff S-1-5-18",
                                     L"0 03 1200a9 S-1-5-32-545"));
  EXPECT_EQ(control_of(attributes->lpSecurityDescriptor) & SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  // Such a folder is one that only administrators can change.
  mv::sid admins(well_known_sid::administrators);
  std::vector<unsigned char> absolute(SECURITY_DESCRIPTOR_MIN_LENGTH);
  ASSERT_TRUE(::InitializeSecurityDescriptor(absolute.data(), SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorOwner(absolute.data(), admins.get(), FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(absolute.data(), TRUE, security.dacl(), FALSE));
  EXPECT_TRUE(d::owner_is_trusted(absolute.data(), nullptr));
  EXPECT_FALSE(d::writable_by_others(absolute.data(), nullptr));
}

// The grant on an open object writes the merged DACL to that object,
// keeping the DACL's protection.
TEST_F(Security, AllowUsersAccessOnAnOpenObjectSetsItsDacl) {
  static std::wstring current;
  static std::vector<std::wstring> written;
  static SECURITY_INFORMATION written_information = 0;
  static HANDLE written_handle = nullptr;
  replace(
      "GetSecurityInfo",
      +[](HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
          PSECURITY_DESCRIPTOR* descriptor) -> DWORD {
        return ::ConvertStringSecurityDescriptorToSecurityDescriptorW(
                   current.c_str(), SDDL_REVISION_1, descriptor, nullptr)
                   ? ERROR_SUCCESS
                   : ERROR_INVALID_PARAMETER;
      });
  replace(
      "SetSecurityInfo",
      +[](HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION information, PSID owner,
          PSID group, PACL dacl, PACL sacl) -> DWORD {
        EXPECT_EQ(type, SE_FILE_OBJECT);
        EXPECT_EQ(owner, nullptr);
        EXPECT_EQ(group, nullptr);
        EXPECT_EQ(sacl, nullptr);
        written_handle = object;
        written_information = information;
        written = describe(dacl);
        return ERROR_SUCCESS;
      });
  const HANDLE object = reinterpret_cast<HANDLE>(0x1234);
  current = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";
  EXPECT_TRUE(mv::allow_users_access(object, 0x1301BF, 3));
  EXPECT_EQ(written_handle, object);
  EXPECT_EQ(written_information, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION);
  EXPECT_THAT(written,
              ::testing::ElementsAre(L"0 03 1f01ff S-1-5-32-544", L"0 03 1301bf S-1-5-32-545"));
  current = L"O:BAD:AI(A;OICIID;FA;;;BA)";
  EXPECT_TRUE(mv::allow_users_access(object, 0x13019F, 0));
  EXPECT_EQ(written_information, DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION);
  current = L"(";
  EXPECT_FALSE(mv::allow_users_access(object, 0x13019F, 0));
}

}  // namespace

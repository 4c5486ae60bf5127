// What an ordinary user could plant where the setup works, for the tests:
// links (host_links.hpp), and a seam for the owner and DACL checks, which
// Wine cannot show (it keeps the owner of every file the same): the
// security of objects whose path holds "planted" reads as a user's.
#pragma once

#include "host_links.hpp"
#include "unlinked_paths.hpp"

#include <mv/advapi32.hpp>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <string_view>

namespace planted_test {

// While it lives, objects whose path holds "planted" are owned by a user who
// may change them.
struct planted_folder_security {
  static DWORD WINAPI get(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION information,
                          PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                          PSECURITY_DESCRIPTOR* descriptor) {
    if (mv::final_path(object).find(L"planted") != std::wstring::npos)
      return ConvertStringSecurityDescriptorToSecurityDescriptorW(
                 L"O:S-1-5-21-1-2-3-1001D:(A;OICI;FA;;;S-1-5-21-1-2-3-1001)", SDDL_REVISION_1,
                 descriptor, nullptr)
                 ? ERROR_SUCCESS
                 : GetLastError();
    return GetSecurityInfo(object, type, information, owner, group, dacl, sacl, descriptor);
  }
  static FARPROC find(HMODULE module, const char* name) {
    if (std::string_view(name) == "GetSecurityInfo")
      return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&get));
    return mv::details::system_advapi32_binder().find_entry(module, name);
  }
  static HMODULE load() { return mv::details::system_advapi32_binder().load_module(); }
  static constexpr mv::details::advapi32_binder binder{&load, &find};

  planted_folder_security() { mv::details::set_advapi32_binder(&binder); }
  ~planted_folder_security() { mv::details::set_advapi32_binder(nullptr); }
};

}  // namespace planted_test

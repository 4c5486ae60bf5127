// The tests' seam for the owner and DACL checks, which Wine cannot show (it
// answers every path with one made-up descriptor): a binder of advapi32.dll
// in which GetSecurityInfo answers chosen descriptors for chosen paths.
#pragma once

#include "unlinked_paths.hpp"

#include <mv/advapi32.hpp>

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <string_view>

namespace security_seam {

// What an object whose path holds "planted" reads as: a folder that a user
// made and owns; else empty.
inline std::wstring planted_sddl(const std::wstring& path) {
  return path.find(L"planted") != std::wstring::npos
             ? L"O:S-1-5-21-1-2-3-1001D:(A;OICI;FA;;;S-1-5-21-1-2-3-1001)"
             : std::wstring();
}

// A binder over the real advapi32.dll whose GetSecurityInfo answers, for an
// object whose path SddlOf gives a descriptor (as SDDL), that descriptor,
// and for any other object the system's.
template <std::wstring (*SddlOf)(const std::wstring&)>
struct security_info_binder {
  static DWORD WINAPI get(HANDLE object, SE_OBJECT_TYPE type, SECURITY_INFORMATION information,
                          PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                          PSECURITY_DESCRIPTOR* descriptor) {
    const std::wstring sddl = SddlOf(mv::final_path(object));
    if (!sddl.empty())
      return ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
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
};

}  // namespace security_seam

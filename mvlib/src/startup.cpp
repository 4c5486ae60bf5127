// Library start-up: the runtime step, the application step and the paths.
#include <mv/startup.hpp>

#include <mv/error.hpp>
#include <mv/kernel_objects.hpp>
#include <mv/language.hpp>
#include <mv/version_info.hpp>

#include "run_once.hpp"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <comdef.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cstdlib>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace mv {
namespace {

using details::run_once;

// These three guards are initialised statically, so they can be used from static start-up objects
// in any order. The start-time guard is used only inside the runtime step.
INIT_ONCE runtime_once = INIT_ONCE_STATIC_INIT;
INIT_ONCE start_time_once = INIT_ONCE_STATIC_INIT;
INIT_ONCE application_once = INIT_ONCE_STATIC_INIT;

// Each flag is set after its entry step has returned, and the matching runtime_started,
// lib_started or mfc_lib_started reports it. The MFC flag changes only through
// mark_mfc_lib_started.
bool runtime_entry_done = false;
bool lib_entry_done = false;
bool mfc_entry_done = false;

struct start_time_record {
  boost::posix_time::ptime local;
  std::chrono::steady_clock::time_point steady;
};

// The function-local static is built on first use, so code that runs during static start-up can
// call it before or after capture_start_time. The record stays default-constructed until
// capture_start_time fills it.
start_time_record& start_time_storage() {
  static start_time_record record;
  return record;
}

// This stays empty until initialize_application stores the identifier.
std::wstring& application_id_storage() {
  static std::wstring id;
  return id;
}

// While this is null, effective_comctl32_version asks comctl32_version.
// set_comctl32_version_reader swaps in another source.
details::comctl32_version_reader version_reader = nullptr;

// A known folder with an optional subfolder; throws the HRESULT on failure.
std::filesystem::path known_folder(REFKNOWNFOLDERID id, const wchar_t* subfolder) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw);
  // The text is owned before the result is checked, so CoTaskMemFree also runs when the call
  // fails. A null pointer on success gives an empty path.
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> text(raw, &CoTaskMemFree);
  if (FAILED(hr)) throw_error(static_cast<long>(hr));
  std::filesystem::path result(text.get() ? text.get() : L"");
  if (subfolder) result = result / subfolder;
  return result;
}

// Loaded library released on every path out, unless it was already loaded.
struct loaded_module {
  HMODULE handle = nullptr;
  // This is true only when the constructor loaded the module itself. A handle from
  // GetModuleHandleW adds no reference, so it must not be freed.
  bool owned = false;
  loaded_module(const loaded_module&) = delete;
  loaded_module& operator=(const loaded_module&) = delete;
  explicit loaded_module(const wchar_t* name) {
    handle = GetModuleHandleW(name);
    if (!handle) {
      handle = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
      if (!handle) handle = LoadLibraryExW(name, nullptr, 0);
      owned = handle != nullptr;
    }
  }
  ~loaded_module() {
    if (owned) FreeLibrary(handle);
  }
};

// Whether an encoded assembly identity names version 6 or later.
bool identity_is_v6(std::wstring_view identity) {
  const auto at = identity.find(L"version=");
  if (at == std::wstring_view::npos) return false;
  std::size_t i = at + 8;
  while (i < identity.size() && (identity[i] == L'"' || identity[i] == L'\'')) ++i;
  unsigned major = 0;
  bool digits = false;
  for (; i < identity.size() && identity[i] >= L'0' && identity[i] <= L'9'; ++i) {
    major = major * 10 + static_cast<unsigned>(identity[i] - L'0');
    digits = true;
    // The cap keeps the number from overflowing. Any value past 1000 already passes the test.
    if (major > 1000) break;
  }
  return digits && major >= 6;
}

}  // namespace

const std::wstring& application_id() { return application_id_storage(); }

std::filesystem::path module_path() {
  // The run time's copy of the path is filled into a MAX_PATH buffer; one
  // that fills it may have been cut, so the system is asked instead.
  if (_wpgmptr && *_wpgmptr && wcslen(_wpgmptr) < MAX_PATH - 1)
    return std::filesystem::path(_wpgmptr);
  // module_file_name grows its buffer until the whole path fits.
  return std::filesystem::path(details::module_file_name(nullptr));
}

std::filesystem::path documents_folder() {
  // If the lookup throws, the static stays unset and the next call tries again. Later calls get
  // the cached copy.
  static const std::filesystem::path cache = known_folder(FOLDERID_Documents, nullptr);
  return cache;
}

std::filesystem::path common_data_folder() {
  static const std::filesystem::path cache = known_folder(FOLDERID_ProgramData, L"Morvane");
  return cache;
}

std::filesystem::path user_data_folder() {
  static const std::filesystem::path cache = known_folder(FOLDERID_RoamingAppData, L"Morvane");
  return cache;
}

boost::posix_time::ptime process_start_time() { return start_time_storage().local; }

std::chrono::steady_clock::time_point process_start_steady() { return start_time_storage().steady; }

namespace details {

// For example, take capacity 260 and a 300-character path. The call returns 260, equal to the
// size, so the buffer doubles to 520 and the next pass returns all 300 characters. The error is
// cleared first so that a stale ERROR_INSUFFICIENT_BUFFER cannot pass for a cut path. The doubling
// stops at 0x10000 characters with an error, and a capacity below 2 is raised to 2.
std::wstring module_file_name(HMODULE module, std::size_t capacity) {
  // A path that fills the buffer may have been cut: ask again with more room.
  std::vector<wchar_t> buffer(capacity < 2 ? 2 : capacity, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetModuleFileNameW(module, buffer.data(), size);
    if (n == 0) throw_error(static_cast<long>(GetLastError()));
    if (n < size && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
      return std::wstring(buffer.data(), n);
    if (buffer.size() >= 0x10000) throw_error(ERROR_INSUFFICIENT_BUFFER);
    buffer.assign(buffer.size() * 2, L'\0');
  }
}

// The box has no owner and is task-modal, and the process ends with code -11 without returning.
void initialization_error() {
  MessageBoxW(nullptr, L"Initialization Error", nullptr,
              MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
  std::exit(-11);
}

bool install_global_locale(const std::string& name) {
  std::locale::global(locale_or_fallback(name));
  // Success means the new global locale carries a ctype<char> facet.
  return std::has_facet<std::ctype<char>>(std::locale());
}

bool set_user_default_locale() {
  wchar_t buffer[LOCALE_NAME_MAX_LENGTH] = {};
  std::string name;
  // Each wide character is cut to a char. If the lookup fails, the name stays empty and is passed
  // on as it is.
  if (LCIDToLocaleName(LOCALE_USER_DEFAULT, buffer, LOCALE_NAME_MAX_LENGTH, 0) > 0) {
    for (const wchar_t* p = buffer; *p; ++p) name.push_back(static_cast<char>(*p));
  }
  // This turns off per-thread locales, so the global locale set next applies to every thread.
  _configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
  return install_global_locale(name);
}

void capture_start_time() {
  auto& record = start_time_storage();
  record.steady = std::chrono::steady_clock::now();
  record.local = boost::posix_time::microsec_clock::local_time();
}

bool initialize_runtime() {
  run_once(runtime_once, [] {
    // The existing mode bits are kept, and the critical-error and open-file message boxes are
    // turned off. A locale failure ends the process.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    if (!set_user_default_locale()) initialization_error();
    run_once(start_time_once, capture_start_time);
  });
  // The flag is set on every call, not only on the one that ran the step.
  runtime_entry_done = true;
  return true;
}

std::uint32_t comctl32_version() {
  loaded_module comctl(L"Comctl32.dll");
  if (!comctl.handle) return 0;
  const auto get_version = reinterpret_cast<DLLGETVERSIONPROC>(
      reinterpret_cast<void*>(GetProcAddress(comctl.handle, "DllGetVersion")));
  if (!get_version) return 0;
  DLLVERSIONINFO info{};
  info.cbSize = sizeof(info);
  if (FAILED(get_version(&info))) return 0;
  // The major version sits in the high 16 bits and the minor in the low ones. For example, 6.16
  // gives 0x00060010, and 0x60000 stands for 6.0.
  return (info.dwMajorVersion & 0xFFFF) << 16 | (info.dwMinorVersion & 0xFFFF);
}

bool running_under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

bool comctl32_redirected_to_v6() {
  ACTCTX_SECTION_KEYED_DATA data{};
  data.cbSize = sizeof(data);
  // This finds the DLL redirection for comctl32 in the active activation context. The returned
  // context handle is released at the end. The first query, with no buffer, only reports the size
  // needed.
  if (!FindActCtxSectionStringW(FIND_ACTCTX_SECTION_KEY_RETURN_HACTCTX, nullptr,
                                ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, L"comctl32.dll", &data))
    return false;
  // The redirection must lead to the version 6 assembly.
  bool v6 = false;
  SIZE_T needed = 0;
  DWORD index = data.ulAssemblyRosterIndex;
  QueryActCtxW(0, data.hActCtx, &index, AssemblyDetailedInformationInActivationContext, nullptr, 0,
               &needed);
  if (needed > 0) {
    std::vector<unsigned char> buffer(needed);
    if (QueryActCtxW(0, data.hActCtx, &index, AssemblyDetailedInformationInActivationContext,
                     buffer.data(), buffer.size(), &needed)) {
      const auto* info =
          reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
      // The identity length is in bytes, so it is divided by the size of a wide character.
      if (info->lpAssemblyEncodedAssemblyIdentity)
        v6 = identity_is_v6(
            std::wstring_view(info->lpAssemblyEncodedAssemblyIdentity,
                              info->ulEncodedAssemblyIdentityLength / sizeof(wchar_t)));
    }
  }
  if (data.hActCtx) ReleaseActCtx(data.hActCtx);
  return v6;
}

std::uint32_t apply_wine_comctl32_rule(std::uint32_t version, bool under_wine,
                                       bool redirected_to_v6) {
  // Wine's DllGetVersion answers 5.81 for its version 6 controls too; the
  // activation context is the reliable sign there. Windows is not affected.
  if (under_wine && redirected_to_v6 && version < 0x60000) return 0x60000;
  return version;
}

comctl32_version_reader set_comctl32_version_reader(comctl32_version_reader reader) {
  const auto previous = version_reader;
  version_reader = reader;
  // The previous reader is returned so a caller can put it back.
  return previous;
}

std::uint32_t effective_comctl32_version() {
  const std::uint32_t version = version_reader ? version_reader() : comctl32_version();
  // The activation-context query runs only under Wine and only when the version reads below 6.
  if (version >= 0x60000 || !running_under_wine()) return version;
  return apply_wine_comctl32_rule(version, true, comctl32_redirected_to_v6());
}

void com_error_handler(HRESULT hr, IErrorInfo*) { throw_error(static_cast<long>(hr)); }

void initialize_application() {
  // The whole step runs from static start-up objects, where an exception
  // would end the process without a word: every failure, also one of the
  // application id's fallback on the program's path, stops the program with
  // the start-up's own box.
  try {
    (void)common_data_folder();
    (void)user_data_folder();
    (void)documents_folder();
    // A version below 6 ends up in initialization_error through the catch below.
    if (effective_comctl32_version() < 0x60000) throw std::logic_error("logic error");
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_LINK_CLASS;
    InitCommonControlsEx(&icc);

    const version_info own;
    std::wstring id = own.value(L"ApplicationId");
    // Fallback order: the ApplicationId version value, then the product name, then the program
    // file's stem.
    if (id.empty()) id = own.product_name();
    if (id.empty()) id = module_path().stem().wstring();
    application_id_storage() = std::move(id);

    (void)instance_semaphore();
  } catch (const std::exception&) {
    initialization_error();
  }

  // COM errors raised through the comdef helpers are turned into throw_error with their HRESULT.
  _set_com_error_handler(&com_error_handler);
}

void run_application_step() { run_once(application_once, initialize_application); }

bool initialize_lib() {
  // The runtime step, with its locale and start time, always runs before the application step.
  initialize_runtime();
  run_application_step();
  lib_entry_done = true;
  return true;
}

bool runtime_started() { return runtime_entry_done; }

bool lib_started() { return lib_entry_done; }

bool mfc_lib_started() { return mfc_entry_done; }

void mark_mfc_lib_started() { mfc_entry_done = true; }

}  // namespace details
}  // namespace mv

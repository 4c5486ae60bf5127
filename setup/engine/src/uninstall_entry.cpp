#include "uninstall_entry.hpp"

#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <system_error>

#include <mv/format.hpp>
#include <mv/product.hpp>
#include <mv/registry.hpp>

#include <mv_maker.h>

#include "install_journal.hpp"
#include "product_identity.hpp"
#include "quote_spaces.hpp"

namespace {

LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& data) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

LSTATUS SetDword(HKEY key, const wchar_t* name, DWORD data) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
}

std::wstring ProductKeyOf(const UninstallEntryPlace& place) {
  return place.productKey.empty() ? ProductRegistryKey() : place.productKey;
}

}  // namespace

std::wstring ProductRegistryKey() { return mv::product_code_name(setup_product::code); }

std::wstring QuoteUninstallString(const std::wstring& path) {
  if (path.size() >= 2 && path.front() == L'"') return path;
  return QuoteSpaces(path);
}

std::wstring UnquoteUninstallString(const std::wstring& value) {
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"')
    return value.substr(1, value.size() - 2);
  return value;
}

std::vector<UninstallValue> UninstallEntryValues(const std::wstring& programPath,
                                                 const std::wstring& uninstallerPath,
                                                 mv::ui_language language) {
  const std::wstring web = L"" MV_MAKER_WEB_ADDRESS;
  return {
      {L"DisplayName", REG_SZ, GetProductName(false)},
      // Quoted when it holds a blank, as the system's program list expects.
      {L"UninstallString", REG_SZ, QuoteUninstallString(uninstallerPath)},
      {L"DisplayIcon", REG_SZ, programPath + L",0"},
      {L"DisplayVersion", REG_SZ, setup_product::version_string},
      {L"Publisher", REG_SZ, L"Morvane"},
      {L"URLInfoAbout", REG_SZ, web},
      {L"HelpLink", REG_SZ, web},
      {L"URLUpdateInfo", REG_SZ, web},
      {L"HelpTelephone", REG_SZ, L"" MV_MAKER_TELEPHONE},
      {L"NoModify", REG_DWORD, {}, 1},
      {L"NoRepair", REG_DWORD, {}, 1},
      {L"MvLanguage", REG_DWORD, {}, static_cast<DWORD>(language)},
  };
}

bool WriteUninstallEntry(InstallJournal& journal, const std::wstring& programPath,
                         const std::wstring& uninstallerPath, mv::ui_language language,
                         const UninstallEntryPlace& place) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(place.root, place.uninstallKey.c_str(), 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS)
    return false;
  const mv::registry_key uninstall(key);
  // An existing key is saved before anything in it changes; a new one is
  // journaled before it is made.
  const std::wstring name = ProductKeyOf(place);
  key = nullptr;
  mv::registry_key product;
  if (RegOpenKeyExW(uninstall, name.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    product.reset(key);
    if (!journal.AddUninstallKey(product)) return false;
  } else {
    if (!journal.AddUninstallKey(nullptr) ||
        RegCreateKeyExW(uninstall, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      journal.SetResult(false);
      return false;
    }
    product.reset(key);
  }

  bool result = true;
  for (const UninstallValue& value : UninstallEntryValues(programPath, uninstallerPath, language)) {
    const LSTATUS status = value.type == REG_DWORD ? SetDword(product, value.name, value.number)
                                                   : SetString(product, value.name, value.text);
    // Only the two values the system's program list needs decide the result.
    if (std::wcscmp(value.name, L"DisplayName") == 0 ||
        std::wcscmp(value.name, L"UninstallString") == 0)
      result = result && status == ERROR_SUCCESS;
  }

  // On the disk before the installation is complete.
  result = journal.FlushKey(product) == ERROR_SUCCESS && result;
  product.reset();
  journal.SetResult(result);
  return result;
}

bool WriteProductPathValue(InstallJournal& journal, const std::wstring& programPath,
                           const UninstallEntryPlace& place) {
  mv::registry_key maker;
  try {
    maker = mv::create_registry_key(place.root, place.makerKey.c_str());
  } catch (const std::system_error&) {
    // Like every step after the files, this one fails without stopping the
    // installation.
    return false;
  }
  const std::wstring name = ProductKeyOf(place) + L" Path";
  // What was there is journaled before it changes.
  std::optional<std::wstring> previous;
  std::wstring text;
  if (mv::read_registry_string(maker, name.c_str(), text)) previous = text;
  if (!journal.AddProductPathValue(place.makerKey, name, previous)) return false;
  const bool written = SetString(maker, name.c_str(), programPath) == ERROR_SUCCESS &&
                       journal.FlushKey(maker) == ERROR_SUCCESS;
  journal.SetResult(written);
  return written;
}

std::wstring BuildRegistrationCommandLine(const std::wstring& programPath,
                                          std::uint64_t installedVersion) {
  std::wstring line = QuoteSpaces(programPath) + L" /Register /Background";
  if (installedVersion != 0) {
    static constexpr wchar_t pattern[] = L" /update=%|1$016x|";
    line += mv::format(pattern, std::size(pattern) - 1, installedVersion);
  }
  return line;
}

bool RunRegistration(InstallJournal& journal, mv::named_mutex& mutex,
                     const std::wstring& programPath, std::uint64_t installedVersion) {
  journal.AddClassRegistration();
  std::wstring commandLine = BuildRegistrationCommandLine(programPath, installedVersion);
  wchar_t folder[MAX_PATH] = {};
  if (programPath.size() < MAX_PATH) {
    programPath.copy(folder, programPath.size());
    PathRemoveFileSpecW(folder);
  }

  // The product shares the single-instance mutex: let it go for the run.
  mutex.unlock();

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNOACTIVATE;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, HIGH_PRIORITY_CLASS,
                      nullptr, folder[0] ? folder : nullptr, &startup, &process)) {
    journal.SetResult(false);
    mutex.try_lock();
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  if (!GetExitCodeProcess(process.hProcess, &exitCode)) exitCode = 0;
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // Whether it is owned again is not looked at: another instance may have
  // taken it meanwhile.
  mutex.try_lock();

  const bool result = exitCode == kRegistrationSucceeded;
  journal.SetResult(result);
  if (result) {
    const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_FLUSH, nullptr, nullptr);
    SetCursor(previous);
  }
  return result;
}

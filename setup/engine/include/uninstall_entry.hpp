// Making the installed product known to Windows and to later setups: the
// product's entry under the Windows "Uninstall" key, the installed program's
// path under the maker's key, and the program's registration run.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include <mv/kernel_objects.hpp>
#include <mv/language.hpp>

class InstallJournal;

// Where the entry goes. The defaults are the product's own places; tests
// point them elsewhere.
struct UninstallEntryPlace {
  HKEY root = HKEY_LOCAL_MACHINE;
  std::wstring uninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  // The product's subkey; empty: mv::product_code_name of the product code.
  std::wstring productKey;
  std::wstring makerKey = L"Software\\Morvane";
};

// The product's key under the Uninstall key ("Orvanta 7").
std::wstring ProductRegistryKey();

// "UninstallString" as the system's program list expects it: the path in
// double quotes when it holds a blank, else unchanged.
std::wstring QuoteUninstallString(const std::wstring& path);
// The path of an "UninstallString" value, with surrounding quotes removed.
std::wstring UnquoteUninstallString(const std::wstring& value);

// One value of the Uninstall entry: REG_SZ text or REG_DWORD number.
struct UninstallValue {
  const wchar_t* name;
  DWORD type;
  std::wstring text;
  DWORD number = 0;
};

// The values of the entry in the order they are written.
std::vector<UninstallValue> UninstallEntryValues(const std::wstring& programPath,
                                                 const std::wstring& uninstallerPath,
                                                 mv::ui_language language);

// Writes the product's Uninstall entry (DisplayName, UninstallString,
// DisplayIcon, DisplayVersion, Publisher, URLInfoAbout, HelpLink,
// URLUpdateInfo, HelpTelephone, NoModify, NoRepair, MvLanguage, in this order)
// and journals it: an existing key is saved first so that a rollback restores
// it. True when the key was created and DisplayName and UninstallString were
// written. Nothing is journaled when the key cannot be opened or created.
bool WriteUninstallEntry(InstallJournal& journal, const std::wstring& programPath,
                         const std::wstring& uninstallerPath, mv::ui_language language,
                         const UninstallEntryPlace& place = {});

// Stores the installed program's path as "<product key> Path" under the
// maker's key, where later setups find the installed product, journaled
// first (a rollback puts back what was there) and made durable. True when it
// was written.
bool WriteProductPathValue(InstallJournal& journal, const std::wstring& programPath,
                           const UninstallEntryPlace& place = {});

// The registration command line: the program's path (quoted when it holds a
// blank), " /Register /Background" and, for an update (installedVersion not
// 0), " /update=" with the older version as 16 lower-case hex digits.
std::wstring BuildRegistrationCommandLine(const std::wstring& programPath,
                                          std::uint64_t installedVersion);

// The exit code by which the product's program reports a registration done.
inline constexpr DWORD kRegistrationSucceeded = static_cast<DWORD>(-10);

// Runs the installed program's registration and waits for it, journaled as a
// class registration. The single-instance mutex is let go for the run, since
// the product shares it, and taken again afterwards. When the program
// answers -10 the shell is told to take up the new file associations. True
// for exit code -10.
bool RunRegistration(InstallJournal& journal, mv::named_mutex& mutex,
                     const std::wstring& programPath, std::uint64_t installedVersion);

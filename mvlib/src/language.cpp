// User-interface language state and the language table.
#include "mv/language.hpp"

#include "mv/codepage.hpp"

#include <clocale>
#include <cstdlib>
#include <exception>
#include <locale.h>

namespace mv {
namespace {

struct language_row {
  LCID lcid;
  WORD primary;  // primary language id (low 10 bits of a LANGID) that selects it
};

// Index order is fixed: it is stored in the registry and in layouts.
constexpr language_row language_table[language_count] = {
    {0x040C, 0x0C},  // French
    {0x0409, 0x09},  // English
    {0x0407, 0x07},  // German
    {0x0C0A, 0x0A},  // Spanish
    {0x0816, 0x16},  // Portuguese
    {0x0413, 0x13},  // Dutch
    {0x0406, 0x06},  // Danish
    {0x041F, 0x1F},  // Turkish
    {0x0402, 0x02},  // Bulgarian
    {0x0418, 0x18},  // Romanian
    {0x0804, 0x04},  // Chinese (simplified): sub-languages 2 and 4 only
    {0x0410, 0x10},  // Italian
    {0x0405, 0x05},  // Czech
    {0x0414, 0x14},  // Norwegian
    {0x0408, 0x08},  // Greek
    {0x0415, 0x15},  // Polish
    {0x040D, 0x0D},  // Hebrew
    {0x042A, 0x2A},  // Vietnamese
    {0x0411, 0x11},  // Japanese
    {0x040E, 0x0E},  // Hungarian
    {0x081A, 0x1A},  // Serbian (Latin); also Croatian and Bosnian users
};

constexpr WORD primary_of(DWORD id) noexcept { return static_cast<WORD>(id & 0x3FF); }

// The row a user's LANGID selects, or -1.
ui_language language_of_langid(LANGID id) noexcept {
  const WORD primary = primary_of(id);
  for (ui_language i = 0; i < language_count; ++i) {
    if (language_table[i].primary != primary) continue;
    if (primary == 0x04) {
      const int sub = id >> 10;
      if (sub != 2 && sub != 4) return -1;
    }
    return i;
  }
  return -1;
}

language_state create_language_state() {
  language_state s;
  s.available = 1;
  s.language = 0;
  s.lcid = details::user_language_lcid(0);
  s.code_page = 1252;
  s.resource_module = nullptr;
  s.rtl = false;
  // One locale for every thread.
  _configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
  details::set_process_locale(s.language);
  SetThreadLocale(details::user_language_lcid(s.language));
  return s;
}

// The run time linked here (msvcrt) knows "Language_Country.CodePage" names
// but not locale names such as "de-DE"; this gives the former for the latter.
std::string crt_locale_name(const std::string& locale_name) {
  const std::wstring wide = a2w(locale_name);
  const LCID lcid = LocaleNameToLCID(wide.c_str(), 0);
  if (lcid == 0) return {};
  auto info = [lcid](LCTYPE type) {
    wchar_t buf[128];
    const int n = GetLocaleInfoW(lcid, type, buf, 128);
    return n > 0 ? std::wstring(buf, static_cast<std::size_t>(n - 1)) : std::wstring();
  };
  const std::wstring language = info(LOCALE_SENGLISHLANGUAGENAME);
  const std::wstring country = info(LOCALE_SENGLISHCOUNTRYNAME);
  if (language.empty() || country.empty()) return {};
  std::wstring name = language + L"_" + country;
  const std::wstring cp = info(LOCALE_IDEFAULTANSICODEPAGE);
  if (!cp.empty() && cp != L"0") name += L"." + cp;
  return w2a(name);
}

void set_crt_category(int category, const std::string& name) {
  if (std::setlocale(category, name.c_str()) || name.empty()) return;
  const std::string legacy = crt_locale_name(name);
  if (!legacy.empty()) std::setlocale(category, legacy.c_str());
}

}  // namespace

namespace details {

nls_provider& nls() {
  static nls_provider provider{&GetUserDefaultLCID, &GetUserDefaultLangID, &GetLocaleInfoW,
                               &LCIDToLocaleName};
  return provider;
}

LCID user_language_lcid(ui_language language) noexcept {
  const LCID user = nls().user_default_lcid();
  const LCID table = language_lcid(language);
  return LOWORD(user) == table ? user : table;
}

std::locale locale_or_fallback(const std::string& name) {
  try {
    return std::locale(name);
  } catch (const std::exception&) {
  }
  // libstdc++ builds without named locales throw for "" too when LANG or
  // LC_ALL names anything but C/POSIX; the classic locale is the last resort.
  try {
    return std::locale("");
  } catch (const std::exception&) {
  }
  return std::locale::classic();
}

std::locale language_locale(ui_language language) {
  std::string name;
  try {
    name = language_locale_name(language);
  } catch (const std::exception&) {
    // No name: the user-preferred locale, as for a refused one.
  }
  return locale_or_fallback(name);
}

void set_process_locale(ui_language language) {
  const std::locale lang = language_locale(language);
  std::locale::global(std::locale(
      std::locale(), lang,
      std::locale::collate | std::locale::ctype | std::locale::monetary | std::locale::time));
  std::setlocale(LC_ALL, "C");
  try {
    const std::string name = language_locale_name(language);
    set_crt_category(LC_CTYPE, name);
    set_crt_category(LC_COLLATE, name);
    set_crt_category(LC_TIME, name);
    set_crt_category(LC_MONETARY, name);
  } catch (const std::exception&) {
  }
}

}  // namespace details

language_state& get_language_state() {
  static language_state state = create_language_state();
  return state;
}

void set_ui_language(ui_language language) noexcept {
  language_state& s = get_language_state();
  if (language != s.language) {
    try {
      details::set_process_locale(language);
    } catch (...) {
      // The locale stays as it was; the language still switches.
    }
  }
  s.language = language;
  s.lcid = details::user_language_lcid(language);
  DWORD cp = 0;
  details::nls().get_locale_info(s.lcid, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                                 reinterpret_cast<LPWSTR>(&cp), sizeof(cp) / sizeof(WCHAR));
  if (cp == 0) cp = GetACP();
  s.code_page = cp;
  s.resource_module = nullptr;
  try {
    s.rtl = is_rtl_language(language);
  } catch (...) {
    s.rtl = language == lang::hebrew;
  }
}

ui_language default_ui_language(language_mask mask) noexcept {
  if (mask == 0) mask = get_language_state().available;
  const ui_language user = language_of_langid(details::nls().user_default_langid());
  if (user >= 0 && (mask & language_bit(user))) return user;
  return (mask & language_bit(lang::english)) ? lang::english : lang::french;
}

LCID language_lcid(ui_language language) noexcept {
  if (language < 0 || language >= language_count) return 0;
  return language_table[language].lcid;
}

std::string language_locale_name(ui_language language) {
  LCID lcid = details::user_language_lcid(language);
  if (primary_of(lcid) == primary_of(details::nls().user_default_langid()))
    lcid = LOCALE_USER_DEFAULT;
  wchar_t name[LOCALE_NAME_MAX_LENGTH];
  const int n = details::nls().lcid_to_locale_name(lcid, name, LOCALE_NAME_MAX_LENGTH, 0);
  if (n <= 0) return {};
  return w2a(name, name + (n - 1));
}

std::wstring locale_native_name(LCID lcid) {
  const auto get = details::nls().get_locale_info;
  const int n = get(lcid, LOCALE_SNATIVELANGNAME, nullptr, 0);
  if (n <= 0) return {};
  std::wstring name(static_cast<std::size_t>(n), L'\0');
  if (get(lcid, LOCALE_SNATIVELANGNAME, name.data(), n) <= 0) return {};
  name.resize(static_cast<std::size_t>(n - 1));
  return name;
}

std::wstring native_language_name(ui_language language) {
  std::wstring name = locale_native_name(details::user_language_lcid(language));
  if (!name.empty()) {
    const wchar_t* next = CharNextW(name.c_str());
    CharUpperBuffW(name.data(), static_cast<DWORD>(next - name.c_str()));
  }
  return name;
}

bool is_rtl_language(ui_language language) {
  LOCALESIGNATURE sig{};
  const LCID lcid = LOWORD(language_lcid(language));
  if (details::nls().get_locale_info(lcid, LOCALE_FONTSIGNATURE, reinterpret_cast<LPWSTR>(&sig),
                                     sizeof(sig) / sizeof(WCHAR)) > 0)
    return ((sig.lsUsb[3] >> 27) & 1) != 0;
  return language == lang::hebrew;
}

}  // namespace mv

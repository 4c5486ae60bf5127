// User-interface languages and the process-wide language state.
//
// The library knows 21 languages by a fixed index (stored in the registry and
// in toolbar layouts, so the order never changes). One record per process
// holds the current language, its LCID and ANSI code page, the module searched
// first for resources and the right-to-left flag; switching the language also
// switches the process locale's text categories.
#pragma once

#include <windows.h>

#include <cstdint>
#include <locale>
#include <string>

namespace mv {

using ui_language = std::int32_t;     // 0..20, see mv::lang
using language_mask = std::uint32_t;  // bit n for language n

inline constexpr ui_language language_count = 21;

namespace lang {
inline constexpr ui_language french = 0;
inline constexpr ui_language english = 1;
inline constexpr ui_language german = 2;
inline constexpr ui_language spanish = 3;
inline constexpr ui_language portuguese = 4;
inline constexpr ui_language dutch = 5;
inline constexpr ui_language danish = 6;
inline constexpr ui_language turkish = 7;
inline constexpr ui_language bulgarian = 8;
inline constexpr ui_language romanian = 9;
inline constexpr ui_language chinese = 10;
inline constexpr ui_language italian = 11;
inline constexpr ui_language czech = 12;
inline constexpr ui_language norwegian = 13;
inline constexpr ui_language greek = 14;
inline constexpr ui_language polish = 15;
inline constexpr ui_language hebrew = 16;
inline constexpr ui_language vietnamese = 17;
inline constexpr ui_language japanese = 18;
inline constexpr ui_language hungarian = 19;
inline constexpr ui_language serbian = 20;
}  // namespace lang

constexpr language_mask language_bit(ui_language language) noexcept {
  return language_mask{1} << language;
}

// The one language record of the process.
struct language_state {
  language_mask available = 1;        // languages the program offers
  ui_language language = 0;           // current language
  LCID lcid = 0;                      // its LCID (the user's own when it matches)
  std::uint32_t code_page = 1252;     // its ANSI code page
  HMODULE resource_module = nullptr;  // searched first for resources; null: not yet chosen
  bool rtl = false;                   // written right to left
};

// The record, created on first call (which also sets the process locale and
// the thread locale for French).
language_state& get_language_state();

// Makes a language current: process locale (when it changes), LCID, code
// page, resource module (reset to null) and right-to-left flag.
void set_ui_language(ui_language language) noexcept;

// The language chosen for the user among mask (0: the record's available
// languages): the user's own when offered, else English when offered, else
// French.
ui_language default_ui_language(language_mask mask = 0) noexcept;

// The table LCID of a language; 0 for an index outside 0..20.
LCID language_lcid(ui_language language) noexcept;

// The locale name of a language ("fr-FR"), in the thread's ANSI code page;
// empty when the system gives none.
std::string language_locale_name(ui_language language);

// The language's own name of a locale; empty on failure.
std::wstring locale_native_name(LCID lcid);

// The language's own name with a capital first letter, for language lists.
std::wstring native_language_name(ui_language language);

bool is_rtl_language(ui_language language);

namespace details {

// The standard-library locale of a name; a name the run time refuses gives
// the user-preferred locale, and when that is refused too, the classic one.
// Never fails.
std::locale locale_or_fallback(const std::string& name);

// The standard-library locale of a language (locale_or_fallback of its
// locale name); never fails.
std::locale language_locale(ui_language language);

// Switches the global C++ locale's collate, ctype, monetary and time
// categories and the run time's LC_CTYPE, LC_COLLATE, LC_TIME, LC_MONETARY to
// the language; numbers keep the "C" rules.
void set_process_locale(ui_language language);

// The LCID of a language by the user-LCID rule: the user's default LCID when
// its low 16 bits are the language's, else the table's.
LCID user_language_lcid(ui_language language) noexcept;

// The system's national-language answers the language rules depend on. Tests
// replace them to play users of other languages and failing queries.
struct nls_provider {
  LCID(WINAPI* user_default_lcid)();
  LANGID(WINAPI* user_default_langid)();
  int(WINAPI* get_locale_info)(LCID, LCTYPE, LPWSTR, int);
  int(WINAPI* lcid_to_locale_name)(LCID, LPWSTR, int, DWORD);
};
nls_provider& nls();

}  // namespace details
}  // namespace mv

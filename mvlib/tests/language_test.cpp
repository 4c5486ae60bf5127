// User-interface language state: table, default choice, switching, locale.
#include "mv/language.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <clocale>
#include <cstring>
#include <locale>
#include <sstream>
#include <string>

namespace {

// Plays a user of another language by replacing the system's answers.
struct fake_user {
  static inline LCID lcid = 0x0409;
  static inline LANGID langid = 0x0409;
  static LCID WINAPI get_lcid() { return lcid; }
  static LANGID WINAPI get_langid() { return langid; }
};

// Wine 8 does not know LCID 0x081A (Serbian Latin): no name, code page or
// native name. Windows names it "sr-Latn-CS" with code page 1250.
bool wine_lacks_serbian_latin() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") &&
         GetLocaleInfoW(0x081A, LOCALE_SNAME, nullptr, 0) == 0;
}

int WINAPI failing_locale_info(LCID, LCTYPE, LPWSTR, int) { return 0; }
int WINAPI failing_locale_name(LCID, LPWSTR, int, DWORD) { return 0; }

LCID asked_lcid = 0;
int WINAPI canadian_locale_name(LCID lcid, LPWSTR out, int n, DWORD) {
  asked_lcid = lcid;
  return lstrcpynW(out, L"fr-CA", n) ? 6 : 0;
}

int WINAPI lower_case_native_name(LCID, LCTYPE, LPWSTR out, int n) {
  static const wchar_t name[] = L"\u00e9lan \u00e9";
  if (!out) return 7;
  return lstrcpynW(out, name, n) ? 7 : 0;
}

class Language : public ::testing::Test {
protected:
  void SetUp() override {
    mv::get_language_state();
    saved_ = mv::details::nls();
  }
  void TearDown() override {
    mv::details::nls() = saved_;
    mv::set_ui_language(mv::lang::french);
  }
  void play_user(LCID lcid) {
    fake_user::lcid = lcid;
    fake_user::langid = LANGIDFROMLCID(lcid);
    mv::details::nls().user_default_lcid = &fake_user::get_lcid;
    mv::details::nls().user_default_langid = &fake_user::get_langid;
  }
  mv::details::nls_provider saved_{};
};

TEST_F(Language, Table) {
  const LCID lcids[mv::language_count] = {0x040C, 0x0409, 0x0407, 0x0C0A, 0x0816, 0x0413, 0x0406,
                                          0x041F, 0x0402, 0x0418, 0x0804, 0x0410, 0x0405, 0x0414,
                                          0x0408, 0x0415, 0x040D, 0x042A, 0x0411, 0x040E, 0x081A};
  for (mv::ui_language i = 0; i < mv::language_count; ++i) {
    EXPECT_EQ(mv::language_lcid(i), lcids[i]) << i;
    EXPECT_EQ(mv::language_bit(i), 1u << i);
    // Each table LCID's own user selects its language.
    play_user(lcids[i]);
    EXPECT_EQ(mv::default_ui_language(0x1FFFFF), i) << i;
  }
  EXPECT_EQ(mv::language_lcid(-1), 0u);
  EXPECT_EQ(mv::language_lcid(21), 0u);
}

TEST_F(Language, DefaultLanguageChoice) {
  constexpr mv::language_mask all = 0x1FFFFF;
  constexpr mv::language_mask setup = 0x1BDEBF;  // all but 6, 8, 13, 18
  const mv::language_mask no_english = all & ~mv::language_bit(mv::lang::english);
  struct row {
    LANGID user;
    mv::language_mask mask;
    mv::ui_language expected;
  };
  const row rows[] = {
      {0x0404, all, mv::lang::english},  // Chinese (Taiwan), sub-language 1
      {0x0C04, all, mv::lang::english},  // Hong Kong, 3
      {0x1404, all, mv::lang::english},  // Macao, 5
      {0x0404, no_english, mv::lang::french},
      {0x0804, all, mv::lang::chinese},  // PRC, 2
      {0x1004, all, mv::lang::chinese},  // Singapore, 4
      {0x0804, all & ~mv::language_bit(mv::lang::chinese), mv::lang::english},
      {0x041A, all, mv::lang::serbian},  // Croatian
      {0x141A, all, mv::lang::serbian},  // Bosnian (Latin)
      {0x0C1A, all, mv::lang::serbian},  // Serbian (Cyrillic)
      {0x041A, all & ~mv::language_bit(mv::lang::serbian), mv::lang::english},
      {0x0C0C, all, mv::lang::french},                                  // French (Canada)
      {0x0807, all, mv::lang::german},                                  // German (Switzerland)
      {0x0407, mv::language_bit(mv::lang::spanish), mv::lang::french},  // French bit clear too
      {0x0411, setup, mv::lang::english},  // Japanese is not offered by the setup
      {0x0406, setup, mv::lang::english},  // nor Danish
      {0x0419, all, mv::lang::english},    // Russian has no row
      {0x0419, mv::language_bit(mv::lang::german), mv::lang::french},
  };
  for (const row& r : rows) {
    play_user(MAKELCID(r.user, SORT_DEFAULT));
    EXPECT_EQ(mv::default_ui_language(r.mask), r.expected)
        << std::hex << r.user << " mask " << r.mask;
  }
}

// Mask 0 stands for the record's mask, which only ever holds French.
TEST_F(Language, DefaultWithMaskZeroIsFrench) {
  EXPECT_EQ(mv::get_language_state().available, 1u);
  for (LANGID user : {0x0409, 0x0407, 0x040C, 0x0804}) {
    play_user(user);
    EXPECT_EQ(mv::default_ui_language(0), mv::lang::french) << user;
  }
}

TEST_F(Language, UserLcidKeepsSortBits) {
  play_user(MAKELCID(0x0407, SORT_GERMAN_PHONE_BOOK));
  mv::set_ui_language(mv::lang::german);
  EXPECT_EQ(mv::get_language_state().lcid, 0x00010407u);
  // A regional variant is not the table's LCID: the table's is used.
  play_user(0x0807);
  mv::set_ui_language(mv::lang::german);
  EXPECT_EQ(mv::get_language_state().lcid, 0x0407u);
  mv::set_ui_language(mv::lang::english);
  EXPECT_EQ(mv::get_language_state().lcid, 0x0409u);
}

TEST_F(Language, SwitchSetsCodePageAndDirection) {
  struct row {
    mv::ui_language language;
    std::uint32_t code_page;
  };
  const row rows[] = {{0, 1252},  {1, 1252},  {2, 1252},  {3, 1252},  {4, 1252},  {5, 1252},
                      {6, 1252},  {7, 1254},  {8, 1251},  {9, 1250},  {10, 936},  {11, 1252},
                      {12, 1250}, {13, 1252}, {14, 1253}, {15, 1250}, {16, 1255}, {17, 1258},
                      {18, 932},  {19, 1250}, {20, 1250}};
  for (const row& r : rows) {
    if (r.language == mv::lang::serbian && wine_lacks_serbian_latin()) continue;
    mv::set_ui_language(r.language);
    const mv::language_state& s = mv::get_language_state();
    EXPECT_EQ(s.language, r.language);
    EXPECT_EQ(s.code_page, r.code_page) << r.language;
    EXPECT_EQ(s.rtl, r.language == mv::lang::hebrew) << r.language;
    EXPECT_EQ(mv::is_rtl_language(r.language), r.language == mv::lang::hebrew);
  }
}

TEST_F(Language, FailedQueriesFallBack) {
  mv::details::nls().get_locale_info = &failing_locale_info;
  for (mv::ui_language i = 0; i < mv::language_count; ++i)
    EXPECT_EQ(mv::is_rtl_language(i), i == mv::lang::hebrew) << i;
  mv::set_ui_language(mv::lang::greek);
  EXPECT_EQ(mv::get_language_state().code_page, GetACP());
  EXPECT_FALSE(mv::get_language_state().rtl);
  mv::set_ui_language(mv::lang::hebrew);
  EXPECT_TRUE(mv::get_language_state().rtl);
  EXPECT_EQ(mv::locale_native_name(0x0409), L"");
  EXPECT_EQ(mv::native_language_name(mv::lang::english), L"");
}

// Switching to the current language refreshes the record but leaves the
// process locale alone.
TEST_F(Language, SwitchToCurrentLanguage) {
  mv::set_ui_language(mv::lang::german);
  struct marker : std::numpunct<char> {
    char do_decimal_point() const override { return '#'; }
  };
  const std::locale before(std::locale::classic(), new marker);
  std::locale::global(before);
  mv::language_state& s = mv::get_language_state();
  s.resource_module = GetModuleHandleW(nullptr);
  s.rtl = true;
  s.code_page = 0;
  s.lcid = 0;
  mv::set_ui_language(mv::lang::german);
  EXPECT_EQ(s.resource_module, nullptr);
  EXPECT_FALSE(s.rtl);
  EXPECT_EQ(s.code_page, 1252u);
  EXPECT_EQ(s.lcid, mv::details::user_language_lcid(mv::lang::german));
  EXPECT_TRUE(std::locale() == before);
  // Another language does switch it; numbers keep the previous rules.
  mv::set_ui_language(mv::lang::english);
  EXPECT_FALSE(std::locale() == before);
  EXPECT_EQ(std::use_facet<std::numpunct<char>>(std::locale()).decimal_point(), '#');
  std::locale::global(std::locale::classic());
}

TEST_F(Language, ProcessLocaleKeepsCNumbers) {
  mv::set_ui_language(mv::lang::german);
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  std::ostringstream out;
  out.imbue(std::locale());
  out << 1234.5;
  EXPECT_EQ(out.str(), "1234.5");
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", 1234.5);
  EXPECT_STREQ(buf, "1234.5");
  // The thread locale stays as creation set it.
  EXPECT_EQ(GetThreadLocale(), mv::details::user_language_lcid(mv::lang::french));
}

// The run time's text categories follow the language (msvcrt takes the
// "German_Germany.1252" form of "de-DE"); numbers stay "C".
TEST_F(Language, RunTimeTextCategoriesFollowTheLanguage) {
  mv::set_ui_language(mv::lang::english);
  mv::set_ui_language(mv::lang::german);
  const std::string collate = std::setlocale(LC_COLLATE, nullptr);
  EXPECT_EQ(collate.rfind("German_", 0), 0u) << collate;
  for (int cat : {LC_CTYPE, LC_TIME, LC_MONETARY})
    EXPECT_EQ(std::setlocale(cat, nullptr), collate) << cat;
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  // German collation puts a-umlaut next to a, before b ("C" puts it after).
  EXPECT_LT(std::strcoll("\xE4", "b"), 0);

  mv::set_ui_language(mv::lang::greek);
  EXPECT_EQ(std::string(std::setlocale(LC_CTYPE, nullptr)).rfind("Greek_", 0), 0u);
}

TEST_F(Language, LocaleNames) {
  play_user(0x0409);
  EXPECT_EQ(mv::language_locale_name(mv::lang::french), "fr-FR");
  EXPECT_EQ(mv::language_locale_name(mv::lang::german), "de-DE");
  if (!wine_lacks_serbian_latin()) {
    EXPECT_EQ(mv::language_locale_name(mv::lang::serbian), "sr-Latn-CS");
  }

  // A user of the same primary language gets the user's own regional name.
  mv::details::nls().lcid_to_locale_name = &canadian_locale_name;
  play_user(0x0C0C);
  EXPECT_EQ(mv::language_locale_name(mv::lang::french), "fr-CA");
  EXPECT_EQ(asked_lcid, static_cast<LCID>(LOCALE_USER_DEFAULT));
  mv::language_locale_name(mv::lang::german);
  EXPECT_EQ(asked_lcid, 0x0407u);

  mv::details::nls().lcid_to_locale_name = &failing_locale_name;
  EXPECT_EQ(mv::language_locale_name(mv::lang::french), "");
}

// Without a locale name the run time takes "" (the user's default locale).
TEST_F(Language, MissingLocaleNameSetsUserDefault) {
  std::setlocale(LC_ALL, "C");
  const char* user = std::setlocale(LC_CTYPE, "");
  const std::string expected = user ? user : "C";
  mv::details::nls().lcid_to_locale_name = &failing_locale_name;
  mv::details::set_process_locale(mv::lang::german);
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), expected);
  EXPECT_EQ(std::setlocale(LC_TIME, nullptr), expected);
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  // The standard-library locale never fails.
  (void)mv::details::language_locale(mv::lang::german);
}

TEST_F(Language, NativeNames) {
  play_user(0x0409);
  EXPECT_EQ(mv::native_language_name(mv::lang::english), L"English");
  EXPECT_EQ(mv::native_language_name(mv::lang::german), L"Deutsch");
  EXPECT_EQ(mv::native_language_name(mv::lang::french).substr(0, 4), L"Fran");
  for (mv::ui_language i = 0; i < mv::language_count; ++i) {
    if (i == mv::lang::serbian && wine_lacks_serbian_latin()) continue;
    EXPECT_FALSE(mv::native_language_name(i).empty()) << i;
  }

  // Only the first character is upper-cased.
  mv::details::nls().get_locale_info = &lower_case_native_name;
  EXPECT_EQ(mv::native_language_name(mv::lang::french), L"\u00c9lan \u00e9");
  EXPECT_EQ(mv::locale_native_name(0x040C), L"\u00e9lan \u00e9");
}

}  // namespace

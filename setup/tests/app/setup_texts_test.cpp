// The setup's texts: language offsets, "#" fall-backs, the translated blocks.
#include "product_identity.hpp"
#include "setup_texts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring text_of(UINT id) {
  CString s;
  s.LoadString(id);
  return std::wstring(s.GetString());
}

class SetupTexts : public ::testing::Test {
protected:
  void TearDown() override { mv::set_ui_language(mv::lang::french); }
};

struct ui_case {
  mv::ui_language language;
  UINT base;
  UINT expected_id;
  const wchar_t* expected_text;
};

TEST_F(SetupTexts, LoadUiStringFollowsOffsetsAndFallBacks) {
  const ui_case cases[] = {
      {mv::lang::french, 1006, 1006, L"Suivant"},
      {mv::lang::english, 1006, 2006, L"Next"},
      {mv::lang::english, 1131, 1131, L"Mise \u00e0 jour de DirectX..."},  // English "#" -> French
      {mv::lang::german, 1006, 3006, L"Weiter"},
      {mv::lang::german, 1131, 1131, L"Mise \u00e0 jour de DirectX..."},  // German and English "#"
      {mv::lang::italian, 1005, 6005, L"Indietro"},                       // Italian block is 6000
      {mv::lang::czech, 1007, 2007, L"Install"},                          // Czech "#" -> English
      {mv::lang::czech, 1006, 13006, L"Dal\u0161\u00ed"},
      {mv::lang::romanian, 1131, 12131, L"Actualizare DirectX..."},
      {mv::lang::hungarian, 1004, 20004, L"Kil\u00e9p\u00e9s"},
      {mv::lang::dutch, 1006, 2006, L"Next"},  // untranslated -> English
      {mv::lang::dutch, 1131, 1131, L"Mise \u00e0 jour de DirectX..."},
      {mv::lang::japanese, 1002, 2002, L"Cancel"},
  };
  for (const auto& c : cases) {
    mv::set_ui_language(c.language);
    EXPECT_EQ(LoadUiString(c.base), c.expected_id) << "language " << c.language << " id " << c.base;
    EXPECT_EQ(std::wstring(LoadUiText(c.base).GetString()), c.expected_text)
        << "language " << c.language << " id " << c.base;
  }
}

TEST_F(SetupTexts, TranslatedLanguages) {
  for (mv::ui_language l = 0; l < mv::language_count; ++l) {
    const bool translated = l == 0 || l == 1 || l == 2 || l == 3 || l == 4 || l == 7 || l == 9 ||
                            l == 11 || l == 12 || l == 19;
    EXPECT_EQ(IsUiTranslated(l), translated) << l;
  }
  EXPECT_TRUE(IsUiTranslated(21));
  EXPECT_TRUE(IsUiTranslated(-1));
}

// Every text of every block exists; only the listed entries are "#", and the
// blocks of the untranslated languages hold "#" throughout.
TEST_F(SetupTexts, EveryBlockHoldsEveryText) {
  const UINT ids[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011, 1012,
                      1013, 1014, 1015, 1016, 1017, 1018, 1100, 1101, 1102, 1103, 1104, 1105, 1106,
                      1107, 1108, 1109, 1110, 1111, 1112, 1113, 1114, 1115, 1117, 1118, 1119, 1120,
                      1121, 1122, 1123, 1124, 1125, 1126, 1127, 1129, 1131, 1132};
  const struct {
    UINT offset;
    bool translated;
    UINT untranslated_entry;  // 0: none
  } blocks[] = {{0, true, 0},        {1000, true, 1131}, {2000, true, 1131}, {3000, true, 1131},
                {4000, true, 1131},  {5000, true, 1131}, {6000, false, 0},   {7000, false, 0},
                {8000, true, 1131},  {9000, false, 0},   {10000, false, 0},  {11000, true, 0},
                {12000, true, 1007}, {13000, false, 0},  {14000, false, 0},  {15000, false, 0},
                {16000, false, 0},   {17000, false, 0},  {18000, false, 0},  {19000, true, 0},
                {20000, false, 0}};
  for (const auto& b : blocks) {
    for (UINT id : ids) {
      const std::wstring t = text_of(id + b.offset);
      ASSERT_FALSE(t.empty()) << "missing " << id + b.offset;
      const bool mark = t == L"#";
      EXPECT_EQ(mark, !b.translated || id == b.untranslated_entry) << "id " << id + b.offset;
    }
  }
}

TEST_F(SetupTexts, ExactTextsKeepTheirBlanks) {
  EXPECT_EQ(text_of(2115), L"Copying File  %1...");
  EXPECT_EQ(text_of(1112), L"Cr\u00e9er un raccourci dans le menu suivant\u00a0:");
  EXPECT_EQ(text_of(1123), L"Dossier d'installation\u00a0: %1.");
  EXPECT_EQ(text_of(2110),
            L"Installation is not complete.\r\n\r\nDo you still confirm exit Installation ?");
  EXPECT_EQ(text_of(2129),
            L"'%1' will be installed in the selected Langage, but the Installer, still under "
            L"translation,  shall "
            L"run in English.");
}

TEST_F(SetupTexts, AppTitle) {
  mv::set_ui_language(mv::lang::english);
  EXPECT_EQ(std::wstring(GetAppTitle(false).GetString()), L"Installer");
  EXPECT_EQ(std::wstring(GetAppTitle(true).GetString()), L"Installer \u2013 Orvanta 7.12b");
  mv::set_ui_language(mv::lang::french);
  EXPECT_EQ(std::wstring(GetAppTitle(true).GetString()), L"Installeur \u2013 Orvanta 7.12b");
  EXPECT_EQ(GetProductName(true), L"Orvanta");
}

}  // namespace

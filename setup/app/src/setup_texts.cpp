#include "setup_texts.hpp"

#include "product_identity.hpp"

namespace {

// Offset of a language's block from the French one, by language index.
UINT language_offset(mv::ui_language language) {
  switch (language) {
    case mv::lang::french:
      return 0;
    case mv::lang::english:
      return 1000;
    case mv::lang::german:
      return 2000;
    case mv::lang::spanish:
      return 3000;
    case mv::lang::portuguese:
      return 4000;
    case mv::lang::italian:
      return 5000;
    case mv::lang::dutch:
      return 6000;
    case mv::lang::danish:
      return 7000;
    case mv::lang::turkish:
      return 8000;
    case mv::lang::chinese:
      return 9000;
    case mv::lang::bulgarian:
      return 10000;
    case mv::lang::romanian:
      return 11000;
    default:
      // Czech (12) to Serbian (20): 12000 to 20000 in index order.
      return static_cast<UINT>(language) * 1000;
  }
}

bool is_untranslated_mark(UINT id) {
  CString text;
  text.LoadString(id);
  return text == L"#";
}

}  // namespace

bool IsUiTranslated(mv::ui_language language) {
  switch (language) {
    case mv::lang::dutch:
    case mv::lang::danish:
    case mv::lang::bulgarian:
    case mv::lang::chinese:
    case mv::lang::norwegian:
    case mv::lang::greek:
    case mv::lang::polish:
    case mv::lang::hebrew:
    case mv::lang::vietnamese:
    case mv::lang::japanese:
    case mv::lang::serbian:
      return false;
    default:
      return true;
  }
}

UINT LoadUiString(UINT baseId) {
  mv::ui_language language = mv::get_language_state().language;
  if (language == mv::lang::french) return baseId;
  if (!IsUiTranslated(language)) language = mv::lang::english;

  const UINT candidate = baseId + language_offset(language);
  if (!is_untranslated_mark(candidate)) return candidate;
  if (language == mv::lang::english) return baseId;
  const UINT english = baseId + language_offset(mv::lang::english);
  return is_untranslated_mark(english) ? baseId : english;
}

CString LoadUiText(UINT baseId) {
  CString text;
  text.LoadString(LoadUiString(baseId));
  return text;
}

CString GetAppTitle(bool withProduct) {
  CString title = LoadUiText(ui_text::installer);
  if (withProduct) {
    title += L" \u2013 ";
    title += GetProductName(false).c_str();
  }
  return title;
}

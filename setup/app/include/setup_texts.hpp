// The setup program's texts: one string block per user-interface language,
// reached by adding the language's offset to a base id of the French block.
// Languages whose texts are not translated use the English block; a text that
// is exactly "#" falls back to English, then to the French base text.
#pragma once

#include <afx.h>
#include <mv/language.hpp>

// Base ids of the setup's texts (French block).
namespace ui_text {
inline constexpr UINT installer = 1000;
inline constexpr UINT ok = 1001;
inline constexpr UINT cancel = 1002;
inline constexpr UINT about = 1003;
inline constexpr UINT exit = 1004;
inline constexpr UINT back = 1005;
inline constexpr UINT next = 1006;
inline constexpr UINT install = 1007;
inline constexpr UINT browse = 1008;
inline constexpr UINT start_menu = 1009;
inline constexpr UINT folder_selection = 1010;
inline constexpr UINT step_ok = 1011;
inline constexpr UINT step_failed = 1012;
inline constexpr UINT uninstall_shortcut = 1013;
inline constexpr UINT select_language = 1014;
inline constexpr UINT method = 1015;
inline constexpr UINT method_fast = 1016;
inline constexpr UINT method_custom = 1017;
inline constexpr UINT examples_folder = 1018;
inline constexpr UINT installation = 1100;
inline constexpr UINT update_from_to = 1101;
inline constexpr UINT already_installed = 1102;
inline constexpr UINT newer_installed = 1103;
inline constexpr UINT confirm_reinstall = 1104;
inline constexpr UINT continue_or_exit = 1105;
inline constexpr UINT click_to_continue = 1106;
inline constexpr UINT click_to_exit = 1107;
inline constexpr UINT click_to_install = 1108;
inline constexpr UINT copyright = 1109;
inline constexpr UINT confirm_exit = 1110;
inline constexpr UINT select_install_folder = 1111;
inline constexpr UINT menu_shortcut = 1112;
inline constexpr UINT desktop_shortcut = 1113;
inline constexpr UINT preparing = 1114;
inline constexpr UINT copying_file = 1115;
inline constexpr UINT creating_shortcuts = 1117;
inline constexpr UINT writing_registry = 1118;
inline constexpr UINT writing_install_data = 1119;
inline constexpr UINT complete = 1120;
inline constexpr UINT failed_code = 1121;
inline constexpr UINT options = 1122;
inline constexpr UINT options_folder = 1123;
inline constexpr UINT options_menu = 1124;
inline constexpr UINT options_desktop = 1125;
inline constexpr UINT need_admin = 1126;
inline constexpr UINT close_product = 1127;
inline constexpr UINT untranslated_ui = 1129;
inline constexpr UINT updating_directx = 1131;
inline constexpr UINT kept_backups = 1132;
}  // namespace ui_text

// Whether the setup's texts exist in a language (any index not listed as
// untranslated counts as translated).
bool IsUiTranslated(mv::ui_language language);

// The string id to load for a base id in the current language.
UINT LoadUiString(UINT baseId);

// The text of LoadUiString's id.
CString LoadUiText(UINT baseId);

// Text 1000 and, when asked, " – " and the product's long name.
CString GetAppTitle(bool withProduct);

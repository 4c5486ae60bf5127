// The About box: caption in the current language, names from the version resource.
#include "install_dlg.hpp"

#include "setup_texts.hpp"

#include <mv/version_info.hpp>

BOOL CAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  CString pattern = LoadUiText(ui_text::about);
  if (pattern.IsEmpty()) GetWindowText(pattern);
  CString caption;
  const CString title = GetAppTitle(false);
  if (!pattern.IsEmpty()) caption.FormatMessage(pattern.GetString(), title.GetString());
  SetWindowText(caption);

  const mv::version_info own;
  if (const std::wstring name = own.display_name(); !name.empty())
    SetDlgItemText(1019, name.c_str());
  if (const std::wstring copyright = own.legal_copyright(); !copyright.empty())
    SetDlgItemText(1020, copyright.c_str());
  SetDlgItemText(IDOK, LoadUiText(ui_text::ok));
  // Over the wizard that opened it.
  CenterWindow();
  return TRUE;
}

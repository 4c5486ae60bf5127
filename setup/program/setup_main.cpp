// Entry of the setup program: hands the wizard to the application object and
// runs the framework.
#include <afxwin.h>

#include "install_app.hpp"
#include "install_dlg.hpp"

#include <mv/folder_browser.hpp>
#include <mv/ui_hooks.hpp>

namespace {

// The wizard's view of the application object.
class AppWizardModel final : public WizardModel {
public:
  explicit AppWizardModel(CInstallApp& app) : m_app(app) {}

  int GetInstallState(CString* versionText) const override {
    return static_cast<int>(m_app.GetInstallState(versionText));
  }
  CString& InstallPath() override { return m_app.m_options.installPath; }
  CString& MenuFolder() override { return m_app.m_options.menuFolder; }
  bool& MenuShortcut() override { return m_app.m_options.menuShortcut; }
  bool& DesktopShortcut() override { return m_app.m_options.desktopShortcut; }
  bool& CustomMode() override { return m_app.m_options.customMode; }
  bool& Installed() override { return m_app.m_installed; }

  // The icon that the application object handed to the library.
  HICON AppIcon() override { return mv::app_icon(); }

  // The library's folder dialogs find their owner themselves.
  CString BrowseForFolder(CWnd*, const CString& folder, const CString& leaf,
                          const CString& title) override {
    std::wstring start(folder.GetString());
    return mv::browse_for_folder(start, leaf.GetString(), title.GetString()).c_str();
  }
  CString BrowseForProgramsFolder(CWnd*, const CString& folder, const CString& leaf,
                                  const CString& title) override {
    std::wstring start(folder.GetString());
    return mv::browse_for_programs_folder(start, leaf.GetString(), title.GetString()).c_str();
  }

  bool RunInstall(CDlgInstall& page) override { return page.DoInstall(); }

private:
  CInstallApp& m_app;
};

}  // namespace

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine,
                               int show) {
  SetInstallWizard([](CInstallApp& app) {
    AppWizardModel model(app);
    CInstallDlg wizard(model);
    app.m_pMainWnd = &wizard;
    wizard.DoModal();
    app.m_pMainWnd = nullptr;
  });
  // Refers to the application object, so that the engine's one is linked.
  theApp.m_installed = false;
  return AfxWinMain(instance, previous, commandLine, show);
}

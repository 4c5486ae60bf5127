// Entry of the setup program: hands the wizard to the application object and
// runs the framework.
#include <afxwin.h>

#include "install_app.hpp"

#if __has_include("install_dlg.hpp")
#include "install_dlg.hpp"
#define SETUP_HAS_WIZARD 1
#else
#define SETUP_HAS_WIZARD 0
#endif

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show)
{
#if SETUP_HAS_WIZARD
    SetInstallWizard([](CInstallApp& app) {
        CInstallDlg wizard;
        app.m_pMainWnd = &wizard;
        wizard.DoModal();
        app.m_pMainWnd = nullptr;
    });
#endif
    // Refers to the application object, so that the engine's one is linked.
    theApp.m_installed = false;
    return AfxWinMain(instance, previous, commandLine, show);
}

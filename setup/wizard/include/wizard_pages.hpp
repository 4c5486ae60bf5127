// The six wizard pages, child dialogs of the wizard frame. Each page loads its
// controls from the installation options when shown and saves them when left
// (data exchange), renews its texts in the current language (ApplyTexts) and
// stretches its controls when the frame made it larger (FitToFrame).
#pragma once

#include <afxwin.h>
#include <afxcmn.h>

#include <mv/language.hpp>

class CDlgInstall;

// What the wizard reads and changes of the application: the user's choices,
// the state of a previous installation, the installed flag, and the services
// the pages call (folder dialogs, the installation itself). The application
// implements it over its own options; tests give a fake.
class WizardModel {
public:
  virtual ~WizardModel() = default;

  // -1 newer version installed, 0 none, 1 same version, 2 older version; for
  // -1 and 2 the installed version's display name goes to *versionText.
  virtual int GetInstallState(CString* versionText = nullptr) const = 0;

  virtual CString& InstallPath() = 0;
  virtual CString& MenuFolder() = 0;
  virtual bool& MenuShortcut() = 0;
  virtual bool& DesktopShortcut() = 0;
  virtual bool& CustomMode() = 0;
  // The installation finished successfully.
  virtual bool& Installed() = 0;

  // Folder dialogs; an empty result means cancelled or failed.
  virtual CString BrowseForFolder(CWnd* owner, const CString& folder, const CString& leaf,
                                  const CString& title) = 0;
  virtual CString BrowseForProgramsFolder(CWnd* owner, const CString& folder, const CString& leaf,
                                          const CString& title) = 0;

  // Runs the installation on the install page (CDlgInstall::DoInstall).
  virtual bool RunInstall(CDlgInstall& page) = 0;

  // The application's icon for the frame, null for none.
  virtual HICON AppIcon() { return nullptr; }
};

// Flag icon resource of a language index (144 outside the table).
UINT FlagIconId(int language);

// Switches the user interface to a language (English, with a notice, when
// the setup's texts are not translated into it) and renews every text of the
// main window.
void ChangeUiLanguage(int language);

// Common base: the model and the status line.
class CWizardPage : public CDialog {
public:
  CWizardPage(UINT idd, WizardModel& model) : CDialog(idd), m_model(model) {}
  virtual void ApplyTexts() = 0;
  virtual void FitToFrame(int dx, int dy) = 0;

protected:
  // Status line := FormatMessage of text `pattern` with text `insert` as %1.
  void SetStatus(UINT pattern, UINT insert);
  // Control geometry helpers (page coordinates, moved without repainting).
  enum fit : unsigned { wider = 1, taller = 2, down = 4, right = 8 };
  void Fit(int id, unsigned how, int dx, int dy);

  WizardModel& m_model;
};

class CDlgStart : public CWizardPage {
public:
  enum { IDD = 132 };
  explicit CDlgStart(WizardModel& model) : CWizardPage(IDD, model) {}
  void ApplyTexts() override;
  void FitToFrame(int dx, int dy) override;
  void AddLanguage(int& counter, int& selected, int language);

  CComboBoxEx m_languages;
  CImageList m_flags;

protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  afx_msg void OnSelchangeLanguage();
  DECLARE_MESSAGE_MAP()
};

class CDlgMode : public CWizardPage {
public:
  enum { IDD = 136 };
  explicit CDlgMode(WizardModel& model) : CWizardPage(IDD, model) {}
  void ApplyTexts() override;
  void FitToFrame(int dx, int dy) override;

  int m_method = -1;

protected:
  void DoDataExchange(CDataExchange* pDX) override;
};

class CDlgPath : public CWizardPage {
public:
  enum { IDD = 133 };
  explicit CDlgPath(WizardModel& model) : CWizardPage(IDD, model) {}
  void ApplyTexts() override;
  void FitToFrame(int dx, int dy) override;

  CString m_path;

protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  afx_msg void OnBrowse();
  DECLARE_MESSAGE_MAP()
};

class CDlgShortcut : public CWizardPage {
public:
  enum { IDD = 134 };
  explicit CDlgShortcut(WizardModel& model) : CWizardPage(IDD, model) {}
  void ApplyTexts() override;
  void FitToFrame(int dx, int dy) override;

  int m_desktop = 0;
  int m_menu = 0;
  CString m_relativeFolder;
  CString m_startMenu;

protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  afx_msg void OnBrowse();
  afx_msg void OnMenuShortcut();
  DECLARE_MESSAGE_MAP()

private:
  // The folder last loaded and the text shown for it: saving an unchanged
  // text keeps that folder, so a folder that no relative path from the Start
  // menu reaches (another drive) stays what the user chose.
  CString m_shownFolder;
  CString m_shownRelative;
};

class CDlgInstall : public CWizardPage {
public:
  enum { IDD = 135 };
  explicit CDlgInstall(WizardModel& model) : CWizardPage(IDD, model) {}
  void ApplyTexts() override;
  void FitToFrame(int dx, int dy) override;
  // Appends a text to the log; with `separator` (or an empty text) a line of
  // dashes with the text centred in it.
  void AppendLog(CString text, bool separator);
  // Appends the text of `appends` log appends made at once, scrolling as
  // they would have.
  void AppendLogText(const CString& text, int appends);
  // The log's last line is a step's text that waits for its result.
  bool LogLineOpen() const { return m_logLineOpen; }
  // The installation itself (the install sequence).
  bool DoInstall();

  CEdit m_log;
  CProgressCtrl m_progress;
  CString m_programPath;
  CString m_uninstallerPath;

protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;

private:
  bool m_logLineOpen = false;
};

class CDlgEnd : public CWizardPage {
public:
  enum { IDD = 137 };
  explicit CDlgEnd(WizardModel& model) : CWizardPage(IDD, model) {}
  void ApplyTexts() override;
  void FitToFrame(int dx, int dy) override;

protected:
  void DoDataExchange(CDataExchange* pDX) override;
};

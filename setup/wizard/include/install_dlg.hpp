// The setup program's main window: a modal dialog that holds the six wizard
// pages, shows one at a time beside the side picture and drives them with
// Back, Next (Install on the install page) and Exit; and the About box.
#pragma once

#include <afxwin.h>

#include "wizard_pages.hpp"

#include <array>

// Command id of the About item in the frame's system menu.
inline constexpr UINT IDM_ABOUTBOX = 16;

class CInstallDlg : public CDialog {
public:
  enum { IDD = 102 };
  explicit CInstallDlg(WizardModel& model);
  ~CInstallDlg() override;

  // Renews every text of the frame and of the pages in the current language.
  void ApplyTexts();
  void UpdateButtons();
  void ShowPage(int index);

  int GetCurrentPage() const { return m_current; }
  CWnd* GetPage(int index) const { return m_pages.at(static_cast<size_t>(index)); }
  CDlgInstall& GetInstallPage() { return m_install; }
  // True while the installation runs: the frame then ignores its buttons.
  bool IsInstalling() const { return m_installing; }
  WizardModel& Model() const { return m_model; }

  // The About item's text in the current language ("&About ..." or, for a
  // right-to-left language, "...About").
  static CString AboutItemText();

protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
  afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
  afx_msg void OnBack();
  DECLARE_MESSAGE_MAP()

private:
  WizardModel& m_model;
  CDlgStart m_start;
  CDlgMode m_mode;
  CDlgPath m_path;
  CDlgShortcut m_shortcut;
  CDlgInstall m_install;
  CDlgEnd m_end;

public:
  std::array<CWnd*, 6> m_pages{};
  int m_current = -1;

private:
  bool m_installing = false;
};

class CAboutDlg : public CDialog {
public:
  enum { IDD = 100 };
  explicit CAboutDlg(CWnd* pParent = nullptr) : CDialog(IDD, pParent) {}

protected:
  BOOL OnInitDialog() override;
};

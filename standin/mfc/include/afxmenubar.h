// The menu bar of a Feature Pack frame: a toolbar of menu buttons.
#pragma once

#include "afxpopupmenu.h"

class CMFCMenuBar : public CMFCToolBar {
  DECLARE_SERIAL(CMFCMenuBar)
public:
  CMFCMenuBar();
  // Fills the bar with one menu button per top-level item of the menu.
  virtual void CreateFromMenu(HMENU hMenu, BOOL bDefaultMenu = FALSE, BOOL bForceUpdate = FALSE);

  // Process-wide: popup menus show all commands (not only the basic ones).
  static void SetShowAllCommands(BOOL bShowAllCommands = TRUE) {
    m_bShowAllCommands = bShowAllCommands;
  }
  static BOOL IsShowAllCommands() { return m_bShowAllCommands; }

protected:
  static BOOL m_bShowAllCommands;
};

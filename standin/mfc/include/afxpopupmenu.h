// Popup menus of the Feature Pack: a popup window that shows a menu's items
// as menu buttons on a popup menu bar.
#pragma once

#include "afxtoolbarmenubutton.h"

// The bar inside a popup menu: its items are menu buttons, one per row.
class CMFCPopupMenuBar : public CMFCToolBar {
  DECLARE_SERIAL(CMFCPopupMenuBar)
public:
  CMFCPopupMenuBar();
  BOOL IsHorizontal() const override { return FALSE; }
  // Fills the bar from the menu; with bShowAll false only the basic
  // commands (CMFCToolBar::IsBasicCommand) are taken, when there are any.
  virtual BOOL ImportFromMenu(HMENU hMenu, BOOL bShowAllCommands = FALSE);
  void AdjustLayout() override;

protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  DECLARE_MESSAGE_MAP()
};

class CMFCPopupMenu : public CWnd {
  DECLARE_SERIAL(CMFCPopupMenu)
public:
  CMFCPopupMenu();
  ~CMFCPopupMenu() override;

  // Creates the popup window at (x, y) (screen) for the menu's items and
  // builds its bar (InitMenuBar). The popup deletes itself when its window
  // is destroyed; the menu stays the caller's. bLocked and bOwnMessage are
  // kept for the caller.
  virtual BOOL Create(CWnd* pWndParent, int x, int y, HMENU hMenu, BOOL bLocked = FALSE,
                      BOOL bOwnMessage = FALSE);
  CMFCPopupMenuBar* GetMenuBar() { return &m_wndMenuBar; }
  HMENU GetHMenu() const { return m_hMenu; }
  CMFCToolBarMenuButton* GetParentButton() const { return m_pParentBtn; }
  // Commands of the popup go to this window (the parent's owner when null).
  CWnd* GetMessageWnd() const { return m_pMessageWnd; }
  // The popup being shown, or null.
  static CMFCPopupMenu* GetActiveMenu() { return m_pActivePopupMenu; }

  // Closes the popup (the window is destroyed and the object deleted).
  void CloseMenu(BOOL bSetFocusToBar = FALSE);

protected:
  // Builds the bar's items from the menu (CMFCMenuBar::IsShowAllCommands
  // decides whether all are taken).
  virtual BOOL InitMenuBar();
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnDestroy();
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()

  CMFCPopupMenuBar m_wndMenuBar;
  HMENU m_hMenu = nullptr;
  CMFCToolBarMenuButton* m_pParentBtn = nullptr;
  CWnd* m_pMessageWnd = nullptr;
  BOOL m_bAutoDestroy = TRUE;
  static CMFCPopupMenu* m_pActivePopupMenu;

  friend class CMFCToolBarMenuButton;
};

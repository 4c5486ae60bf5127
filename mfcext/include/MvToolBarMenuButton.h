// CMvToolBarMenuButton: a drop-down menu button whose items come from a
// menu resource, loaded again each time the drop-down opens.
#pragma once

#include <afxcontrolbars.h>

class CMvToolBarMenuButton : public CMFCToolBarMenuButton {
  DECLARE_SERIAL(CMvToolBarMenuButton)
public:
  CMvToolBarMenuButton() = default;

  // The command whose tooltip and status text the toolbar shows while the
  // button's own command id is -1; 0 for none.
  int m_nTooltipID = 0;
  // The menu resource whose first submenu gives the items; 0 for none.
  int m_nMenuID = 0;
  // The button keeps the items it holds (never rebuilt from the resource).
  bool m_bKeepItems = false;
  // The button may be dropped on menu bars and popup menus.
  bool m_bAllowOnMenuBar = true;

  void SetTooltipID(int id) { m_nTooltipID = id; }
  void SetMenuID(int id) { m_nMenuID = id; }
  void SetKeepItems(bool keep) { m_bKeepItems = keep; }
  void SetAllowOnMenuBar(bool allow) { m_bAllowOnMenuBar = allow; }

  void Serialize(CArchive& ar) override;
  BOOL CanBeDropped(CMFCToolBar* pToolbar) override;
  void CopyFrom(const CMFCToolBarButton& src) override;
  void OnChangeParentWnd(CWnd* pWndParent) override;
  int OnDrawOnCustomizeList(CDC* pDC, const CRect& rect, BOOL bSelected) override;
  CMFCPopupMenu* CreatePopupMenu() override;

  // Rebuilds the items from the menu resource, unless the button keeps its
  // items, sits on a popup menu or has no menu resource.
  virtual void ReloadMenu();

private:
  void RebuildItems();
};

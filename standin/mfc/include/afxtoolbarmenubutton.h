// A toolbar button with a drop-down list of items (menu buttons), and the
// popup menu that shows them.
#pragma once

#include "afxtoolbar.h"

class CMFCPopupMenu;
class CMFCPopupMenuBar;

class CMFCToolBarMenuButton : public CMFCToolBarButton {
  DECLARE_SERIAL(CMFCToolBarMenuButton)
public:
  CMFCToolBarMenuButton();
  // The items come from hMenu (copied; the menu stays the caller's).
  CMFCToolBarMenuButton(UINT uiID, HMENU hMenu, int iImage, LPCTSTR lpszText = nullptr,
                        BOOL bUserButton = FALSE);
  ~CMFCToolBarMenuButton() override;

  // Empties the item list and fills it from the menu: one item per entry,
  // submenus as items with items of their own; separators as separators.
  virtual void CreateFromMenu(HMENU hMenu);
  // A new menu built from the items (the caller destroys it).
  virtual HMENU CreateMenu() const;
  const CObList& GetCommands() const { return m_listCommands; }
  // Deletes every item.
  void RemoveAllSubItems();
  BOOL IsMenuMode() const { return m_bMenuMode; }
  void SetMenuMode(BOOL bMenuMode = TRUE) { m_bMenuMode = bMenuMode; }
  BOOL IsDrawDownArrow() const { return m_bDrawDownArrow; }
  CMFCPopupMenu* GetPopupMenu() const { return m_pPopupMenu; }

  // The base button's fields, then the items as a list of objects.
  void Serialize(CArchive& ar) override;
  // The base fields and a deep copy of the source's items.
  void CopyFrom(const CMFCToolBarButton& src) override;
  void OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages, BOOL bHorz = TRUE,
              BOOL bCustomizeMode = FALSE, BOOL bHighlight = FALSE, BOOL bDrawBorder = TRUE,
              BOOL bGrayDisabledButtons = TRUE) override;
  SIZE OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) override;
  void OnChangeParentWnd(CWnd* pWndParent) override;
  // Opens the drop-down (OpenPopupMenu); TRUE.
  BOOL OnClick(CWnd* pWnd, BOOL bDelay = TRUE) override;
  BOOL IsDroppedDown() const override { return m_pPopupMenu != nullptr; }
  void OnCancelMode() override;

  // Shows the drop-down below the button: CreatePopupMenu, then its
  // Create with the items; FALSE when there is no popup.
  virtual BOOL OpenPopupMenu(CWnd* pWnd = nullptr);
  // The popup object to show (not yet created); null: no drop-down.
  virtual CMFCPopupMenu* CreatePopupMenu();

  CObList m_listCommands;  // the items (CMFCToolBarMenuButton objects, owned)

protected:
  BOOL m_bMenuMode = FALSE;  // the button sits on a popup menu
  BOOL m_bDrawDownArrow = TRUE;
  HMENU m_hMenuItems = nullptr;  // the menu the open popup shows
  CMFCPopupMenu* m_pPopupMenu = nullptr;

  friend class CMFCPopupMenu;
};

// The library's menu button: items from a menu resource through one shared
// menu object, loaded one thread at a time.
#include "MvToolBarMenuButton.h"

#include <afxmt.h>

IMPLEMENT_SERIAL(CMvToolBarMenuButton, CMFCToolBarMenuButton, VERSIONABLE_SCHEMA | 3)

namespace {

// Guards the shared menu; lives for the whole process.
CCriticalSection g_menuLock;

// The shared menu, built on first use; its menu is destroyed at exit.
CMenu& shared_menu() {
  static CMenu menu;
  return menu;
}

// Enters the lock through the caller's guard and loads the menu resource
// into the shared menu; the handle of its first submenu, or null. The lock
// stays entered until the guard ends, however the caller's work ends.
HMENU load_shared_menu(int menuId, CSingleLock& lock) {
  lock.Lock();
  CMenu& menu = shared_menu();
  if (menu.m_hMenu != nullptr) menu.DestroyMenu();
  HMENU loaded = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(LOWORD(menuId)));
  if (loaded == nullptr) return nullptr;
  menu.Attach(loaded);
  return ::GetSubMenu(loaded, 0);
}

// The items below a menu button, at every level.
size_t count_items(const CMFCToolBarMenuButton& button) {
  size_t n = 0;
  for (POSITION pos = button.m_listCommands.GetHeadPosition(); pos != nullptr;)
    n += 1 + count_items(*static_cast<CMFCToolBarMenuButton*>(button.m_listCommands.GetNext(pos)));
  return n;
}

// A popup that lists every command of its menu.
class CMFCPopupMenu_ : public CMFCPopupMenu {
protected:
  BOOL InitMenuBar() override {
    CMFCMenuBar::SetShowAllCommands(TRUE);
    return CMFCPopupMenu::InitMenuBar();
  }
};

}  // namespace

void CMvToolBarMenuButton::RebuildItems() {
  CSingleLock lock(&g_menuLock);
  CreateFromMenu(load_shared_menu(m_nMenuID, lock));
}

void CMvToolBarMenuButton::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    ar << static_cast<int>(m_nTooltipID) << static_cast<int>(m_nMenuID)
       << static_cast<BYTE>(m_bKeepItems ? 1 : 0) << static_cast<BYTE>(m_bAllowOnMenuBar ? 1 : 0);
  } else {
    // (UINT)-1: the archive holds no class information, the full layout.
    const UINT schema = ar.GetObjectSchema();
    int tooltip = 0, menu = 0;
    BYTE keep = 0, allow = 1;
    if (schema >= 3) ar >> tooltip;
    ar >> menu >> keep;
    if (schema >= 2) ar >> allow;
    m_nTooltipID = tooltip;
    m_nMenuID = menu;
    m_bKeepItems = keep != 0;
    m_bAllowOnMenuBar = allow != 0;
  }
  if (!m_bKeepItems || m_bMenuMode) RemoveAllSubItems();
  CMFCToolBarMenuButton::Serialize(ar);
  if (!m_bKeepItems && !m_bMenuMode) {
    RebuildItems();
    // Each stored button may name the menu again: what they make together
    // is bounded as the objects the layout holds itself are, alike as the
    // layout is stored and as it loads.
    mfc::details::count_made_objects(ar, count_items(*this));
  }
}

BOOL CMvToolBarMenuButton::CanBeDropped(CMFCToolBar* pToolbar) {
  if (m_bAllowOnMenuBar) return TRUE;
  if (pToolbar != nullptr && (pToolbar->IsKindOf(RUNTIME_CLASS(CMFCPopupMenuBar)) ||
                              pToolbar->IsKindOf(RUNTIME_CLASS(CMFCMenuBar))))
    return FALSE;
  return TRUE;
}

void CMvToolBarMenuButton::CopyFrom(const CMFCToolBarButton& src) {
  if (auto* other = DYNAMIC_DOWNCAST(CMvToolBarMenuButton, const_cast<CMFCToolBarButton*>(&src))) {
    m_nTooltipID = other->m_nTooltipID;
    m_nMenuID = other->m_nMenuID;
    m_bKeepItems = other->m_bKeepItems;
    m_bAllowOnMenuBar = other->m_bAllowOnMenuBar;
  }
  CMFCToolBarMenuButton::CopyFrom(src);
}

void CMvToolBarMenuButton::OnChangeParentWnd(CWnd* pWndParent) {
  CMFCToolBarButton::OnChangeParentWnd(pWndParent);
  if (pWndParent != nullptr) {
    if (pWndParent->IsKindOf(RUNTIME_CLASS(CMFCMenuBar))) {
      m_bText = TRUE;
      m_bImage = FALSE;
    } else if (pWndParent->IsKindOf(RUNTIME_CLASS(CMFCPopupMenuBar))) {
      m_bMenuMode = TRUE;
      m_bText = TRUE;
      m_bImage = FALSE;
    } else {
      m_bMenuMode = FALSE;
    }
  }
  m_bDrawDownArrow = !m_bMenuMode;
  // On a popup menu the button is a plain command.
  if (m_bMenuMode) RemoveAllSubItems();
}

int CMvToolBarMenuButton::OnDrawOnCustomizeList(CDC* pDC, const CRect& rect, BOOL bSelected) {
  CMFCToolBarButton::OnDrawOnCustomizeList(pDC, rect, bSelected);
  return rect.Width();
}

CMFCPopupMenu* CMvToolBarMenuButton::CreatePopupMenu() {
  if ((m_nStyle & TBBS_DISABLED) != 0) return nullptr;
  if (!m_bKeepItems && CMFCToolBar::IsCustomizeMode()) return nullptr;
  if (!m_bKeepItems && !m_bMenuMode) RebuildItems();
  return new CMFCPopupMenu_;
}

void CMvToolBarMenuButton::ReloadMenu() {
  if (m_bKeepItems || m_bMenuMode || m_nMenuID == 0) return;
  RebuildItems();
}

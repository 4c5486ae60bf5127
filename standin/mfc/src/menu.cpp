// Menus.
#include "thread_state.h"

using mfc::details::current_thread_state;

IMPLEMENT_DYNAMIC(CMenu, CObject)

CMenu::~CMenu() { DestroyMenu(); }

// Attach refuses a null handle, a CMenu that already holds a handle, and a handle that this
// thread's permanent map already ties to an object. Each handle therefore has at most one
// permanent CMenu per thread.
BOOL CMenu::Attach(HMENU hMenu) {
  if (hMenu == nullptr || m_hMenu != nullptr) return FALSE;
  auto& map = current_thread_state().menus.permanent;
  if (map.count(hMenu) != 0) return FALSE;
  map[hMenu] = this;
  m_hMenu = hMenu;
  return TRUE;
}

// The map entry is erased only when it names this object, so an entry made by another CMenu for
// the same handle is left alone. m_hMenu is cleared in every case, and the old handle is returned,
// which is null if there was none.
HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  if (h != nullptr) {
    auto& map = current_thread_state().menus.permanent;
    if (auto it = map.find(h); it != map.end() && it->second == this) map.erase(it);
  }
  m_hMenu = nullptr;
  return h;
}

// Detach runs first, so the map entry and m_hMenu are cleared before the system destroys the
// handle. An empty CMenu returns FALSE without any system call.
BOOL CMenu::DestroyMenu() {
  if (m_hMenu == nullptr) return FALSE;
  return ::DestroyMenu(Detach());
}

// A failed system call gives a null handle, which Attach turns into FALSE.
BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }

// The menu is loaded from the module that AfxFindResourceHandle picks for an RT_MENU resource of
// that name. When no module is found, the result is FALSE and LoadMenuW is not called.
BOOL CMenu::LoadMenu(LPCTSTR lpszResourceName) {
  HINSTANCE inst = AfxFindResourceHandle(lpszResourceName, RT_MENU);
  return inst != nullptr && Attach(::LoadMenuW(inst, lpszResourceName));
}

// MAKEINTRESOURCEW packs the numeric id into a pointer, so both overloads go through the same
// lookup.
BOOL CMenu::LoadMenu(UINT nIDResource) { return LoadMenu(MAKEINTRESOURCEW(nIDResource)); }

// A handle with a permanent owner returns that owner. Any other handle gets a wrapper that the
// thread's temporary map holds through a unique_ptr. Because the wrapper is never attached,
// repeated calls for one handle on one thread return the same object.
CMenu* CMenu::FromHandle(HMENU hMenu) {
  if (hMenu == nullptr) return nullptr;
  auto& maps = current_thread_state().menus;
  if (auto it = maps.permanent.find(hMenu); it != maps.permanent.end()) return it->second;
  // On first sight of a handle, operator[] inserts an empty slot, and the wrapper made for it is
  // found on every later lookup.
  auto& slot = maps.temporary[hMenu];
  if (!slot) {
    slot = std::make_unique<CMenu>();
    slot->m_hMenu = hMenu;
  }
  return slot.get();
}

BOOL CMenu::AppendMenu(UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
  return ::AppendMenuW(m_hMenu, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
  return ::InsertMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem, LPCTSTR lpszNewItem) {
  return ::ModifyMenuW(m_hMenu, nPosition, nFlags, nIDNewItem, lpszNewItem);
}

BOOL CMenu::DeleteMenu(UINT nPosition, UINT nFlags) {
  return ::DeleteMenu(m_hMenu, nPosition, nFlags);
}
BOOL CMenu::RemoveMenu(UINT nPosition, UINT nFlags) {
  return ::RemoveMenu(m_hMenu, nPosition, nFlags);
}

UINT CMenu::EnableMenuItem(UINT nIDEnableItem, UINT nEnable) {
  return static_cast<UINT>(::EnableMenuItem(m_hMenu, nIDEnableItem, nEnable));
}

UINT CMenu::CheckMenuItem(UINT nIDCheckItem, UINT nCheck) {
  return ::CheckMenuItem(m_hMenu, nIDCheckItem, nCheck);
}

UINT CMenu::GetMenuState(UINT nID, UINT nFlags) const {
  return ::GetMenuState(m_hMenu, nID, nFlags);
}
int CMenu::GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
UINT CMenu::GetMenuItemID(int nPos) const { return ::GetMenuItemID(m_hMenu, nPos); }

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const {
  // The first call, with a null buffer and size 0, returns the text length without its terminator.
  // The buffer gets one more character for the terminator. For "Open": length 4, buffer 5, got 4,
  // ReleaseBuffer(4).
  int length = ::GetMenuStringW(m_hMenu, nIDItem, nullptr, 0, nFlags);
  LPWSTR buffer = rString.GetBuffer(length + 1);
  int got = ::GetMenuStringW(m_hMenu, nIDItem, buffer, length + 1, nFlags);
  rString.ReleaseBuffer(got);
  return got;
}

// GetSubMenu gives null for a position without a submenu, and FromHandle turns that into a null
// CMenu pointer.
CMenu* CMenu::GetSubMenu(int nPos) const { return FromHandle(::GetSubMenu(m_hMenu, nPos)); }

BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect) {
  return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, pWnd->GetSafeHwnd(), lpRect);
}

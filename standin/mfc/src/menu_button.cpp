// Menu buttons, popup menus and the menu bar.
#include "afxmenubar.h"

#include <algorithm>
#include <memory>
#include <utility>

IMPLEMENT_SERIAL(CMFCToolBarMenuButton, CMFCToolBarButton, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CMFCPopupMenuBar, CMFCToolBar, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CMFCPopupMenu, CWnd, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CMFCMenuBar, CMFCToolBar, VERSIONABLE_SCHEMA | 1)

// ---------------------------------------------------------------------------
// CMFCToolBarMenuButton

CMFCToolBarMenuButton::CMFCToolBarMenuButton() = default;

// When a menu handle is given, the button mirrors that menu's items as its own item tree.
CMFCToolBarMenuButton::CMFCToolBarMenuButton(UINT uiID, HMENU hMenu, int iImage, LPCTSTR lpszText,
                                             BOOL bUserButton)
    : CMFCToolBarButton(uiID, iImage, lpszText, bUserButton) {
  if (hMenu != nullptr) CreateFromMenu(hMenu);
}

// The popup's link back to this button is cut before its window is destroyed. This keeps the
// popup's OnDestroy and destructor from writing into this dying button. The items and the last
// system menu built for a popup are freed afterwards.
CMFCToolBarMenuButton::~CMFCToolBarMenuButton() {
  if (m_pPopupMenu != nullptr) {
    m_pPopupMenu->m_pParentBtn = nullptr;
    if (m_pPopupMenu->m_hWnd != nullptr) m_pPopupMenu->DestroyWindow();
  }
  RemoveAllSubItems();
  if (m_hMenuItems != nullptr) ::DestroyMenu(m_hMenuItems);
}

// The list owns its items: each one is unlinked, then deleted.
void CMFCToolBarMenuButton::RemoveAllSubItems() {
  while (!m_listCommands.IsEmpty()) delete m_listCommands.RemoveHead();
}

// Each system menu item becomes a new CMFCToolBarMenuButton. Separators get only TBBS_SEPARATOR.
// Other items get their text, enabled and checked state, and, for a submenu, a recursively built
// child list. Items whose info cannot be read are skipped, and any earlier items are deleted
// first, so a call replaces the list.
void CMFCToolBarMenuButton::CreateFromMenu(HMENU hMenu) {
  RemoveAllSubItems();
  if (hMenu == nullptr) return;
  int count = ::GetMenuItemCount(hMenu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[512] = {};
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STRING | MIIM_STATE;
    mii.dwTypeData = text;
    // cch is 511 so that the text and its terminator fit the 512-character buffer.
    mii.cch = 511;
    if (!::GetMenuItemInfoW(hMenu, static_cast<UINT>(i), TRUE, &mii)) continue;
    auto* item = new CMFCToolBarMenuButton;
    if (mii.fType & MFT_SEPARATOR) {
      item->m_nStyle = TBBS_SEPARATOR;
    } else {
      // An id of (UINT)-1 marks an item that opens a submenu rather than sending a command.
      // ImportFromMenu and the popup bar's click handler test for it.
      item->m_nID = mii.hSubMenu != nullptr ? static_cast<UINT>(-1) : mii.wID;
      item->m_strText = text;
      item->m_bText = TRUE;
      item->m_bImage = FALSE;
      if (mii.fState & MFS_DISABLED) item->m_nStyle |= TBBS_DISABLED;
      if (mii.fState & MFS_CHECKED) item->m_nStyle |= TBBS_CHECKED;
      if (mii.hSubMenu != nullptr) item->CreateFromMenu(mii.hSubMenu);
    }
    m_listCommands.AddTail(item);
  }
}

namespace {

// Owns a menu until it is handed on.
struct menu_owner {
  // The owned handle, or null once it has been released or was never made.
  HMENU menu;
  explicit menu_owner(HMENU m) : menu(m) {}
  ~menu_owner() {
    if (menu != nullptr) ::DestroyMenu(menu);
  }
  menu_owner(const menu_owner&) = delete;
  menu_owner& operator=(const menu_owner&) = delete;
  // The handle is handed over and null is left behind, so the destructor then destroys nothing.
  HMENU release() { return std::exchange(menu, nullptr); }
};

// The level, below its toolbar button, of the items this thread is storing
// or loading (0 while it does neither). Items nest through each item's own
// Serialize.
thread_local int t_itemLevel = 0;

// For its lifetime, the scope raises the thread's item level by one. Because the destructor lowers
// it again, an exception thrown inside a nested Serialize still restores the level.
struct item_level_scope {
  item_level_scope() { ++t_itemLevel; }
  ~item_level_scope() { --t_itemLevel; }
  item_level_scope(const item_level_scope&) = delete;
  item_level_scope& operator=(const item_level_scope&) = delete;
};

}  // namespace

// Every item is checked as it is appended: the system refuses a menu nested
// too deep, and then a submenu already made would be lost. On any failure
// what was made is destroyed and the result is null.
HMENU CMFCToolBarMenuButton::CreateMenu() const {
  // If the system cannot create the popup menu, nothing is built and the result is null.
  menu_owner menu(::CreatePopupMenu());
  if (menu.menu == nullptr) return nullptr;
  for (POSITION pos = m_listCommands.GetHeadPosition(); pos != nullptr;) {
    auto* item = static_cast<CMFCToolBarMenuButton*>(m_listCommands.GetNext(pos));
    BOOL appended = FALSE;
    if (item->IsSeparator()) {
      appended = ::AppendMenuW(menu.menu, MF_SEPARATOR, 0, nullptr);
    } else if (!item->m_listCommands.IsEmpty()) {
      // The submenu is built recursively first. If it fails, the early return lets the outer
      // menu_owner destroy the menu built so far along with everything already appended to it.
      menu_owner sub(item->CreateMenu());
      if (sub.menu == nullptr) return nullptr;
      appended = ::AppendMenuW(menu.menu, MF_POPUP | MF_STRING,
                               reinterpret_cast<UINT_PTR>(sub.menu), item->m_strText);
      if (appended) sub.release();  // the menu's now
    } else {
      UINT flags = MF_STRING;
      if (item->m_nStyle & TBBS_DISABLED) flags |= MF_GRAYED;
      if (item->m_nStyle & TBBS_CHECKED) flags |= MF_CHECKED;
      appended = ::AppendMenuW(menu.menu, flags, item->m_nID, item->m_strText);
    }
    // A failed append returns null; the owners still in scope destroy the menus they hold.
    if (!appended) return nullptr;
  }
  // Ownership passes to the caller only after every item was appended.
  return menu.release();
}

// Example: a toolbar button stored at t_itemLevel 0 reads the limit for level 0. While its list is
// being stored, t_itemLevel is 1, so each item's own Serialize reads the limit for level 1.
void CMFCToolBarMenuButton::Serialize(CArchive& ar) {
  CMFCToolBarButton::Serialize(ar);
  // This button is an item at the level the layout is at (its toolbar button
  // at 0), and its items one level below: the store leaves out those a
  // stored layout may not hold, and a layout that holds them is damaged.
  const DWORD most = mfc::details::max_stored_items_at(t_itemLevel);
  item_level_scope items;
  if (ar.IsStoring()) {
    mfc::details::store_owned_list(ar, m_listCommands, most);
    return;
  }
  // Old items are deleted before the list is refilled, so a load replaces the items rather than
  // appending to them.
  RemoveAllSubItems();
  mfc::details::load_owned_list(ar, m_listCommands, RUNTIME_CLASS(CMFCToolBarMenuButton), most);
}

// The copy is deep. Each item is recreated from its own runtime class and then copied recursively,
// so derived item types survive. Copying from itself, or from a button that is not a menu button,
// stops after the base copy.
void CMFCToolBarMenuButton::CopyFrom(const CMFCToolBarButton& src) {
  CMFCToolBarButton::CopyFrom(src);
  auto* other = DYNAMIC_DOWNCAST(CMFCToolBarMenuButton, const_cast<CMFCToolBarButton*>(&src));
  if (other == nullptr || other == this) return;
  m_bMenuMode = other->m_bMenuMode;
  m_bDrawDownArrow = other->m_bDrawDownArrow;
  RemoveAllSubItems();
  for (POSITION pos = other->m_listCommands.GetHeadPosition(); pos != nullptr;) {
    auto* item = static_cast<CMFCToolBarMenuButton*>(other->m_listCommands.GetNext(pos));
    // The unique_ptr frees a created object that turns out not to be a CMFCToolBarMenuButton, and
    // that item is skipped.
    std::unique_ptr<CObject> obj(item->GetRuntimeClass()->CreateObject());
    auto* copy = DYNAMIC_DOWNCAST(CMFCToolBarMenuButton, obj.get());
    if (copy == nullptr) continue;
    // Ownership moves to the list only after the downcast succeeded.
    obj.release();
    copy->CopyFrom(*item);
    m_listCommands.AddTail(copy);
  }
}

// The arrow cell plus a 4-pixel gap is added along the bar's axis. For example, if
// CMenuImages::Size().cx were 9, a horizontal button would grow by 13 pixels. Nothing is added for
// hidden buttons or items inside a popup menu.
SIZE CMFCToolBarMenuButton::OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) {
  CSize size = CMFCToolBarButton::OnCalculateSize(pDC, sizeDefault, bHorz);
  if (m_bVisible && m_bDrawDownArrow && !m_bMenuMode) {
    if (bHorz)
      size.cx += CMenuImages::Size().cx + 4;
    else
      size.cy += CMenuImages::Size().cy + 4;
  }
  return size;
}

void CMFCToolBarMenuButton::OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages,
                                   BOOL bHorz, BOOL bCustomizeMode, BOOL bHighlight,
                                   BOOL bDrawBorder, BOOL bGrayDisabledButtons) {
  CRect face = rect;
  CRect arrow;
  // The arrow cell is cut from the same side and by the same amount that OnCalculateSize added, so
  // the face keeps its base size.
  if (m_bDrawDownArrow && !m_bMenuMode) {
    arrow = rect;
    if (bHorz) {
      arrow.left = arrow.right - CMenuImages::Size().cx - 4;
      face.right = arrow.left;
    } else {
      arrow.top = arrow.bottom - CMenuImages::Size().cy - 4;
      face.bottom = arrow.top;
    }
  }
  // A button whose popup is open is drawn highlighted, even when the mouse is elsewhere.
  CMFCToolBarButton::OnDraw(pDC, face, pImages, bHorz, bCustomizeMode,
                            bHighlight || IsDroppedDown(), bDrawBorder, bGrayDisabledButtons);
  if (!arrow.IsRectEmpty() && pDC != nullptr) {
    // A small down-pointing triangle.
    CPoint c = arrow.CenterPoint();
    // Each line is one pixel lower and two pixels shorter than the last. Because LineTo excludes
    // its end point, the rows are 5, 3 and 1 pixels wide around the centre.
    for (int i = 0; i < 3; ++i) {
      pDC->MoveTo(c.x - 2 + i, c.y - 1 + i);
      pDC->LineTo(c.x + 3 - i, c.y - 1 + i);
    }
  }
}

void CMFCToolBarMenuButton::OnChangeParentWnd(CWnd* pWndParent) {
  CMFCToolBarButton::OnChangeParentWnd(pWndParent);
  // A button placed on a popup menu bar acts as a menu item: it gets no drop-down arrow, and its
  // clicks are left to the bar.
  m_bMenuMode = DYNAMIC_DOWNCAST(CMFCPopupMenuBar, pWndParent) != nullptr;
  m_bDrawDownArrow = !m_bMenuMode;
}

// The click toggles the popup: an open popup is closed, otherwise a new one is opened. Either way
// the click counts as handled.
BOOL CMFCToolBarMenuButton::OnClick(CWnd* pWnd, BOOL) {
  if (m_bMenuMode) return FALSE;  // a command of a popup menu
  if (m_pPopupMenu != nullptr) {
    m_pPopupMenu->CloseMenu();
    return TRUE;
  }
  OpenPopupMenu(pWnd);
  return TRUE;
}

void CMFCToolBarMenuButton::OnCancelMode() {
  if (m_pPopupMenu != nullptr) m_pPopupMenu->CloseMenu();
}

CMFCPopupMenu* CMFCToolBarMenuButton::CreatePopupMenu() { return new CMFCPopupMenu; }

// The system menu is rebuilt from the current item list on every open, so edits to the items show.
// The popup is placed at the bottom-left corner of the button, converted to screen coordinates
// when the parent has a window. It fails when a popup is already open or the items cannot form a
// menu.
BOOL CMFCToolBarMenuButton::OpenPopupMenu(CWnd* pWnd) {
  if (m_pPopupMenu != nullptr) return FALSE;
  CWnd* parent = pWnd != nullptr ? pWnd : m_pWndParent;
  CMFCPopupMenu* popup = CreatePopupMenu();
  if (popup == nullptr) return FALSE;
  if (m_hMenuItems != nullptr) ::DestroyMenu(m_hMenuItems);
  m_hMenuItems = CreateMenu();
  if (m_hMenuItems == nullptr) {  // the items make no menu the system takes
    delete popup;
    return FALSE;
  }
  CPoint pt(m_rect.left, m_rect.bottom);
  if (parent != nullptr && parent->m_hWnd != nullptr) parent->ClientToScreen(&pt);
  popup->m_pParentBtn = this;
  m_pPopupMenu = popup;
  // The popup deletes itself with its window, also with one destroyed
  // while it is being created, and then lets go of this button. Only a
  // popup that never had a window is still this button's to delete.
  if (!popup->Create(parent, pt.x, pt.y, m_hMenuItems)) {
    // If the window existed and was destroyed during Create, OnDestroy has already cleared
    // m_pPopupMenu and the popup deleted itself. This test keeps it from being deleted twice.
    if (m_pPopupMenu == popup) {
      m_pPopupMenu = nullptr;
      popup->m_pParentBtn = nullptr;
      delete popup;
    }
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// CMFCPopupMenuBar

BEGIN_MESSAGE_MAP(CMFCPopupMenuBar, CMFCToolBar)
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CMFCPopupMenuBar::CMFCPopupMenuBar() { m_dwStyle = CBRS_ALIGN_LEFT; }

// The menu is mirrored into a local button, and each top-level item is inserted from it. That
// local tree and its items are destroyed on return. With filtering on, only commands that are not
// basic are dropped; separators and submenu items are always kept. The result is always TRUE.
BOOL CMFCPopupMenuBar::ImportFromMenu(HMENU hMenu, BOOL bShowAllCommands) {
  RemoveAllButtons();
  CMFCToolBarMenuButton all;
  all.CreateFromMenu(hMenu);
  const bool filter = !bShowAllCommands && HasBasicCommands();
  for (POSITION pos = all.m_listCommands.GetHeadPosition(); pos != nullptr;) {
    auto* item = static_cast<CMFCToolBarMenuButton*>(all.m_listCommands.GetNext(pos));
    if (filter && !item->IsSeparator() && item->m_nID != static_cast<UINT>(-1) &&
        !IsBasicCommand(item->m_nID))
      continue;
    InsertButton(*item);
  }
  return TRUE;
}

// Rows are at least 120 pixels wide, or the widest text plus 40. Separators are 6 pixels tall and
// other rows are the text height plus 6, starting at 2,2. For example, texts 100 and 150 pixels
// wide give rows 190 wide; two 16-pixel-high texts give rows at y 2–24 and 24–46.
void CMFCPopupMenuBar::AdjustLayout() {
  if (m_hWnd == nullptr) return;
  // One full-width row per item.
  CClientDC dc(this);
  CFont* old = dc.SelectObject(&GetGlobalData()->fontRegular);
  int width = 120;
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr;) {
    auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos));
    width = std::max<int>(width, dc.GetTextExtent(b->m_strText).cx + 40);
  }
  int y = 2;
  for (POSITION pos = m_Buttons.GetHeadPosition(); pos != nullptr;) {
    auto* b = static_cast<CMFCToolBarButton*>(m_Buttons.GetNext(pos));
    int h = b->IsSeparator() ? 6 : GetGlobalData()->GetTextHeight() + 6;
    b->SetRect(CRect(2, y, 2 + width, y + h));
    y += h;
  }
  if (old != nullptr) dc.SelectObject(old);
  RebuildTools();
  Invalidate();
}

// Commands go straight to the toolbar's own handling.
BOOL CMFCPopupMenuBar::OnCommand(WPARAM wParam, LPARAM lParam) {
  return CMFCToolBar::OnCommand(wParam, lParam);
}

// A click on an item closes the popup and sends its command.
void CMFCPopupMenuBar::OnLButtonUp(UINT nFlags, CPoint point) {
  // Without a pressed item, the release is left to the toolbar.
  if (m_iPressed < 0) {
    CMFCToolBar::OnLButtonUp(nFlags, point);
    return;
  }
  int pressed = m_iPressed;
  // The pressed state and the capture are given up before any check, so a release that sends
  // nothing still ends the press.
  m_iPressed = -1;
  if (CWnd::GetCapture() == this) ::ReleaseCapture();
  CMFCToolBarButton* b = GetButton(pressed);
  // A command is sent only when the release lands on the same enabled item, and that item has a
  // real command id: neither 0 nor the submenu marker.
  if (b == nullptr || HitTest(point) != pressed || (b->m_nStyle & TBBS_DISABLED) != 0 ||
      b->m_nID == 0 || b->m_nID == static_cast<UINT>(-1))
    return;
  auto* popup = DYNAMIC_DOWNCAST(CMFCPopupMenu, GetParent());
  // The target and id are read before CloseMenu, because closing destroys the popup and with it
  // this bar, which is the popup's member. The command is posted so that it runs after the popup
  // is gone.
  CWnd* target = popup != nullptr ? popup->GetMessageWnd() : nullptr;
  UINT id = b->m_nID;
  if (popup != nullptr) popup->CloseMenu();
  if (target != nullptr) target->PostMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

// ---------------------------------------------------------------------------
// CMFCPopupMenu

CMFCPopupMenu* CMFCPopupMenu::m_pActivePopupMenu = nullptr;

BEGIN_MESSAGE_MAP(CMFCPopupMenu, CWnd)
  ON_WM_CREATE()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CMFCPopupMenu::CMFCPopupMenu() = default;

// A popup deleted without passing through OnDestroy still clears the active-popup pointer and the
// button's link to it.
CMFCPopupMenu::~CMFCPopupMenu() {
  if (m_pActivePopupMenu == this) m_pActivePopupMenu = nullptr;
  if (m_pParentBtn != nullptr) m_pParentBtn->m_pPopupMenu = nullptr;
}

// Commands go to the owner of a toolbar parent, or to the toolbar's parent when it has no owner.
// The popup window itself is owned by the top-level window of the parent. Only one popup is active
// at a time: a newly created one replaces and closes the previous one.
BOOL CMFCPopupMenu::Create(CWnd* pWndParent, int x, int y, HMENU hMenu, BOOL, BOOL) {
  m_hMenu = hMenu;
  CWnd* owner = pWndParent;
  if (auto* bar = DYNAMIC_DOWNCAST(CMFCToolBar, pWndParent)) {
    CWnd* o = bar->GetOwner();
    owner = o != nullptr ? o : bar->GetParent();
  }
  m_pMessageWnd = owner;
  HWND hOwner = pWndParent->GetSafeHwnd();
  if (hOwner != nullptr) hOwner = ::GetAncestor(hOwner, GA_ROOT);
  if (!CreateEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, nullptr, nullptr, WS_POPUP | WS_BORDER, x, y, 140,
                60, hOwner, nullptr))
    return FALSE;
  // This popup becomes active before the previous one is closed. The previous popup's OnDestroy
  // then sees that it is no longer active and leaves the new entry in place.
  CMFCPopupMenu* previous = m_pActivePopupMenu;
  m_pActivePopupMenu = this;
  if (previous != nullptr && previous != this && previous->m_hWnd != nullptr) previous->CloseMenu();
  return TRUE;
}

int CMFCPopupMenu::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
  // The bar is filled before it has a window, which then lays it out once:
  // filled afterwards, every item would lay out all those before it again.
  if (!InitMenuBar()) return -1;
  if (!m_wndMenuBar.CreateEx(this, 0, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_LEFT, CRect(), 1))
    return -1;
  // The bar is sized to its fixed layout. The popup is then grown by its border, through
  // AdjustWindowRectEx, so the bar fills the client area exactly. The popup is shown only at this
  // point.
  CSize size = m_wndMenuBar.CalcFixedLayout(FALSE, FALSE);
  m_wndMenuBar.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  CRect r(0, 0, size.cx, size.cy);
  ::AdjustWindowRectEx(&r, GetStyle(), FALSE, GetExStyle());
  SetWindowPos(nullptr, 0, 0, r.Width(), r.Height(),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return 0;
}

BOOL CMFCPopupMenu::InitMenuBar() {
  // The popup's items are filtered to basic commands unless the menu bar's show-all setting is on.
  m_wndMenuBar.ImportFromMenu(m_hMenu, CMFCMenuBar::IsShowAllCommands());
  m_wndMenuBar.AdjustLayout();
  return TRUE;
}

// Closing is just destroying the window; the cleanup happens in OnDestroy and PostNcDestroy.
void CMFCPopupMenu::CloseMenu(BOOL) {
  if (m_hWnd != nullptr) DestroyWindow();
}

// Both links are cut here, so the button may open a new popup as soon as this window goes. The
// button no longer points at an object about to be deleted.
void CMFCPopupMenu::OnDestroy() {
  if (m_pActivePopupMenu == this) m_pActivePopupMenu = nullptr;
  if (m_pParentBtn != nullptr) {
    m_pParentBtn->m_pPopupMenu = nullptr;
    m_pParentBtn = nullptr;
  }
  CWnd::OnDestroy();
}

void CMFCPopupMenu::PostNcDestroy() {
  if (m_bAutoDestroy) delete this;
}

// ---------------------------------------------------------------------------
// CMFCMenuBar

BOOL CMFCMenuBar::m_bShowAllCommands = FALSE;

CMFCMenuBar::CMFCMenuBar() = default;

// Unlike the popup bar's import, every top-level item is inserted, with no filtering by basic
// commands.
void CMFCMenuBar::CreateFromMenu(HMENU hMenu, BOOL, BOOL) {
  RemoveAllButtons();
  CMFCToolBarMenuButton all;
  all.CreateFromMenu(hMenu);
  for (POSITION pos = all.m_listCommands.GetHeadPosition(); pos != nullptr;) {
    auto* item = static_cast<CMFCToolBarMenuButton*>(all.m_listCommands.GetNext(pos));
    InsertButton(*item);
  }
}

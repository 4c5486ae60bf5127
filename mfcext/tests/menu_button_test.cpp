// The library's menu button: items from a menu resource, the drop-down,
// placement rules and the versioned layout.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "MvToolBarMenuButton.h"
#include "toolbar_test_res.h"
#include "toolbar_test_util.hpp"

namespace {

using namespace toolbar_test;

// The ids of the button's commands, in list order, for comparing whole lists.
std::vector<UINT> item_ids(const CMFCToolBarMenuButton& b) {
  std::vector<UINT> v;
  const CObList& list = b.GetCommands();
  for (POSITION pos = list.GetHeadPosition(); pos != nullptr;)
    v.push_back(static_cast<CMFCToolBarButton*>(list.GetNext(pos))->m_nID);
  return v;
}

// The ids a button built from IDR_TEST_MENU holds, in order.
const std::vector<UINT> kMenuItems = {ID_TEST_ITEM1, 0, ID_TEST_ITEM2, ID_TEST_ITEM3};

// Writes the object as a CObject pointer, so the bytes begin with the class tag, schema and class
// name. The detached buffer is copied into the vector and then freed.
std::vector<BYTE> store(CObject& ob) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    ar << &ob;
    ar.Close();
  }
  UINT n = static_cast<UINT>(file.GetLength());
  BYTE* p = file.Detach();
  std::vector<BYTE> v(p, p + n);
  std::free(p);
  return v;
}

// Reads one object pointer back; the archive creates the object and the unique_ptr owns it.
std::unique_ptr<CMvToolBarMenuButton> load(std::vector<BYTE> bytes) {
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  CMvToolBarMenuButton* p = nullptr;
  ar >> p;
  return std::unique_ptr<CMvToolBarMenuButton>(p);
}

TEST(MenuButton, ItemsComeFromTheMenuResource) {
  CMvToolBarMenuButton b;
  b.ReloadMenu();  // no menu resource: nothing
  EXPECT_TRUE(b.GetCommands().IsEmpty());
  b.m_nMenuID = IDR_TEST_MENU;
  b.ReloadMenu();
  EXPECT_EQ(item_ids(b), kMenuItems);

  // Kept items are never rebuilt.
  CMvToolBarMenuButton kept;
  kept.m_nMenuID = IDR_TEST_MENU;
  kept.m_bKeepItems = true;
  kept.ReloadMenu();
  EXPECT_TRUE(kept.GetCommands().IsEmpty());
}

// Each row gives the menu id, kept items, disabled, customize mode, whether CreatePopupMenu
// returns a popup, and how many items the button holds afterwards. A disabled button or customize
// mode gives no popup unless items are kept.
TEST(MenuButton, PopupRules) {
  struct Case {
    int menu;
    bool keep;
    bool disabled;
    BOOL customize;
    bool popup;
    size_t items;
  } cases[] = {
      {IDR_TEST_MENU, false, false, FALSE, true, 4},
      {0, false, false, FALSE, true, 0},
      {IDR_TEST_MENU, false, true, FALSE, false, 0},
      {IDR_TEST_MENU, false, false, TRUE, false, 0},
      {0, true, false, TRUE, true, 0},
  };
  for (const Case& c : cases) {
    CMvToolBarMenuButton b;
    b.m_nMenuID = c.menu;
    b.m_bKeepItems = c.keep;
    if (c.disabled) b.SetStyle(TBBS_DISABLED);
    CMFCToolBar::SetCustomizeMode(c.customize);
    std::unique_ptr<CMFCPopupMenu> popup(b.CreatePopupMenu());
    // Customize mode holds for all toolbars, so it is turned off again before any check can fail.
    CMFCToolBar::SetCustomizeMode(FALSE);
    EXPECT_EQ(popup != nullptr, c.popup) << c.menu << c.keep << c.disabled << c.customize;
    EXPECT_EQ(item_ids(b).size(), c.items);
  }
}

TEST(MenuButton, DropDownListsEveryCommand) {
  CTestFrame frame;
  ASSERT_TRUE(frame.create());
  CMvToolBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  CMvToolBarMenuButton source;
  // InsertButton copies source, so b points at the bar's copy, not at source.
  source.m_nID = 0xB7B0;
  source.m_nMenuID = IDR_TEST_MENU;
  auto* b = static_cast<CMvToolBarMenuButton*>(bar.GetButton(bar.InsertButton(source)));
  // ID_TEST_ITEM1 is the only basic command and show-all is off, yet every item is listed and
  // show-all ends up on.
  CMFCToolBar::AddBasicCommand(ID_TEST_ITEM1);
  CMFCMenuBar::SetShowAllCommands(FALSE);

  ASSERT_TRUE(b->OpenPopupMenu(&bar));
  CMFCPopupMenu* popup = b->GetPopupMenu();
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(ids(*popup->GetMenuBar()), kMenuItems);
  EXPECT_TRUE(CMFCMenuBar::IsShowAllCommands());
  // The items of a drop-down are plain commands without arrows.
  auto* item = static_cast<CMFCToolBarMenuButton*>(popup->GetMenuBar()->GetButton(0));
  EXPECT_TRUE(item->IsMenuMode());
  EXPECT_FALSE(item->IsDrawDownArrow());

  // A click on an item closes the drop-down and sends its command.
  CRect r;
  // Index 2 of kMenuItems is ID_TEST_ITEM2, the command the frame must receive.
  popup->GetMenuBar()->GetItemRect(2, &r);
  CPoint c = r.CenterPoint();
  popup->GetMenuBar()->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  popup->GetMenuBar()->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  pump();
  EXPECT_EQ(b->GetPopupMenu(), nullptr);
  ASSERT_EQ(frame.commands.size(), 1u);
  EXPECT_EQ(LOWORD(frame.commands[0].first), ID_TEST_ITEM2);

  // Basic commands and show-all are shared by all bars, so they are reset for later tests.
  CMFCToolBar::ResetBasicCommands();
  CMFCMenuBar::SetShowAllCommands(FALSE);
}

// Refuses, for its life, every child window of a popup window: a drop-down
// can then make no bar.
class popup_bar_refusal {
public:
  // The CBT hook covers only the current thread, so windows other threads create are not refused.
  popup_bar_refusal()
      : m_hook(::SetWindowsHookExW(WH_CBT, filter, nullptr, ::GetCurrentThreadId())) {}
  ~popup_bar_refusal() { ::UnhookWindowsHookEx(m_hook); }

private:
  static LRESULT CALLBACK filter(int code, WPARAM wParam, LPARAM lParam) {
    // Returning nonzero for HCBT_CREATEWND makes the window creation fail. Only children whose
    // parent has WS_POPUP are refused.
    if (code == HCBT_CREATEWND) {
      const CREATESTRUCTW& cs = *reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs;
      if ((cs.style & WS_CHILD) != 0 && cs.hwndParent != nullptr &&
          (::GetWindowLongW(cs.hwndParent, GWL_STYLE) & WS_POPUP) != 0)
        return 1;
    }
    // Every other event goes on down the hook chain unchanged.
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  HHOOK m_hook;
};

TEST(MenuButton, ADropDownWhoseBarCannotBeMadeOpensNothingAndFreesItsPopupOnce) {
  CTestFrame frame;
  ASSERT_TRUE(frame.create());
  CMvToolBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  CMvToolBarMenuButton source;
  source.m_nID = 0xB7B1;
  source.m_nMenuID = IDR_TEST_MENU;
  auto* b = static_cast<CMvToolBarMenuButton*>(bar.GetButton(bar.InsertButton(source)));
  {
    // The hook is removed at the end of this block, before the second OpenPopupMenu.
    popup_bar_refusal refusal;
    EXPECT_FALSE(b->OpenPopupMenu(&bar));
  }
  EXPECT_EQ(b->GetPopupMenu(), nullptr);
  // A popup freed twice would show up as heap damage here.
  EXPECT_EQ(_heapchk(), _HEAPOK);
  ASSERT_TRUE(b->OpenPopupMenu(&bar));  // and it opens again afterwards
  b->GetPopupMenu()->CloseMenu();
  EXPECT_EQ(b->GetPopupMenu(), nullptr);
}

// Items made in the program, not loaded, may nest deeper than the system
// makes menus (Wine refuses the 32nd level): the drop-down then opens
// nothing, and no menu it made for it is left behind, however often it is
// tried. One within the system's depth opens.
TEST(MenuButton, ADropDownDeeperThanTheSystemsMenusOpensNothingAndLeavesNoMenu) {
  CTestFrame frame;
  ASSERT_TRUE(frame.create());
  for (int levels : {20, 40}) {
    SCOPED_TRACE(levels);
    // Counted before the bar exists and again after it is destroyed, so a menu left by any of the
    // three tries shows up.
    const int menus = live_menus();
    {
      CMvToolBar bar;
      ASSERT_TRUE(bar.Create(&frame));
      auto* top = new CMFCToolBarMenuButton;
      top->m_nID = 0xB7B2;
      CMFCToolBarMenuButton* last = top;
      // Each new item becomes the only command of the one before it, giving a chain levels deep
      // under top.
      for (int i = 0; i < levels; ++i) {
        auto* item = new CMFCToolBarMenuButton(0xB7B3, nullptr, -1, L"Item");
        last->m_listCommands.AddTail(item);
        last = item;
      }
      bar.InsertButton(top);
      // Three tries in a row, each expected to leave no popup open.
      for (int i = 0; i < 3; ++i) {
        const BOOL opened = top->OpenPopupMenu(&bar);
        EXPECT_EQ(opened, levels == 20);
        if (opened) top->GetPopupMenu()->CloseMenu();
        EXPECT_EQ(top->GetPopupMenu(), nullptr);
      }
    }
    EXPECT_EQ(live_menus(), menus);
    EXPECT_TRUE(heap_whole());
  }
}

// A menu button whose items cannot be built.
class CFailingMenuButton : public CMvToolBarMenuButton {
public:
  // Fails while the items are being built, from inside ReloadMenu.
  void CreateFromMenu(HMENU) override { throw std::runtime_error("no items"); }
};

// Thread body: loads the test menu into a button; the number of its items.
DWORD WINAPI count_loaded_items(void*) {
  CMvToolBarMenuButton b;
  b.m_nMenuID = IDR_TEST_MENU;
  b.ReloadMenu();
  return static_cast<DWORD>(b.GetCommands().GetCount());
}

TEST(MenuButton, TheMenuLoaderIsFreeAgainWhenBuildingTheItemsFails) {
  CFailingMenuButton failing;
  failing.m_nMenuID = IDR_TEST_MENU;
  // The exception leaves ReloadMenu unchanged in type.
  EXPECT_THROW(failing.ReloadMenu(), std::runtime_error);
  // Another thread can load a menu now; it would wait for ever otherwise.
  HANDLE other = ::CreateThread(nullptr, 0, &count_loaded_items, nullptr, 0, nullptr);
  ASSERT_NE(other, nullptr);
  // The 60000-millisecond limit makes a thread still waiting fail the test instead of hanging it.
  ASSERT_EQ(::WaitForSingleObject(other, 60000), WAIT_OBJECT_0);
  DWORD items = 0;
  ::GetExitCodeThread(other, &items);
  ::CloseHandle(other);
  EXPECT_EQ(items, kMenuItems.size());
}

// The parent decides the mode. A menu bar gives text only, with a down arrow. A popup menu bar
// gives menu mode without an arrow and clears the items. A toolbar brings the arrow back.
TEST(MenuButton, OnAPopupMenuTheButtonIsAPlainCommand) {
  CMvToolBarMenuButton b;
  b.m_nMenuID = IDR_TEST_MENU;
  b.ReloadMenu();
  b.m_bImage = TRUE;
  CMFCPopupMenuBar popupBar;
  CMFCMenuBar menuBar;
  CMFCToolBar toolBar;
  b.OnChangeParentWnd(&menuBar);
  EXPECT_TRUE(b.m_bText);
  EXPECT_FALSE(b.m_bImage);
  EXPECT_TRUE(b.IsDrawDownArrow());
  b.OnChangeParentWnd(&popupBar);
  EXPECT_TRUE(b.IsMenuMode());
  EXPECT_FALSE(b.IsDrawDownArrow());
  EXPECT_TRUE(b.GetCommands().IsEmpty());
  b.ReloadMenu();  // nothing in menu mode
  EXPECT_TRUE(b.GetCommands().IsEmpty());
  b.OnChangeParentWnd(&toolBar);
  EXPECT_FALSE(b.IsMenuMode());
  EXPECT_TRUE(b.IsDrawDownArrow());
}

// Menu bars and popup menu bars accept the button only when m_bAllowOnMenuBar is set; a toolbar
// accepts it either way.
TEST(MenuButton, WhereItCanBeDropped) {
  CMFCPopupMenuBar popupBar;
  CMFCMenuBar menuBar;
  CMvToolBar toolBar;
  CMvToolBarMenuButton b;
  for (bool allow : {true, false}) {
    b.m_bAllowOnMenuBar = allow;
    EXPECT_EQ(b.CanBeDropped(&popupBar), allow);
    EXPECT_EQ(b.CanBeDropped(&menuBar), allow);
    EXPECT_TRUE(b.CanBeDropped(&toolBar));
  }
}

TEST(MenuButton, CopiesTakeTheOwnFieldsAndTheItems) {
  CMvToolBarMenuButton a;
  a.m_nTooltipID = ID_TEST_MENUTIP;
  a.m_nMenuID = IDR_TEST_MENU;
  a.m_bKeepItems = true;
  a.m_bAllowOnMenuBar = false;
  // The first submenu of the loaded IDR_TEST_MENU is the item source.
  a.CreateFromMenu(
      ::GetSubMenu(::LoadMenuW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TEST_MENU)), 0));
  CMvToolBarMenuButton b;
  b.CopyFrom(a);
  EXPECT_EQ(b.m_nTooltipID, ID_TEST_MENUTIP);
  EXPECT_EQ(b.m_nMenuID, IDR_TEST_MENU);
  EXPECT_TRUE(b.m_bKeepItems);
  EXPECT_FALSE(b.m_bAllowOnMenuBar);
  EXPECT_EQ(item_ids(b), kMenuItems);
  // The items are new objects: the ids match but the head pointers differ.
  EXPECT_NE(b.GetCommands().GetHead(), a.GetCommands().GetHead());
}

TEST(MenuButton, LayoutStoresOwnFieldsFirst) {
  CMvToolBarMenuButton b;
  b.m_nTooltipID = 0x11;
  b.m_nMenuID = IDR_TEST_MENU;
  b.m_bAllowOnMenuBar = false;
  b.ReloadMenu();
  auto bytes = store(b);
  // Class tag (2), schema (2), name length (2), name, then the fields.
  const size_t at = 6 + std::strlen("CMvToolBarMenuButton");
  ASSERT_GT(bytes.size(), at + 10);
  // Byte 2 is the low byte of the schema, 3 for the current layout.
  EXPECT_EQ(bytes[2], 3);
  int tooltip, menu;
  // The fields start at offset 6 + 20 = 26. The tooltip id takes 4 bytes and the menu id 4, then
  // one byte each for kept items and menu-bar permission.
  std::memcpy(&tooltip, &bytes[at], 4);
  std::memcpy(&menu, &bytes[at + 4], 4);
  EXPECT_EQ(tooltip, 0x11);
  EXPECT_EQ(menu, IDR_TEST_MENU);
  EXPECT_EQ(bytes[at + 8], 0);  // keep items
  EXPECT_EQ(bytes[at + 9], 0);  // allowed on menu bars
  // Without kept items the item list is stored empty and rebuilt on loading.
  EXPECT_EQ(bytes[bytes.size() - 2], 0);
  EXPECT_EQ(bytes[bytes.size() - 1], 0);
  auto back = load(bytes);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->m_nTooltipID, 0x11);
  EXPECT_FALSE(back->m_bAllowOnMenuBar);
  // No items were stored, so they come back from the menu resource.
  EXPECT_EQ(item_ids(*back), kMenuItems);
}

// Old layouts are cut from the current one. Schema 1 lacks the tooltip id and the menu-bar byte.
// Schema 2 lacks only the tooltip id and carries a zero allowed byte. A missing tooltip loads as 0
// and a missing allowed byte as true.
TEST(MenuButton, OlderSchemasLoad) {
  CMvToolBarMenuButton b;
  b.m_nTooltipID = 0x11;
  b.m_nMenuID = IDR_TEST_MENU;
  b.m_bKeepItems = true;
  b.m_bAllowOnMenuBar = false;
  const auto v3 = store(b);
  const size_t at = 6 + std::strlen("CMvToolBarMenuButton");
  struct Case {
    BYTE schema;
    bool allow;
  } cases[] = {{1, true}, {2, false}};
  for (const Case& c : cases) {
    // Copies the header up to the fields; its schema byte is then replaced.
    std::vector<BYTE> old(v3.begin(), v3.begin() + static_cast<long>(at));
    old[2] = c.schema;
    old.insert(old.end(), v3.begin() + static_cast<long>(at) + 4,
               v3.begin() + static_cast<long>(at) + 9);
    if (c.schema >= 2) old.push_back(0);  // the allowed byte
    old.insert(old.end(), v3.begin() + static_cast<long>(at) + 10, v3.end());
    auto back = load(old);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_nTooltipID, 0);
    EXPECT_EQ(back->m_nMenuID, IDR_TEST_MENU);
    EXPECT_TRUE(back->m_bKeepItems);
    EXPECT_EQ(back->m_bAllowOnMenuBar, c.allow);
  }
}

}  // namespace

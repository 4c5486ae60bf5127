// Toolbar layouts in the registry: keys, language, the application's
// switches, print-preview toolbars and damaged layouts.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>

#include "MvToolBarComboBoxButton.h"
#include "MvToolBarEditBoxButton.h"
#include "MvToolBarMenuButton.h"
#include "MvToolBarSliderButton.h"
#include "mv/language.hpp"
#include "tb_fixture.hpp"
#include "toolbar_test_res.h"
#include "toolbar_test_util.hpp"

namespace {

using namespace toolbar_test;

const std::wstring kToolBars = std::wstring(kScratch) + L"\\ToolBars\\";
const std::wstring kWorkspace = std::wstring(kScratch) + L"\\Workspace\\";

// Records the pane-state calls and answers with `answer`.
struct pane_calls {
  struct call {
    bool save;
    std::wstring profile;
  };
  std::vector<call> calls;
  BOOL answer = TRUE;
  mfc::details::pane_state_observer previous;
  pane_calls() {
    previous = mfc::details::set_pane_state_observer(
        [this](CPane&, bool save, LPCTSTR profile, int, UINT) {
          calls.push_back({save, profile ? profile : L""});
          return answer;
        });
  }
  ~pane_calls() { mfc::details::set_pane_state_observer(previous); }
};

struct language_scope {
  mv::ui_language saved = mv::get_language_state().language;
  explicit language_scope(mv::ui_language l) { mv::get_language_state().language = l; }
  void set(mv::ui_language l) { mv::get_language_state().language = l; }
  ~language_scope() { mv::get_language_state().language = saved; }
};

template <class App>
struct StateFixture {
  app_scope<App> app;
  CTestFrame frame;
  CMvToolBar bar;
  pane_calls pane;
  StateFixture() {
    delete_scratch();
    EXPECT_TRUE(frame.create());
    EXPECT_TRUE(bar.Create(&frame));
    EXPECT_TRUE(bar.LoadToolBar(IDR_TEST_TOOLBAR));
  }
  ~StateFixture() { delete_scratch(); }
  // The layout the user made: one more button at the end.
  void customise() { bar.InsertButton(CMFCToolBarButton(ID_TEST_GAMMA, -1, L"Gamma")); }
};

const std::vector<UINT> kResourceIds = {ID_TEST_ALPHA, 0, ID_TEST_BETA};
const std::vector<UINT> kCustomIds = {ID_TEST_ALPHA, 0, ID_TEST_BETA, ID_TEST_GAMMA};

TEST(ToolbarState, KeyNamesFollowControlIdAndId) {
  StateFixture<CWinApp> f;
  f.pane.answer = TRUE;
  struct Case {
    UINT id;
    const wchar_t* key;
  } cases[] = {{static_cast<UINT>(-1), L"MFCToolBar-59392"}, {0x1F, L"MFCToolBar-593921f"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(f.bar.SaveState(L"", -1, c.id));
    const std::wstring key = kToolBars + c.key;
    EXPECT_TRUE(key_exists(key)) << c.key;
    for (const wchar_t* value : {L"Name", L"Language", L"Buttons"})
      EXPECT_TRUE(value_exists(key, value)) << value;
    EXPECT_TRUE(f.bar.RemoveStateFromRegistry(L"", -1, c.id));
    EXPECT_FALSE(key_exists(key));
  }
  // An explicit profile is the path itself; an explicit index replaces the control id.
  const std::wstring own = std::wstring(kScratch) + L"\\Own\\";
  EXPECT_TRUE(f.bar.SaveState(own.c_str(), 7));
  EXPECT_TRUE(key_exists(own + L"MFCToolBar-7"));
}

TEST(ToolbarState, LayoutReturnsOnlyUnderItsLanguage) {
  StateFixture<CWinApp> f;
  language_scope lang(mv::lang::english);
  f.customise();
  ASSERT_TRUE(f.bar.SaveState(L""));
  f.pane.calls.clear();

  CMvToolBar other;
  ASSERT_TRUE(other.Create(&f.frame, AFX_DEFAULT_TOOLBAR_STYLE));
  ASSERT_TRUE(other.LoadToolBar(IDR_TEST_TOOLBAR));
  lang.set(mv::lang::german);
  EXPECT_FALSE(other.LoadState(L""));
  EXPECT_EQ(ids(other), kResourceIds);
  EXPECT_TRUE(f.pane.calls.empty());

  lang.set(mv::lang::english);
  f.pane.answer = FALSE;  // the result is the pane part's
  EXPECT_FALSE(other.LoadState(L""));
  EXPECT_EQ(ids(other), kCustomIds);
  ASSERT_EQ(f.pane.calls.size(), 1u);
  EXPECT_FALSE(f.pane.calls[0].save);
}

TEST(ToolbarState, MissingKeyLeavesTheToolbarAlone) {
  StateFixture<CWinApp> f;
  EXPECT_FALSE(f.bar.LoadState(L""));
  EXPECT_EQ(ids(f.bar), kResourceIds);
  EXPECT_TRUE(f.pane.calls.empty());
  EXPECT_FALSE(f.bar.RemoveStateFromRegistry(L""));
}

TEST(ToolbarState, WinappKeepsLayoutsUnderWorkspace) {
  StateFixture<mfc::winapp> f;
  f.app->SetRegistryBase(L"Settings");
  f.customise();
  ASSERT_TRUE(f.bar.SaveState(L"Whatever\\Profile\\"));
  const std::wstring key = kWorkspace + L"MFCToolBar-59392";
  EXPECT_TRUE(key_exists(key));
  EXPECT_FALSE(key_exists(L"Whatever"));
  ASSERT_EQ(f.pane.calls.size(), 1u);
  EXPECT_EQ(f.pane.calls[0].profile, std::wstring(kScratch) + L"\\Settings\\");
  EXPECT_STREQ(f.app->GetRegistryBase(), L"Settings");

  // Removing goes by the caller's profile, not the workspace.
  const std::wstring given = std::wstring(kScratch) + L"\\Given\\";
  EXPECT_FALSE(f.bar.RemoveStateFromRegistry(given.c_str()));
  EXPECT_TRUE(key_exists(key));
  EXPECT_TRUE(f.bar.RemoveStateFromRegistry(kWorkspace.c_str()));
  EXPECT_FALSE(key_exists(key));
}

TEST(ToolbarState, WinappSwitches) {
  struct Case {
    bool no_layout, no_pane;
    BOOL pane_answer;
    BOOL saved;
    bool buttons_written;
    size_t pane_calls;
  } cases[] = {
      {true, false, FALSE, FALSE, false, 1},
      {true, false, TRUE, TRUE, false, 1},
      {true, true, TRUE, FALSE, false, 0},
      {false, true, FALSE, TRUE, true, 0},
  };
  for (const Case& c : cases) {
    StateFixture<mfc::winapp> f;
    f.app->m_bNoToolBarLayout = c.no_layout;
    f.app->m_bNoPaneState = c.no_pane;
    f.pane.answer = c.pane_answer;
    f.customise();
    EXPECT_EQ(f.bar.SaveState(L""), c.saved);
    EXPECT_EQ(value_exists(kWorkspace + L"MFCToolBar-59392", L"Buttons"), c.buttons_written);
    EXPECT_EQ(f.pane.calls.size(), c.pane_calls);
    if (c.no_pane && !c.no_layout) {
      // Loading answers whether the buttons came back.
      f.bar.RestoreOriginalState();
      EXPECT_TRUE(f.bar.LoadState(L""));
      EXPECT_EQ(ids(f.bar), kCustomIds);
    }
  }
}

TEST(ToolbarState, PrintPreviewToolbarsKeepNothing) {
  StateFixture<CWinApp> f;
  CMFCPrintPreviewToolBar preview;
  ASSERT_TRUE(preview.Create(&f.frame));
  EXPECT_FALSE(preview.SaveState(L""));
  EXPECT_FALSE(key_exists(kToolBars));
  ASSERT_TRUE(f.bar.SaveState(L"", 59392));
  EXPECT_FALSE(preview.LoadState(L"", 59392));
  EXPECT_FALSE(preview.RemoveStateFromRegistry(L"", 59392));
  EXPECT_TRUE(key_exists(kToolBars + L"MFCToolBar-59392"));
  EXPECT_EQ(f.pane.calls.size(), 1u);  // the toolbar's own save only
}

// With the application's smart resource update, a layout comes back only
// while the toolbar's resource has the buttons it had when it was saved.
TEST(ToolbarState, SmartResourceUpdateDropsALayoutOfAnOlderResource) {
  StateFixture<CWinAppEx> f;
  const std::wstring key = kToolBars + L"MFCToolBar-59392";
  f.customise();
  ASSERT_TRUE(f.bar.SaveState(L""));
  EXPECT_FALSE(value_exists(key, L"OriginalItems"));  // only under smart update
  f.app->m_bResourceSmartUpdate = TRUE;
  ASSERT_TRUE(f.bar.SaveState(L""));
  ASSERT_TRUE(value_exists(key, L"OriginalItems"));

  CMvToolBar other;
  ASSERT_TRUE(other.Create(&f.frame));
  ASSERT_TRUE(other.LoadToolBar(IDR_TEST_TOOLBAR));
  EXPECT_TRUE(other.LoadState(L""));
  EXPECT_EQ(ids(other), kCustomIds);

  // The resource had other buttons when the layout was saved.
  const UINT older[] = {ID_TEST_ALPHA, ID_TEST_BETA};
  ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"OriginalItems", REG_BINARY, older,
                              sizeof older),
            ERROR_SUCCESS);
  EXPECT_TRUE(other.LoadState(L""));
  EXPECT_EQ(ids(other), kResourceIds);
  // Without smart update the record is not consulted.
  f.app->m_bResourceSmartUpdate = FALSE;
  EXPECT_TRUE(other.LoadState(L""));
  EXPECT_EQ(ids(other), kCustomIds);
}

// A damaged "Buttons" value: the resource layout comes back, the reset
// items and the pane state still load.
TEST(ToolbarState, DamagedLayoutRestoresTheResourceLayout) {
  StateFixture<CWinApp> f;
  f.customise();
  f.bar.GetOrigResetButtons().AddTail(new CMFCToolBarButton(ID_TEST_BETA, 1, L"Reset"));
  ASSERT_TRUE(f.bar.SaveState(L""));
  const std::wstring key = kToolBars + L"MFCToolBar-59392";
  ASSERT_TRUE(value_exists(key, L"OrigResetItems"));

  BYTE buffer[4096];
  DWORD size = sizeof buffer;
  ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Buttons", RRF_RT_REG_BINARY, nullptr,
                           buffer, &size),
            ERROR_SUCCESS);
  for (DWORD cut : {size - 1, size / 2, DWORD{3}}) {
    ASSERT_EQ(
        ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Buttons", REG_BINARY, buffer, cut),
        ERROR_SUCCESS);
    CMvToolBar other;
    ASSERT_TRUE(other.Create(&f.frame));
    ASSERT_TRUE(other.LoadToolBar(IDR_TEST_TOOLBAR));
    other.InsertButton(CMFCToolBarButton(ID_TEST_GAMMA, -1, L"Gamma"));
    f.pane.calls.clear();
    f.pane.answer = TRUE;
    EXPECT_TRUE(other.LoadState(L"")) << cut;
    EXPECT_EQ(ids(other), kResourceIds) << cut;
    EXPECT_EQ(f.pane.calls.size(), 1u);
    ASSERT_EQ(other.GetOrigResetButtons().GetCount(), 1);
    EXPECT_STREQ(static_cast<CMFCToolBarButton*>(other.GetOrigResetButtons().GetHead())->m_strText,
                 L"Reset");
  }
}

// ---------------------------------------------------------------- hostile layouts

// Objects that count themselves, so that a layout that leaks an object or
// frees one twice shows in the count.
int g_live = 0;

class CHostileMenuButton : public CMvToolBarMenuButton {
  DECLARE_SERIAL(CHostileMenuButton)
public:
  CHostileMenuButton() { ++g_live; }
  ~CHostileMenuButton() override { --g_live; }
};
IMPLEMENT_SERIAL(CHostileMenuButton, CMvToolBarMenuButton, VERSIONABLE_SCHEMA | 3)

class CHostileButton : public CMFCToolBarButton {
  DECLARE_SERIAL(CHostileButton)
public:
  CHostileButton() { ++g_live; }
  ~CHostileButton() override { --g_live; }
};
IMPLEMENT_SERIAL(CHostileButton, CMFCToolBarButton, VERSIONABLE_SCHEMA | 1)

class CHostileObject : public CObject {
  DECLARE_SERIAL(CHostileObject)
public:
  CHostileObject() { ++g_live; }
  ~CHostileObject() override { --g_live; }
};
IMPLEMENT_SERIAL(CHostileObject, CObject, 1)

// A toolbar's button list as objects in memory, stored as the toolbar
// stores it ("Buttons" is the list's archive). The lists may share objects
// here, which no program would store, to make the values a crafted or
// damaged registry can hold.
class layout_graph {
public:
  ~layout_graph() {
    for (auto& o : owned_)
      if (auto* m = DYNAMIC_DOWNCAST(CMFCToolBarMenuButton, o.get())) m->m_listCommands.RemoveAll();
    top.RemoveAll();
  }
  template <class T>
  T* make(UINT id = 0) {
    auto object = std::make_unique<T>();
    T* raw = object.get();
    if constexpr (std::is_base_of_v<CMFCToolBarButton, T>) raw->m_nID = id;
    owned_.push_back(std::move(object));
    return raw;
  }
  // A menu button that keeps the items it holds (so they are stored).
  CHostileMenuButton* menu(UINT id, std::initializer_list<CObject*> items = {}) {
    auto* m = make<CHostileMenuButton>(id);
    m->m_bKeepItems = true;
    for (CObject* item : items) m->m_listCommands.AddTail(item);
    return m;
  }
  std::vector<BYTE> bytes() { return tb_test::store(top); }

  CObList top;

private:
  std::vector<std::unique_ptr<CObject>> owned_;
};

// A toolbar from the resource whose "Buttons" value is `value`.
struct HostileLayout : ::testing::Test {
  StateFixture<CWinApp> f;
  const std::wstring key = kToolBars + L"MFCToolBar-59392";

  void SetUp() override { ASSERT_TRUE(f.bar.SaveState(L"")); }

  void set_buttons(const std::vector<BYTE>& value) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Buttons", REG_BINARY,
                                value.data(), static_cast<DWORD>(value.size())),
              ERROR_SUCCESS);
  }
};

constexpr UINT kMenu = 0xB751, kItem = 0xB752, kPlain = 0xB753;

// The well-formed layout that the damaged ones start from: a menu button
// with a kept item, and a plain button.
std::vector<BYTE> good_layout() {
  layout_graph g;
  g.top.AddTail(g.menu(kMenu, {g.menu(kItem)}));
  g.top.AddTail(g.make<CHostileButton>(kPlain));
  return g.bytes();
}

TEST_F(HostileLayout, EveryValueLoadsOrIsRefusedWithNothingFreedTwiceAndNoLeak) {
  using builder = std::function<std::vector<BYTE>()>;
  const std::vector<UINT> loaded = {kMenu, kPlain};
  struct Case {
    const char* name;
    builder value;
    std::vector<UINT> ids;  // the toolbar afterwards
    int live;               // counted objects the toolbar then holds
  } cases[] = {
      {"well formed", good_layout, loaded, 3},
      {"one object in two lists",
       [] {
         layout_graph g;
         CHostileMenuButton* item = g.menu(kItem);
         g.top.AddTail(g.menu(kMenu, {item}));
         g.top.AddTail(item);
         return g.bytes();
       },
       kResourceIds, 0},
      {"one object twice in a list",
       [] {
         layout_graph g;
         auto* b = g.make<CHostileButton>(kPlain);
         g.top.AddTail(b);
         g.top.AddTail(b);
         return g.bytes();
       },
       kResourceIds, 0},
      {"a menu button among its own items",
       [] {
         layout_graph g;
         CHostileMenuButton* m = g.menu(kMenu);
         m->m_listCommands.AddTail(m);
         g.top.AddTail(m);
         return g.bytes();
       },
       kResourceIds, 0},
      {"an item that holds its menu button",
       [] {
         layout_graph g;
         CHostileMenuButton* inner = g.menu(kItem);
         CHostileMenuButton* outer = g.menu(kMenu, {inner});
         inner->m_listCommands.AddTail(outer);
         g.top.AddTail(outer);
         return g.bytes();
       },
       kResourceIds, 0},
      {"an object that is no button",
       [] {
         layout_graph g;
         g.top.AddTail(g.make<CHostileButton>(kPlain));
         g.top.AddTail(g.make<CHostileObject>());
         return g.bytes();
       },
       kResourceIds, 0},
      {"an item that is no menu button",
       [] {
         layout_graph g;
         g.top.AddTail(g.menu(kMenu, {g.make<CHostileButton>(kItem)}));
         return g.bytes();
       },
       kResourceIds, 0},
      {"a null object",
       [] {
         layout_graph g;
         g.top.AddTail(g.make<CHostileButton>(kPlain));
         g.top.AddTail(static_cast<CObject*>(nullptr));
         return g.bytes();
       },
       kResourceIds, 0},
      {"a count too large",
       [] {
         std::vector<BYTE> v = good_layout();
         v.erase(v.begin(), v.begin() + 2);  // the WORD count, 2
         const BYTE count[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
         v.insert(v.begin(), std::begin(count), std::end(count));
         return v;
       },
       kResourceIds, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_buttons(c.value());
    ASSERT_EQ(g_live, 0);
    {
      CMvToolBar other;
      ASSERT_TRUE(other.Create(&f.frame));
      ASSERT_TRUE(other.LoadToolBar(IDR_TEST_TOOLBAR));
      EXPECT_TRUE(other.LoadState(L""));  // the pane part's answer
      EXPECT_EQ(_heapchk(), _HEAPOK);
      EXPECT_EQ(ids(other), c.ids);
      EXPECT_EQ(g_live, c.live);
    }
    EXPECT_EQ(g_live, 0);
    EXPECT_EQ(_heapchk(), _HEAPOK);
  }
}

TEST_F(HostileLayout, AValueCutAnywhereIsRefusedWithNothingLeft) {
  const std::vector<BYTE> good = good_layout();
  CMvToolBar other;
  ASSERT_TRUE(other.Create(&f.frame));
  ASSERT_TRUE(other.LoadToolBar(IDR_TEST_TOOLBAR));
  for (size_t length = 1; length < good.size(); ++length) {
    SCOPED_TRACE(length);
    set_buttons(std::vector<BYTE>(good.begin(), good.begin() + length));
    EXPECT_TRUE(other.LoadState(L""));
    EXPECT_EQ(_heapchk(), _HEAPOK);
    EXPECT_EQ(ids(other), kResourceIds);
    EXPECT_EQ(g_live, 0);
  }
}

// ---------------------------------------------------------------- bounds

// A menu button whose kept items nest `levels` deep: each item holds one
// sub-item. Stored from a chain of three and repeated in the bytes, since a
// chain deep enough to matter cannot be stored through the stack either.
std::vector<BYTE> deep_layout(size_t levels) {
  layout_graph g;
  CHostileMenuButton* last = g.menu(kItem);
  g.top.AddTail(g.menu(kMenu, {g.menu(kItem, {last})}));
  const std::vector<BYTE> three = g.bytes();
  layout_graph g2;
  g2.top.AddTail(g2.menu(kMenu, {g2.menu(kItem)}));
  // One item's bytes: its class reference, its fields and its item count.
  const size_t unit = three.size() - g2.bytes().size();
  const auto holding = three.end() - 2 * unit, last_item = three.end() - unit;
  std::vector<BYTE> v(three.begin(), holding);
  for (size_t i = 1; i < levels; ++i) v.insert(v.end(), holding, last_item);
  v.insert(v.end(), last_item, three.end());
  return v;
}

// The bytes of a layout whose last list holds `count` copies of its last
// object, put together from the bytes of the layout with one and with two of
// them, whose list count (a WORD) is at `count_at`: unlike a stored layout,
// it may hold more than a layout may.
std::vector<BYTE> repeated(std::vector<BYTE> one, const std::vector<BYTE>& two, size_t count_at,
                           size_t count) {
  const size_t unit = two.size() - one.size();
  one[count_at] = static_cast<BYTE>(count);
  one[count_at + 1] = static_cast<BYTE>(count >> 8);
  for (size_t i = 1; i < count; ++i) one.insert(one.end(), two.end() - unit, two.end());
  return one;
}

// A menu button with `count` items as `make_item` makes them.
std::vector<BYTE> menu_layout(size_t count,
                              const std::function<CObject*(layout_graph&)>& make_item) {
  const auto stored = [&](size_t n) {
    layout_graph g;
    CHostileMenuButton* m = g.menu(kMenu);
    for (size_t i = 0; i < n; ++i) m->m_listCommands.AddTail(make_item(g));
    g.top.AddTail(m);
    return g.bytes();
  };
  if (count < 2) return stored(count);
  const std::vector<BYTE> one = stored(1), two = stored(2);
  // The items come last, each after the list's count.
  return repeated(one, two, one.size() - (two.size() - one.size()) - 2, count);
}

// A menu button with `count` kept items.
std::vector<BYTE> wide_layout(size_t count) {
  return menu_layout(count, [](layout_graph& g) { return g.menu(kItem); });
}

// `count` plain buttons.
std::vector<BYTE> many_layout(size_t count) {
  layout_graph g;
  for (size_t i = 0; i < count; ++i) g.top.AddTail(g.make<CHostileButton>(kPlain));
  return g.bytes();
}

constexpr UINT kEdit = 0xB754, kCombo = 0xB755, kSlider = 0xB756;

// A menu button holding `count` items that keep none: each is rebuilt from
// the menu resource of 128 items as it loads.
std::vector<BYTE> rebuilt_layout(size_t count) {
  return menu_layout(count, [](layout_graph& g) {
    auto* item = g.make<CHostileMenuButton>(kItem);
    item->m_nMenuID = IDR_TEST_BIG_MENU;
    return item;
  });
}

// `count` menu buttons, each with the most items one menu level holds.
std::vector<BYTE> crowded_layout(size_t count) {
  const size_t items = mfc::details::max_stored_items;
  const auto stored = [&](size_t n) {
    layout_graph g;
    for (size_t m = 0; m < n; ++m) {
      CHostileMenuButton* menu = g.menu(kMenu);
      for (size_t i = 0; i < items; ++i) menu->m_listCommands.AddTail(g.menu(kItem));
      g.top.AddTail(menu);
    }
    return g.bytes();
  };
  return repeated(stored(1), stored(2), 0, count);
}

// Combo boxes of the given numbers of items, after an empty one, as one
// layout put together from the bytes of stored ones: unlike a stored layout,
// it may hold more items than a layout may.
std::vector<BYTE> combo_layout(const std::vector<int>& counts) {
  const auto stored = [](std::initializer_list<int> items) {
    CObList list;
    for (int count : items) {
      auto* combo = new CMvToolBarComboBoxButton(kCombo, -1);
      for (int i = 0; i < count; ++i) combo->AddItem(L"item", 0);
      list.AddTail(combo);
    }
    std::vector<BYTE> v = tb_test::store(list);
    while (!list.IsEmpty()) delete list.RemoveHead();
    return v;
  };
  std::vector<BYTE> v = stored({0});
  const size_t first = v.size();
  v[0] = static_cast<BYTE>(counts.size() + 1);  // the list's count, a WORD
  // The bytes of a second combo box of no item and of one: its item count
  // (an int) is where they first differ, and its item follows the count.
  const std::vector<BYTE> none = stored({0, 0}), one = stored({0, 1});
  const size_t count_at = static_cast<size_t>(
      std::mismatch(none.begin(), none.end(), one.begin()).first - none.begin());
  const size_t item = one.size() - none.size();
  for (int count : counts) {
    v.insert(v.end(), none.begin() + static_cast<std::ptrdiff_t>(first),
             none.begin() + static_cast<std::ptrdiff_t>(count_at));
    const auto* n = reinterpret_cast<const BYTE*>(&count);
    v.insert(v.end(), n, n + sizeof count);
    for (int i = 0; i < count; ++i)
      v.insert(v.end(), one.begin() + static_cast<std::ptrdiff_t>(count_at + sizeof count),
               one.begin() + static_cast<std::ptrdiff_t>(count_at + sizeof count + item));
    v.insert(v.end(), none.begin() + static_cast<std::ptrdiff_t>(count_at + sizeof count),
             none.end());
  }
  return v;
}

// Window styles only a top-level window has.
constexpr DWORD kTopLevelStyles =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZE | WS_MAXIMIZE;

// An edit box, a combo box and a slider whose stored styles are those of a
// top-level window, with bits of their own controls.
std::vector<BYTE> styled_layout() {
  CObList list;
  list.AddTail(new CMvToolBarEditBoxButton(kEdit, -1, kTopLevelStyles | ES_NUMBER));
  list.AddTail(new CMvToolBarComboBoxButton(kCombo, -1, kTopLevelStyles | CBS_DROPDOWN));
  list.AddTail(new CMvToolBarSliderButton(kSlider, 100, kTopLevelStyles | TBS_NOTICKS));
  std::vector<BYTE> v = tb_test::store(list);
  while (!list.IsEmpty()) delete list.RemoveHead();
  return v;
}

TEST_F(HostileLayout, ValuesBeyondTheBoundsAreRefusedAndNoneLeaksMenusOrHarmsTheHeap) {
  using builder = std::function<std::vector<BYTE>()>;
  const size_t levels = mfc::details::max_stored_item_levels;
  const size_t most = mfc::details::max_stored_buttons;
  const size_t items = mfc::details::max_stored_items;
  const int combo_items = mfc::details::max_stored_combo_items;
  const std::vector<UINT> menu = {kMenu};
  struct Case {
    const char* name;
    builder value;
    std::vector<UINT> ids;  // the toolbar afterwards
  } cases[] = {
      {"deep", [=] { return deep_layout(levels); }, menu},
      {"too deep", [=] { return deep_layout(levels + 1); }, kResourceIds},
      {"wide", [=] { return wide_layout(items); }, menu},
      {"too wide", [=] { return wide_layout(items + 1); }, kResourceIds},
      {"many", [=] { return many_layout(most); }, std::vector<UINT>(most, kPlain)},
      {"too many", [=] { return many_layout(most + 1); }, kResourceIds},
      {"styled", styled_layout, {kEdit, kCombo, kSlider}},
      // Items rebuilt from the menu resource count among the layout's
      // objects: the menu button and 1016 items of 129 objects each fit,
      // 1017 items pass the bound.
      {"many rebuilt items", [] { return rebuilt_layout(200); }, menu},
      {"too many rebuilt items", [] { return rebuilt_layout(1017); }, kResourceIds},
      // 33 menu buttons of 4097 objects each pass the bound on objects.
      {"too many objects", [] { return crowded_layout(33); }, kResourceIds},
      // The items of a layout's combo boxes count together.
      {"a combo box of the most items",
       [=] { return combo_layout({combo_items}); },
       {kCombo, kCombo}},
      {"a combo box of too many items", [=] { return combo_layout({combo_items + 1}); },
       kResourceIds},
      {"combo boxes of the most items together",
       [=] { return combo_layout(std::vector<int>(8, combo_items / 8)); },
       std::vector<UINT>(9, kCombo)},
      {"combo boxes of too many items together",
       [=] {
         std::vector<int> counts(8, combo_items / 8);
         counts.push_back(1);
         return combo_layout(counts);
       },
       kResourceIds},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_buttons(c.value());
    const int menus = live_menus();
    {
      CMvToolBar other;
      ASSERT_TRUE(other.Create(&f.frame));
      ASSERT_TRUE(other.LoadToolBar(IDR_TEST_TOOLBAR));
      EXPECT_TRUE(other.LoadState(L""));  // the pane part's answer
      EXPECT_TRUE(heap_whole());
      EXPECT_EQ(ids(other), c.ids);
      for (int i = 0; i < other.GetCount(); ++i) {
        CMFCToolBarButton* b = other.GetButton(i);
        if (auto* m = DYNAMIC_DOWNCAST(CMFCToolBarMenuButton, b)) {
          // Its drop-down opens twice, with all its levels.
          for (int twice = 0; twice < 2; ++twice) {
            ASSERT_TRUE(m->OpenPopupMenu(&other));
            m->GetPopupMenu()->CloseMenu();
          }
        }
        if (HWND control = b->GetHwnd();
            control != nullptr || b->m_nID == kEdit || b->m_nID == kCombo || b->m_nID == kSlider) {
          // A stored style makes a child of the toolbar, never a popup.
          ASSERT_NE(control, nullptr) << b->m_nID;
          EXPECT_EQ(::GetAncestor(control, GA_PARENT), other.GetSafeHwnd());
          const DWORD style = static_cast<DWORD>(::GetWindowLongW(control, GWL_STYLE));
          // (A child may keep a border, which a caption includes.)
          EXPECT_EQ(style & (WS_CHILD | (kTopLevelStyles & ~WS_BORDER)),
                    static_cast<DWORD>(WS_CHILD))
              << b->m_nID;
          const DWORD own = b->m_nID == kEdit    ? ES_NUMBER
                            : b->m_nID == kCombo ? CBS_DROPDOWN
                                                 : TBS_NOTICKS;
          EXPECT_EQ(style & own, own) << b->m_nID;
        }
      }
    }
    EXPECT_EQ(live_menus(), menus);
    EXPECT_EQ(g_live, 0);
    EXPECT_TRUE(heap_whole());
  }
}

// What a toolbar stores of its combo boxes loads again: a font list of
// thousands of fonts whole, and of a layout whose combo boxes hold more items
// than a layout may, those that fit, in order.
TEST(ToolbarState, CombosOfManyItemsAreStoredAsTheyLoad) {
  const int most = mfc::details::max_stored_combo_items;
  const struct {
    const char* name;
    std::vector<int> items;   // of each combo box
    std::vector<int> loaded;  // of each combo box afterwards
  } cases[] = {
      {"a font list", {4096}, {4096}},
      {"more items than a layout holds", {most - 1, 2, 1}, {most - 1, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateFixture<CWinApp> f;
    std::vector<UINT> layout = kResourceIds;
    for (int count : c.items) {
      auto* combo = new CMvToolBarComboBoxButton(kCombo, -1);
      for (int i = 0; i < count; ++i) combo->AddItem((L"Font " + std::to_wstring(i)).c_str(), 0);
      f.bar.InsertButton(combo);
      layout.push_back(kCombo);
    }
    ASSERT_TRUE(f.bar.SaveState(L""));

    CMvToolBar other;
    ASSERT_TRUE(other.Create(&f.frame));
    ASSERT_TRUE(other.LoadToolBar(IDR_TEST_TOOLBAR));
    EXPECT_TRUE(other.LoadState(L""));
    ASSERT_EQ(ids(other), layout);
    for (size_t i = 0; i < c.loaded.size(); ++i) {
      auto* combo = static_cast<CMvToolBarComboBoxButton*>(
          other.GetButton(static_cast<int>(kResourceIds.size() + i)));
      EXPECT_EQ(combo->GetCount(), c.loaded[i]) << i;
      ASSERT_NE(combo->GetComboBox()->GetSafeHwnd(), nullptr);
      EXPECT_EQ(combo->GetComboBox()->GetCount(), c.loaded[i]) << i;
      if (c.loaded[i] > 0) {
        EXPECT_EQ(std::wstring(combo->GetItem(c.loaded[i] - 1)),
                  L"Font " + std::to_wstring(c.loaded[i] - 1))
            << i;
      }
    }
  }
}

// A toolbar's layout, one entry a button in stored order: its level below
// the toolbar (items of menu buttons below it), class, command id and text.
struct layout_entry {
  int level;
  std::string cls;
  UINT id;
  std::wstring text;
  bool operator==(const layout_entry&) const = default;
};
using layout_entries = std::vector<layout_entry>;

void add_entries(layout_entries& out, const CMFCToolBarButton& b, int level) {
  out.push_back({level, b.GetRuntimeClass()->m_lpszClassName, b.m_nID, b.m_strText.GetString()});
  if (auto* m = DYNAMIC_DOWNCAST(CMFCToolBarMenuButton, const_cast<CMFCToolBarButton*>(&b)))
    for (POSITION pos = m->m_listCommands.GetHeadPosition(); pos != nullptr;)
      add_entries(out, *static_cast<CMFCToolBarButton*>(m->m_listCommands.GetNext(pos)), level + 1);
}

layout_entries layout_of(const CMFCToolBar& bar) {
  layout_entries out;
  for (int i = 0; i < bar.GetCount(); ++i) add_entries(out, *bar.GetButton(i), 0);
  return out;
}

// The first difference of two layouts (they may hold many thousand buttons).
::testing::AssertionResult same_layout(const layout_entries& loaded,
                                       const layout_entries& expected) {
  const size_t n = std::min(loaded.size(), expected.size());
  for (size_t i = 0; i < n; ++i)
    if (!(loaded[i] == expected[i]))
      return ::testing::AssertionFailure()
             << "button " << i << ": level " << loaded[i].level << " id " << loaded[i].id
             << ", expected level " << expected[i].level << " id " << expected[i].id;
  if (loaded.size() != expected.size())
    return ::testing::AssertionFailure()
           << loaded.size() << " buttons loaded, " << expected.size() << " expected";
  return ::testing::AssertionSuccess();
}

// Menu items in a chain `levels` deep, each holding the next.
CMFCToolBarMenuButton* item_chain(int levels) {
  auto* first = new CMFCToolBarMenuButton(kItem, nullptr, -1, L"Level 1");
  CMFCToolBarMenuButton* last = first;
  for (int level = 2; level <= levels; ++level) {
    auto* next =
        new CMFCToolBarMenuButton(kItem, nullptr, -1, (L"Level " + std::to_wstring(level)).c_str());
    last->m_listCommands.AddTail(next);
    last = next;
  }
  return first;
}

// A menu button that keeps `items` items, each `levels` deep.
CMvToolBarMenuButton* kept_menu(int items, int levels = 1) {
  auto* m = new CMvToolBarMenuButton;
  m->m_nID = kMenu;
  m->m_strText = L"Menu";
  m->SetKeepItems(true);
  for (int i = 0; i < items; ++i) {
    CMFCToolBarMenuButton* item = item_chain(levels);
    item->m_strText = L"Item " + CString(std::to_wstring(i).c_str());
    m->m_listCommands.AddTail(item);
  }
  return m;
}

// A menu button that keeps `items` items which keep none: each is rebuilt
// from the menu resource of 128 items whenever it is stored or loaded.
CMvToolBarMenuButton* rebuilding_menu(int items) {
  CMvToolBarMenuButton* m = kept_menu(0);
  for (int i = 0; i < items; ++i) {
    auto* item = new CMvToolBarMenuButton;
    item->m_nID = kItem;
    item->SetMenuID(IDR_TEST_BIG_MENU);
    m->m_listCommands.AddTail(item);
  }
  return m;
}

// Every layout that a program and its user make of the library's buttons is
// stored, and loads again as it was stored, or in the form the store keeps
// of it within the bounds of a stored layout: the buttons of a toolbar's
// list up to max_stored_buttons, the items of a menu level up to
// max_stored_items, the levels of items up to max_stored_item_levels, and the
// layout as far as max_stored_objects go, in stored order, a menu button
// whose items are rebuilt whole or not at all.
TEST(ToolbarState, LayoutsTheLibraryStoresLoadAsStored) {
  using mfc::details::max_stored_objects;
  const int levels = mfc::details::max_stored_item_levels;
  const int items = static_cast<int>(mfc::details::max_stored_items);
  const auto whole = [](layout_entries stored) { return stored; };
  const auto first = [](size_t count) {
    return [count](layout_entries stored) {
      stored.resize(count);
      return stored;
    };
  };
  const struct {
    const char* name;
    std::function<void(CMFCToolBar&)> arrange;
    std::function<layout_entries(layout_entries)> loaded;  // from what was stored
  } cases[] = {
      {"a toolbar of 257 buttons",
       [](CMFCToolBar& bar) {
         for (int i = 0; i < 257; ++i)
           bar.InsertButton(new CMFCToolBarButton(kPlain + i, -1, L"Plain"));
       },
       first(mfc::details::max_stored_buttons)},
      {"a menu button of 300 items", [](CMFCToolBar& bar) { bar.InsertButton(kept_menu(300)); },
       whole},
      {"a menu button 20 levels deep", [](CMFCToolBar& bar) { bar.InsertButton(kept_menu(2, 20)); },
       whole},
      // 33,410 objects: the archive's own indexes go past 0x7FFE.
      {"130 menu buttons of 256 items",
       [](CMFCToolBar& bar) {
         for (int i = 0; i < 130; ++i) bar.InsertButton(kept_menu(256));
       },
       whole},
      {"a menu level of more items than one holds",
       [=](CMFCToolBar& bar) {
         bar.InsertButton(kept_menu(items + 1));
         bar.InsertButton(new CMFCToolBarButton(kPlain, -1, L"After"));
       },
       [](layout_entries stored) {
         stored.erase(stored.end() - 2);  // the last item
         return stored;
       }},
      {"items nested deeper than a layout holds",
       [=](CMFCToolBar& bar) { bar.InsertButton(kept_menu(2, levels + 6)); },
       [=](layout_entries stored) {
         std::erase_if(stored, [=](const layout_entry& e) { return e.level > levels; });
         return stored;
       }},
      {"more objects than a layout holds",
       [=](CMFCToolBar& bar) {
         for (size_t n = 0; n <= max_stored_objects; n += items + 1)
           bar.InsertButton(kept_menu(items));
       },
       first(max_stored_objects)},
      // Each item is 129 objects with those rebuilt: of the item that passes
      // the bound none is stored.
      {"more rebuilt objects than a layout holds",
       [=](CMFCToolBar& bar) { bar.InsertButton(rebuilding_menu(items)); },
       first(1 + (max_stored_objects - 1) / 129 * 129)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StateFixture<CWinApp> f;
    // Arranged on a toolbar without a window, which lays out nothing.
    CMvToolBar source;
    c.arrange(source);
    ASSERT_TRUE(source.SaveState(L"", f.bar.GetDlgCtrlID()));
    const layout_entries stored = layout_of(source);

    ASSERT_TRUE(f.bar.LoadState(L""));
    EXPECT_TRUE(same_layout(layout_of(f.bar), c.loaded(stored)));
  }
}

// Counts the tools added to and deleted from one tooltip window while it
// lives: the messages this thread sends it.
class tool_calls {
public:
  explicit tool_calls(HWND tooltip)
      : hook_(::SetWindowsHookExW(WH_CALLWNDPROC, &watch, nullptr, ::GetCurrentThreadId())) {
    s_tooltip = tooltip;
    added = deleted = 0;
  }
  ~tool_calls() { ::UnhookWindowsHookEx(hook_); }
  tool_calls(const tool_calls&) = delete;
  tool_calls& operator=(const tool_calls&) = delete;
  static inline int added = 0, deleted = 0;

private:
  static LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && m->hwnd == s_tooltip) {
      if (m->message == TTM_ADDTOOLW) ++added;
      if (m->message == TTM_DELTOOLW) ++deleted;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline HWND s_tooltip = nullptr;
  HHOOK hook_;
};

// The tools follow the layout: a load makes each button's tool once, and a
// relayout that changes nothing makes none, so that the work of a load
// grows with its buttons and not with their square.
TEST_F(HostileLayout, ALoadMakesEachToolOnceAndAnUnchangedRelayoutNone) {
  constexpr int count = 200;
  set_buttons(many_layout(count));
  CMvToolBar other;
  ASSERT_TRUE(other.Create(&f.frame));
  ASSERT_TRUE(other.LoadToolBar(IDR_TEST_TOOLBAR));
  const int before = other.GetToolTip()->GetToolCount();
  {
    tool_calls calls(other.GetToolTip()->GetSafeHwnd());
    EXPECT_TRUE(other.LoadState(L""));
    EXPECT_EQ(tool_calls::added, count);
    EXPECT_EQ(tool_calls::deleted, before);
  }
  ASSERT_EQ(other.GetToolTip()->GetToolCount(), count);
  {
    tool_calls calls(other.GetToolTip()->GetSafeHwnd());
    other.AdjustLayout();
    EXPECT_EQ(tool_calls::added, 0);
    EXPECT_EQ(tool_calls::deleted, 0);
  }
  // A relayout that moves the buttons moves their tools.
  other.SetSizes(CSize(40, 30), CSize(16, 15));
  CRect rect;
  other.GetItemRect(count - 1, &rect);
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = other.GetSafeHwnd();
  ti.uId = count;
  ASSERT_TRUE(other.GetToolTip()->SendMessage(TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti)));
  EXPECT_EQ(CRect(ti.rect), rect);
}

// Nesting deep enough to run the loading out of stack: refused like any
// other damaged value. A child process loads it, so that a crash fails
// this test and not the whole run.
TEST_F(HostileLayout, NestingThatWouldExhaustTheStackIsRefused) {
  set_buttons(deep_layout(30000));
  // The child says so itself: a crash under Wine may end it with exit code 0.
  EXPECT_EXIT(
      {
        CMvToolBar other;
        const bool refused = other.Create(&f.frame) && other.LoadToolBar(IDR_TEST_TOOLBAR) &&
                             other.LoadState(L"") && ids(other) == kResourceIds && g_live == 0 &&
                             heap_whole();
        std::fputs(refused ? "refused\n" : "loaded\n", stderr);
        std::fflush(stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^refused");
}

}  // namespace

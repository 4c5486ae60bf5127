// Toolbar layouts in the registry: keys, language, the application's
// switches, print-preview toolbars and damaged layouts.
#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
#include <memory>
#include <type_traits>

#include "MvToolBarMenuButton.h"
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

}  // namespace

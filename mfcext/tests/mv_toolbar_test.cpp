// The library's toolbar: tooltip hit tests, resources from the program's
// module, control notifications and the tooltip's reading order.
#include <gtest/gtest.h>

#include <cstdlib>

#include "MvToolBarEditBoxButton.h"
#include "MvToolBarMenuButton.h"
#include "toolbar_test_res.h"
#include "toolbar_test_util.hpp"

namespace {

using namespace toolbar_test;

// What test() copies out of one OnToolHitTest call. The result starts at -2, and the text is
// copied before its buffer is freed.
struct hit {
  INT_PTR result = -2;
  std::wstring text;
  UINT_PTR tool_id = 0;
  CRect rect;
};

struct MvToolbarFixture : ::testing::Test {
  CTestFrame frame;
  CMvToolBar bar;
  void SetUp() override {
    ASSERT_TRUE(frame.create());
    ASSERT_TRUE(frame.LoadAccelTable(IDR_TEST_ACCEL));
    ASSERT_TRUE(bar.Create(&frame));
    frame.ShowWindow(SW_SHOWNOACTIVATE);  // child windows count only while visible
  }
  // Tooltips and showing all accelerators are global switches the cases change, so they are
  // restored after each test.
  void TearDown() override {
    CMFCToolBar::SetShowTooltips(TRUE);
    CKeyboardManager::ShowAllAccelerators(FALSE);
  }
  CPoint centre(int index) {
    CRect r;
    bar.GetItemRect(index, &r);
    return r.CenterPoint();
  }
  hit test(CPoint pt) {
    TOOLINFO ti{};
    ti.cbSize = sizeof ti;
    hit h;
    h.result = bar.OnToolHitTest(pt, &ti);
    // LPSTR_TEXTCALLBACK is a marker, not a buffer, so only real text is copied and freed.
    if (ti.lpszText != nullptr && ti.lpszText != LPSTR_TEXTCALLBACK) {
      h.text = ti.lpszText;
      std::free(ti.lpszText);
    }
    h.tool_id = ti.uId;
    h.rect = ti.rect;
    return h;
  }
  CString description() const {
    auto* tip = DYNAMIC_DOWNCAST(CMFCToolTipCtrl, bar.GetToolTip());
    return tip ? tip->GetDescription() : CString(L"<no tooltip>");
  }
};

TEST_F(MvToolbarFixture, TooltipsOfButtons) {
  bar.InsertButton(CMFCToolBarButton(ID_TEST_ALPHA, 0));  // 0
  bar.InsertButton(CMFCToolBarButton(ID_TEST_NOTIP, 1));  // 1
  CMvToolBarMenuButton menu;
  menu.m_nID = static_cast<UINT>(-1);
  menu.m_strText = L"Menu";
  menu.m_nTooltipID = ID_TEST_MENUTIP;
  bar.InsertButton(menu);                                                    // 2
  bar.InsertButton(CMFCToolBarButton(ID_TEST_BETA, -1, L"&Run &me", TRUE));  // 3 (user)
  CMFCToolBarButton plain(0, -1, L"No &command");
  bar.InsertButton(plain);  // 4

  struct Case {
    int index;
    BOOL all_keys;
    INT_PTR result;
    const wchar_t* text;
    const wchar_t* descr;
  } cases[] = {
      {0, FALSE, ID_TEST_ALPHA, L"Alpha tip (Ctrl+A)", L"Runs alpha"},
      {0, TRUE, ID_TEST_ALPHA, L"Alpha tip (Ctrl+A; Shift+F5)", L"Runs alpha"},
      {1, FALSE, -1, L"", nullptr},
      {2, FALSE, 0, L"Menu tip", L"Shows the menu"},
      {3, FALSE, ID_TEST_BETA, L"Run me (Ctrl+Alt+B)", L"Runs beta"},
      {4, FALSE, 0, L"No command", L""},
  };
  // Button 1 has no tooltip string and gives -1 with no text. The menu button, id -1, gives 0 and
  // the text of m_nTooltipID. The user button's text loses its ampersands, and the button with id
  // 0 shows its own text.
  for (const Case& c : cases) {
    CKeyboardManager::ShowAllAccelerators(c.all_keys);
    hit h = test(centre(c.index));
    EXPECT_EQ(h.result, c.result) << c.index;
    EXPECT_EQ(h.text, c.text) << c.index;
    // Rows without a description check only the result and the text.
    if (c.descr != nullptr) {
      EXPECT_STREQ(description(), c.descr) << c.index;
      EXPECT_EQ(h.tool_id, static_cast<UINT_PTR>(c.result)) << c.index;
      CRect r;
      bar.GetItemRect(c.index, &r);
      EXPECT_EQ(h.rect, r);
    }
  }
  // Without a TOOLINFO only the id; with tooltips off nothing.
  EXPECT_EQ(bar.OnToolHitTest(centre(2), nullptr), 0);
  // Button 1 gives -1 with a TOOLINFO but its id without one.
  EXPECT_EQ(bar.OnToolHitTest(centre(1), nullptr), ID_TEST_NOTIP);
  CMFCToolBar::SetShowTooltips(FALSE);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(test(centre(i)).result, -1);
}

// The edit lies exactly over the button, yet the button's tooltip wins. The control beside the
// buttons answers with its own id.
TEST_F(MvToolbarFixture, ButtonsComeBeforeChildWindows) {
  bar.InsertButton(CMFCToolBarButton(ID_TEST_ALPHA, 0));
  CRect r;
  bar.GetItemRect(0, &r);
  // A control over the button (as the edit of an edit-box button) and one
  // beside all buttons.
  CEdit over, beside;
  ASSERT_TRUE(over.Create(WS_CHILD | WS_VISIBLE, r, &bar, 0xB7A1));
  CRect away(r.right + 40, r.top, r.right + 80, r.bottom);
  ASSERT_TRUE(beside.Create(WS_CHILD | WS_VISIBLE, away, &bar, 0xB7A2));
  hit h = test(r.CenterPoint());
  EXPECT_EQ(h.result, ID_TEST_ALPHA);
  EXPECT_EQ(h.text, L"Alpha tip (Ctrl+A)");
  TOOLINFO ti{};
  ti.cbSize = sizeof ti;
  EXPECT_EQ(bar.OnToolHitTest(away.CenterPoint(), &ti), 0xB7A2);
  // A child window's tool is identified by its window handle, not its id.
  EXPECT_EQ(ti.uId, reinterpret_cast<UINT_PTR>(beside.m_hWnd));
}

TEST_F(MvToolbarFixture, ResourcesMissingFromTheLanguageModuleComeFromTheProgram) {
  // The resource handle is set to a loaded module that does not contain the test toolbar, and the
  // program module becomes the current instance.
  HMODULE language = ::GetModuleHandleW(L"kernel32.dll");
  AFX_MODULE_STATE* state = AfxGetModuleState();
  HINSTANCE savedInstance = state->m_hCurrentInstanceHandle;
  state->m_hCurrentInstanceHandle = ::GetModuleHandleW(nullptr);
  AfxSetResourceHandle(language);
  CMFCToolBar plainBar;
  ASSERT_TRUE(plainBar.Create(&frame));
  // The platform toolbar looks only in the resource handle and fails. The library's toolbar also
  // finds the toolbar in the program module and leaves the resource handle as it was.
  EXPECT_FALSE(plainBar.LoadToolBar(IDR_TEST_ONLY_IN_PROGRAM));
  EXPECT_TRUE(bar.LoadToolBar(IDR_TEST_ONLY_IN_PROGRAM));
  EXPECT_EQ(AfxGetResourceHandle(), language);
  EXPECT_EQ(ids(bar), (std::vector<UINT>{ID_TEST_ALPHA, ID_TEST_BETA}));
  EXPECT_TRUE(bar.GetImages()->IsValid());
  // A resource that exists nowhere fails, and the handle is still put back.
  EXPECT_FALSE(bar.LoadToolBar(0xB7EE));
  EXPECT_EQ(AfxGetResourceHandle(), language);
  // Restores the module state for later tests.
  AfxSetResourceHandle(nullptr);
  state->m_hCurrentInstanceHandle = savedInstance;
}

// Records each notification code it is asked about and answers with accept.
class CNotifyingButton : public CMFCToolBarButton {
  DECLARE_SERIAL(CNotifyingButton)
public:
  BOOL accept = FALSE;
  std::vector<int> codes;
  BOOL NotifyCommand(int code) override {
    codes.push_back(code);
    return accept;
  }
};
IMPLEMENT_SERIAL(CNotifyingButton, CMFCToolBarButton, VERSIONABLE_SCHEMA | 1)

TEST_F(MvToolbarFixture, ControlNotificationsReachTheOwnerWhenTheButtonAccepts) {
  auto* b = new CNotifyingButton;
  b->m_nID = ID_TEST_GAMMA;
  bar.InsertButton(b);
  // EN_UPDATE is refused, so nothing reaches the frame. Passing TRUE, as with CBN_SELENDOK,
  // forwards the notification without asking the button, so its code is not recorded.
  EXPECT_FALSE(bar.NotifyControlCommand(b, FALSE, EN_UPDATE, 0, 0x1234));
  b->accept = TRUE;
  EXPECT_TRUE(bar.NotifyControlCommand(b, FALSE, EN_CHANGE, 0, 0x1234));
  EXPECT_TRUE(bar.NotifyControlCommand(b, TRUE, CBN_SELENDOK, 0, 0x55));
  pump();
  EXPECT_EQ(b->codes, (std::vector<int>{EN_UPDATE, EN_CHANGE}));
  using cmd = std::pair<WPARAM, LPARAM>;
  // Each command carries the button id and the code in WPARAM, with the caller's LPARAM unchanged.
  EXPECT_EQ(frame.commands, (std::vector<cmd>{{MAKEWPARAM(ID_TEST_GAMMA, EN_CHANGE), 0x1234},
                                              {MAKEWPARAM(ID_TEST_GAMMA, CBN_SELENDOK), 0x55}}));
}

TEST_F(MvToolbarFixture, ControlNotificationsGoToAnOwnerThatIsNotTheParent) {
  CTestFrame owner;
  ASSERT_TRUE(owner.create());
  bar.SetOwner(&owner);
  auto* b = new CNotifyingButton;
  b->m_nID = ID_TEST_GAMMA;
  b->accept = TRUE;
  bar.InsertButton(b);
  EXPECT_TRUE(bar.NotifyControlCommand(b, FALSE, EN_CHANGE, 0, 0x1234));
  pump();
  using cmd = std::pair<WPARAM, LPARAM>;
  EXPECT_EQ(owner.commands, (std::vector<cmd>{{MAKEWPARAM(ID_TEST_GAMMA, EN_CHANGE), 0x1234}}));
  EXPECT_TRUE(frame.commands.empty());
  // The parent stays the frame; only the owner changed.
  EXPECT_EQ(bar.GetParent(), &frame);
}

// The edit box's own text: quiet on the library's toolbar only; typed text
// is reported on both.
TEST_F(MvToolbarFixture, EditBoxTextSetByTheProgramIsQuietTypedTextIsReported) {
  CMFCToolBar plain;
  ASSERT_TRUE(plain.Create(&frame, AFX_DEFAULT_TOOLBAR_STYLE, 0xE801));
  struct Case {
    CMFCToolBar* bar;
    UINT id;
    size_t after_set;
  } cases[] = {{&plain, 0xE811, 1}, {&bar, 0xE812, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bar->GetRuntimeClass()->m_lpszClassName);
    auto* button = new CMvToolBarEditBoxButton(c.id, -1, ES_AUTOHSCROLL, 100);
    c.bar->InsertButton(button);
    CEdit* edit = button->GetEditBox();
    ASSERT_NE(edit, nullptr);
    pump();
    frame.commands.clear();
    button->SetContents(L"from code");
    pump();
    EXPECT_EQ(frame.commands.size(), c.after_set);
    frame.commands.clear();
    // A repeat count of 1 types one character. Both bars then report a single EN_UPDATE carrying
    // the edit window's handle.
    edit->SendMessage(WM_CHAR, L'x', 1);  // the user types
    pump();
    ASSERT_EQ(frame.commands.size(), 1u);
    EXPECT_EQ(frame.commands[0].first, MAKEWPARAM(c.id, EN_UPDATE));
    EXPECT_EQ(frame.commands[0].second, reinterpret_cast<LPARAM>(edit->GetSafeHwnd()));
  }
}

// The tooltip's WS_EX_LAYOUTRTL follows the bar's whenever that flag changes on the bar.
TEST(MvToolbar, TooltipFollowsTheToolbarsReadingOrder) {
  CTestFrame frame;
  ASSERT_TRUE(frame.Create(nullptr, L"rtl", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 100), nullptr,
                           nullptr, WS_EX_LAYOUTRTL));
  CMvToolBar bar;
  ASSERT_TRUE(bar.Create(&frame));
  ASSERT_NE(bar.GetExStyle() & WS_EX_LAYOUTRTL, 0u);  // inherited from the frame
  CWnd* tip = bar.GetToolTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_NE(tip->GetExStyle() & WS_EX_LAYOUTRTL, 0u);
  bar.ModifyStyleEx(WS_EX_LAYOUTRTL, 0);
  EXPECT_EQ(tip->GetExStyle() & WS_EX_LAYOUTRTL, 0u);
  bar.ModifyStyleEx(0, WS_EX_LAYOUTRTL);
  EXPECT_NE(tip->GetExStyle() & WS_EX_LAYOUTRTL, 0u);
  // Another extended style leaves the tooltip alone.
  tip->ModifyStyleEx(WS_EX_LAYOUTRTL, 0);
  bar.ModifyStyleEx(0, WS_EX_CLIENTEDGE);
  EXPECT_EQ(tip->GetExStyle() & WS_EX_LAYOUTRTL, 0u);
}

}  // namespace

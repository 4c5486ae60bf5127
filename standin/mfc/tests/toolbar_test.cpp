// Feature Pack toolbar base: copies through run-time classes, layout,
// commands to the owner, serialisation of the button list.
#include <afxcontrolbars.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <vector>

// The toolbars' registry state belongs to the program's extension library,
// which replaces it for every toolbar; these tests keep none.
BOOL CMFCToolBar::SaveState(LPCTSTR, int, UINT) { return FALSE; }
BOOL CMFCToolBar::LoadState(LPCTSTR, int, UINT) { return FALSE; }
BOOL CMFCToolBar::RemoveStateFromRegistry(LPCTSTR, int, UINT) { return FALSE; }

namespace {

// Command IDs for the buttons; kCmdB is also the item ID in the popup test's menu.
constexpr UINT kCmdA = 0xB701;
constexpr UINT kCmdB = 0xB702;

// CCountedButton adds one field to the base button and carries it through both copying and
// archiving, so the tests can see whether the toolbar keeps the concrete class of each inserted
// button.
class CCountedButton : public CMFCToolBarButton {
  DECLARE_SERIAL(CCountedButton)
public:
  CCountedButton() = default;
  // No image index (-1), and m_bText is set so the button shows its text.
  CCountedButton(UINT id, LPCTSTR text) : CMFCToolBarButton(id, -1, text) { m_bText = TRUE; }
  int extra = 0;
  void CopyFrom(const CMFCToolBarButton& src) override {
    CMFCToolBarButton::CopyFrom(src);
    // src may be any button class; extra is copied only when src is a CCountedButton, so copying
    // from a plain button leaves extra unchanged. The const_cast is needed because
    // DYNAMIC_DOWNCAST takes a non-const pointer.
    if (auto* other = DYNAMIC_DOWNCAST(CCountedButton, const_cast<CMFCToolBarButton*>(&src)))
      extra = other->extra;
  }
  void Serialize(CArchive& ar) override {
    CMFCToolBarButton::Serialize(ar);
    // Base fields first, then extra, in the same order on both sides, so loading reads exactly
    // what storing wrote.
    if (ar.IsStoring())
      ar << extra;
    else
      ar >> extra;
  }
};
// IMPLEMENT_SERIAL gives the record a creation function, which the loading test needs to rebuild a
// CCountedButton from the archive.
IMPLEMENT_SERIAL(CCountedButton, CMFCToolBarButton, VERSIONABLE_SCHEMA | 1)

class CCommandFrame : public CFrameWnd {
public:
  // Every WM_COMMAND's wParam in arrival order, recorded before the frame's normal routing.
  std::vector<WPARAM> commands;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    commands.push_back(wParam);
    return CFrameWnd::OnCommand(wParam, lParam);
  }
};

// Drains this thread's queue so that commands the toolbar posted rather than sent are delivered
// before the test checks them.
void pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// Each test gets a fresh frame and a toolbar created as its child; until SetOwner is called, the
// frame is where the bar's commands go.
struct ToolbarFixture : ::testing::Test {
  CCommandFrame frame;
  CMFCToolBar bar;
  void SetUp() override {
    ASSERT_TRUE(frame.Create(nullptr, L"frame", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 200)));
    ASSERT_TRUE(bar.Create(&frame));
  }
};

TEST_F(ToolbarFixture, InsertedButtonsAreCopiesOfTheirOwnClass) {
  CCountedButton source(kCmdA, L"Alpha");
  source.extra = 42;
  // InsertButton stores a copy and returns its index; the later insert lands at 2 because the
  // separator takes index 1.
  ASSERT_EQ(bar.InsertButton(source), 0);
  bar.InsertSeparator();
  ASSERT_EQ(bar.InsertButton(CMFCToolBarButton(kCmdB, -1, L"Beta")), 2);
  // The stored button must be a separate object of the source's own class, with extra brought
  // along by CopyFrom.
  auto* copy = DYNAMIC_DOWNCAST(CCountedButton, bar.GetButton(0));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &source);
  EXPECT_EQ(copy->extra, 42);
  EXPECT_EQ(copy->GetParentWnd(), &bar);
  EXPECT_EQ(bar.CommandToIndex(kCmdB), 2);
  // One row, left to right.
  CRect a, b;
  bar.GetItemRect(0, &a);
  bar.GetItemRect(2, &b);
  EXPECT_FALSE(a.IsRectEmpty());
  EXPECT_GT(b.left, a.left);
  // HitTest at the centre of button 0's rectangle is expected to name that index.
  EXPECT_EQ(bar.HitTest(a.CenterPoint()), 0);
}

TEST_F(ToolbarFixture, ClicksPostTheCommandToTheOwner) {
  bar.InsertButton(CMFCToolBarButton(kCmdA, -1, L"Alpha"));
  auto* disabled = bar.GetButton(bar.InsertButton(CMFCToolBarButton(kCmdB, -1, L"Beta")));
  // Button 1 is disabled, so of the two clicks only button 0's should produce a command.
  disabled->SetStyle(TBBS_DISABLED);
  for (int i : {0, 1}) {
    CRect r;
    bar.GetItemRect(i, &r);
    CPoint c = r.CenterPoint();
    // Each click is a button-down and then a button-up at the button's centre, both sent
    // synchronously.
    bar.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
    bar.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  }
  pump();
  // The expected wParam holds the ID in its low word and BN_CLICKED in its high word.
  EXPECT_EQ(frame.commands, (std::vector<WPARAM>{MAKEWPARAM(kCmdA, BN_CLICKED)}));
}

TEST_F(ToolbarFixture, SerialisedButtonsComeBackInOrder) {
  CCountedButton source(kCmdA, L"Alpha");
  source.extra = 5;
  bar.InsertButton(source);
  bar.InsertButton(CMFCToolBarButton(kCmdB, 3, L"Beta"));
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    bar.Serialize(ar);
    ar.Close();
  }
  // The length is read before Detach, which hands the buffer to the test; the test frees it with
  // std::free after loading.
  UINT n = static_cast<UINT>(file.GetLength());
  BYTE* bytes = file.Detach();
  CMFCToolBar other;
  // other already holds one button and has no window; loading is expected to replace its list,
  // leaving exactly the two stored buttons.
  other.InsertButton(CMFCToolBarButton(0xB7FF, -1, L"old"));
  {
    CMemFile in(bytes, n);
    CArchive ar(&in, CArchive::load);
    other.Serialize(ar);
  }
  // Freed only after the load block ends, when the archive and the memory file over it are gone.
  std::free(bytes);
  ASSERT_EQ(other.GetCount(), 2);
  auto* first = DYNAMIC_DOWNCAST(CCountedButton, other.GetButton(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->extra, 5);
  EXPECT_STREQ(first->m_strText, L"Alpha");
  EXPECT_EQ(other.GetButton(1)->m_nID, kCmdB);
  // Image index 3 is expected to survive the round trip along with the ID.
  EXPECT_EQ(other.GetButton(1)->GetImage(), 3);
}

TEST_F(ToolbarFixture, CommandsWithoutAControlGoOnToTheOwner) {
  CCommandFrame owner;
  ASSERT_TRUE(owner.Create(nullptr, L"owner", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 100)));
  // First pass: the bar has no explicit owner, so the frame should get the command; second pass:
  // after SetOwner, only the other window should.
  for (CCommandFrame* expected : {&frame, &owner}) {
    if (expected == &owner) bar.SetOwner(&owner);
    frame.commands.clear();
    owner.commands.clear();
    // lParam 0 means no control sent the command, so the bar is expected to pass it on to its
    // owner.
    bar.SendMessage(WM_COMMAND, kCmdA, 0);
    EXPECT_EQ(expected->commands, (std::vector<WPARAM>{kCmdA}));
    // The window that is not expected must have received nothing.
    EXPECT_EQ((expected == &frame ? owner : frame).commands, std::vector<WPARAM>{});
  }
}

// A popup that counts its deletions.
class CCountedPopup : public CMFCPopupMenu {
public:
  // Counts destructor runs across all instances; the popup test resets it before each case.
  static int deletions;
  ~CCountedPopup() override { ++deletions; }
};
int CCountedPopup::deletions = 0;

class CCountedPopupButton : public CMFCToolBarMenuButton {
public:
  using CMFCToolBarMenuButton::CMFCToolBarMenuButton;
  // Every popup this button opens is a CCountedPopup, so its deletions can be counted.
  CMFCPopupMenu* CreatePopupMenu() override { return new CCountedPopup; }
};

// Refuses, for its life, the creation of the windows that `refuse` picks.
class creation_refusal {
public:
  using picker = bool (*)(const CREATESTRUCTW&);
  // Only one refusal works at a time, because the picker sits in a static that the hook procedure
  // reads; the hook sees only windows created on this thread.
  explicit creation_refusal(picker refuse) {
    s_refuse = refuse;
    m_hook = ::SetWindowsHookExW(WH_CBT, filter, nullptr, ::GetCurrentThreadId());
  }
  ~creation_refusal() {
    ::UnhookWindowsHookEx(m_hook);
    s_refuse = nullptr;
  }

private:
  // A nonzero return for HCBT_CREATEWND makes the system fail that creation; every other event
  // goes on down the hook chain.
  static LRESULT CALLBACK filter(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && s_refuse != nullptr &&
        s_refuse(*reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs))
      return 1;
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline picker s_refuse = nullptr;
  HHOOK m_hook;
};

bool is_popup_window(const CREATESTRUCTW& cs) { return (cs.style & WS_POPUP) != 0; }
// Refuses children of any popup window, so the popup's own window is made but a child created
// inside it fails.
bool is_child_of_popup(const CREATESTRUCTW& cs) {
  return (cs.style & WS_CHILD) != 0 && cs.hwndParent != nullptr &&
         (::GetWindowLongW(cs.hwndParent, GWL_STYLE) & WS_POPUP) != 0;
}

TEST_F(ToolbarFixture, APopupThatCannotBeBuiltIsDeletedOnce) {
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_STRING, kCmdB, L"Item");
  auto* button = new CCountedPopupButton(kCmdA, menu, -1, L"Menu");
  ::DestroyMenu(menu);
  bar.InsertButton(button);
  // No window for the popup at all, and a popup whose bar cannot be made
  // (its window is destroyed while it is being created).
  for (creation_refusal::picker refuse : {&is_popup_window, &is_child_of_popup}) {
    CCountedPopup::deletions = 0;
    {
      creation_refusal refusal(refuse);
      EXPECT_FALSE(button->OpenPopupMenu(&bar));
    }
    // Each failure must delete the popup object exactly once and clear the button's pointer to it;
    // _heapchk would show heap damage from a second deletion.
    EXPECT_EQ(CCountedPopup::deletions, 1);
    EXPECT_EQ(button->GetPopupMenu(), nullptr);
    EXPECT_EQ(_heapchk(), _HEAPOK);
  }
  // The button still opens its popup afterwards.
  CCountedPopup::deletions = 0;
  ASSERT_TRUE(button->OpenPopupMenu(&bar));
  ASSERT_NE(button->GetPopupMenu(), nullptr);
  // Closing the opened popup is expected to delete it once and clear the button's pointer.
  button->GetPopupMenu()->CloseMenu();
  EXPECT_EQ(CCountedPopup::deletions, 1);
  EXPECT_EQ(button->GetPopupMenu(), nullptr);
}

}  // namespace

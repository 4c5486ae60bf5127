// Combo-box toolbar buttons: wheel selection, layout beside the label,
// hooks' lifetime, layout persistence.
#include <MvToolBarComboBoxButton.h>

#include <mv/subclass.hpp>

#include <gtest/gtest.h>

#include <algorithm>

#include "tb_fixture.hpp"

namespace {

using namespace tb_test;

// Command ID of the combo buttons; the flat-style test gives its second button id_font + 1.
constexpr UINT id_font = 700;

// `bar` is declared after `f`, so it is destroyed first, while the frame's parent and owner
// windows still exist.
struct ComboBoxButton : ::testing::Test {
  frame f;
  std::unique_ptr<CMFCToolBar> bar = f.toolbar(101);

  // Builds a 140-pixel drop-down list with a label and `items` entries whose data is index + 10.
  // `items` may be at most 4, the length of `names`. The toolbar deletes the button when it goes,
  // as HooksEndWithTheToolbar relies on.
  CMvToolBarComboBoxButton* add(int mode, int items = 3, LPCTSTR label = L"Font") {
    auto* b = new CMvToolBarComboBoxButton(id_font, -1, CBS_DROPDOWNLIST, 140);
    b->SetWheelMode(mode);
    b->SetLabel(label);
    const wchar_t* names[] = {L"one", L"two", L"three", L"four"};
    for (int i = 0; i < items; ++i) b->AddItem(names[i], static_cast<DWORD_PTR>(i + 10));
    bar->InsertButton(b);
    return b;
  }

  // A wheel turn sent to the toolbar at a point of its client area.
  void wheel(short delta, POINT client, WORD keys = 0) {
    ::ClientToScreen(bar->GetSafeHwnd(), &client);
    // WM_MOUSEWHEEL carries screen coordinates, hence the conversion above. The key flags go in
    // the low word of wParam and the signed delta in the high word. The pump lets any posted
    // reaction run before the test checks.
    bar->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(keys, delta), MAKELPARAM(client.x, client.y));
    pump();
  }
  static POINT centre(const CRect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
};

// The rows show mode 1 stopping at either end, mode 2 wrapping and mode 0 ignoring the wheel. A
// delta of -120 moves to the next item and +120 to the previous one.
TEST_F(ComboBoxButton, WheelSelection) {
  struct row {
    int mode, selected;
    short delta;
    WORD keys;
    int expected;
  };
  const row rows[] = {
      {1, 2, -120, 0, 2},           // last item, towards the user: nothing
      {2, 2, -120, 0, 0},           // wraps to the first
      {2, 0, 120, 0, 2},            // wraps to the last
      {1, 0, -120, 0, 1},           // next
      {1, 1, 120, 0, 0},            // previous
      {1, 0, 120, 0, 0},            // first item, away: nothing
      {1, 0, -120, MK_CONTROL, 0},  // a key held: nothing
      {1, 0, -120, MK_LBUTTON, 0},  // a mouse button held: nothing
      {1, -1, -120, 0, -1},         // no selection: nothing
      {0, 0, -120, 0, 0},           // no wheel selection
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << r.mode << " selected " << r.selected << " delta " << r.delta);
    // Each row starts from a single fresh button, so the combo rect and the item count are the
    // same every time.
    bar->RemoveAllButtons();
    auto* b = add(r.mode);
    b->SelectItem(r.selected, FALSE);
    // The log is cleared after SelectItem, so only commands caused by the wheel are counted.
    f.owner.log.clear();
    wheel(r.delta, centre(b->GetComboRect()), r.keys);
    EXPECT_EQ(b->GetCurSel(), r.expected);
    // The button's own selection and the combo window's selection must agree.
    EXPECT_EQ(b->GetComboBox()->GetCurSel(), r.expected);
    const auto commands = f.owner.taken(WM_COMMAND);
    // A change sends exactly one WM_COMMAND with CBN_SELENDOK to the owner, carrying the combo's
    // HWND. An unchanged selection sends nothing.
    if (r.expected != r.selected) {
      EXPECT_EQ(commands, (std::vector<message>{{WM_COMMAND, MAKEWPARAM(id_font, CBN_SELENDOK),
                                                 reinterpret_cast<LPARAM>(b->GetHwnd())}}));
    } else {
      EXPECT_TRUE(commands.empty());
    }
  }
}

TEST_F(ComboBoxButton, WheelIgnoredOutsideTheClosedEnabledCombo) {
  auto* b = add(CMvToolBarComboBoxButton::wheel_wrap);
  b->SelectItem(1, FALSE);
  const CRect combo = b->GetComboRect();

  // Three pixels left of the combo lands on the label, since the combo starts one pixel after the
  // label strip.
  wheel(-120, {combo.left - 3, combo.CenterPoint().y});  // over the label
  EXPECT_EQ(b->GetCurSel(), 1);

  // The style is reset so the next case is not masked by the disabled state.
  b->SetStyle(TBBS_DISABLED);
  wheel(-120, centre(combo));
  EXPECT_EQ(b->GetCurSel(), 1);
  b->SetStyle(0);

  b->GetComboBox()->ShowDropDown(TRUE);
  // The list may refuse to open in this test setup, so this case is checked only when it is really
  // dropped.
  if (b->GetComboBox()->GetDroppedState()) {
    wheel(-120, centre(combo));
    EXPECT_EQ(b->GetCurSel(), 1);
    b->GetComboBox()->ShowDropDown(FALSE);
  }

  // With one item, wrapping would land on the same item: no move and no command.
  auto* single = add(CMvToolBarComboBoxButton::wheel_wrap, 1);
  single->SelectItem(0, FALSE);
  wheel(-120, centre(single->GetComboRect()));
  EXPECT_EQ(single->GetCurSel(), 0);
  // The log was never cleared in this test, so this proves that none of the wheel turns above sent
  // a command.
  EXPECT_TRUE(f.owner.taken(WM_COMMAND).empty());
}

TEST_F(ComboBoxButton, ComboSitsRightOfTheLabel) {
  auto* b = add(CMvToolBarComboBoxButton::wheel_off);
  const CSize label = b->GetLabelSize();
  ASSERT_GT(label.cx, 0);
  const CRect r = b->Rect();
  // The button is the combo width plus the label width. For example, a 30-pixel label makes it 170
  // wide, with the combo at r.left + 31 and 138 wide.
  EXPECT_EQ(r.Width(), 140 + label.cx);
  const CRect combo = window_rect_in_parent(b->GetHwnd());
  EXPECT_EQ(combo.left, r.left + label.cx + 1);
  EXPECT_EQ(combo.Width(), r.Width() - label.cx - 2);
  EXPECT_EQ(b->GetComboRect(), combo);
  // A non-flat drop-down list has no separate drop-down button rectangle.
  EXPECT_TRUE(b->GetButtonRect().IsRectEmpty());

  // OnDraw must leave the DC's font and text colour as it found them.
  memory_dc m;
  HGDIOBJ font = ::GetCurrentObject(m.dc, OBJ_FONT);
  m.dc.SetTextColor(RGB(1, 2, 3));
  b->OnDraw(&m.dc, r, nullptr, TRUE);
  EXPECT_EQ(::GetCurrentObject(m.dc, OBJ_FONT), font);
  EXPECT_EQ(m.dc.GetTextColor(), RGB(1, 2, 3));
}

TEST_F(ComboBoxButton, VerticalToolbarHasNoComboRectangles) {
  auto* b = add(CMvToolBarComboBoxButton::wheel_select);
  bar->SetPaneAlignment(CBRS_ALIGN_LEFT);
  bar->AdjustLayout();
  // On a vertical toolbar the layout yields empty combo and button rectangles.
  b->LayoutCombo();
  EXPECT_TRUE(b->GetComboRect().IsRectEmpty());
  EXPECT_TRUE(b->GetButtonRect().IsRectEmpty());
}

// Adding a button installs two subclass hooks, on the toolbar and on the combo. Destroying the
// toolbar window removes both and zeroes m_nWheelHookID, so deleting the button later removes
// nothing more.
TEST_F(ComboBoxButton, HooksEndWithTheToolbar) {
  const std::size_t before = mv::details::subclass_manager::size();
  auto* b = add(CMvToolBarComboBoxButton::wheel_select);
  const UINT_PTR hook = b->m_nWheelHookID;
  ASSERT_NE(hook, 0u);
  EXPECT_EQ(mv::details::subclass_manager::size(), before + 2);  // toolbar and combo
  bar->DestroyWindow();
  EXPECT_EQ(b->m_nWheelHookID, 0u);
  EXPECT_FALSE(mv::details::subclass_manager::contains(hook));
  EXPECT_EQ(mv::details::subclass_manager::size(), before);
  bar.reset();  // deletes the button: no hook is left to remove
  EXPECT_EQ(mv::details::subclass_manager::size(), before);
}

TEST_F(ComboBoxButton, MovingToAnotherToolbarMovesTheHook) {
  auto* b = add(CMvToolBarComboBoxButton::wheel_select);
  const UINT_PTR first = b->m_nWheelHookID;
  auto other = f.toolbar(102);
  // Moving the button drops the old hook, installs a new one and reparents the combo window.
  b->OnChangeParentWnd(other.get());
  EXPECT_FALSE(mv::details::subclass_manager::contains(first));
  EXPECT_NE(b->m_nWheelHookID, 0u);
  EXPECT_EQ(::GetParent(b->GetHwnd()), other->GetSafeHwnd());
  // `other` dies at the end of the test, before the fixture's bar, so the button must belong to
  // `bar` again by then.
  b->OnChangeParentWnd(bar.get());  // back home before the toolbars go
}

TEST_F(ComboBoxButton, LayoutRoundTripResetsTheLabelSize) {
  CMvToolBarComboBoxButton a(id_font, -1, CBS_DROPDOWNLIST, 90);
  a.SetLabel(L"Font");
  a.m_nLabelID = 31002;
  a.AddItem(L"one", 1);
  a.AddItem(L"two", 2);
  a.SelectItem(1);
  a.SetWheelMode(2);
  // The stored layout keeps the label ID, label text, items, selection and item data, but not the
  // wheel mode.
  const std::vector<BYTE> bytes = store(a);

  CMvToolBarComboBoxButton b;
  // A non-default label size proves that loading resets it to (-1, -1).
  b.m_sizeLabel = CSize(3, 3);
  load(b, bytes);
  EXPECT_EQ(b.m_nLabelID, 31002u);
  EXPECT_EQ(b.m_strLabel, CString(L"Font"));
  EXPECT_EQ(b.m_sizeLabel, CSize(-1, -1));
  EXPECT_EQ(b.GetCount(), 2);
  EXPECT_EQ(b.GetCurSel(), 1);
  EXPECT_EQ(b.GetItemData(), DWORD_PTR{2});
  EXPECT_EQ(b.GetWheelMode(), 0);  // not stored
  EXPECT_EQ(b.GetLabel(), CString(L"Find text"));

  CMvToolBarComboBoxButton kept(id_font, -1);
  kept.SetLabel(L"kept");
  // Two bytes short must throw CArchiveException and leave the label untouched.
  EXPECT_TRUE(load_fails(kept, std::vector<BYTE>(bytes.begin(), bytes.end() - 2)));
  EXPECT_EQ(kept.m_strLabel, CString(L"kept"));

  CMvToolBarComboBoxButton copy;
  // CopyFrom takes the wheel mode but no hook, because the copy has no window yet.
  copy.CopyFrom(a);
  EXPECT_EQ(copy.GetWheelMode(), 2);
  EXPECT_EQ(copy.m_nWheelHookID, 0u);
  EXPECT_NE(CRuntimeClass::FromName("CMvToolBarComboBoxButton"), nullptr);
}

struct tool {
  UINT_PTR id;
  bool is_window;
  CRect rect;
  bool operator==(const tool& o) const {
    // Window tools are matched by HWND and flag alone; rectangle tools must also match their
    // rectangle.
    return id == o.id && is_window == o.is_window && (is_window || rect == o.rect);
  }
};

// The tools of a toolbar's tooltip.
std::vector<tool> tools_of(CMFCToolBar& bar) {
  std::vector<tool> out;
  // This needs a toolbar that already has its tooltip; the tools are read through TTM_GETTOOLCOUNT
  // and TTM_ENUMTOOLSW.
  CWnd* tip = bar.GetToolTip();
  const int n = static_cast<int>(tip->SendMessage(TTM_GETTOOLCOUNT));
  for (int i = 0; i < n; ++i) {
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    tip->SendMessage(TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&ti));
    out.push_back({ti.uId, (ti.uFlags & TTF_IDISHWND) != 0, ti.rect});
  }
  return out;
}

TEST_F(ComboBoxButton, FlatStyleLaysOutTheDropDownButtonAndTheEditAndSharesOneTool) {
  // Flat mode is static, so `restore` turns it off on every exit, including an early return from a
  // failed ASSERT.
  CMFCToolBarComboBoxButton::SetFlatMode(TRUE);
  struct flat_off {
    ~flat_off() { CMFCToolBarComboBoxButton::SetFlatMode(FALSE); }
  } restore;
  auto* drop = new CMvToolBarComboBoxButton(id_font, -1, CBS_DROPDOWN, 140);
  drop->SetLabel(L"Font");
  drop->AddItem(L"one", 1);
  bar->InsertButton(drop);
  auto* list = new CMvToolBarComboBoxButton(id_font + 1, -1, CBS_DROPDOWNLIST, 140);
  bar->InsertButton(list);

  // The drop-down button: the combo's right end, two menu images wide, 2
  // pixels in; the flat edit over the rest of the combo, 3 pixels in.
  const CRect combo = drop->GetComboRect();
  // Example: with 9-pixel menu images and combo.right 300, the button runs from x 284 to 298.
  const int arrow = 2 * CMenuImages::Size().cx;
  const CRect button = drop->GetButtonRect();
  EXPECT_EQ(button,
            CRect(combo.right - arrow + 2, combo.top + 2, combo.right - 2, combo.bottom - 2));
  ASSERT_NE(drop->GetEditCtrl()->GetSafeHwnd(), nullptr);
  // Example: combo 100–240 and button 224–238 put the edit at left 103 with width 118 + 2 = 120.
  EXPECT_EQ(window_rect_in_parent(drop->GetEditCtrl()->m_hWnd),
            CRect(combo.left + 3, combo.top + 3,
                  combo.left + 3 + (button.left - combo.left - 6) + (combo.right - button.right),
                  combo.bottom - 3));
  EXPECT_EQ(list->GetEditCtrl(), nullptr);  // a drop-down list has no edit of its own

  // Tools: the drop-down's edit and its label strip; the drop-down list's
  // whole button as one tool.
  const std::vector<tool> tools = tools_of(*bar);
  const tool edit_tool{reinterpret_cast<UINT_PTR>(drop->GetEditCtrl()->m_hWnd), true, {}};
  const tool list_tool{2, false, list->Rect()};
  EXPECT_NE(std::find(tools.begin(), tools.end(), edit_tool), tools.end());
  EXPECT_NE(std::find(tools.begin(), tools.end(), list_tool), tools.end());
  // Exactly one tool has id 2, so the list's combo and label add no second tool under that id.
  EXPECT_EQ(std::count_if(tools.begin(), tools.end(), [](const tool& t) { return t.id == 2; }), 1);
}

TEST_F(ComboBoxButton, DisablingMovesTheFocusToTheOwner) {
  auto* b = add(CMvToolBarComboBoxButton::wheel_off);
  b->GetComboBox()->SetFocus();
  ASSERT_TRUE(b->HasFocus());
  b->SetStyle(TBBS_DISABLED);
  // The focus goes to the toolbar's owner, not its parent; the frame checks that the parent heard
  // nothing.
  EXPECT_EQ(::GetFocus(), f.owner.GetSafeHwnd());
  CMFCPopupMenuBar popup;
  EXPECT_FALSE(b->CanBeDropped(&popup));
}

}  // namespace

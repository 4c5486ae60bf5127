// Edit-box toolbar buttons: the edit keys and their accelerator table, the
// owner's first say, text selection, spin, focus, layout persistence.
#include <MvToolBarEditBoxButton.h>

#include <gtest/gtest.h>

#include "tb_fixture.hpp"

namespace {

using namespace tb_test;
using mfc::details::tb_edit_ctrl_ex;

// Command ID of the fixture's button; the extra buttons use id_find + 1 and id_find + 2.
constexpr UINT id_find = 600;

// A button that counts the text typed by the user.
class counting_button : public CMvToolBarEditBoxButton {
public:
  using CMvToolBarEditBoxButton::CMvToolBarEditBoxButton;
  int updates = 0;
  // This does not call the base, so it only counts user edits.
  void OnEditUpdate() override { ++updates; }
};

struct EditBoxButton : ::testing::Test {
  frame f;
  std::unique_ptr<CMFCToolBar> bar = f.toolbar(101);
  counting_button* button = nullptr;

  void SetUp() override {
    // The owner records WM_TBEDIT_COMMAND and returns `answer` for it. The frame's parent also
    // watches it and must stay silent.
    f.owner.watched.push_back(WM_TBEDIT_COMMAND);
    button = new counting_button(id_find, -1, ES_AUTOHSCROLL, 120);
    bar->InsertButton(button);
    ASSERT_NE(edit(), nullptr);
    // The edit has the focus before each test, because the key handling and selection tests depend
    // on it.
    edit()->SetFocus();
  }
  // Clears the modifiers so a failing test cannot leave Ctrl, Shift or Alt down for the next one.
  void TearDown() override { set_modifiers(false, false, false); }

  // The static_cast assumes that GetEditBox returns the library's tb_edit_ctrl_ex.
  tb_edit_ctrl_ex* edit() const { return static_cast<tb_edit_ctrl_ex*>(button->GetEditBox()); }
  CString text() const {
    CString s;
    edit()->GetWindowText(s);
    return s;
  }

  static void set_modifiers(bool ctrl, bool shift, bool alt) {
    BYTE keys[256];
    ::GetKeyboardState(keys);
    // The generic and left-hand codes are set together so that both read the same state.
    keys[VK_CONTROL] = keys[VK_LCONTROL] = ctrl ? 0x80 : 0;
    keys[VK_SHIFT] = keys[VK_LSHIFT] = shift ? 0x80 : 0;
    keys[VK_MENU] = keys[VK_LMENU] = alt ? 0x80 : 0;
    ::SetKeyboardState(keys);
  }

  // A key press as the message loop offers it to the edit.
  BOOL press(UINT vk, bool ctrl = false, bool shift = false, bool alt = false) {
    set_modifiers(ctrl, shift, alt);
    // Alt keys arrive as WM_SYSKEYDOWN, with context bit 29 set in lParam beside a repeat count of
    // 1.
    MSG msg{edit()->GetSafeHwnd(),
            alt ? UINT{WM_SYSKEYDOWN} : UINT{WM_KEYDOWN},
            vk,
            static_cast<LPARAM>(alt ? 0x20000001 : 1),
            0,
            {}};
    const BOOL consumed = edit()->PreTranslateMessage(&msg);
    // The modifiers are cleared before pumping, so posted follow-ups see no held keys.
    set_modifiers(false, false, false);
    pump();
    return consumed;
  }
};

TEST_F(EditBoxButton, EveryEditKeyReachesTheOwnerFirst) {
  struct row {
    UINT vk;
    bool ctrl, shift, alt;
    UINT command;
  };
  // There are eighteen rows, matching the eighteen entries of the shared accelerator table.
  const row rows[] = {
      {VK_RETURN, false, false, false, ID_TBEDIT_RETURN},
      {VK_RETURN, true, false, false, ID_TBEDIT_RETURN},
      {VK_RETURN, false, true, false, ID_TBEDIT_RETURN},
      {VK_ESCAPE, false, false, false, ID_TBEDIT_ESCAPE},
      {VK_TAB, false, false, false, ID_TBEDIT_NEXT},
      {VK_TAB, true, false, false, ID_TBEDIT_NEXT},
      {VK_TAB, false, true, false, ID_TBEDIT_PREV},
      {VK_TAB, true, true, false, ID_TBEDIT_PREV},
      {'C', true, false, false, ID_TBEDIT_COPY},
      {VK_INSERT, true, false, false, ID_TBEDIT_COPY},
      {'X', true, false, false, ID_TBEDIT_CUT},
      {VK_DELETE, false, true, false, ID_TBEDIT_CUT},
      {'V', true, false, false, ID_TBEDIT_PASTE},
      {VK_INSERT, false, true, false, ID_TBEDIT_PASTE},
      {VK_DELETE, true, false, false, ID_TBEDIT_CLEAR},
      {'Z', true, false, false, ID_TBEDIT_UNDO},
      {VK_BACK, false, false, true, ID_TBEDIT_UNDO},
      {'A', true, false, false, ID_TBEDIT_SELECT_ALL},
  };
  // A non-zero answer means the owner handled the key: the text stays the same and the focus stays
  // in the edit.
  f.owner.answer = 1;  // the owner handles everything
  button->SetContents(L"unchanged");
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << "key " << r.vk << " ctrl " << r.ctrl << " shift " << r.shift);
    f.owner.log.clear();
    EXPECT_TRUE(press(r.vk, r.ctrl, r.shift, r.alt));
    // Each key reaches the owner as WM_TBEDIT_COMMAND, with the button ID in wParam and the edit
    // command in lParam.
    EXPECT_EQ(f.owner.taken(WM_TBEDIT_COMMAND),
              (std::vector<message>{{WM_TBEDIT_COMMAND, id_find, static_cast<LPARAM>(r.command)}}));
    EXPECT_EQ(::GetFocus(), edit()->GetSafeHwnd());
  }
  EXPECT_EQ(text(), CString(L"unchanged"));
}

TEST_F(EditBoxButton, DefaultActionsWhenTheOwnerDeclines) {
  button->SetContents(L"abc");
  edit()->SetSel(3, 3);

  // With answer left at 0, the default actions run; Return is offered to the owner but has none.
  EXPECT_TRUE(press(VK_RETURN));  // no default action
  EXPECT_EQ(text(), CString(L"abc"));

  EXPECT_TRUE(press('A', true));  // select all
  int start = -1, end = -1;
  edit()->GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 3);

  EXPECT_TRUE(press(VK_DELETE, true));  // clear
  EXPECT_EQ(text(), CString(L""));
  // Alt+Backspace undoes the clear, bringing "abc" back.
  EXPECT_TRUE(press(VK_BACK, false, false, true));  // Alt+Backspace undoes
  EXPECT_EQ(text(), CString(L"abc"));

  edit()->SetSel(0, -1);
  EXPECT_TRUE(press('C', true));
  edit()->SetSel(3, 3);
  EXPECT_TRUE(press('V', true));
  // Copying the whole "abc" and pasting at the end gives "abcabc".
  EXPECT_EQ(text(), CString(L"abcabc"));

  EXPECT_TRUE(press(VK_ESCAPE));
  EXPECT_EQ(::GetFocus(), f.owner.GetSafeHwnd());
  // Return, Ctrl+A, Ctrl+Delete, Alt+Backspace, Ctrl+C, Ctrl+V and Escape each went to the owner
  // first: seven commands.
  EXPECT_EQ(f.owner.taken(WM_TBEDIT_COMMAND).size(), 7u);
}

TEST_F(EditBoxButton, TypedTextIsReportedProgramTextIsNot) {
  button->SetContents(L"set by code");
  // Text set by code sends no update, even once posted messages have run.
  pump();
  EXPECT_EQ(button->updates, 0);
  edit()->SetSel(0, -1);
  // With no Shift held, 'Q' types "q" over the selection and counts as one update.
  EXPECT_TRUE(press('Q'));  // translated and dispatched by the edit itself
  EXPECT_EQ(text(), CString(L"q"));
  EXPECT_EQ(button->updates, 1);
  EXPECT_EQ(button->GetContents(), CString(L"q"));
}

TEST_F(EditBoxButton, TextSetWhileFocusedIsSelected) {
  // Text set while the edit has the focus is wholly selected, 0 to 7 for "focused"; without the
  // focus the selection is empty.
  edit()->SetWindowText(L"focused");
  int start = -1, end = -1;
  edit()->GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 7);

  f.owner.SetFocus();
  edit()->SetWindowText(L"unfocused");
  edit()->GetSel(start, end);
  EXPECT_EQ(end - start, 0);
}

TEST_F(EditBoxButton, SharedAcceleratorTableLivesWithTheLastEdit) {
  // One accelerator table is shared and counted by all live edits. It keeps its handle while any
  // edit remains and is freed with the last.
  ASSERT_EQ(tb_edit_ctrl_ex::accelerator_users(), 1);
  HACCEL table = tb_edit_ctrl_ex::accelerators();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(::CopyAcceleratorTableW(table, nullptr, 0), 18);

  auto* second = new CMvToolBarEditBoxButton(id_find + 1, -1);
  bar->InsertButton(second);
  EXPECT_EQ(tb_edit_ctrl_ex::accelerator_users(), 2);
  bar->RemoveButton(0);  // the first edit goes
  EXPECT_EQ(tb_edit_ctrl_ex::accelerator_users(), 1);
  EXPECT_EQ(tb_edit_ctrl_ex::accelerators(), table);
  bar.reset();
  EXPECT_EQ(tb_edit_ctrl_ex::accelerator_users(), 0);
  EXPECT_EQ(tb_edit_ctrl_ex::accelerators(), nullptr);
}

TEST_F(EditBoxButton, DisablingMovesTheFocusToTheOwner) {
  // Disabling moves the focus to the owner and disables the edit window.
  button->SetStyle(TBBS_DISABLED);
  EXPECT_EQ(::GetFocus(), f.owner.GetSafeHwnd());
  EXPECT_FALSE(edit()->IsWindowEnabled());

  CMFCPopupMenuBar popup;
  EXPECT_FALSE(button->CanBeDropped(&popup));
  // The button may be dropped on a toolbar but not on a popup menu bar.
  EXPECT_TRUE(button->CanBeDropped(bar.get()));
}

TEST_F(EditBoxButton, SpinIsAttachedWithItsRangeAndLayout) {
  auto* spun = new CMvToolBarEditBoxButton(id_find + 2, -1, ES_AUTOHSCROLL, 100);
  spun->SetSpinRange(1, 10);
  spun->SetLabel(L"Size");
  bar->InsertButton(spun);
  CSpinButtonCtrl& spin = spun->GetSpin()->ctrl;
  ASSERT_NE(spin.GetSafeHwnd(), nullptr);
  EXPECT_EQ(spin.GetBuddy()->GetSafeHwnd(), spun->GetEditBox()->GetSafeHwnd());
  int lo = 0, hi = 0;
  spin.GetRange32(lo, hi);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 10);

  const CRect r = spun->Rect();
  const int label = spun->GetLabelSize().cx;
  ASSERT_GT(label, 0);
  // The edit starts three pixels after the label strip.
  EXPECT_EQ(window_rect_in_parent(spun->GetEditBox()->GetSafeHwnd()).left, r.left + label + 3);

  CRect border;
  spun->GetEditBorder(border);
  // The edit border reaches one pixel past the spin's right edge.
  EXPECT_EQ(border.right, window_rect_in_parent(spin.GetSafeHwnd()).right + 1);
  EXPECT_EQ(spun->GetInvalidateRect(),
            CRect(border.left - label, border.top, border.left, border.bottom));

  CToolTipCtrl tips;
  ASSERT_TRUE(tips.Create(bar.get()));
  CString unused;
  EXPECT_TRUE(spun->OnUpdateToolTip(bar.get(), 1, tips, unused));
  // The tooltip gets three tools for this button.
  EXPECT_EQ(tips.GetToolCount(), 3);

  // A vertical toolbar hides the edit and its spin.
  bar->SetPaneAlignment(CBRS_ALIGN_LEFT);
  bar->AdjustLayout();
  EXPECT_FALSE(spin.GetStyle() & WS_VISIBLE);
}

TEST_F(EditBoxButton, LayoutStoresTheSpinAndLoadsAnEmptyEdit) {
  CMvToolBarEditBoxButton spun(id_find, -1);
  spun.SetSpinRange(1, 10);
  spun.SetContents(L"typed");
  const std::vector<BYTE> with = store(spun);
  const std::vector<BYTE> tail(with.end() - 9, with.end());
  // With a spin, the layout ends in a flag byte of 1 and then the minimum and maximum as 4-byte
  // little-endian integers, 1 and 10; without one it ends in a 0 flag.
  EXPECT_EQ(tail, (std::vector<BYTE>{1, 1, 0, 0, 0, 10, 0, 0, 0}));

  CMvToolBarEditBoxButton plain(id_find, -1);
  const std::vector<BYTE> without = store(plain);
  EXPECT_EQ(without.back(), 0);

  // Loaded onto the button of the toolbar: spin back, edit empty.
  button->SetContents(L"old");
  // Loading brings back the spin range but not its window, empties the edit and resets the label
  // size.
  load(*button, with);
  ASSERT_NE(button->GetSpin(), nullptr);
  EXPECT_EQ(button->GetSpin()->range_min, 1);
  EXPECT_EQ(button->GetSpin()->range_max, 10);
  EXPECT_EQ(button->GetSpin()->ctrl.GetSafeHwnd(),
            nullptr);  // no window until the edit is made again
  EXPECT_EQ(text(), CString(L""));
  EXPECT_EQ(button->m_sizeLabel, CSize(-1, -1));

  load(*button, without);
  EXPECT_EQ(button->GetSpin(), nullptr);

  // A layout cut inside the spin range is refused; the spin stays as it was.
  CMvToolBarEditBoxButton kept(id_find, -1);
  kept.SetSpinRange(-5, 5);
  // Cutting two bytes lands inside the maximum, so loading throws and the old -5..5 spin remains.
  EXPECT_TRUE(load_fails(kept, std::vector<BYTE>(with.begin(), with.end() - 2)));
  ASSERT_NE(kept.GetSpin(), nullptr);
  EXPECT_EQ(kept.GetSpin()->range_min, -5);
}

TEST_F(EditBoxButton, CopyTakesLabelAndSpinRangeWithoutWindows) {
  CMvToolBarEditBoxButton src(id_find, -1);
  src.SetLabel(L"Find");
  src.SetSpinRange(3, 4);
  src.m_sizeLabel = CSize(40, 12);
  CMvToolBarEditBoxButton copy(id_find, -1);
  copy.CopyFrom(src);
  ASSERT_NE(copy.GetSpin(), nullptr);
  // CopyFrom gives the copy its own spin object, along with the label and label size.
  EXPECT_NE(copy.GetSpin(), src.GetSpin());
  EXPECT_EQ(copy.GetSpin()->range_max, 4);
  EXPECT_EQ(copy.m_sizeLabel, CSize(40, 12));
  EXPECT_EQ(copy.m_strLabel, CString(L"Find"));

  CMvToolBarEditBoxButton none(id_find, -1);
  // Copying from a button without a spin removes the copy's spin.
  copy.CopyFrom(none);
  EXPECT_EQ(copy.GetSpin(), nullptr);
}

}  // namespace

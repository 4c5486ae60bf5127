// Property grid control: creation from its window class and dialog
// templates, owner messages, editing rules, keyboard and the name column.
#include "property_grid_test_util.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace grid_test;

// ---------------------------------------------------------------- registration

TEST(PropertyGridRegistration, ClassAndMessagesAreRegisteredAtStartUp) {
  WNDCLASSW wc{};
  // GetClassInfoW succeeds only for a class already registered in this module, so the test creates
  // no grid first; CS_GLOBALCLASS lets dialog templates in any module of the process name the
  // class.
  ASSERT_TRUE(::GetClassInfoW(::GetModuleHandleW(nullptr), L"MvPropertyGridCtrl", &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_GLOBALCLASS | CS_DBLCLKS));
  EXPECT_EQ(wc.lpfnWndProc, &CMvPropertyGridCtrl::WindowProcBootstrap);
  // A system colour index plus one is the Win32 form of a class background brush, so the class
  // paints with the button-face colour.
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.cbWndExtra, 0);

  const struct {
    UINT id;
    const wchar_t* name;
  } messages[] = {
      {MVMSG_PROPERTYGRID_SELCHANGE, L"MVMSG_PROPERTYGRID_SELCHANGE"},
      {MVMSG_PROPERTYGRID_ENDEDIT, L"MVMSG_PROPERTYGRID_ENDEDIT"},
      {MVMSG_PROPERTYGRID_EDIT_BUTTON, L"MVMSG_PROPERTYGRID_EDIT_BUTTON"},
      {MVMSG_PROPERTYGRID_ICON_CLICK, L"MVMSG_PROPERTYGRID_ICON_CLICK"},
  };
  for (const auto& m : messages) {
    // Registered messages lie in 0xC000 to 0xFFFF, and registering the same string again returns
    // the same id, so the equality shows each constant was registered under exactly that name.
    EXPECT_GE(m.id, 0xC000u) << m.name;
    EXPECT_EQ(m.id, ::RegisterWindowMessageW(m.name)) << m.name;
  }
}

// A DLGTEMPLATEEX in memory (items there carry extended styles).
class dialog_template_ex {
public:
  // Writes the DLGTEMPLATEEX header in order: version 1, signature 0xFFFF, help id, extended
  // style, style, item count, x, y, cx, cy, menu, class, title and, because of DS_SETFONT, the
  // font block.
  dialog_template_ex(short cx, short cy) {
    word(1);
    word(0xFFFF);
    dword(0);                      // help id
    dword(0);                      // extended style
    dword(WS_POPUP | DS_SETFONT);  // hidden, as the owner window of the other tests
    // The item count sits at byte 16 (2 + 2 + 4 + 4 + 4), the offset item() increments in place.
    word(0);                       // items, counted below
    word(0);
    word(0);
    word(static_cast<WORD>(cx));
    word(static_cast<WORD>(cy));
    word(0);  // menu
    word(0);  // class
    text(L"grid");
    // DS_SETFONT requires point size, weight, an italic byte and a charset byte before the face
    // name.
    word(8);
    word(FW_NORMAL);
    bytes_.push_back(0);
    bytes_.push_back(DEFAULT_CHARSET);
    text(L"MS Shell Dlg");
  }
  // Appends one DLGITEMTEMPLATEEX; each must start on a DWORD boundary, so the loop pads with zero
  // bytes first.
  dialog_template_ex& item(DWORD id, const wchar_t* cls, DWORD style, DWORD exStyle, short x,
                           short y, short cx, short cy, const wchar_t* title = L"") {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    dword(0);
    dword(exStyle);
    // WS_CHILD and WS_VISIBLE are always added, so callers pass only the control's own styles.
    dword(style | WS_CHILD | WS_VISIBLE);
    word(static_cast<WORD>(x));
    word(static_cast<WORD>(y));
    word(static_cast<WORD>(cx));
    word(static_cast<WORD>(cy));
    dword(id);
    // The class is written as a string rather than an ordinal, which lets a registered name such
    // as the grid's be used.
    text(cls);
    text(title);
    // Zero bytes of creation data follow the title.
    word(0);
    // The count is patched through data() after all pushes, so growth of the vector during this
    // call cannot leave a stale pointer.
    ++*reinterpret_cast<WORD*>(bytes_.data() + 16);
    return *this;
  }
  // The pointer is into bytes_, so it is valid only while this object lives and no item is added.
  LPCDLGTEMPLATE get() const { return reinterpret_cast<LPCDLGTEMPLATE>(bytes_.data()); }

private:
  // Appends the two bytes in memory order, which on Windows is the little-endian layout templates
  // use.
  void word(WORD w) {
    bytes_.insert(bytes_.end(), reinterpret_cast<BYTE*>(&w), reinterpret_cast<BYTE*>(&w) + 2);
  }
  // Low word first, giving the same little-endian DWORD layout.
  void dword(DWORD d) {
    word(LOWORD(d));
    word(HIWORD(d));
  }
  // Zero-terminated UTF-16; an empty string writes a single zero word.
  void text(const wchar_t* s) {
    for (; *s != 0; ++s) word(*s);
    word(0);
  }
  std::vector<BYTE> bytes_;
};

// Marks the grid object's deletion (the grid deletes its helper).
struct deletion_probe : CObject {
  // Points at a flag owned by the test, which must outlive the probe.
  bool* deleted;
  explicit deletion_probe(bool* d) : deleted(d) {}
  // Sets the flag only when the probe is deleted, so the flag proves the grid deleted its helper.
  ~deletion_probe() override { *deleted = true; }
};

// Builds a hidden modeless dialog holding one grid and a Cancel button from the in-memory
// template, so the grid is created only through its window class.
class GridDialog : public ::testing::Test {
protected:
  void SetUp() override {
    dialog_template_ex t(220, 140);
    t.item(kGridId, L"MvPropertyGridCtrl", WS_TABSTOP, WS_EX_CLIENTEDGE, 5, 5, 150, 100)
        .item(IDCANCEL, L"BUTTON", WS_TABSTOP, 0, 160, 110, 50, 14, L"Cancel");
    ASSERT_TRUE(dialog.CreateIndirect(t.get(), nullptr));
    // FromHandlePermanent returns only objects already in MFC's permanent map, and dynamic_cast
    // yields null for any other type, so a non-null result shows the window class attached a grid
    // object itself.
    grid = dynamic_cast<CMvPropertyGridCtrl*>(
        CWnd::FromHandlePermanent(::GetDlgItem(dialog.m_hWnd, kGridId)));
    ASSERT_NE(grid, nullptr);
  }
  void TearDown() override {
    // Tests that destroy the dialog themselves leave m_hWnd null, which avoids destroying it
    // twice.
    if (dialog.m_hWnd != nullptr) dialog.DestroyWindow();
    pump();
  }
  // grid below points into an object the dialog's child window owns; it dangles once the dialog is
  // destroyed.
  CDialog dialog;
  CMvPropertyGridCtrl* grid = nullptr;
};

TEST_F(GridDialog, TemplateCreatesTheGridWithAThinBorderAndDeletesItWithTheDialog) {
  EXPECT_TRUE(grid->m_bCreated);
  EXPECT_TRUE(grid->m_bEnabled);
  // WS_EX_CLIENTEDGE was in the template item, so these two checks show creation trades it for a
  // thin WS_BORDER.
  EXPECT_NE(grid->GetStyle() & WS_BORDER, 0u);
  EXPECT_EQ(grid->GetExStyle() & WS_EX_CLIENTEDGE, 0u);
  EXPECT_NE(grid->m_hAccel, nullptr);
  EXPECT_TRUE(grid->IsVSDotNetLook());
  EXPECT_GT(grid->m_nLeftColumnWidth, 0);

  bool deleted = false;
  grid->m_pHelper = std::make_unique<deletion_probe>(&deleted);
  // The handle is copied first because grid dangles after the dialog is destroyed.
  HWND gridWnd = grid->m_hWnd;
  dialog.DestroyWindow();
  EXPECT_TRUE(deleted);
  // An empty permanent map entry confirms the grid object went with its window, not only its
  // helper.
  EXPECT_EQ(CWnd::FromHandlePermanent(gridWnd), nullptr);
}

TEST_F(GridDialog, CancelClickCommitsTheEditOrCancelsWhatCannotBeCommitted) {
  // The test keeps only a raw pointer to the property and never deletes it.
  auto* prop = new CTestProperty(L"count", COleVariant(5L));
  grid->AddProperty(prop);
  grid->SendMessage(WM_INITIALUPDATE);
  HWND cancel = ::GetDlgItem(dialog.m_hWnd, IDCANCEL);

  const struct {
    const wchar_t* typed;
    long value;
  } cases[] = {{L"7", 7}, {L"x", 7}};
  for (const auto& c : cases) {
    ASSERT_TRUE(grid->EditItem(prop));
    set_editor_text(prop, c.typed);
    ::SendMessageW(cancel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    // Either way the edit ends; the button then shows pushed and holds capture, which the
    // following lines release so the next case starts clean.
    EXPECT_FALSE(prop->IsInPlaceEditing()) << c.typed;
    EXPECT_EQ(int_value(prop), c.value) << c.typed;
    // The click went on to the button.
    EXPECT_NE(::SendMessageW(cancel, BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << c.typed;
    ::ReleaseCapture();
    ::SendMessageW(cancel, BM_SETSTATE, FALSE, 0);
  }
}

TEST_F(GridDialog, AFrameworkExceptionInTheCancelHookStaysInTheHook) {
  auto* prop = new CTestProperty(L"count", COleVariant(5L));
  // Only the first commit throws, so the hook's commit fails while the final EndEditItem can
  // succeed.
  bool armed = true;  // the commit from the hook fails, later ones work
  prop->onUpdateValue = [&armed] {
    if (!armed) return;
    armed = false;
    AfxThrowInvalidArgException();
  };
  grid->AddProperty(prop);
  grid->SendMessage(WM_INITIALUPDATE);
  HWND cancel = ::GetDlgItem(dialog.m_hWnd, IDCANCEL);
  ASSERT_TRUE(grid->EditItem(prop));
  // The MFC exception thrown inside the hook must not leave SendMessageW.
  EXPECT_NO_THROW(::SendMessageW(cancel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2)));
  // armed being false proves the click did reach the commit.
  EXPECT_FALSE(armed);
  // The click still went on to the button.
  EXPECT_NE(::SendMessageW(cancel, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
  ::ReleaseCapture();
  ::SendMessageW(cancel, BM_SETSTATE, FALSE, 0);
  // armed is a local of this body, so the hook is dropped before the body returns and the grid
  // outlives it.
  prop->onUpdateValue = nullptr;
  EXPECT_TRUE(grid->EndEditItem(TRUE));
}

// ---------------------------------------------------------------- messages

using GridMessages = GridFixture;

TEST_F(GridMessages, SelectionChangesReachTheOwnerWithNewAndOldProperty) {
  auto* a = add<CTestProperty>(L"a", COleVariant(1L));
  auto* b = add<CTestProperty>(L"b", COleVariant(2L));
  grid->SetCurSel(a);
  // A click on the second row's name selects it.
  const CPoint at(b->m_Rect.left + 30, b->m_Rect.CenterPoint().y);
  // SetCurSel(a) above already notified the owner once, so this click yields the second
  // notification.
  grid->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  grid->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));

  ASSERT_EQ(owner.selchanges.size(), 2u);
  EXPECT_EQ(owner.selchanges[0].id, kGridId);
  EXPECT_EQ(owner.selchanges[0].now, a);
  EXPECT_EQ(owner.selchanges[0].before, nullptr);
  EXPECT_EQ(owner.selchanges[1].now, b);
  // Each notification carries the new selection and the one it replaced; the first has none before
  // it.
  EXPECT_EQ(owner.selchanges[1].before, a);
}

TEST_F(GridMessages, SelectionChangesGoToAnOwnerThatIsNotTheParent) {
  COwnerWnd elsewhere;
  ASSERT_TRUE(elsewhere.CreateOwner());
  grid->SetOwner(&elsewhere);
  auto* a = add<CTestProperty>(L"a", COleVariant(1L));
  grid->SetCurSel(a);
  ASSERT_EQ(elsewhere.selchanges.size(), 1u);
  EXPECT_EQ(elsewhere.selchanges[0].now, a);
  EXPECT_TRUE(owner.selchanges.empty());
  // Only the notification target changed; the window's parent is still the fixture's owner.
  EXPECT_EQ(::GetParent(grid->m_hWnd), owner.m_hWnd);
  // elsewhere is destroyed at the end of this scope, so the grid must not keep it as owner.
  grid->SetOwner(nullptr);
}

// A nonzero result means the text was not committed: with cancel 0 the editor stays open and gets
// the focus back, with cancel 1 the edit is dropped; a successful commit returns 0.
TEST_F(GridMessages, EndEditCommitsElseCancelsOrKeepsTheEditor) {
  auto* prop = add<CTestProperty>(L"n", COleVariant(5L));
  const struct {
    const wchar_t* typed;
    WPARAM cancel;
    LRESULT result;
    bool editing;
    long value;
  } cases[] = {
      {L"42", 0, 0, false, 42},
      {L"abc", 0, 1, true, 42},
      {L"abc", 1, 1, false, 42},
  };
  for (const auto& c : cases) {
    // The editor is opened only when the previous case closed it, so the third case works on the
    // editor the failed second case left open.
    if (!prop->IsInPlaceEditing()) {
      ASSERT_TRUE(grid->EditItem(prop));
    }
    set_editor_text(prop, c.typed);
    ::SetFocus(grid->m_hWnd);
    EXPECT_EQ(grid->SendMessage(MVMSG_PROPERTYGRID_ENDEDIT, c.cancel), c.result)
        << c.typed << c.cancel;
    EXPECT_EQ(prop->IsInPlaceEditing() != FALSE, c.editing) << c.typed << c.cancel;
    // 42 from the first case survives both failed cases.
    EXPECT_EQ(int_value(prop), c.value) << c.typed << c.cancel;
    if (c.editing) {
      EXPECT_EQ(::GetFocus(), prop->m_pWndInPlace->m_hWnd);
    }
  }
  EXPECT_EQ(grid->SendMessage(MVMSG_PROPERTYGRID_ENDEDIT, 0), 0);  // nothing being edited
}

TEST_F(GridMessages, EditButtonRunsTheSelectionsActionWithTheEditingHeld) {
  auto* prop = add<CTestProperty>(L"file", COleVariant(L"a.txt"));
  auto* other = add<CTestProperty>(L"other", COleVariant(L""));
  prop->m_dwExFlags = mv::property_flags::hold_editing;
  std::vector<CPoint> calls;
  bool heldDuringAction = false;
  // Runs while the grid handles the button message, so it can see the in-action flag and try to
  // end the edit.
  prop->onButton = [&](int x, int y) {
    calls.emplace_back(x, y);
    // EndEditItem(FALSE) must be refused while the action runs for heldDuringAction to become
    // true.
    heldDuringAction = (prop->m_dwExFlags & mv::property_flags::in_button_action) != 0 &&
                       !grid->EndEditItem(FALSE);
  };
  // The offset of 1000 makes any call through the wrong property's action show in calls.
  other->onButton = [&](int x, int y) { calls.emplace_back(x + 1000, y); };

  ASSERT_TRUE(grid->EditItem(prop));
  EXPECT_EQ(grid->SendMessage(MVMSG_PROPERTYGRID_EDIT_BUTTON, reinterpret_cast<WPARAM>(other),
                              MAKELPARAM(3, 4)),
            0);
  // other is not the property being edited, so its action must not run.
  EXPECT_TRUE(calls.empty());

  EXPECT_EQ(grid->SendMessage(MVMSG_PROPERTYGRID_EDIT_BUTTON, reinterpret_cast<WPARAM>(prop),
                              MAKELPARAM(-5, 7)),
            0);
  ASSERT_EQ(calls.size(), 1u);
  // MAKELPARAM(-5, 7) stores 0xFFFB as the low word; read unsigned that would be 65531, so -5 here
  // shows the x is sign-extended.
  EXPECT_EQ(calls[0], CPoint(-5, 7));
  EXPECT_TRUE(heldDuringAction);
  // The in-action flag is cleared after the action, and editing and focus return to the editor.
  EXPECT_EQ(prop->m_dwExFlags & mv::property_flags::in_button_action, 0u);
  EXPECT_TRUE(prop->IsInPlaceEditing());
  EXPECT_EQ(::GetFocus(), prop->m_pWndInPlace->m_hWnd);
  EXPECT_TRUE(grid->EndEditItem(TRUE));
}

TEST_F(GridMessages, SpinDeltaIsRefusedWhenThePropertySaysSo) {
  auto* prop = add<CTestProperty>(L"n", COleVariant(5L));
  // Returning true refuses the delta, so only positive deltas are refused here.
  prop->onSpin = [](int delta) { return delta > 0; };
  ASSERT_TRUE(grid->EditItem(prop));
  for (int delta : {1, -1}) {
    NMUPDOWN nm{};
    nm.hdr.hwndFrom = prop->m_pWndInPlace->m_hWnd;
    nm.hdr.idFrom = AFX_PROPLIST_ID_INPLACE;
    nm.hdr.code = UDN_DELTAPOS;
    nm.iDelta = delta;
    // A nonzero UDN_DELTAPOS result stops the up-down control changing its value: 1 for +1
    // (refused), 0 for -1.
    EXPECT_EQ(grid->SendMessage(WM_NOTIFY, AFX_PROPLIST_ID_INPLACE, reinterpret_cast<LPARAM>(&nm)),
              delta > 0 ? 1 : 0)
        << delta;
    // WM_USER + 101 is expected posted to the grid whether or not the delta was refused.
    EXPECT_TRUE(take_posted(grid->m_hWnd, WM_USER + 101)) << delta;
  }
}

// ---------------------------------------------------------------- editing rules

using GridEditing = GridFixture;

TEST_F(GridEditing, ReadOnlyOrDisabledGridOpensNoEditor) {
  auto* prop = add<CTestProperty>(L"n", COleVariant(5L));
  auto* list = add<CMvPropertyGridListProperty>(L"list", L"one");
  list->AddOption(L"one");
  list->AddOption(L"two");

  // With editing switched off neither EditItem nor F4 on a list may open an editor.
  grid->m_bEditable = false;
  EXPECT_FALSE(grid->EditItem(prop));
  grid->SetCurSel(list);
  MSG f4 = key_msg(grid->m_hWnd, WM_KEYDOWN, VK_F4);
  grid->PreTranslateMessage(&f4);
  EXPECT_FALSE(list->IsInPlaceEditing());
  grid->m_bEditable = true;

  // Disabling while editing cancels the edit.
  ASSERT_TRUE(grid->EditItem(prop));
  set_editor_text(prop, L"99");
  // Disabling cancels rather than commits, so the typed 99 is lost and 5 remains.
  grid->EnableWindow(FALSE);
  EXPECT_FALSE(grid->m_bEnabled);
  EXPECT_FALSE(prop->IsInPlaceEditing());
  EXPECT_EQ(int_value(prop), 5);
  EXPECT_FALSE(grid->EditItem(prop));
  grid->EnableWindow(TRUE);
  EXPECT_TRUE(grid->m_bEnabled);
  EXPECT_TRUE(grid->EditItem(prop));
}

// A list property whose commit before a button click fails.
class CFailingListProperty : public CMvPropertyGridListProperty {
public:
  using CMvPropertyGridListProperty::CMvPropertyGridListProperty;
  // Throws only while the committing_click flag is set, so other commits of the list work.
  BOOL OnUpdateValue() override {
    if ((m_dwExFlags & mv::property_flags::committing_click) != 0)
      throw std::runtime_error("commit failed");
    return CMvPropertyGridListProperty::OnUpdateValue();
  }
};

TEST_F(GridEditing, TheCommitFlagOfAListButtonGoesAlsoWhenTheCommitThrows) {
  auto* list = add<CFailingListProperty>(L"list", L"one");
  list->AddOption(L"one");
  list->AddOption(L"two");
  grid->SetCurSel(list);
  ASSERT_TRUE(grid->EditItem(list));
  // The exception leaves OnClickButton, yet the flag must be cleared on that path too.
  EXPECT_THROW(grid->OnClickButton(CPoint(-1, -1)), std::runtime_error);
  EXPECT_EQ(list->m_dwExFlags & mv::property_flags::committing_click, 0u);
}

TEST_F(GridEditing, F4AndAltDownDropTheList) {
  auto* list = add<CMvPropertyGridListProperty>(L"list", L"one");
  list->AddOption(L"one");
  list->AddOption(L"two");
  // WM_SYSKEYDOWN with VK_DOWN is Alt+Down; each key must open the editor with the list dropped.
  for (auto [message, key] :
       {std::pair<UINT, WPARAM>{WM_KEYDOWN, VK_F4}, {WM_SYSKEYDOWN, VK_DOWN}}) {
    grid->SetCurSel(list);
    MSG m = key_msg(grid->m_hWnd, message, key);
    EXPECT_TRUE(grid->PreTranslateMessage(&m)) << key;
    ASSERT_NE(list->m_pWndCombo, nullptr);
    EXPECT_NE(list->m_pWndCombo->SendMessage(CB_GETDROPPEDSTATE), 0) << key;
    // The list is closed and the edit ended so the next key starts from a selected, unedited list.
    list->m_pWndCombo->SendMessage(CB_SHOWDROPDOWN, FALSE);
    EXPECT_TRUE(grid->EndEditItem(FALSE));
  }
}

TEST_F(GridEditing, AccessibilityStateFollowsSelectionAndSwitches) {
  auto* prop = add<CTestProperty>(L"n", COleVariant(5L));
  auto* group = add<CMvPropertyGridGroupProperty>(L"group");
  group->AddSubItem(new CTestProperty(L"in", COleVariant(1L)));
  grid->AdjustLayout();

  VARIANT self{};
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  VARIANT child{};
  child.vt = VT_I4;
  child.lVal = 1;
  VARIANT state{};
  // The control itself reports no state bits.
  ASSERT_EQ(grid->get_accState(self, &state), S_OK);
  EXPECT_EQ(state.vt, VT_I4);
  EXPECT_EQ(state.lVal, 0);

  constexpr LONG base = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_SELECTABLE;
  constexpr LONG selected = STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED;
  // Child id 1 follows the current selection in each case; a group is always read-only, and a
  // non-editable grid marks an ordinary property read-only.
  const struct {
    CMFCPropertyGridProperty* sel;
    bool editable;
    LONG expected;
  } cases[] = {
      {prop, true, base | selected},
      {group, true, base | selected | STATE_SYSTEM_READONLY},
      {prop, false, base | selected | STATE_SYSTEM_READONLY},
  };
  for (const auto& c : cases) {
    grid->SetCurSel(c.sel);
    grid->m_bEditable = c.editable;
    ASSERT_EQ(grid->get_accState(child, &state), S_OK);
    EXPECT_EQ(state.lVal, c.expected) << c.sel->GetName().GetString() << c.editable;
  }
}

TEST_F(GridEditing, CtrlASelectsTheWholeTextOfTheLibrarysPropertiesOnly) {
  auto* own = add<CTestProperty>(L"own", COleVariant(L"hello"));
  auto* colour = add<CMvPropertyGridColorProperty>(L"colour", RGB(1, 2, 3));
  key_state ctrl({VK_CONTROL, VK_LCONTROL});
  const struct {
    CMFCPropertyGridProperty* prop;
    DWORD selection;
  } cases[] = {{own, MAKELONG(0, 5)}, {colour, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(grid->EditItem(c.prop));
    HWND editor = c.prop->m_pWndInPlace->m_hWnd;
    ::SendMessageW(editor, EM_SETSEL, 0, 0);
    MSG m = key_msg(editor, WM_KEYDOWN, 'A');
    // The key is consumed for both properties, whether or not the text is selected.
    EXPECT_TRUE(grid->PreTranslateMessage(&m));
    EXPECT_EQ(static_cast<DWORD>(::SendMessageW(editor, EM_GETSEL, 0, 0)), c.selection)
        << c.prop->GetName().GetString();
    EXPECT_TRUE(grid->EndEditItem(FALSE));
  }
}

TEST_F(GridEditing, EnterReachesAMultiLineEditorAndCommitsAnOrdinaryOne) {
  const struct {
    DWORD style;
    BOOL consumed;
    bool editing;
  } cases[] = {
      {ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, FALSE, true},
      {ES_MULTILINE, TRUE, false},
      {0, TRUE, false},
  };
  for (const auto& c : cases) {
    // A fresh property per case keeps the editor style of one case out of the next.
    auto* prop = add<CTestProperty>(L"text", COleVariant(L"line"));
    prop->editStyle = c.style;
    ASSERT_TRUE(grid->EditItem(prop));
    MSG m = key_msg(prop->m_pWndInPlace->m_hWnd, WM_KEYDOWN, VK_RETURN);
    EXPECT_EQ(grid->PreTranslateMessage(&m), c.consumed) << c.style;
    EXPECT_EQ(prop->IsInPlaceEditing() != FALSE, c.editing) << c.style;
    // The result is ignored because two cases have already ended the edit.
    grid->EndEditItem(FALSE);
  }
}

// ---------------------------------------------------------------- Tab walk

class GridTab : public GridFixture {
protected:
  // Rows are a, a disabled b, a group g holding c, and d; AdjustLayout gives them their places
  // before any walk.
  void SetUp() override {
    GridFixture::SetUp();
    a = add<CTestProperty>(L"a", COleVariant(1L));
    b = add<CTestProperty>(L"b", COleVariant(2L));
    b->Enable(FALSE);
    g = add<CMvPropertyGridGroupProperty>(L"g");
    c = new CTestProperty(L"c", COleVariant(3L));
    g->AddSubItem(c);
    d = add<CTestProperty>(L"d", COleVariant(4L));
    grid->AdjustLayout();
  }

  struct step {
    CMFCPropertyGridProperty* sel;
    bool editing;
    BOOL consumed;
  };
  // Sends one Tab per step and checks whether it was consumed, what is selected and whether an
  // editor is open.
  void walk(bool shift, const std::vector<step>& steps) {
    // An empty list holds no key down, so the walk goes forward.
    key_state keys(shift ? std::vector<int>{VK_SHIFT, VK_LSHIFT} : std::vector<int>{});
    for (size_t i = 0; i < steps.size(); ++i) {
      MSG m = key_msg(grid->m_hWnd, WM_KEYDOWN, VK_TAB);
      EXPECT_EQ(grid->PreTranslateMessage(&m), steps[i].consumed) << "step " << i;
      EXPECT_EQ(grid->GetCurSel(), steps[i].sel) << "step " << i;
      // Stops the walk so the next line never dereferences a null selection.
      ASSERT_NE(grid->GetCurSel(), nullptr);
      EXPECT_EQ(grid->GetCurSel()->IsInPlaceEditing() != FALSE, steps[i].editing) << "step " << i;
    }
  }

  CTestProperty *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  CMvPropertyGridGroupProperty* g = nullptr;
};

TEST_F(GridTab, TabWalksForwardOverDisabledPropertiesAndStopsOnGroups) {
  walk(false,
       {{a, true, TRUE}, {g, false, TRUE}, {c, true, TRUE}, {d, true, TRUE}, {d, false, FALSE}});
  WPARAM direction = 99;
  EXPECT_TRUE(take_posted(owner.m_hWnd, WM_NEXTDLGCTL, &direction));
  // WM_NEXTDLGCTL with wParam 0 moves the focus to the next control of the owner.
  EXPECT_EQ(direction, 0u);
  EXPECT_EQ(grid->m_nVertScrollOffset, 0);
}

TEST_F(GridTab, ShiftTabWalksBackwardAndMovesTheFocusBackAtTheFirst) {
  grid->SetCurSel(d);
  walk(true, {{c, true, TRUE}, {g, false, TRUE}, {a, true, TRUE}, {a, false, FALSE}});
  WPARAM direction = 99;
  EXPECT_TRUE(take_posted(owner.m_hWnd, WM_NEXTDLGCTL, &direction));
  // wParam 1 moves the focus to the previous control.
  EXPECT_EQ(direction, 1u);
}

// With nothing selected, Shift+Tab starts at the first property rather than the last.
TEST_F(GridTab, ShiftTabWithNothingSelectedWalksForward) { walk(true, {{a, true, TRUE}}); }

TEST_F(GridTab, ReadOnlyGridStopsOnlyOnGroups) {
  grid->m_bEditable = false;
  // Without editing only the group takes a stop; the next Tab leaves the grid.
  walk(false, {{g, false, TRUE}, {g, false, FALSE}});
  EXPECT_TRUE(take_posted(owner.m_hWnd, WM_NEXTDLGCTL));
}

TEST_F(GridTab, ArrowKeysReachTheGridAndMoveTheSelection) {
  grid->SetCurSel(a);
  MSG m = key_msg(grid->m_hWnd, WM_KEYDOWN, VK_DOWN);
  EXPECT_TRUE(grid->PreTranslateMessage(&m));
  // Unlike Tab, the arrow lands on the disabled b.
  EXPECT_EQ(grid->GetCurSel(), b);
}

TEST_F(GridTab, SelectionAndScrollReturnWhenNoPropertyTakesTheTab) {
  grid->RemoveAll();
  std::vector<CMFCPropertyGridProperty*> props;
  for (int i = 0; i < 8; ++i)
    props.push_back(add<CMFCPropertyGridProperty>(L"p", COleVariant(static_cast<long>(i))));
  // Three rows tall with eight rows forces a scroll page smaller than the row count.
  grid->MoveWindow(0, 0, 300, grid->m_nRowHeight * 3);
  ASSERT_LT(grid->m_nVertScrollPage, 8);
  grid->m_bEditable = false;  // the framework's properties then refuse the Tab
  grid->SetCurSel(props[0]);
  MSG m = key_msg(grid->m_hWnd, WM_KEYDOWN, VK_TAB);
  // The Tab walks the rows unconsumed; the selection and scroll offset must end where they
  // started.
  EXPECT_FALSE(grid->PreTranslateMessage(&m));
  EXPECT_EQ(grid->GetCurSel(), props[0]);
  EXPECT_EQ(grid->m_nVertScrollOffset, 0);
  EXPECT_TRUE(take_posted(owner.m_hWnd, WM_NEXTDLGCTL));
}

// ---------------------------------------------------------------- focus and layout

TEST_F(GridEditing, ComboLosingFocusCommitsUnlessThePropertyKeepsIt) {
  auto* list = add<CMvPropertyGridListProperty>(L"list", L"one");
  list->AddOption(L"one");
  list->AddOption(L"two");
  for (bool keep : {true, false}) {
    // keep_combo_focus decides whether moving the focus off the combo commits and ends the edit.
    list->m_dwExFlags = keep ? mv::property_flags::keep_combo_focus : 0;
    ASSERT_TRUE(grid->EditItem(list));
    // The combo takes the focus first so the move to the owner is a real loss of focus from it.
    list->m_pWndCombo->SetFocus();
    ::SetFocus(owner.m_hWnd);
    EXPECT_EQ(list->IsInPlaceEditing() != FALSE, keep) << keep;
    grid->EndEditItem(FALSE);
  }
}

TEST_F(GridEditing, RightToLeftLayoutReachesTooltipsAndHeader) {
  for (bool rtl : {true, false}) {
    // Sets the flag in the first pass and clears it in the second, so the tooltips and header must
    // follow both ways.
    grid->ModifyStyleEx(rtl ? 0 : WS_EX_LAYOUTRTL, rtl ? WS_EX_LAYOUTRTL : 0);
    for (CWnd* w : {static_cast<CWnd*>(&grid->m_ToolTip), static_cast<CWnd*>(&grid->m_IPToolTip),
                    &grid->m_wndHeader})
      EXPECT_EQ((w->GetExStyle() & WS_EX_LAYOUTRTL) != 0, rtl) << rtl;
  }
}

// ---------------------------------------------------------------- name column

using GridColumn = GridFixture;

TEST_F(GridColumn, ResizeKeepsAUserWidthWithinItsBounds) {
  // With a scroll bar width of 17, width 250 in a 200-wide grid becomes 200 - 17 - 5 = 178.
  const int scroll = ::GetSystemMetrics(SM_CXHSCROLL);
  const struct {
    int width;
    int cx;
    int expected;
  } cases[] = {
      {50, 400, 50},
      {250, 200, 200 - scroll - 5},
      {50, 20, 20 - scroll - 5},  // the upper bound wins in a very narrow grid
      {0, 300, 150},
  };
  for (const auto& c : cases) {
    grid->m_nLeftColumnWidth = c.width;
    grid->MoveWindow(0, 0, c.cx, 200);
    EXPECT_EQ(grid->m_nLeftColumnWidth, c.expected) << c.width << " " << c.cx;
  }
  grid->m_nLeftColumnWidth = 2;
  grid->MoveWindow(0, 0, 310, 200);
  // The lower bound is one row height plus 5, so a width of 2 grows to it.
  EXPECT_EQ(grid->m_nLeftColumnWidth, grid->m_nRowHeight + 5);
}

TEST_F(GridColumn, DoubleClickOnTheDividerFitsTheNames) {
  CClientDC dc(grid);
  // The expected width is measured in DEFAULT_GUI_FONT, restoring the old font afterwards.
  HGDIOBJ old = ::SelectObject(dc.m_hDC, ::GetStockObject(DEFAULT_GUI_FONT));
  SIZE shortName{};
  ::GetTextExtentPoint32W(dc.m_hDC, L"Name of it", 10, &shortName);
  ::SelectObject(dc.m_hDC, old);

  const struct {
    const wchar_t* name;  // null: an empty grid
    int expected;
  } cases[] = {
      {nullptr, 150},
      {L"Name of it", std::max<int>(shortName.cx + 8, 0)},
      {L"A name far too long for any name column of this little grid, really", 200},
  };
  for (const auto& c : cases) {
    grid->RemoveAll();
    if (c.name != nullptr) add<CTestProperty>(c.name, COleVariant(1L));
    // Each case restarts at 100 so only the double click decides the width.
    grid->m_nLeftColumnWidth = 100;
    grid->AdjustLayout();
    // The divider is the list's left edge plus the name column width; the click lands one pixel
    // right of it.
    const int divider = grid->m_rectList.left + grid->m_nLeftColumnWidth;
    grid->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(divider + 1, 5));
    // Every expected width is floored at the same row height plus 5 minimum the resize test shows.
    EXPECT_EQ(grid->m_nLeftColumnWidth, std::max(c.expected, grid->m_nRowHeight + 5))
        << (c.name ? "named" : "empty");
  }
}

}  // namespace

// Slider toolbar buttons: shared range and position, scroll notifications,
// keys and mouse prompts, orientation, layout persistence.
#include <MvToolBarSliderButton.h>

#include <mv/subclass.hpp>

#include <gtest/gtest.h>

#include "tb_fixture.hpp"

namespace {

using namespace tb_test;

constexpr UINT id_zoom = 500;
constexpr UINT id_other = 501;
// A string resource that loads as "Zoom" (see LabelIsCachedUntilReset).
constexpr UINT ids_zoom_label = 31001;

struct SliderButton : ::testing::Test {
  frame f;
  // Two toolbars, so that buttons with the same command id can sit on different bars.
  std::unique_ptr<CMFCToolBar> bar1 = f.toolbar(101);
  std::unique_ptr<CMFCToolBar> bar2 = f.toolbar(102);

  // Buttons with the same id share their range and position, so adding the same id to both bars
  // makes linked copies.
  CMvToolBarSliderButton* add(CMFCToolBar& bar, UINT id, int length = 120) {
    auto* b = new CMvToolBarSliderButton(id, length);
    bar.InsertButton(b);
    return b;
  }
  // The commands that reach the frame owning the toolbars: the trackbar
  // reports to its own owner, the toolbar, which passes them on.
  std::vector<message> commands() { return f.owner.taken(WM_COMMAND); }
  void clear_commands() { f.owner.log.clear(); }

  // Destroys both toolbars, and with them the buttons' trackbars, while the frame `f` still
  // exists.
  void TearDown() override {
    bar1.reset();
    bar2.reset();
  }

  // Asks the trackbar window itself, so the test sees what the control shows rather than the
  // button's stored value.
  static int trackbar_pos(CMvToolBarSliderButton* b) {
    return static_cast<int>(b->GetSlider()->SendMessage(TBM_GETPOS));
  }
};

TEST_F(SliderButton, RangeAndPositionAreSharedByTheCommand) {
  auto* a = add(*bar1, id_zoom);
  auto* b = add(*bar2, id_zoom);
  auto* other = add(*bar2, id_other);
  ASSERT_NE(a->GetHwnd(), nullptr);
  ASSERT_NE(b->GetHwnd(), nullptr);

  // Setting the range through one copy updates both copies' fields and their trackbar windows.
  a->SetSliderRange(10, 90);
  for (auto* s : {a, b}) {
    EXPECT_EQ(s->GetRangeMin(), 10);
    EXPECT_EQ(s->GetRangeMax(), 90);
    EXPECT_EQ(s->GetSlider()->GetRangeMin(), 10);
    EXPECT_EQ(s->GetSlider()->GetRangeMax(), 90);
  }
  // A button with another command id keeps its own range, which stays 0.
  EXPECT_EQ(other->GetRangeMax(), 0);

  // With FALSE the position reaches the other copy without sending a command; with TRUE, as in the
  // next call, exactly one WM_COMMAND with id_zoom reaches the frame.
  b->SetSliderPos(40, FALSE);
  EXPECT_EQ(a->GetSliderPos(), 40);
  EXPECT_EQ(trackbar_pos(a), 40);
  EXPECT_TRUE(commands().empty());

  a->SetSliderPos(55, TRUE);
  EXPECT_EQ(trackbar_pos(b), 55);
  EXPECT_EQ(commands(), (std::vector<message>{{WM_COMMAND, id_zoom, 0}}));
}

TEST_F(SliderButton, KeyboardScrollingMovesEveryCopyAndNotifiesOnce) {
  auto* a = add(*bar1, id_zoom);
  auto* b = add(*bar2, id_zoom);
  a->SetSliderRange(0, 10);
  a->SetSliderPos(3, FALSE);

  // The trackbar itself moves and reports to its parent, the toolbar.
  a->GetSlider()->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);
  // VK_RIGHT moves the position from 3 to 4, and the copy on the other bar follows.
  EXPECT_EQ(a->GetSliderPos(), 4);
  EXPECT_EQ(trackbar_pos(b), 4);
  EXPECT_EQ(commands(), (std::vector<message>{{WM_COMMAND, id_zoom, 0}}));

  // The end of the move at an unchanged position: one more command.
  clear_commands();
  // A key-up with the release flags set ends the move. The position stays at 4, yet a second
  // command is sent and the scroll code goes back to -1.
  a->GetSlider()->SendMessage(WM_KEYUP, VK_RIGHT, 0xC0000001);
  EXPECT_EQ(commands(), (std::vector<message>{{WM_COMMAND, id_zoom, 0}}));
  EXPECT_EQ(a->m_nScrollCode, -1);
}

TEST_F(SliderButton, ACommandHandlerMovingTheSliderDoesNotReenter) {
  auto* a = add(*bar1, id_zoom);
  a->SetSliderRange(0, 10);
  // The handler moves the slider and sends a scroll from inside the command. The scroll it sends
  // must not produce a second command or change the position stored from the first scroll.
  f.owner.on_command = [&](const message&) {
    a->GetSlider()->SendMessage(TBM_SETPOS, TRUE, 9);
    bar1->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 9),
                      reinterpret_cast<LPARAM>(a->GetHwnd()));
  };
  a->GetSlider()->SendMessage(TBM_SETPOS, TRUE, 5);
  bar1->SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 5),
                    reinterpret_cast<LPARAM>(a->GetHwnd()));
  // Cleared before the checks, so that no later command runs a handler that points into this test.
  f.owner.on_command = nullptr;
  EXPECT_EQ(commands().size(), 1u);
  EXPECT_EQ(a->GetSliderPos(), 5);
  EXPECT_EQ(a->m_nScrollCode, -1);
}

TEST_F(SliderButton, EscapeGivesTheFocusToTheOwner) {
  auto* a = add(*bar1, id_zoom);
  a->GetSlider()->SetFocus();
  ASSERT_EQ(::GetFocus(), a->GetHwnd());
  // The key goes to the trackbar's own window, as a real key press would.
  MSG msg{a->GetHwnd(), WM_KEYDOWN, VK_ESCAPE, 0x00010001, 0, {}};
  EXPECT_FALSE(a->GetSlider()->PreTranslateMessage(&msg));  // the key is not consumed
  EXPECT_EQ(::GetFocus(), f.owner.GetSafeHwnd());

  // Disabling the button while the trackbar has the focus does the same.
  a->GetSlider()->SetFocus();
  // The trackbar has the focus, so disabling the button moves the focus to the owner. The trackbar
  // window itself stays enabled.
  a->SetStyle(TBBS_DISABLED);
  EXPECT_EQ(::GetFocus(), f.owner.GetSafeHwnd());
  EXPECT_TRUE(a->GetSlider()->IsWindowEnabled());
}

TEST_F(SliderButton, MousePromptAndIdlePrompt) {
  auto* a = add(*bar1, id_zoom);
  // The first mouse move starts tracking the leave and sends the button's command id as the status
  // prompt.
  a->GetSlider()->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
  EXPECT_TRUE(a->GetSlider()->m_bTracking);
  EXPECT_EQ(f.owner.taken(wm_setmessagestring),
            (std::vector<message>{{wm_setmessagestring, id_zoom, 0}}));

  f.owner.log.clear();
  // Leaving ends the tracking and puts back the idle prompt, AFX_IDS_IDLEMESSAGE.
  a->GetSlider()->SendMessage(WM_MOUSELEAVE);
  EXPECT_FALSE(a->GetSlider()->m_bTracking);
  EXPECT_EQ(f.owner.taken(wm_setmessagestring),
            (std::vector<message>{{wm_setmessagestring, AFX_IDS_IDLEMESSAGE, 0}}));

  // A highlighted button keeps its prompt.
  f.owner.log.clear();
  // While the button is highlighted, leaving sends no prompt at all.
  bar1->SetHighlightedButton(bar1->ButtonToIndex(a));
  a->GetSlider()->SendMessage(WM_MOUSELEAVE);
  EXPECT_TRUE(f.owner.taken(wm_setmessagestring).empty());
}

TEST_F(SliderButton, HorizontalLayoutWithLabel) {
  auto* a = new CMvToolBarSliderButton(id_zoom, 120);
  a->SetLabel(ids_zoom_label);
  bar1->InsertButton(a);
  const CSize label = a->GetLabelSize();
  ASSERT_GT(label.cx, 0);

  // Horizontal size: the length, plus the label width, plus 1. The height is the larger of the
  // label and the default 22. The trackbar is 2 smaller in each direction: 120 by 22 gives 118 by
  // 20.
  const CSize size = a->OnCalculateSize(nullptr, CSize(23, 22), TRUE);
  EXPECT_EQ(size.cx, 120 + label.cx + 1);
  EXPECT_EQ(size.cy, std::max<int>(label.cy, 22));
  EXPECT_EQ(a->m_sizeSlider, CSize(118, 20));

  a->SetRect(CRect(10, 2, 10 + size.cx, 2 + size.cy));
  const CRect r = window_rect_in_parent(a->GetHwnd());
  // The trackbar starts 2 pixels right of the label. With the button's left edge at 10 and a label
  // width w, it sits at 10 + w + 2.
  EXPECT_EQ(r.left, 10 + label.cx + 2);
  EXPECT_EQ(r.Size(), CSize(118, 20));
  EXPECT_FALSE(a->GetSlider()->GetStyle() & TBS_VERT);
}

TEST_F(SliderButton, VerticalToolbarTurnsTheTrackbarAndDropsTheLabel) {
  auto* a = new CMvToolBarSliderButton(id_zoom, 120);
  a->SetLabel(L"Zoom");
  bar1->SetPaneAlignment(CBRS_ALIGN_LEFT);
  bar1->InsertButton(a);

  // Vertical: the default width of 23 and a height equal to the length of 120; the trackbar again
  // loses 2 each way, giving 21 by 118.
  const CSize size = a->OnCalculateSize(nullptr, CSize(23, 22), FALSE);
  EXPECT_EQ(size, CSize(23, 120));
  EXPECT_EQ(a->m_sizeSlider, CSize(21, 118));
  EXPECT_TRUE(a->GetSlider()->GetStyle() & TBS_VERT);
  EXPECT_EQ(a->GetLabelSize(), CSize(0, 0));  // measured while vertical

  // Turning horizontal keeps the (0, 0) label until the next reset.
  a->OnCalculateSize(nullptr, CSize(23, 22), TRUE);
  // The (0, 0) label size cached while vertical stays until OnGlobalFontsChanged measures it
  // again.
  EXPECT_EQ(a->GetLabelSize(), CSize(0, 0));
  EXPECT_FALSE(a->GetSlider()->GetStyle() & TBS_VERT);
  a->OnGlobalFontsChanged();
  EXPECT_GT(a->GetLabelSize().cx, 0);
}

TEST_F(SliderButton, LabelIsCachedUntilReset) {
  auto* a = add(*bar1, id_zoom);
  EXPECT_EQ(a->GetLabelSize(), CSize(0, 0));  // no label: no width, not drawn
  a->m_strLabel = L"Wide label text";
  // Changing the text does not measure it again; only ResetLabelSize or OnGlobalFontsChanged
  // clears the cached size.
  EXPECT_EQ(a->GetLabelSize(), CSize(0, 0));  // cached
  a->ResetLabelSize();
  const CSize text = a->GetLabelSize();
  EXPECT_GT(text.cx, 0);
  a->m_nLabelID = ids_zoom_label;  // an existing string wins over the text
  a->OnGlobalFontsChanged();
  // "Zoom" is narrower than the text it replaces, so the new size shows that the string resource
  // was measured.
  EXPECT_LT(a->GetLabelSize().cx, text.cx);
  EXPECT_EQ(a->GetLabel(), CString(L"Zoom"));
}

TEST_F(SliderButton, DrawingLeavesTheDcAsItWas) {
  auto* a = add(*bar1, id_zoom);
  a->SetLabel(L"Zoom");
  memory_dc m;
  HGDIOBJ font = ::GetCurrentObject(m.dc, OBJ_FONT);
  m.dc.SetTextColor(RGB(9, 8, 7));
  // The label is drawn with its own font and colour, and both of the DC's previous settings must
  // be back afterwards.
  a->OnDraw(&m.dc, CRect(0, 0, 300, 30), nullptr, TRUE);
  EXPECT_EQ(::GetCurrentObject(m.dc, OBJ_FONT), font);
  EXPECT_EQ(m.dc.GetTextColor(), RGB(9, 8, 7));
}

TEST_F(SliderButton, LayoutRoundTripAndDamagedLayouts) {
  CMvToolBarSliderButton a(id_zoom, 90, CMvToolBarSliderButton::default_style | TBS_BOTH);
  a.SetLabel(L"Zoom");
  a.m_nLabelID = 77;
  a.m_nRangeMax = 50;
  a.m_nPos = 20;
  const std::vector<BYTE> bytes = store(a);

  CMvToolBarSliderButton b;
  // `b` starts with values that loading must replace. The range and position come back as 0 rather
  // than from the bytes, and the label size comes back as (-1, -1).
  b.m_nRangeMax = 9;
  b.m_nPos = 4;
  b.m_sizeLabel = CSize(5, 5);
  load(b, bytes);
  EXPECT_EQ(b.m_nID, id_zoom);
  EXPECT_EQ(b.GetLength(), 90);
  EXPECT_EQ(b.GetSliderStyle(), a.GetSliderStyle());
  EXPECT_EQ(b.m_nLabelID, 77u);
  EXPECT_EQ(b.m_strLabel, CString(L"Zoom"));
  EXPECT_EQ(b.GetRangeMin(), 0);
  EXPECT_EQ(b.GetRangeMax(), 0);
  EXPECT_EQ(b.GetSliderPos(), 0);
  EXPECT_EQ(b.m_sizeLabel, CSize(-1, -1));

  // Cut inside the button's own fields: refused, and the fields are kept.
  CMvToolBarSliderButton c(id_other, 33);
  c.SetLabel(L"kept");
  // The last 3 bytes are cut off, so the read fails inside the button's own fields, and `c` keeps
  // its length and label.
  std::vector<BYTE> cut(bytes.begin(), bytes.end() - 3);
  EXPECT_TRUE(load_fails(c, cut));
  EXPECT_EQ(c.GetLength(), 33);
  EXPECT_EQ(c.m_strLabel, CString(L"kept"));

  // The class is registered, so a stored object comes back by its name.
  EXPECT_NE(CRuntimeClass::FromName("CMvToolBarSliderButton"), nullptr);
}

TEST_F(SliderButton, CopiesShareSettingsButNotTheWindow) {
  auto* a = add(*bar1, id_zoom, 77);
  a->SetLabel(L"Zoom");
  a->SetSliderRange(1, 8);
  a->SetSliderPos(6, FALSE);
  // A separate button on bar2; it is the first button there, since bar2 has none yet.
  bar2->InsertButton(*a);  // a copy through CopyFrom
  auto* b = static_cast<CMvToolBarSliderButton*>(bar2->GetButton(0));
  ASSERT_NE(b, a);
  EXPECT_EQ(b->GetLength(), 77);
  EXPECT_EQ(b->GetRangeMax(), 8);
  // The copy's trackbar gets the shared position of 6 even though it has a window of its own.
  EXPECT_EQ(trackbar_pos(b), 6);
  EXPECT_NE(b->GetHwnd(), a->GetHwnd());
  EXPECT_EQ(b->m_strLabel, CString(L"Zoom"));
  CMFCPopupMenuBar popup;
  // A slider button can be dropped on a toolbar but not on a popup menu bar.
  EXPECT_FALSE(b->CanBeDropped(&popup));
  EXPECT_TRUE(b->CanBeDropped(bar1.get()));
}

TEST_F(SliderButton, DestroyingTheToolbarRemovesTheHooks) {
  const std::size_t before = mv::details::subclass_manager::size();
  auto* a = add(*bar1, id_zoom);
  // The trackbar's subclass hook is registered when the button gets its window.
  const UINT_PTR hook = a->GetSlider()->m_nHookID;
  ASSERT_NE(hook, 0u);
  EXPECT_TRUE(mv::details::subclass_manager::contains(hook));
  bar1->DestroyWindow();
  EXPECT_FALSE(mv::details::subclass_manager::contains(hook));
  EXPECT_EQ(a->GetHwnd(), nullptr);
  // Destroying the toolbar removes the hook and clears the button's window, so the manager's count
  // returns to what it was before the button was added.
  EXPECT_EQ(mv::details::subclass_manager::size(), before);
}

}  // namespace

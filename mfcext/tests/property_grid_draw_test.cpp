// Property grid drawing and measuring: colour conversions and blends, row
// colours drawn into a memory DC, disabled colours, the dropped list's
// colours, name widths, the in-place tooltip rule and colour application.
#include "property_grid_test_util.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace grid_test;

// All bits set. It is passed to SetCustomColors for colours left unset, and it is the no-colour
// value of rows and groups.
constexpr COLORREF kNone = static_cast<COLORREF>(-1);

// Packs hue, lightness and saturation into the low three bytes as RgbToHls returns them; hls(160,
// 240, 0) is 0x00F0A0.
DWORD hls(int h, int l, int s) { return static_cast<DWORD>(h | l << 8 | s << 16); }

// White and black get hue 160 and saturation 0. Pure red, green and blue have lightness 120 and
// saturation 240, and each case converts both ways.
TEST(PropertyGridColours, RgbAndHlsConvertOnTheTwoHundredFortyScale) {
  const struct {
    COLORREF rgb;
    DWORD hls;
  } cases[] = {
      {RGB(255, 255, 255), hls(160, 240, 0)}, {RGB(255, 0, 0), hls(0, 120, 240)},
      {RGB(0, 255, 0), hls(80, 120, 240)},    {RGB(0, 0, 255), hls(160, 120, 240)},
      {RGB(0, 0, 0), hls(160, 0, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RgbToHls(c.rgb), c.hls) << std::hex << c.rgb;
    // HlsToRgb takes the three parts unpacked from the same packed value.
    EXPECT_EQ(HlsToRgb(c.hls & 0xFF, (c.hls >> 8) & 0xFF, c.hls >> 16), c.rgb) << std::hex << c.rgb;
  }
}

// Lightness above 120 and hues that wrap around the scale, each way.
TEST(PropertyGridColours, LightAndWrappingColoursConvertToFixedValues) {
  const struct {
    COLORREF rgb;
    DWORD hls;
  } to_hls[] = {
      {RGB(255, 128, 128), hls(0, 180, 240)},    // light
      {RGB(255, 128, 200), hls(217, 180, 240)},  // light, the hue below 0 wraps
      {RGB(255, 0, 128), hls(220, 120, 240)},    // the hue below 0 wraps
      {RGB(200, 230, 255), hls(138, 214, 240)},  // light, blue the largest
      {RGB(128, 255, 255), hls(120, 180, 240)},  // light, green the first largest
  };
  // The lightness of RGB(255, 128, 128) is the mean of its largest and smallest channels, 191.5 of
  // 255, which is 180 on the 240 scale.
  for (const auto& c : to_hls) EXPECT_EQ(RgbToHls(c.rgb), c.hls) << std::hex << c.rgb;
  const struct {
    DWORD hls;
    COLORREF rgb;
  } to_rgb[] = {
      {hls(0, 180, 240), RGB(255, 128, 128)},    // light
      {hls(217, 180, 240), RGB(255, 128, 201)},  // light, the red channel's hue wraps above 240
      {hls(10, 150, 200), RGB(239, 120, 80)},    // light, the blue channel's hue wraps below 0
      {hls(200, 200, 100), RGB(231, 194, 231)},
      {hls(235, 60, 120), RGB(96, 32, 40)},  // dark, both wraps
  };
  for (const auto& c : to_rgb)
    EXPECT_EQ(HlsToRgb(c.hls & 0xFF, (c.hls >> 8) & 0xFF, c.hls >> 16), c.rgb) << std::hex << c.hls;
}

// Each case gives the window colour, the row colour and the tint BlendListBackground must give.
TEST(PropertyGridColours, DroppedListBackgroundLiftsDarkRowsMore) {
  const struct {
    COLORREF window, row, expected;
  } cases[] = {
      {RGB(255, 255, 255), RGB(0, 0, 128), RGB(159, 159, 207)},      // lightness below 200
      {RGB(255, 255, 255), RGB(250, 250, 250), RGB(233, 233, 233)},  // light row, smaller lift
      {RGB(255, 255, 255), 0xFF000000, RGB(0, 0, 0)},                // the high byte weighs in
  };
  for (const auto& c : cases)
    EXPECT_EQ(BlendListBackground(c.window, c.row), c.expected) << std::hex << c.row;
}

// ---------------------------------------------------------------- row colours

using GridColours = GridFixture;

// The blend weights come from the group colour's top byte. With 0, the group gets 128 and the row
// 127 of 255, so red is (200 * 128 + 10 * 127) / 255 = 105. With 1, the weights move to 129 and
// 126.
TEST_F(GridColours, RowColourBlendsTheGroupColourHalfWay) {
  auto* prop = add<CTestProperty>(L"p", COleVariant(1L));
  prop->m_clrRow = RGB(10, 20, 30);
  const struct {
    COLORREF group, blend;
  } cases[] = {
      {RGB(200, 100, 50), RGB((200 * 128 + 10 * 127) / 255, (100 * 128 + 20 * 127) / 255,
                              (50 * 128 + 30 * 127) / 255)},
      {0x01000000 | RGB(200, 100, 50),
       RGB((200 * 129 + 10 * 126) / 255, (100 * 129 + 20 * 126) / 255,
           (50 * 129 + 30 * 126) / 255)},
  };
  for (const auto& c : cases) {
    grid->SetCustomColors(kNone, kNone, c.group, kNone, kNone, kNone, kNone);
    COLORREF row = 0, blend = 0;
    ASSERT_TRUE(grid->GetPropertyColor(prop, row, blend));
    EXPECT_EQ(row, prop->m_clrRow);
    EXPECT_EQ(blend, c.blend) << std::hex << c.group;
  }
  // With no row colour there is nothing to blend, and GetPropertyColor returns false.
  prop->m_clrRow = kNone;
  COLORREF row = 0, blend = 0;
  EXPECT_FALSE(grid->GetPropertyColor(prop, row, blend));
}

// A group has a common colour only when it has children that all carry the same colour. Colour
// properties and subgroups with that colour count. A platform property child, a missing colour or
// a different colour gives kNone, and so does having no children.
TEST_F(GridColours, GroupColourIsTheColourAllItsChildrenShare) {
  const COLORREF r = RGB(1, 2, 3), s = RGB(4, 5, 6);
  enum kind { own, colour, platform, subgroup };
  const struct {
    std::vector<std::pair<kind, COLORREF>> children;
    COLORREF expected;
  } cases[] = {
      {{{own, r}, {colour, r}}, r},       {{{own, r}, {subgroup, r}}, r},
      {{{own, r}, {own, kNone}}, kNone},  {{{own, r}, {own, s}}, kNone},
      {{{own, r}, {platform, r}}, kNone}, {{}, kNone},
  };
  for (const auto& c : cases) {
    CMvPropertyGridGroupProperty group(L"g");
    for (auto [k, clr] : c.children) {
      if (k == own) {
        auto* p = new CTestProperty(L"p", COleVariant(1L));
        p->m_clrRow = clr;
        group.AddSubItem(p);
      } else if (k == colour) {
        auto* p = new CMvPropertyGridColorProperty(L"c", RGB(9, 9, 9));
        p->m_clrRow = clr;
        group.AddSubItem(p);
      } else if (k == platform) {
        group.AddSubItem(new CMFCPropertyGridProperty(L"x", COleVariant(1L)));
      } else {
        auto* sub = new CMvPropertyGridGroupProperty(L"sub");
        auto* p = new CTestProperty(L"q", COleVariant(1L));
        p->m_clrRow = clr;
        sub->AddSubItem(p);
        group.AddSubItem(sub);
      }
    }
    EXPECT_EQ(group.HasCommonColor(), c.expected != kNone) << c.children.size();
    EXPECT_EQ(group.GetCommonColor(), c.expected) << c.children.size();
  }
}

// A client-sized 32-bit bitmap the grid prints itself into.
class memory_canvas {
public:
  // Makes a screen-compatible bitmap of the window's client size and has the window paint into it
  // through WM_PRINTCLIENT, so pixels can be read back.
  explicit memory_canvas(CWnd& wnd) {
    CRect rect;
    wnd.GetClientRect(rect);
    HDC screen = ::GetDC(nullptr);
    dc_ = ::CreateCompatibleDC(screen);
    bitmap_ = ::CreateCompatibleBitmap(screen, rect.Width(), rect.Height());
    ::ReleaseDC(nullptr, screen);
    old_ = ::SelectObject(dc_, bitmap_);
    wnd.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
  }
  // The old bitmap is selected back first, because a bitmap still selected into a DC cannot be
  // deleted.
  ~memory_canvas() {
    ::SelectObject(dc_, old_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
  }
  // A pixel near the right end of the row, where no text is.
  COLORREF row_pixel(const CMFCPropertyGridProperty* prop) const {
    return ::GetPixel(dc_, prop->m_Rect.right - 4, prop->m_Rect.CenterPoint().y);
  }

private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

TEST_F(GridColours, ColouredRowsAndTheirChildrenAreDrawnInTheRowColour) {
  const COLORREF r1 = RGB(200, 40, 40), r2 = RGB(40, 160, 40), r4 = RGB(40, 40, 200);
  auto* coloured = add<CTestProperty>(L"coloured", COleVariant(1L));
  coloured->m_clrRow = r1;
  auto* plain = add<CTestProperty>(L"plain", COleVariant(2L));
  auto* group = add<CMvPropertyGridGroupProperty>(L"group");
  auto* g1 = new CTestProperty(L"g1", COleVariant(3L));
  auto* g2 = new CTestProperty(L"g2", COleVariant(4L));
  g1->m_clrRow = g2->m_clrRow = r2;
  group->AddSubItem(g1);
  group->AddSubItem(g2);
  // A value list with a colour whose own sub-item has another colour.
  auto* list = add<CTestProperty>(L"list", 0, TRUE);
  list->m_clrRow = r1;
  auto* inner = new CTestProperty(L"inner", COleVariant(5L));
  inner->m_clrRow = r4;
  list->AddSubItem(inner);
  // A grey group colour makes the group row's blend differ from both r2 and the window colour.
  grid->SetCustomColors(kNone, kNone, RGB(100, 100, 100), kNone, kNone, kNone, kNone);
  grid->AdjustLayout();

  memory_canvas canvas(*grid);
  COLORREF row = 0, blend = 0;
  ASSERT_TRUE(grid->GetPropertyColor(group, row, blend));
  EXPECT_EQ(row, r2);
  // A coloured row is in its own colour and a plain row in the window colour. The group row takes
  // the blend of its common colour r2. Its children are in r2, and the value list's sub-item is in
  // the list's r1.
  EXPECT_EQ(canvas.row_pixel(coloured), r1);
  EXPECT_EQ(canvas.row_pixel(plain), ::GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(canvas.row_pixel(group), blend);  // group rows take the blended group colour
  EXPECT_EQ(canvas.row_pixel(g1), r2);
  EXPECT_EQ(canvas.row_pixel(g2), r2);
  EXPECT_EQ(canvas.row_pixel(inner), r1);  // the parent's colour, not its own
  // After painting, the static drawing flag is off and the background colour and brush are unset,
  // while the group colour stays.
  EXPECT_FALSE(CMvPropertyGridCtrl::s_bColoredRowDrawing);
  EXPECT_EQ(grid->m_clrBackground, kNone);
  EXPECT_EQ(grid->m_brBackground.m_hObject, nullptr);
  EXPECT_EQ(grid->m_clrGroupBackground, RGB(100, 100, 100));
}

TEST_F(GridColours, DisabledGridIsLightenedHalfWayAndGetsItsBackgroundBack) {
  // A group colour of lightness 100.
  const COLORREF group = HlsToRgb(40, 100, 120);
  const DWORD g = RgbToHls(group);
  ASSERT_EQ((g >> 8) & 0xFF, 100u);
  // Lightness 100 moved half way to 240 is 170; hue and saturation are kept.
  const COLORREF disabled = HlsToRgb(g & 0xFF, 170, (g >> 16) & 0xFF);
  // Disabling sets the lightened colour and a brush. Enabling restores the custom background, and
  // keeps a brush only when there is one.
  for (COLORREF background : {kNone, RGB(250, 240, 230)}) {
    grid->SetCustomColors(background, kNone, group, kNone, kNone, kNone, kNone);
    grid->EnableWindow(FALSE);
    EXPECT_EQ(grid->m_clrBackground, disabled);
    EXPECT_NE(grid->m_brBackground.m_hObject, nullptr);
    grid->EnableWindow(TRUE);
    EXPECT_EQ(grid->m_clrBackground, background);
    EXPECT_EQ(grid->m_brBackground.m_hObject == nullptr, background == kNone);
  }
}

TEST_F(GridColours, DroppedListOfAColouredComboTakesTheTintAndAReadableText) {
  auto* list = add<CMvPropertyGridListProperty>(L"list", L"one");
  list->AddOption(L"one");
  const COLORREF window = ::GetSysColor(COLOR_WINDOW);
  const struct {
    COLORREF row;
    COLORREF text;
  } cases[] = {{RGB(0, 0, 128), RGB(0, 0, 0)}, {0xFF000000, RGB(255, 255, 255)}};
  // The list box colour message answers with the DC brush, whose colour and the background are the
  // blended tint. The text is black for the navy row and white for 0xFF000000.
  for (const auto& c : cases) {
    list->m_clrRow = c.row;
    ASSERT_TRUE(grid->EditItem(list));
    ASSERT_NE(list->m_pWndCombo, nullptr);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(::GetComboBoxInfo(list->m_pWndCombo->m_hWnd, &info));
    // A memory DC is only where the handler's colour settings are read back.
    HDC dc = ::CreateCompatibleDC(nullptr);
    const auto brush = grid->SendMessage(WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc),
                                         reinterpret_cast<LPARAM>(info.hwndList));
    EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), ::GetStockObject(DC_BRUSH));
    const COLORREF tint = BlendListBackground(window, c.row);
    EXPECT_EQ(::GetBkColor(dc), tint);
    EXPECT_EQ(::GetDCBrushColor(dc), tint);
    EXPECT_EQ(::GetTextColor(dc), c.text) << std::hex << c.row;
    ::DeleteDC(dc);
    grid->EndEditItem(FALSE);
  }
}

// ---------------------------------------------------------------- measuring

TEST_F(GridColours, NameWidthCountsIndentationIconAndCheckBox) {
  auto* outer = add<CMvPropertyGridGroupProperty>(L"outer");
  auto* middle = new CMvPropertyGridGroupProperty(L"middle");
  auto* inner = new CMvPropertyGridGroupProperty(L"inner");
  auto* deep = new CTestProperty(L"deep", COleVariant(1L));
  outer->AddSubItem(middle);
  middle->AddSubItem(inner);
  inner->AddSubItem(deep);
  auto* values = add<CTestProperty>(L"values", 0, TRUE);
  auto* part = new CTestProperty(L"part", COleVariant(1L));
  values->AddSubItem(part);
  auto* icon = add<CTestProperty>(L"icon", COleVariant(1L));
  icon->m_dwExFlags = mv::property_flags::has_icon;
  auto* check = add<CTestProperty>(L"check", COleVariant(1L));
  check->m_dwExFlags = mv::property_flags::has_check;
  grid->AdjustLayout();

  CClientDC dc(grid);
  HGDIOBJ old = ::SelectObject(dc.m_hDC, ::GetStockObject(DEFAULT_GUI_FONT));
  auto text = [&](const wchar_t* s) {
    SIZE size{};
    ::GetTextExtentPoint32W(dc.m_hDC, s, static_cast<int>(wcslen(s)), &size);
    return static_cast<int>(size.cx) + 8;
  };
  const int row = grid->m_nRowHeight;
  const struct {
    CMFCPropertyGridProperty* prop;
    bool alphabetic;
    int expected;
  } cases[] = {
      {deep, false, text(L"deep") + 3 * row},
      {inner, false, text(L"deep") + 3 * row},  // a group measures its shown sub-items
      // a value list counts as a group, and measures its sub-item too
      {values, false, std::max(text(L"values") + row, text(L"part") + 2 * row)},
      {part, false, text(L"part") + 2 * row},  // its ancestor and the value list
      {icon, false, text(L"icon") + row},
      {check, false, text(L"check") + ::GetSystemMetrics(SM_CXSMICON) + 2},
      {deep, true, text(L"deep") + row},
  };
  for (const auto& c : cases) {
    grid->m_bAlphabeticMode = c.alphabetic;
    // Starting from -1 forces the call to set the width. A larger running width must stay
    // unchanged.
    int width = -1;
    CMvPropertyGridCtrl::GetNameWidth(&dc, c.prop, width);
    EXPECT_EQ(width, c.expected) << c.prop->GetName().GetString() << c.alphabetic;
    int wider = c.expected + 50;
    CMvPropertyGridCtrl::GetNameWidth(&dc, c.prop, wider);
    EXPECT_EQ(wider, c.expected + 50);  // the running width only grows
  }
  // Restores category mode for later tests.
  grid->m_bAlphabeticMode = FALSE;
  ::SelectObject(dc.m_hDC, old);
}

// ---------------------------------------------------------------- tooltips

TEST_F(GridColours, NameTooltipBeginsAfterTheIconOrCheckBox) {
  // The name tooltip starts one pixel right of the icon whenever the icon flag is set, even with a
  // check box. With only a check box it starts one pixel right of the check box, and with neither
  // at the row's left.
  auto* prop = add<CTestProperty>(L"a name", COleVariant(L"value"));
  prop->m_nIconRight = 40;
  prop->m_nCheckRight = 60;
  const struct {
    std::uint32_t flags;
    int left;
  } cases[] = {
      {mv::property_flags::has_icon, 41},
      {mv::property_flags::has_icon | mv::property_flags::has_check, 41},
      {mv::property_flags::has_check, 61},
      {0, prop->m_Rect.left},
  };
  for (const auto& c : cases) {
    prop->m_dwExFlags = c.flags;
    // Marked truncated so the name tooltip is shown.
    prop->m_bNameIsTruncated = TRUE;
    CPoint at(prop->m_Rect.left + 20, prop->m_Rect.CenterPoint().y);
    MSG m{};
    m.hwnd = grid->m_hWnd;
    m.message = WM_MOUSEMOVE;
    m.lParam = MAKELPARAM(at.x, at.y);
    m.pt = at;
    grid->ClientToScreen(&m.pt);
    grid->PreTranslateMessage(&m);
    CRect rect;
    grid->m_IPToolTip.GetLastRect(rect);
    grid->ScreenToClient(rect);
    EXPECT_EQ(rect.left, c.left) << c.flags;
    EXPECT_EQ(grid->m_IPToolTip.GetLastText(), CString(L"a name"));
    grid->m_IPToolTip.Hide();
  }
}

TEST_F(GridColours, ValueTooltipIsBoldWhenThePropertyAsks) {
  auto* prop = add<CTestProperty>(L"n", COleVariant(L"a long value"));
  // Ten pixels into the value column of the row.
  const CPoint at(grid->m_rectList.left + grid->m_nLeftColumnWidth + 10,
                  prop->m_Rect.CenterPoint().y);
  // The value tooltip uses the grid's bold font only with bold_value, and the grid font otherwise.
  for (bool bold : {true, false}) {
    prop->m_dwExFlags = bold ? mv::property_flags::bold_value : 0;
    prop->m_bValueIsTruncated = TRUE;
    grid->TrackToolTip(at);
    EXPECT_EQ(grid->m_IPToolTip.GetLastText(), CString(L"a long value"));
    EXPECT_EQ(grid->m_IPToolTip.m_hFont,
              bold ? static_cast<HFONT>(grid->m_fontBold.m_hObject) : grid->GetGridFont());
    grid->m_IPToolTip.Hide();
  }
  // Not cut: no tooltip.
  prop->m_bValueIsTruncated = FALSE;
  grid->TrackToolTip(at);
  EXPECT_FALSE(grid->m_IPToolTip.IsWindowVisible());
}

// ---------------------------------------------------------------- colour application

TEST_F(GridColours, RefusedColourIsTakenBackWithABalloonOnTheEditor) {
  auto* prop = add<CMvPropertyGridColorProperty>(L"colour", RGB(1, 2, 3));
  const COLORREF picked = RGB(9, 8, 7);
  struct refusal {
    bool refuse;
    const wchar_t* message;
    bool reportSuccess;
  } current{};
  // The owner's change handler refuses from inside ApplyColor. A refusal takes the colour back,
  // returns false unless success is to be reported, and shows a balloon only for a non-empty
  // message.
  owner.onChanged = [&](CMFCPropertyGridProperty* p) {
    if (current.refuse)
      static_cast<CMvPropertyGridColorProperty*>(p)->RefuseColor(current.message,
                                                                 current.reportSuccess);
  };
  const struct {
    refusal how;
    bool result;
    COLORREF colour;
    const wchar_t* balloon;
  } cases[] = {
      {{true, L"Not that one", false}, false, RGB(1, 2, 3), L"Not that one"},
      {{true, L"", false}, false, RGB(1, 2, 3), nullptr},
      {{true, L"Still no", true}, true, RGB(1, 2, 3), L"Still no"},
      {{false, nullptr, false}, true, picked, nullptr},
  };
  for (const auto& c : cases) {
    prop->SetColor(RGB(1, 2, 3));
    ASSERT_TRUE(grid->EditItem(prop));
    std::vector<std::wstring> balloons;
    // Records the text of each balloon request sent to the in-place editor.
    mv::details::subclass_manager::add_hook<mv::msg_traits<EM_SHOWBALLOONTIP>>(
        prop->m_pWndInPlace->m_hWnd, [&](mv::details::subclass_manager::message& m) -> LRESULT {
          balloons.emplace_back(reinterpret_cast<const EDITBALLOONTIP*>(m.lparam)->pszText);
          return TRUE;
        });
    current = c.how;
    owner.changed.clear();
    EXPECT_EQ(prop->ApplyColor(picked), c.result) << c.balloon;
    EXPECT_EQ(prop->GetColor(), c.colour);
    EXPECT_EQ(static_cast<COLORREF>(prop->GetValue().lVal), c.colour);
    // Refused or not, the owner hears of exactly one change.
    EXPECT_EQ(owner.changed.size(), 1u);
    EXPECT_EQ(balloons.size(), c.balloon != nullptr ? 1u : 0u);
    if (c.balloon != nullptr && !balloons.empty()) {
      EXPECT_EQ(balloons[0], c.balloon);
    }
    // The apply state and the refusal message are cleared after each apply, and the editor shows
    // the colour the property kept.
    EXPECT_EQ(prop->m_dwApplyState, 0u);
    EXPECT_TRUE(prop->m_strRejectMessage.IsEmpty());
    EXPECT_EQ(editor_text(prop), prop->FormatProperty());
    grid->EndEditItem(FALSE);
  }
}

// UpdateColor with the current colour notifies nobody unless apply_always is set, and one update
// clears that flag. A new colour is set and notified.
TEST_F(GridColours, UnchangedColourIsAppliedOnlyWhenAsked) {
  auto* prop = add<CMvPropertyGridColorProperty>(L"colour", RGB(1, 2, 3));
  grid->SetCurSel(prop);
  grid->UpdateColor(RGB(1, 2, 3));
  EXPECT_TRUE(owner.changed.empty());
  prop->m_dwApplyState = CMvPropertyGridColorProperty::apply_always;
  grid->UpdateColor(RGB(1, 2, 3));
  EXPECT_EQ(owner.changed.size(), 1u);
  EXPECT_EQ(prop->m_dwApplyState, 0u);
  grid->UpdateColor(RGB(4, 5, 6));  // through the grid's colour update
  EXPECT_EQ(prop->GetColor(), RGB(4, 5, 6));
  EXPECT_EQ(owner.changed.size(), 2u);
}

}  // namespace

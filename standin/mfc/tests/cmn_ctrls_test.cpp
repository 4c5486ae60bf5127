// Combo box, trackbar and up-down wrappers over real windows.
#include <afxcmn.h>

#include <gtest/gtest.h>

#include <climits>

#include "wnd_test_util.hpp"

namespace {

// Fixture for the tests below; each test gets its own hidden popup that parents every control it
// creates.
struct CmnCtrls : ::testing::Test {
  CWnd host;
  void SetUp() override {
    // The trackbar, up-down and standard control classes are registered before any test creates
    // one of them; cbSize must be the struct's own size.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&icc);
    // ASSERT inside SetUp stops the test when the host can't be made, so no control is created
    // with a null parent.
    ASSERT_TRUE(wnd_test::create_popup(host, WS_POPUP));
  }
};

TEST_F(CmnCtrls, SliderRangeUsesBothThirtyTwoBitEnds) {
  CSliderCtrl slider;
  ASSERT_TRUE(slider.Create(WS_CHILD | TBS_HORZ, CRect(0, 0, 100, 20), &host, 7));
  struct row {
    int lo, hi, pos, expect;
  };
  // The rows are a plain range, a range wider than 16 bits at both ends (so both limits must come
  // back as full 32-bit values), and two positions outside 5..9 that the control clamps to 9 and
  // 5.
  const row rows[] = {{0, 10, 4, 4}, {-100000, 100000, 70000, 70000}, {5, 9, 20, 9}, {5, 9, 1, 5}};
  for (const row& r : rows) {
    // The range is set before the position so that SetPos is clamped against this row's range and
    // not the previous one.
    slider.SetRange(r.lo, r.hi, TRUE);
    slider.SetPos(r.pos);
    int lo = 0, hi = 0;
    slider.GetRange(lo, hi);
    EXPECT_EQ(lo, r.lo);
    EXPECT_EQ(hi, r.hi);
    EXPECT_EQ(slider.GetPos(), r.expect);
  }
  EXPECT_EQ(slider.GetDlgCtrlID(), 7);
}

TEST_F(CmnCtrls, SpinRangeAndBuddy) {
  CEdit edit;
  CSpinButtonCtrl spin;
  ASSERT_TRUE(edit.Create(WS_CHILD, CRect(0, 0, 80, 20), &host, 1));
  ASSERT_TRUE(
      spin.Create(WS_CHILD | UDS_SETBUDDYINT | UDS_NOTHOUSANDS, CRect(0, 0, 10, 20), &host, 2));
  // The buddy must be attached before SetPos32, because UDS_SETBUDDYINT writes each new position
  // into the buddy's text.
  spin.SetBuddy(&edit);
  EXPECT_EQ(spin.GetBuddy()->GetSafeHwnd(), edit.GetSafeHwnd());
  // The full int range checks that both 32-bit limits round-trip exactly.
  spin.SetRange32(INT_MIN, INT_MAX);
  int lo = 0, hi = 0;
  spin.GetRange32(lo, hi);
  EXPECT_EQ(lo, INT_MIN);
  EXPECT_EQ(hi, INT_MAX);
  spin.SetRange32(1, 10);
  // With UDS_NOTHOUSANDS the buddy gets no digit grouping, so 7 is shown as "7".
  spin.SetPos32(7);
  CString text;
  edit.GetWindowText(text);
  EXPECT_EQ(text, CString(L"7"));
  // error starts TRUE, so the check below shows that GetPos32 cleared it.
  BOOL error = TRUE;
  EXPECT_EQ(spin.GetPos32(&error), 7);
  EXPECT_FALSE(error);
}

TEST_F(CmnCtrls, ComboItemsDataAndSelection) {
  CComboBox combo;
  ASSERT_TRUE(combo.Create(WS_CHILD | CBS_DROPDOWNLIST, CRect(0, 0, 100, 120), &host, 3));
  // A new combo has no selection, and that is reported as CB_ERR rather than 0.
  EXPECT_EQ(combo.GetCurSel(), CB_ERR);
  EXPECT_EQ(combo.AddString(L"one"), 0);
  EXPECT_EQ(combo.AddString(L"two"), 1);
  // Inserting at 0 moves "one" to 1 and "two" to 2, so the item data stored on index 2 belongs to
  // "two".
  EXPECT_EQ(combo.InsertString(0, L"zero"), 0);
  combo.SetItemData(2, 0xBEEF);
  EXPECT_EQ(combo.GetCount(), 3);
  EXPECT_EQ(combo.GetItemData(2), DWORD_PTR{0xBEEF});
  // A start of -1 searches the whole list from the top.
  EXPECT_EQ(combo.FindStringExact(-1, L"one"), 1);
  EXPECT_EQ(combo.SetCurSel(2), 2);
  CString text;
  combo.GetLBText(combo.GetCurSel(), text);
  EXPECT_EQ(text, CString(L"two"));
  // Index 9 is past the three items; the test expects the old "two" in text to be replaced by an
  // empty string.
  combo.GetLBText(9, text);
  EXPECT_TRUE(text.IsEmpty());
  EXPECT_FALSE(combo.GetDroppedState());
  combo.ResetContent();
  EXPECT_EQ(combo.GetCount(), 0);
}

}  // namespace

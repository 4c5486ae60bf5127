// Message routing through the maps: commands, control notifications, ranges,
// WM_NOTIFY, user and registered messages, the CTLCOLOR family, base-class
// chaining, and the fall-through to the window's default procedure.
#include "wnd_test_util.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The id is only known at run time, which is why the map uses ON_REGISTERED_MESSAGE for it and not
// ON_MESSAGE.
const UINT kRegistered = ::RegisterWindowMessageW(L"MvStandinTestRegistered");

class CRouteWnd : public CWnd {
public:
  // Handlers append to log in call order; the tests compare the whole sequence.
  std::vector<std::string> log;
  UINT lastId = 0;
  UINT lastCtlColor = 0xFFFF;
  HBRUSH brush = static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));

protected:
  afx_msg void OnFirst() { log.push_back("first"); }
  afx_msg void OnSecond() { log.push_back("base-second"); }
  afx_msg void OnRange(UINT id) {
    log.push_back("range");
    lastId = id;
  }
  afx_msg void OnClicked() { log.push_back("clicked"); }
  afx_msg void OnSelChange() { log.push_back("selchange"); }
  // *result is what SendMessage returns for a handled WM_NOTIFY, so the test expects 5.
  afx_msg void OnDelta(NMHDR* header, LRESULT* result) {
    log.push_back("delta");
    lastId = static_cast<UINT>(header->idFrom);
    *result = 5;
  }
  // Returns w + l, so sending 2 and 3 returns 5.
  afx_msg LRESULT OnUser(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w) + l; }
  afx_msg LRESULT OnRegistered(WPARAM, LPARAM) { return 77; }
  afx_msg HBRUSH OnCtlColor(CDC*, CWnd*, UINT nCtlColor) {
    lastCtlColor = nCtlColor;
    return brush;
  }
  // Logs the width and then calls the base handler.
  afx_msg void OnSize(UINT, int cx, int) {
    log.push_back("size " + std::to_string(cx));
    CWnd::OnSize(0, 0, 0);
  }
  DECLARE_MESSAGE_MAP()
};

// Id 3 has three entries told apart by message and notification code: BN_CLICKED, CBN_SELCHANGE
// and UDN_DELTAPOS in WM_NOTIFY.
BEGIN_MESSAGE_MAP(CRouteWnd, CWnd)
  ON_COMMAND(100, &CRouteWnd::OnFirst)
  ON_COMMAND(101, &CRouteWnd::OnSecond)
  ON_COMMAND_RANGE(0xD600, 0xD6FF, &CRouteWnd::OnRange)
  ON_BN_CLICKED(3, &CRouteWnd::OnClicked)
  ON_CBN_SELCHANGE(3, &CRouteWnd::OnSelChange)
  ON_NOTIFY(UDN_DELTAPOS, 3, &CRouteWnd::OnDelta)
  ON_MESSAGE(WM_USER + 5, &CRouteWnd::OnUser)
  ON_REGISTERED_MESSAGE(kRegistered, &CRouteWnd::OnRegistered)
  ON_WM_CTLCOLOR()
  ON_WM_SIZE()
END_MESSAGE_MAP()

// A derived map replaces one command and keeps the base's others.
class CDerivedRouteWnd : public CRouteWnd {
protected:
  afx_msg void OnSecond() { log.push_back("derived-second"); }
  DECLARE_MESSAGE_MAP()
};

// Only id 101 is redefined; every other id falls through to CRouteWnd's map.
BEGIN_MESSAGE_MAP(CDerivedRouteWnd, CRouteWnd)
  ON_COMMAND(101, &CDerivedRouteWnd::OnSecond)
END_MESSAGE_MAP()

class MessageMap : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(wnd_test::create_popup(wnd));
    // The child has id 3, so its notifications match the id-3 entries.
    button = ::CreateWindowExW(0, L"BUTTON", L"b", WS_CHILD, 0, 0, 10, 10, wnd.m_hWnd,
                               reinterpret_cast<HMENU>(3), nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    // Creating the window can already send messages such as WM_SIZE that log, so the log is
    // emptied before each test.
    wnd.log.clear();  // creation's own messages
  }
  // Packs the id in the low word and the notification code in the high word of wParam.
  LRESULT command(UINT id, UINT code = 0, HWND control = nullptr) {
    return wnd.SendMessage(WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
  }
  CDerivedRouteWnd wnd;
  HWND button = nullptr;
};

TEST_F(MessageMap, CommandsFromMenusAcceleratorsAndControls) {
  // Codes 0 and 1 and a button's BN_CLICKED on id 100 all reach the ON_COMMAND entry, giving three
  // "first"s.
  command(100);                      // menu
  command(100, 1);                   // accelerator
  command(100, BN_CLICKED, button);  // a button's click is a command too
  command(3, BN_CLICKED, button);
  command(3, CBN_SELCHANGE, button);  // the notification code selects the entry
  // Id 3 has no EN_CHANGE entry, so nothing is logged.
  command(3, EN_CHANGE, button);      // no entry
  EXPECT_EQ(wnd.log, (std::vector<std::string>{"first", "first", "first", "clicked", "selchange"}));
}

TEST_F(MessageMap, RangesPassTheIdAndDerivedMapsWin) {
  // The range includes its lower bound 0xD600; 0xD700 is one past 0xD6FF and is not routed.
  command(0xD612);
  EXPECT_EQ(wnd.lastId, 0xD612u);
  command(0xD600);
  EXPECT_EQ(wnd.lastId, 0xD600u);
  command(0xD700);  // outside
  // Id 101 reaches the derived handler, not the base's.
  command(101);
  EXPECT_EQ(wnd.log, (std::vector<std::string>{"range", "range", "derived-second"}));
}

TEST_F(MessageMap, NotifyMatchesCodeAndIdAndReturnsTheHandlersResult) {
  NMUPDOWN nm{};
  nm.hdr.hwndFrom = button;
  nm.hdr.idFrom = 3;
  nm.hdr.code = static_cast<UINT>(UDN_DELTAPOS);
  // The handler's 5 comes back; a different id or a different code on id 3 finds no entry and
  // returns 0.
  EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 3, reinterpret_cast<LPARAM>(&nm)), 5);
  nm.hdr.idFrom = 4;
  EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 4, reinterpret_cast<LPARAM>(&nm)), 0);
  nm.hdr.idFrom = 3;
  nm.hdr.code = static_cast<UINT>(NM_CLICK);
  EXPECT_EQ(wnd.SendMessage(WM_NOTIFY, 3, reinterpret_cast<LPARAM>(&nm)), 0);
  EXPECT_EQ(wnd.log, (std::vector<std::string>{"delta"}));
}

TEST_F(MessageMap, UserRegisteredAndCtlColorMessages) {
  EXPECT_EQ(wnd.SendMessage(WM_USER + 5, 2, 3), 5);
  EXPECT_EQ(wnd.SendMessage(kRegistered, 0, 0), 77);
  // The next message value has no entry, so the default procedure's 0 comes back.
  EXPECT_EQ(wnd.SendMessage(kRegistered + 1, 0, 0), 0);  // another registered id

  HDC dc = ::GetDC(wnd.m_hWnd);
  struct Case {
    UINT message;
    UINT kind;
  } cases[] = {{WM_CTLCOLORSTATIC, CTLCOLOR_STATIC},
               {WM_CTLCOLOREDIT, CTLCOLOR_EDIT},
               {WM_CTLCOLORBTN, CTLCOLOR_BTN},
               {WM_CTLCOLORMSGBOX, CTLCOLOR_MSGBOX}};
  // All four CTLCOLOR messages go to one OnCtlColor; nCtlColor tells which kind, and its brush is
  // the result.
  for (const Case& c : cases) {
    LRESULT r =
        wnd.SendMessage(c.message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(button));
    EXPECT_EQ(reinterpret_cast<HBRUSH>(r), wnd.brush);
    EXPECT_EQ(wnd.lastCtlColor, c.kind);
  }
  ::ReleaseDC(wnd.m_hWnd, dc);
}

TEST_F(MessageMap, WindowMessagesUnpackAndBaseHandlersReachTheDefault) {
  wnd.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 40));
  EXPECT_EQ(wnd.log, (std::vector<std::string>{"size 120"}));
  // No entry: the window's own procedure answers.
  wnd.SendMessage(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"caption"));
  CString text;
  wnd.GetWindowText(text);
  EXPECT_STREQ(text, L"caption");
}

}  // namespace

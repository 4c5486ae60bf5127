// Message-map entries. Used between BEGIN_MESSAGE_MAP and END_MESSAGE_MAP;
// each entry's adapter calls the member with the message's arguments
// unpacked. Member arguments are written as &CClass::Member.
#pragma once

// ---- window messages with a fixed handler name
#define ON_WM_CREATE() \
  {WM_CREATE,          \
   0,                  \
   0,                  \
   0,                  \
   nullptr,            \
   AFX_MSG_HANDLER(c_.result = p_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(c_.lParam)))},
// The handler returns nothing, so this entry never sets c_.result.
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, nullptr, AFX_MSG_HANDLER(p_->OnDestroy())},
// The handler's return value becomes the message result, and lParam is read as the CREATESTRUCT of
// the window being made.
#define ON_WM_NCCREATE() \
  {WM_NCCREATE,          \
   0,                    \
   0,                    \
   0,                    \
   nullptr,              \
   AFX_MSG_HANDLER(c_.result = p_->OnNcCreate(reinterpret_cast<LPCREATESTRUCT>(c_.lParam)))},
#define ON_WM_NCDESTROY() {WM_NCDESTROY, 0, 0, 0, nullptr, AFX_MSG_HANDLER(p_->OnNcDestroy())},
// wParam is the kind of sizing, and the new client width and height are the low and high words of
// lParam. For example, an lParam of 0x00C80140 gives a width of 320 and a height of 200.
#define ON_WM_SIZE() \
  {WM_SIZE,          \
   0,                \
   0,                \
   0,                \
   nullptr,          \
   AFX_MSG_HANDLER(  \
       p_->OnSize(static_cast<UINT>(c_.wParam), LOWORD(c_.lParam), HIWORD(c_.lParam)))},
// A non-zero wParam means the window is being enabled.
#define ON_WM_ENABLE() \
  {WM_ENABLE, 0, 0, 0, nullptr, AFX_MSG_HANDLER(p_->OnEnable(static_cast<BOOL>(c_.wParam)))},
// wParam tells which style set changed, and lParam points to the old and new styles.
#define ON_WM_STYLECHANGED()                                       \
  {WM_STYLECHANGED,                                                \
   0,                                                              \
   0,                                                              \
   0,                                                              \
   nullptr,                                                        \
   AFX_MSG_HANDLER(p_->OnStyleChanged(static_cast<int>(c_.wParam), \
                                      reinterpret_cast<LPSTYLESTRUCT>(c_.lParam)))},
// This is the shared shape of the mouse entries: the key flags come from wParam and the point is
// built from the packed coordinates in lParam.
#define AFX_ON_MOUSE_(msg, fn) \
  {msg, 0, 0, 0, nullptr, AFX_MSG_HANDLER(p_->fn(static_cast<UINT>(c_.wParam), CPoint(c_.lParam)))},
#define ON_WM_MOUSEMOVE() AFX_ON_MOUSE_(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_ON_MOUSE_(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ON_MOUSE_(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_ON_MOUSE_(WM_LBUTTONDBLCLK, OnLButtonDblClk)
// The handler returns nothing, so this entry never sets c_.result.
#define ON_WM_CANCELMODE() {WM_CANCELMODE, 0, 0, 0, nullptr, AFX_MSG_HANDLER(p_->OnCancelMode())},
// After the handler fills the MEASUREITEM structure, the result is forced to TRUE, which tells the
// sender that the item was measured. The comma after the closing brace still ends this single
// entry.
#define ON_WM_MEASUREITEM()                                                                  \
  {                                                                                          \
    WM_MEASUREITEM, 0, 0, 0, nullptr,                                                        \
        AFX_MSG_HANDLER(p_->OnMeasureItem(static_cast<int>(c_.wParam),                       \
                                          reinterpret_cast<LPMEASUREITEMSTRUCT>(c_.lParam)); \
                        c_.result = TRUE)                                                    \
  }                                                                                          \
  ,
// lParam is passed on as it is, without being unpacked.
#define ON_WM_SYSCOMMAND() \
  {WM_SYSCOMMAND,          \
   0,                      \
   0,                      \
   0,                      \
   nullptr,                \
   AFX_MSG_HANDLER(p_->OnSysCommand(static_cast<UINT>(c_.wParam), c_.lParam))},
// The handler changes the MINMAXINFO in place; no result is set.
#define ON_WM_GETMINMAXINFO() \
  {WM_GETMINMAXINFO,          \
   0,                         \
   0,                         \
   0,                         \
   nullptr,                   \
   AFX_MSG_HANDLER(p_->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(c_.lParam)))},
// The menu handle in wParam is wrapped with CMenu::FromHandle, the low word of lParam is the
// item's position, and the high word is non-zero for the window menu.
#define ON_WM_INITMENUPOPUP()                                                                 \
  {WM_INITMENUPOPUP,                                                                          \
   0,                                                                                         \
   0,                                                                                         \
   0,                                                                                         \
   nullptr,                                                                                   \
   AFX_MSG_HANDLER(p_->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(c_.wParam)), \
                                       LOWORD(c_.lParam), static_cast<BOOL>(HIWORD(c_.lParam))))},
// All of WM_CTLCOLORMSGBOX..WM_CTLCOLORSTATIC; nCtlColor is CTLCOLOR_xxx.
#define ON_WM_CTLCOLOR()                                                  \
  {WM_CTLCOLOR,                                                           \
   0,                                                                     \
   0,                                                                     \
   0,                                                                     \
   nullptr,                                                               \
   AFX_MSG_HANDLER(c_.result = reinterpret_cast<LRESULT>(p_->OnCtlColor(  \
                       CDC::FromHandle(reinterpret_cast<HDC>(c_.wParam)), \
                       CWnd::FromHandle(reinterpret_cast<HWND>(c_.lParam)), c_.nID)))},
// The handler returns nothing, so this entry never sets c_.result.
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, nullptr, AFX_MSG_HANDLER(p_->OnPaint())},
// A non-zero result tells the sender that the background is erased.
#define ON_WM_ERASEBKGND()     \
  {WM_ERASEBKGND,              \
   0,                          \
   0,                          \
   0,                          \
   nullptr,                    \
   AFX_MSG_HANDLER(c_.result = \
                       p_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(c_.wParam))))},
// The window that lost the focus comes from wParam and may be null.
#define ON_WM_SETFOCUS() \
  {WM_SETFOCUS,          \
   0,                    \
   0,                    \
   0,                    \
   nullptr,              \
   AFX_MSG_HANDLER(p_->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(c_.wParam))))},
// The window that gets the focus comes from wParam and may be null.
#define ON_WM_KILLFOCUS() \
  {WM_KILLFOCUS,          \
   0,                     \
   0,                     \
   0,                     \
   nullptr,               \
   AFX_MSG_HANDLER(p_->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(c_.wParam))))},
// The timer's id comes from wParam.
#define ON_WM_TIMER() \
  {WM_TIMER, 0, 0, 0, nullptr, AFX_MSG_HANDLER(p_->OnTimer(static_cast<UINT_PTR>(c_.wParam)))},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, nullptr, AFX_MSG_HANDLER(p_->OnClose())},

// ---- user-defined and registered messages: LRESULT fn(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn) \
  {static_cast<UINT>(message),         \
   0,                                  \
   0,                                  \
   0,                                  \
   nullptr,                            \
   AFX_MSG_HANDLER(c_.result = (p_->*(memberFxn))(c_.wParam, c_.lParam))},
// nMessageVariable is a UINT set at run time by RegisterWindowMessage.
#define ON_REGISTERED_MESSAGE(nMessageVariable, memberFxn) \
  {0xC000,                                                 \
   0,                                                      \
   0,                                                      \
   0,                                                      \
   &(nMessageVariable),                                    \
   AFX_MSG_HANDLER(c_.result = (p_->*(memberFxn))(c_.wParam, c_.lParam))},

// ---- commands: void fn(); ranges: void fn(UINT id)
#define ON_COMMAND(id, memberFxn) \
  {WM_COMMAND,                    \
   CN_COMMAND,                    \
   static_cast<UINT>(id),         \
   static_cast<UINT>(id),         \
   nullptr,                       \
   AFX_MSG_HANDLER((p_->*(memberFxn))())},
// The handler receives c_.nID, so one member can tell which command in the range arrived.
#define ON_COMMAND_RANGE(id, idLast, memberFxn) \
  {WM_COMMAND,                                  \
   CN_COMMAND,                                  \
   static_cast<UINT>(id),                       \
   static_cast<UINT>(idLast),                   \
   nullptr,                                     \
   AFX_MSG_HANDLER((p_->*(memberFxn))(c_.nID))},
// The second field holds the control's notification code instead of CN_COMMAND, so only that
// notification from that id matches.
#define ON_CONTROL(wNotifyCode, id, memberFxn)                                                     \
  {WM_COMMAND, static_cast<UINT>(wNotifyCode),       static_cast<UINT>(id), static_cast<UINT>(id), \
   nullptr,    AFX_MSG_HANDLER((p_->*(memberFxn))())},
// Like ON_CONTROL, but for a range of ids; the handler receives the id that sent the notification.
#define ON_CONTROL_RANGE(wNotifyCode, id, idLast, memberFxn) \
  {WM_COMMAND,                                               \
   static_cast<UINT>(wNotifyCode),                           \
   static_cast<UINT>(id),                                    \
   static_cast<UINT>(idLast),                                \
   nullptr,                                                  \
   AFX_MSG_HANDLER((p_->*(memberFxn))(c_.nID))},

// These shorthands are ON_CONTROL entries for common button, combo-box and edit notifications,
// matched by code and id alone.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_BN_DOUBLECLICKED(id, memberFxn) ON_CONTROL(BN_DOUBLECLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_CBN_SELENDOK(id, memberFxn) ON_CONTROL(CBN_SELENDOK, id, memberFxn)
#define ON_CBN_KILLFOCUS(id, memberFxn) ON_CONTROL(CBN_KILLFOCUS, id, memberFxn)
#define ON_CBN_EDITCHANGE(id, memberFxn) ON_CONTROL(CBN_EDITCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
#define ON_EN_UPDATE(id, memberFxn) ON_CONTROL(EN_UPDATE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)

// ---- WM_NOTIFY: void fn(NMHDR*, LRESULT*)
#define ON_NOTIFY(wNotifyCode, id, memberFxn) \
  {WM_NOTIFY,                                 \
   static_cast<UINT>(wNotifyCode),            \
   static_cast<UINT>(id),                     \
   static_cast<UINT>(id),                     \
   nullptr,                                   \
   AFX_MSG_HANDLER((p_->*(memberFxn))(reinterpret_cast<NMHDR*>(c_.lParam), &c_.result))},
// Like ON_NOTIFY, but for a range of ids; the handler gets the sender's id first.
#define ON_NOTIFY_RANGE(wNotifyCode, id, idLast, memberFxn) \
  {WM_NOTIFY,                                               \
   static_cast<UINT>(wNotifyCode),                          \
   static_cast<UINT>(id),                                   \
   static_cast<UINT>(idLast),                               \
   nullptr,                                                 \
   AFX_MSG_HANDLER((p_->*(memberFxn))(c_.nID, reinterpret_cast<NMHDR*>(c_.lParam), &c_.result))},

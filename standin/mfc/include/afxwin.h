// Application, window and dialog layer of the framework: command targets and
// message maps, the thread and application objects, windows, dialogs and data
// exchange, menus and GDI wrappers.
#pragma once

#include "afx.h"

#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <functional>

class CCmdTarget;
class CWnd;
class CDialog;
class CMenu;
class CDC;
class CFont;
class CGdiObject;
class CWinThread;
class CWinApp;
class CDataExchange;
class CFrameWnd;

namespace mfc::details {
// Null-object calls (GetSafeHwnd on a null pointer) are part of the
// framework's contract; reading `this` through a volatile keeps the test.
template <class T>
inline bool is_null_object(const T* p) noexcept {
  const T* volatile q = p;
  return q == nullptr;
}
}  // namespace mfc::details

#ifndef afx_msg
#define afx_msg
#endif

// The framework's umbrella id for the WM_CTLCOLORxxx family in message maps.
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019
#endif

// Command notification code of menus and accelerators.
#ifndef CN_COMMAND
#define CN_COMMAND 0
#endif

// =====================================================================
// Geometry
// =====================================================================

class CSize : public SIZE {
public:
  CSize() noexcept { cx = cy = 0; }
  CSize(int x, int y) noexcept {
    cx = x;
    cy = y;
  }
  CSize(SIZE s) noexcept {
    cx = s.cx;
    cy = s.cy;
  }
  bool operator==(SIZE s) const noexcept { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const noexcept { return !(*this == s); }
  CSize operator+(SIZE s) const noexcept { return CSize(cx + s.cx, cy + s.cy); }
  CSize operator-(SIZE s) const noexcept { return CSize(cx - s.cx, cy - s.cy); }
};

class CPoint : public POINT {
public:
  CPoint() noexcept { x = y = 0; }
  CPoint(int px, int py) noexcept {
    x = px;
    y = py;
  }
  CPoint(POINT p) noexcept {
    x = p.x;
    y = p.y;
  }
  explicit CPoint(LPARAM l) noexcept {
    x = static_cast<short>(LOWORD(l));
    y = static_cast<short>(HIWORD(l));
  }
  void Offset(int dx, int dy) noexcept {
    x += dx;
    y += dy;
  }
  bool operator==(POINT p) const noexcept { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const noexcept { return !(*this == p); }
  CPoint operator+(SIZE s) const noexcept { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const noexcept { return CPoint(x - s.cx, y - s.cy); }
  CSize operator-(POINT p) const noexcept { return CSize(x - p.x, y - p.y); }
};

class CRect : public RECT {
public:
  CRect() noexcept { left = top = right = bottom = 0; }
  CRect(int l, int t, int r, int b) noexcept {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  CRect(const RECT& r) noexcept {
    left = r.left;
    top = r.top;
    right = r.right;
    bottom = r.bottom;
  }
  CRect(LPCRECT r) noexcept : CRect(*r) {}
  CRect(POINT p, SIZE s) noexcept : CRect(p.x, p.y, p.x + s.cx, p.y + s.cy) {}
  CRect(POINT tl, POINT br) noexcept : CRect(tl.x, tl.y, br.x, br.y) {}
  CRect& operator=(const RECT& r) noexcept {
    ::CopyRect(this, &r);
    return *this;
  }

  operator LPRECT() noexcept { return this; }
  operator LPCRECT() const noexcept { return this; }

  int Width() const noexcept { return right - left; }
  int Height() const noexcept { return bottom - top; }
  CSize Size() const noexcept { return CSize(Width(), Height()); }
  CPoint TopLeft() const noexcept { return CPoint(left, top); }
  CPoint BottomRight() const noexcept { return CPoint(right, bottom); }
  CPoint CenterPoint() const noexcept { return CPoint((left + right) / 2, (top + bottom) / 2); }
  BOOL IsRectEmpty() const noexcept { return ::IsRectEmpty(this); }
  BOOL IsRectNull() const noexcept { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  BOOL PtInRect(POINT p) const noexcept { return ::PtInRect(this, p); }
  void SetRect(int l, int t, int r, int b) noexcept { ::SetRect(this, l, t, r, b); }
  void SetRectEmpty() noexcept { ::SetRectEmpty(this); }
  void OffsetRect(int dx, int dy) noexcept { ::OffsetRect(this, dx, dy); }
  void OffsetRect(POINT p) noexcept { ::OffsetRect(this, p.x, p.y); }
  void OffsetRect(SIZE s) noexcept { ::OffsetRect(this, s.cx, s.cy); }
  void MoveToXY(int x, int y) noexcept { OffsetRect(x - left, y - top); }
  void InflateRect(int dx, int dy) noexcept { ::InflateRect(this, dx, dy); }
  void DeflateRect(int dx, int dy) noexcept { ::InflateRect(this, -dx, -dy); }
  void NormalizeRect() noexcept;
  BOOL UnionRect(LPCRECT a, LPCRECT b) noexcept { return ::UnionRect(this, a, b); }
  BOOL IntersectRect(LPCRECT a, LPCRECT b) noexcept { return ::IntersectRect(this, a, b); }
  bool operator==(const RECT& r) const noexcept { return ::EqualRect(this, &r) != FALSE; }
  bool operator!=(const RECT& r) const noexcept { return !(*this == r); }
  void operator|=(const RECT& r) noexcept { ::UnionRect(this, this, &r); }
  void operator&=(const RECT& r) noexcept { ::IntersectRect(this, this, &r); }
};

// =====================================================================
// Message maps
// =====================================================================

// What a map entry's handler receives and fills in.
struct AFX_MSGCALL {
  UINT nID;  // command or control id; the CTLCOLOR kind for WM_CTLCOLOR
  WPARAM wParam;
  LPARAM lParam;   // for WM_NOTIFY entries: the NMHDR
  LRESULT result;  // the message's result (for WM_NOTIFY: the notification's)
};

// A handler adapter: calls the class's member function with the message's
// arguments unpacked. Returns TRUE (handled).
using AFX_PMSGHANDLER = BOOL (*)(CCmdTarget* pTarget, AFX_MSGCALL& call);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;             // window message, WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR, or 0xC000
  UINT nCode;                // control notification code (WM_COMMAND) or NMHDR code (WM_NOTIFY)
  UINT nID;                  // first control id
  UINT nLastID;              // last control id (ranges)
  const UINT* pnRegistered;  // registered messages: address of the id, set at run time
  AFX_PMSGHANDLER pfn;       // null ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// Extra data of a WM_NOTIFY routed through OnCmdMsg.
struct AFX_NOTIFY {
  LRESULT* pResult;
  NMHDR* pNMHDR;
};

// Filled by OnCmdMsg when only the presence of a handler is asked.
struct AFX_CMDHANDLERINFO {
  CCmdTarget* pTarget;
  const AFX_MSGMAP_ENTRY* pEntry;
};

#define DECLARE_MESSAGE_MAP()                   \
protected:                                      \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  virtual const AFX_MSGMAP* GetMessageMap() const;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass [[maybe_unused]] = theClass;                                    \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                       \
  { 0, 0, 0, 0, nullptr, nullptr }                                                              \
  }                                                                                             \
  ;                                                                                             \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                           \
  }

// Builds a handler adapter inside BEGIN/END_MESSAGE_MAP. The statements see
// p_ (the object as ThisClass*) and c_ (the AFX_MSGCALL).
#define AFX_MSG_HANDLER(...)                                     \
  [](CCmdTarget* t_, [[maybe_unused]] AFX_MSGCALL& c_) -> BOOL { \
    ThisClass* p_ = static_cast<ThisClass*>(t_);                 \
    __VA_ARGS__;                                                 \
    return TRUE;                                                 \
  }

#include "afxmsg_.h"

// =====================================================================
// CCmdTarget
// =====================================================================

class CCmdTarget : public CObject {
  DECLARE_DYNAMIC(CCmdTarget)
public:
  CCmdTarget() = default;

  // Looks up a WM_COMMAND (nCode = notification code) or WM_NOTIFY
  // (nCode = MAKELONG(code, WM_NOTIFY), pExtra = AFX_NOTIFY*) entry in the
  // class's maps and calls it. With pHandlerInfo, only reports the handler.
  virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

  // Wait cursor through the application (counted).
  void BeginWaitCursor();
  void EndWaitCursor();
  void RestoreWaitCursor();

  // Finds the first entry of the maps matching the message; null if none.
  static const AFX_MSGMAP_ENTRY* FindMessageEntry(const AFX_MSGMAP* pMap, UINT nMessage, UINT nCode,
                                                  UINT nID);

protected:
  static const AFX_MSGMAP* GetThisMessageMap();

public:
  virtual const AFX_MSGMAP* GetMessageMap() const;
};

// =====================================================================
// CWinThread / CWinApp
// =====================================================================

class CWinThread : public CCmdTarget {
  DECLARE_DYNAMIC(CWinThread)
public:
  CWinThread();
  ~CWinThread() override;

  CWnd* m_pMainWnd = nullptr;
  CWnd* m_pActiveWnd = nullptr;
  BOOL m_bAutoDelete = TRUE;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  MSG m_msgCur{};  // the message being pumped

  virtual BOOL InitInstance();
  // The message loop: runs until WM_QUIT, then returns ExitInstance().
  virtual int Run();
  // Offers the message to the permanent windows from msg.hwnd up to its
  // top-level window; TRUE when one of them consumed it.
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  // Gets, pre-translates and dispatches one message; FALSE on WM_QUIT.
  virtual BOOL PumpMessage();
  // Idle work (frees temporary window objects); TRUE asks for more idle time.
  virtual BOOL OnIdle(LONG lCount);
  virtual int ExitInstance();
  virtual CWnd* GetMainWnd();
};

class CWinApp : public CWinThread {
  DECLARE_DYNAMIC(CWinApp)
public:
  // The name, when given, is copied; without one the start-up takes string
  // 0xE000 or the executable's stem.
  explicit CWinApp(LPCTSTR lpszAppName = nullptr);
  ~CWinApp() override;

  // Allocated with malloc (_wcsdup), so an application may free and replace them.
  LPCTSTR m_pszAppName = nullptr;
  LPCTSTR m_pszProfileName = nullptr;
  LPCTSTR m_pszRegistryKey = nullptr;
  LPCTSTR m_pszExeName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPTSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;

  BOOL InitInstance() override;
  int ExitInstance() override;

  // Counts modeless enabling: FALSE increments, TRUE decrements.
  virtual void DoEnableModeless(BOOL bEnable);
  void EnableModeless(BOOL bEnable) { DoEnableModeless(bEnable); }
  int GetModelessDisableCount() const { return m_nModelessDisable; }

  // 1 begins, -1 ends, 0 restores the wait cursor.
  virtual void DoWaitCursor(int nCode);
  int GetWaitCursorCount() const { return m_nWaitCursorCount; }

  // The framework's message box (AfxMessageBox ends here).
  virtual int DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT nIDPrompt);

  // An exception that reached a window procedure: reported, then the message's result.
  virtual LRESULT ProcessWndProcException(CException* e, const MSG* pMsg);

  // Settings under HKEY_CURRENT_USER\Software\<key>\<app name>.
  void SetRegistryKey(LPCTSTR lpszRegistryKey);
  void SetRegistryKey(UINT nIDRegistryKey);

  // Fills the app name, profile and exe name if still unset (start-up).
  void SetCurrentHandles();

protected:
  int m_nWaitCursorCount = 0;
  HCURSOR m_hcurWaitCursorRestore = nullptr;
  int m_nModelessDisable = 0;

  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
CWnd* AfxGetMainWnd();

// Process entry: SetCurrentHandles, InitInstance, then Run or ExitInstance.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);

int AfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
int AfxMessageBox(UINT nIDPrompt, UINT nType = MB_OK, UINT nIDHelp = (UINT)-1);

// Handler for std::exception (and unknown exceptions, with null) reaching a
// window procedure; the default shows the text in a message box.
using AFX_STD_EXCEPTION_HANDLER = std::function<void(const std::exception* e)>;
AFX_STD_EXCEPTION_HANDLER AfxSetStdExceptionHandler(AFX_STD_EXCEPTION_HANDLER handler);

// =====================================================================
// GDI
// =====================================================================

class CGdiObject : public CObject {
  DECLARE_DYNAMIC(CGdiObject)
public:
  CGdiObject() = default;
  ~CGdiObject() override;
  HGDIOBJ m_hObject = nullptr;
  operator HGDIOBJ() const { return m_hObject; }
  HGDIOBJ GetSafeHandle() const { return mfc::details::is_null_object(this) ? nullptr : m_hObject; }
  BOOL Attach(HGDIOBJ hObject);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  int GetObject(int nCount, LPVOID lpObject) const;
  static CGdiObject* FromHandle(HGDIOBJ hObject);
};

class CFont : public CGdiObject {
  DECLARE_DYNAMIC(CFont)
public:
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  BOOL CreateFontIndirect(const LOGFONT* lpLogFont);
  BOOL CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC = nullptr);
  int GetLogFont(LOGFONT* pLogFont) const { return GetObject(sizeof(LOGFONT), pLogFont); }
  static CFont* FromHandle(HFONT hFont);
};

class CBrush : public CGdiObject {
  DECLARE_DYNAMIC(CBrush)
public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  BOOL CreateSolidBrush(COLORREF color);
  BOOL CreateSysColorBrush(int nIndex);
  static CBrush* FromHandle(HBRUSH hBrush);
};

class CPen : public CGdiObject {
  DECLARE_DYNAMIC(CPen)
public:
  CPen() = default;
  CPen(int nPenStyle, int nWidth, COLORREF color) { CreatePen(nPenStyle, nWidth, color); }
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
  BOOL CreatePen(int nPenStyle, int nWidth, COLORREF color);
};

class CBitmap : public CGdiObject {
  DECLARE_DYNAMIC(CBitmap)
public:
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  BOOL LoadBitmap(UINT nIDResource);
  BOOL CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight);
};

class CDC : public CObject {
  DECLARE_DYNAMIC(CDC)
public:
  CDC() = default;
  ~CDC() override;
  HDC m_hDC = nullptr;
  HDC m_hAttribDC = nullptr;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return mfc::details::is_null_object(this) ? nullptr : m_hDC; }

  BOOL Attach(HDC hDC);
  HDC Detach();
  BOOL DeleteDC();
  BOOL CreateCompatibleDC(CDC* pDC);
  static CDC* FromHandle(HDC hDC);

  // The previously selected object, as a temporary wrapper (null on failure).
  CFont* SelectObject(CFont* pFont);
  CBrush* SelectObject(CBrush* pBrush);
  CPen* SelectObject(CPen* pPen);
  CBitmap* SelectObject(CBitmap* pBitmap);
  CGdiObject* SelectStockObject(int nIndex);
  CFont* GetCurrentFont() const;

  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int nSavedDC) { return ::RestoreDC(m_hDC, nSavedDC); }
  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  int SetBkMode(int nMode) { return ::SetBkMode(m_hDC, nMode); }
  int GetBkMode() const { return ::GetBkMode(m_hDC); }
  int DrawText(LPCTSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat);
  int DrawText(const CString& str, LPRECT lpRect, UINT nFormat);
  BOOL TextOut(int x, int y, LPCTSTR lpszString, int nCount);
  BOOL TextOut(int x, int y, const CString& str);
  BOOL ExtTextOut(int x, int y, UINT nOptions, LPCRECT lpRect, LPCTSTR lpszString, UINT nCount,
                  LPINT lpDxWidths);
  CSize GetTextExtent(LPCTSTR lpszString, int nCount) const;
  CSize GetTextExtent(const CString& str) const;
  BOOL GetTextMetrics(LPTEXTMETRIC lpMetrics) const {
    return ::GetTextMetricsW(m_hAttribDC, lpMetrics);
  }
  void FillSolidRect(LPCRECT lpRect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  BOOL FillRect(LPCRECT lpRect, CBrush* pBrush) {
    return ::FillRect(m_hDC, lpRect, static_cast<HBRUSH>(pBrush->GetSafeHandle()));
  }
  void Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight);
  BOOL DrawEdge(LPRECT lpRect, UINT nEdge, UINT nFlags) {
    return ::DrawEdge(m_hDC, lpRect, nEdge, nFlags);
  }
  BOOL DrawFocusRect(LPCRECT lpRect) { return ::DrawFocusRect(m_hDC, lpRect); }
  CPoint MoveTo(int x, int y);
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc, DWORD dwRop);
  int GetDeviceCaps(int nIndex) const { return ::GetDeviceCaps(m_hAttribDC, nIndex); }
  int IntersectClipRect(LPCRECT r) {
    return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom);
  }
};

// The client-area device context of a window, released at destruction.
class CClientDC : public CDC {
  DECLARE_DYNAMIC(CClientDC)
public:
  explicit CClientDC(CWnd* pWnd);
  ~CClientDC() override;

protected:
  HWND m_hWnd = nullptr;
};

// BeginPaint/EndPaint around WM_PAINT handling.
class CPaintDC : public CDC {
  DECLARE_DYNAMIC(CPaintDC)
public:
  explicit CPaintDC(CWnd* pWnd);
  ~CPaintDC() override;
  PAINTSTRUCT m_ps{};

protected:
  HWND m_hWnd = nullptr;
};

// =====================================================================
// CMenu
// =====================================================================

class CMenu : public CObject {
  DECLARE_DYNAMIC(CMenu)
public:
  CMenu() = default;
  ~CMenu() override;  // destroys an attached menu
  HMENU m_hMenu = nullptr;
  operator HMENU() const { return m_hMenu; }
  HMENU GetSafeHmenu() const { return mfc::details::is_null_object(this) ? nullptr : m_hMenu; }

  BOOL Attach(HMENU hMenu);
  HMENU Detach();
  BOOL DestroyMenu();
  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  BOOL LoadMenu(UINT nIDResource);
  BOOL LoadMenu(LPCTSTR lpszResourceName);
  static CMenu* FromHandle(HMENU hMenu);

  BOOL AppendMenu(UINT nFlags, UINT_PTR nIDNewItem = 0, LPCTSTR lpszNewItem = nullptr);
  BOOL InsertMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0,
                  LPCTSTR lpszNewItem = nullptr);
  BOOL ModifyMenu(UINT nPosition, UINT nFlags, UINT_PTR nIDNewItem = 0,
                  LPCTSTR lpszNewItem = nullptr);
  BOOL DeleteMenu(UINT nPosition, UINT nFlags);
  BOOL RemoveMenu(UINT nPosition, UINT nFlags);
  UINT EnableMenuItem(UINT nIDEnableItem, UINT nEnable);
  UINT CheckMenuItem(UINT nIDCheckItem, UINT nCheck);
  UINT GetMenuState(UINT nID, UINT nFlags) const;
  int GetMenuItemCount() const;
  UINT GetMenuItemID(int nPos) const;
  int GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const;
  CMenu* GetSubMenu(int nPos) const;
  BOOL TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect = nullptr);
};

// =====================================================================
// CWnd
// =====================================================================

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
WNDPROC AfxGetAfxWndProc();

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)
public:
  CWnd() = default;
  // Destroys the window only if this object is attached to it.
  ~CWnd() override;

  HWND m_hWnd = nullptr;
  operator HWND() const { return GetSafeHwnd(); }
  HWND GetSafeHwnd() const { return mfc::details::is_null_object(this) ? nullptr : m_hWnd; }
  bool operator==(const CWnd& w) const { return m_hWnd == w.m_hWnd; }
  bool operator!=(const CWnd& w) const { return m_hWnd != w.m_hWnd; }

  // ---- attachment
  // The permanent object of the window, else a temporary one that lives
  // until the thread's next idle time; null for a null handle.
  static CWnd* FromHandle(HWND hWnd);
  static CWnd* FromHandlePermanent(HWND hWnd);
  static void DeleteTempMap();
  BOOL Attach(HWND hWndNew);  // permanent mapping, no subclassing
  HWND Detach();
  BOOL SubclassWindow(HWND hWnd);  // Attach + window procedure := AfxWndProc
  BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
  HWND UnsubclassWindow();
  virtual void PreSubclassWindow();
  WNDPROC* GetSuperWndProcAddr() { return &m_pfnSuper; }

  // ---- creation
  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                      const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
  virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName,
                        DWORD dwStyle, int x, int y, int nWidth, int nHeight, HWND hWndParent,
                        HMENU nIDorHMenu, LPVOID lpParam = nullptr);
  BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
  virtual BOOL DestroyWindow();
  // Called after WM_NCDESTROY, once the object is detached (default: nothing).
  virtual void PostNcDestroy();

  // ---- message handling
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
  virtual BOOL PreTranslateMessage(MSG* pMsg);
  virtual INT_PTR OnToolHitTest(CPoint point, TOOLINFO* pTI) const;
  // The current message, passed to the procedure below this object.
  LRESULT Default();
  // The current message, offered to this object's OnChildNotify.
  BOOL SendChildNotifyLastMsg(LRESULT* pResult = nullptr);
  static const MSG* GetCurrentMessage();
  void SendMessageToDescendants(UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                                BOOL bDeep = TRUE, BOOL bOnlyPerm = FALSE);

  // ---- data exchange
  BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange* pDX);

  // ---- owners and relatives
  // Owner for a modal window: the parent, else the main window, else the
  // active window (its last active popup when no parent is given). In
  // *pWndTop: its top-level window, disabled here when it was enabled and
  // differs from the owner, else NULL.
  static CWnd* GetSafeOwner(CWnd* pParent = nullptr, HWND* pWndTop = nullptr);
  CWnd* GetParent() const;
  CWnd* SetParent(CWnd* pWndNewParent);
  // The owner set with SetOwner, else the window's own owner (a popup's),
  // else the parent. Setting it changes neither the parent nor the window.
  CWnd* GetOwner() const;
  void SetOwner(CWnd* pOwnerWnd);
  CWnd* GetTopLevelParent() const;
  // The nearest frame among the ancestors (afxframe.h), and the outermost.
  CFrameWnd* GetParentFrame() const;
  CFrameWnd* GetTopLevelFrame() const;
  CWnd* GetWindow(UINT nCmd) const;
  BOOL IsChild(const CWnd* pWnd) const;
  CWnd* GetDlgItem(int nID) const;
  void GetDlgItem(int nID, HWND* phWnd) const;
  int GetDlgCtrlID() const;
  int SetDlgCtrlID(int nID);
  CWnd* GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious = FALSE) const;
  static CWnd* GetActiveWindow();
  static CWnd* GetFocus();
  static CWnd* GetCapture();
  static CWnd* GetForegroundWindow();
  static CWnd* GetDesktopWindow();
  CWnd* SetActiveWindow();
  CWnd* SetFocus();
  CWnd* SetCapture();
  BOOL SetForegroundWindow();

  // ---- texts
  void SetWindowText(LPCTSTR lpszString);
  int GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const;
  void GetWindowText(CString& rString) const;
  int GetWindowTextLength() const;
  void SetDlgItemText(int nID, LPCTSTR lpszString);
  int GetDlgItemText(int nID, CString& rString) const;
  UINT GetDlgItemInt(int nID, BOOL* lpTrans = nullptr, BOOL bSigned = TRUE) const;
  void SetDlgItemInt(int nID, UINT nValue, BOOL bSigned = TRUE);
  void CheckDlgButton(int nIDButton, UINT nCheck);
  UINT IsDlgButtonChecked(int nIDButton) const;
  void SetFont(CFont* pFont, BOOL bRedraw = TRUE);
  CFont* GetFont() const;

  // ---- geometry
  void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
  void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
  BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
  void GetWindowRect(LPRECT lpRect) const;
  void GetClientRect(LPRECT lpRect) const;
  void ClientToScreen(LPPOINT lpPoint) const;
  void ClientToScreen(LPRECT lpRect) const;
  void ScreenToClient(LPPOINT lpPoint) const;
  void ScreenToClient(LPRECT lpRect) const;
  void MapWindowPoints(CWnd* pwndTo, LPRECT lpRect) const;
  void MapWindowPoints(CWnd* pwndTo, LPPOINT lpPoint, UINT nCount) const;
  BOOL GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const;
  BOOL SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl);
  void CenterWindow(CWnd* pAlternateOwner = nullptr);
  CWnd* ChildWindowFromPoint(POINT point, UINT nFlags = CWP_ALL) const;

  // ---- state and style
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
  BOOL ShowWindow(int nCmdShow);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL bEnable = TRUE);
  BOOL IsWindowEnabled() const;
  BOOL IsIconic() const;
  BOOL IsZoomed() const;
  void SetRedraw(BOOL bRedraw = TRUE);
  void Invalidate(BOOL bErase = TRUE);
  void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
  void UpdateWindow();
  BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, HRGN hrgnUpdate = nullptr,
                    UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
  BOOL BringWindowToTop();
  HICON SetIcon(HICON hIcon, BOOL bBigIcon);
  HICON GetIcon(BOOL bBigIcon) const;
  CMenu* GetMenu() const;
  CMenu* GetSystemMenu(BOOL bRevert) const;
  void DrawMenuBar();
  UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
  BOOL KillTimer(UINT_PTR nIDEvent);

  // ---- messages and DCs
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  LRESULT SendDlgItemMessage(int nID, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  CDC* GetDC();
  CDC* GetWindowDC();
  int ReleaseDC(CDC* pDC);

protected:
  // ---- base message handlers (the window's default behaviour)
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnDestroy();
  afx_msg BOOL OnNcCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnNcDestroy();
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnEnable(BOOL bEnable);
  afx_msg void OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct);
  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
  afx_msg void OnInitMenuPopup(CMenu* pPopupMenu, UINT nIndex, BOOL bSysMenu);
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnClose();

  DECLARE_MESSAGE_MAP()

public:
  WNDPROC m_pfnSuper = nullptr;  // procedure below AfxWndProc, or null (DefWindowProcW)
  HWND m_hWndOwner = nullptr;    // the owner set with SetOwner, or null

private:
  friend LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);
  void OnFinalNcDestroy();
};

LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam);

// Attaches the next window created on this thread to pWnd (creation hook).
void AfxHookWindowCreate(CWnd* pWnd);
// Ends the hook; FALSE if the window was never attached.
BOOL AfxUnhookWindowCreate();

// =====================================================================
// Dialogs and data exchange
// =====================================================================

class CDataExchange {
public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);
  BOOL m_bSaveAndValidate;  // TRUE: controls to variables, with validation
  CWnd* m_pDlgWnd;
  HWND m_idLastControl = nullptr;  // last control prepared (for Fail)
  BOOL m_bEditLastControl = FALSE;

  // The control's window; throws CInvalidArgException when missing.
  HWND PrepareCtrl(int nIDC);
  HWND PrepareEditCtrl(int nIDC);
  // Focuses and selects the last control and throws CUserException.
  [[noreturn]] void Fail();
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars);

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)
public:
  CDialog();
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // Modal: the template from the resource handle (else the executable), the
  // owner disabled, the framework's own loop until EndDialog; -1 on failure.
  virtual INT_PTR DoModal();
  BOOL InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd = nullptr);

  // Modeless (child pages): created from the template.
  virtual BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
  virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  virtual BOOL CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd = nullptr,
                              HINSTANCE hInst = nullptr);

  void EndDialog(int nResult);
  void SetDefID(UINT nID);
  DWORD GetDefID() const;
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* pWndCtrl);

  virtual BOOL OnInitDialog();  // UpdateData(FALSE), TRUE
  virtual void OnOK();          // UpdateData(TRUE), then EndDialog(IDOK)
  virtual void OnCancel();      // EndDialog(IDCANCEL)

  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  BOOL DestroyWindow() override;

  LPCTSTR m_lpszTemplateName = nullptr;
  UINT m_nIDHelp = 0;
  LPCDLGTEMPLATE m_lpDialogTemplate = nullptr;
  CWnd* m_pParentWnd = nullptr;

  BOOL IsModal() const { return m_bInModalLoop; }
  INT_PTR GetModalResult() const { return m_nModalResult; }

protected:
  BOOL CreateFromTemplate(LPCDLGTEMPLATE lpTemplate, HWND hWndParent, HINSTANCE hInst);
  INT_PTR RunModalLoop();

  INT_PTR m_nModalResult = -1;
  BOOL m_bInModalLoop = FALSE;
  BOOL m_bContinueModal = FALSE;

  DECLARE_MESSAGE_MAP()
};

// =====================================================================
// Controls
// =====================================================================

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
public:
  BOOL Create(LPCTSTR lpszText, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd,
              UINT nID = 0xFFFF);
  HICON SetIcon(HICON hIcon);
  HICON GetIcon() const;
  HBITMAP SetBitmap(HBITMAP hBitmap);
};

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
public:
  BOOL Create(LPCTSTR lpszCaption, DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  int GetCheck() const;
  void SetCheck(int nCheck);
  UINT GetState() const;
  void SetState(BOOL bHighlight);
  void SetButtonStyle(UINT nStyle, BOOL bRedraw = TRUE);
};

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  void SetSel(int nStartChar, int nEndChar, BOOL bNoScroll = FALSE);
  void SetSel(DWORD dwSelection, BOOL bNoScroll = FALSE);
  DWORD GetSel() const;
  void GetSel(int& nStartChar, int& nEndChar) const;
  void ReplaceSel(LPCTSTR lpszNewText, BOOL bCanUndo = FALSE);
  void Clear();
  void Copy();
  void Cut();
  void Paste();
  BOOL Undo();
  void SetMargins(UINT nLeft, UINT nRight);
  DWORD GetMargins() const;
  void LimitText(int nChars = 0);
  void SetLimitText(UINT nMax);
  UINT GetLimitText() const;
  BOOL SetReadOnly(BOOL bReadOnly = TRUE);
  int GetLineCount() const;
  int GetFirstVisibleLine() const;
  void LineScroll(int nLines, int nChars = 0);
  int LineIndex(int nLine = -1) const;
  int LineLength(int nLine = -1) const;
  BOOL GetModify() const;
  void SetModify(BOOL bModified = TRUE);
  void EmptyUndoBuffer();
};

// =====================================================================
// Resources
// =====================================================================

// Finds a resource in the resource handle, else in the executable.
HINSTANCE AfxFindResourceHandle(LPCTSTR lpszName, LPCTSTR lpszType);

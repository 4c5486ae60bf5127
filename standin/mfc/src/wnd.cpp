// Windows: attachment and handle maps, the creation hook, AfxWndProc and
// message routing through the maps, base handlers and wrappers.
#include "thread_state.h"

#include <algorithm>

using mfc::details::current_thread_state;

namespace mfc::details {

void delete_temp_maps() {
  thread_state& ts = current_thread_state();
  // Each wrapper lets go of its handle first: a temporary never owns it.
  auto windows = std::move(ts.windows.temporary);
  for (auto& [h, w] : windows) w->m_hWnd = nullptr;
  windows.clear();
  auto menus = std::move(ts.menus.temporary);
  for (auto& [h, m] : menus) m->m_hMenu = nullptr;
  menus.clear();
  auto dcs = std::move(ts.dcs.temporary);
  for (auto& [h, d] : dcs) d->m_hDC = d->m_hAttribDC = nullptr;
  dcs.clear();
  auto objects = std::move(ts.gdi_objects.temporary);
  for (auto& [h, o] : objects) o->m_hObject = nullptr;
  objects.clear();
  auto lists = std::move(ts.image_lists.temporary);
  for (auto& [h, l] : lists) l->m_hImageList = nullptr;
  lists.clear();
}

// A CUserException is silent. Any other exception shows its own text, or goes through
// report_std_exception(nullptr), where an installed handler or the generic message takes over.
void report_exception(CException* e) {
  if (dynamic_cast<CUserException*>(e) != nullptr) return;
  wchar_t text[1024] = {};
  if (e->GetErrorMessage(text, 1024) && text[0] != 0)
    AfxMessageBox(text, MB_ICONSTOP);
  else
    report_std_exception(nullptr);
}

}  // namespace mfc::details

namespace {

// Registered on demand by PreCreateWindow for windows created without a class name.
const wchar_t kDefaultClass[] = L"AfxWnd";

// Falls back to the executable's module when no instance handle has been set.
HINSTANCE instance_handle() {
  HINSTANCE h = AfxGetInstanceHandle();
  return h != nullptr ? h : ::GetModuleHandleW(nullptr);
}

// Clears the current thread's main and active pointers that name this window, so GetMainWnd no
// longer returns it.
void forget_main_window(CWnd* wnd) {
  if (CWinThread* thread = AfxGetThread()) {
    if (thread->m_pMainWnd == wnd) thread->m_pMainWnd = nullptr;
    if (thread->m_pActiveWnd == wnd) thread->m_pActiveWnd = nullptr;
  }
}

// Lets go of a window that will never be created: its first procedure back,
// the object detached.
void release_refused_window(CWnd* wnd, HWND hWnd) {
  // Acts only if the object is still mapped to this handle, that is, if Attach succeeded.
  if (CWnd::FromHandlePermanent(hWnd) != wnd) return;
  WNDPROC super = *wnd->GetSuperWndProcAddr();
  // The original procedure goes back only while ours is still the installed one.
  if (super != nullptr &&
      reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC)) == &AfxWndProc)
    ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(super));
  *wnd->GetSuperWndProcAddr() = nullptr;
  wnd->Detach();
}

LRESULT CALLBACK cbt_filter(int code, WPARAM wParam, LPARAM lParam) {
  auto& ts = current_thread_state();
  // Only HCBT_CREATEWND while an object is waiting is taken; every other hook event is passed on
  // unchanged.
  if (code != HCBT_CREATEWND || ts.wnd_init == nullptr)
    return ::CallNextHookEx(ts.cbt_hook, code, wParam, lParam);
  CWnd* wnd = ts.wnd_init;
  // Clearing wnd_init first means only the first window created after AfxHookWindowCreate is
  // attached, even if creation nests.
  ts.wnd_init = nullptr;
  HWND hWnd = reinterpret_cast<HWND>(wParam);
  // Nothing may unwind through the system's window creation: a failure to
  // take the window refuses it, and the creation fails.
  try {
    wnd->Attach(hWnd);
    wnd->PreSubclassWindow();
  } catch (CException* e) {
    e->Delete();
    release_refused_window(wnd, hWnd);
    return 1;
  } catch (...) {
    release_refused_window(wnd, hWnd);
    return 1;
  }
  // Switching the procedure here, before the window receives any creation message, lets
  // WM_NCCREATE and WM_CREATE reach the object's handlers.
  auto old = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  // A class whose procedure is already AfxWndProc keeps no super procedure, so DefWindowProc falls
  // to DefWindowProcW instead of calling back into AfxWndProc.
  if (old != &AfxWndProc) *wnd->GetSuperWndProcAddr() = old;
  const LRESULT refused = ::CallNextHookEx(ts.cbt_hook, code, wParam, lParam);
  // Another hook refuses the window: it will see no message, not even its
  // last one.
  if (refused != 0) release_refused_window(wnd, hWnd);
  return refused;
}

}  // namespace

void AfxHookWindowCreate(CWnd* pWnd) {
  auto& ts = current_thread_state();
  // The hook is installed once per thread and stays until AfxUnhookWindowCreate.
  if (ts.cbt_hook == nullptr)
    ts.cbt_hook = ::SetWindowsHookExW(WH_CBT, cbt_filter, nullptr, ::GetCurrentThreadId());
  ts.wnd_init = pWnd;
}

// The hook is removed on every call. FALSE means no creation consumed wnd_init, and clearing it
// keeps a later creation from attaching to this object.
BOOL AfxUnhookWindowCreate() {
  auto& ts = current_thread_state();
  if (ts.cbt_hook != nullptr) {
    ::UnhookWindowsHookEx(ts.cbt_hook);
    ts.cbt_hook = nullptr;
  }
  if (ts.wnd_init != nullptr) {
    ts.wnd_init = nullptr;
    return FALSE;
  }
  return TRUE;
}

// ---------------------------------------------------------------- procedure

LRESULT AfxCallWndProc(CWnd* pWnd, HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  auto& ts = current_thread_state();
  // The saved message is restored on return, so a handler that sends another message still gets
  // its own message from Default.
  const MSG saved = ts.last_sent_msg;
  ts.last_sent_msg = MSG{hWnd, nMsg, wParam, lParam, 0, {0, 0}};
  LRESULT result = 0;
  // Nothing may unwind through the system's message dispatch.
  try {
    result = pWnd->WindowProc(nMsg, wParam, lParam);
  } catch (CException* e) {
    // With an application, ProcessWndProcException both reports and chooses the result; without
    // one, the exception is reported here and WM_CREATE fails.
    if (CWinApp* app = AfxGetApp()) {
      result = app->ProcessWndProcException(e, &ts.last_sent_msg);
    } else {
      mfc::details::report_exception(e);
      result = nMsg == WM_CREATE ? -1 : 0;
    }
    // Framework exceptions are thrown as heap pointers and are deleted once handled.
    e->Delete();
  } catch (const std::exception& e) {
    // A paint that throws is validated so it is not asked for again at once.
    if (nMsg == WM_PAINT) ::ValidateRect(hWnd, nullptr);
    mfc::details::report_std_exception(&e);
    result = nMsg == WM_CREATE ? -1 : 0;
  } catch (...) {
    if (nMsg == WM_PAINT) ::ValidateRect(hWnd, nullptr);
    mfc::details::report_std_exception(nullptr);
    result = nMsg == WM_CREATE ? -1 : 0;
  }
  // Last message of the window: detach after the handler ran (the object
  // may have deleted itself, so the map decides).
  if (nMsg == WM_NCDESTROY && CWnd::FromHandlePermanent(hWnd) == pWnd) pWnd->OnFinalNcDestroy();
  ts.last_sent_msg = saved;
  return result;
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT nMsg, WPARAM wParam, LPARAM lParam) {
  CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
  // A window with no mapped object, or whose object holds another handle, gets plain default
  // processing.
  if (wnd == nullptr || wnd->m_hWnd != hWnd) return ::DefWindowProcW(hWnd, nMsg, wParam, lParam);
  return AfxCallWndProc(wnd, hWnd, nMsg, wParam, lParam);
}

WNDPROC AfxGetAfxWndProc() { return &AfxWndProc; }

// ---------------------------------------------------------------- CWnd

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
  ON_WM_CTLCOLOR()
  ON_WM_MEASUREITEM()
END_MESSAGE_MAP()

CWnd::~CWnd() {
  // A still-attached window is destroyed. If the destroy did not end in a detach, the object is
  // detached here so the map keeps no pointer to it.
  if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) {
    CWnd::DestroyWindow();
    if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) Detach();
  }
  // Runs even for objects never attached, so the thread never points at a destroyed object.
  forget_main_window(this);
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  auto& map = current_thread_state().windows.permanent;
  auto it = map.find(hWnd);
  return it != map.end() ? it->second : nullptr;
}

// Returns the permanent object if one is mapped. Otherwise it returns a temporary wrapper, made
// once per handle and reused until delete_temp_maps frees it at idle, so callers must not keep the
// pointer past that.
CWnd* CWnd::FromHandle(HWND hWnd) {
  if (hWnd == nullptr) return nullptr;
  if (CWnd* wnd = FromHandlePermanent(hWnd)) return wnd;
  auto& temporary = current_thread_state().windows.temporary;
  auto& slot = temporary[hWnd];
  if (!slot) {
    slot = std::make_unique<CWnd>();
    slot->m_hWnd = hWnd;
  }
  return slot.get();
}

void CWnd::DeleteTempMap() { mfc::details::delete_temp_maps(); }

BOOL CWnd::Attach(HWND hWndNew) {
  // Fails on a null handle, or when this object already holds a window.
  if (hWndNew == nullptr || m_hWnd != nullptr) return FALSE;
  auto& map = current_thread_state().windows.permanent;
  if (map.count(hWndNew) != 0) return FALSE;  // one permanent object per window
  map[hWndNew] = this;
  m_hWnd = hWndNew;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hWnd = m_hWnd;
  if (hWnd != nullptr) {
    auto& map = current_thread_state().windows.permanent;
    auto it = map.find(hWnd);
    // The entry is removed only if it names this object; the previous handle is returned, null if
    // there was none.
    if (it != map.end() && it->second == this) map.erase(it);
  }
  m_hWnd = nullptr;
  return hWnd;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::SubclassWindow(HWND hWnd) {
  // Attaching before the procedure is switched means AfxWndProc finds the object on the first
  // message; PreSubclassWindow runs in between.
  if (!::IsWindow(hWnd) || !Attach(hWnd)) return FALSE;
  PreSubclassWindow();
  auto old = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
  if (old != &AfxWndProc) m_pfnSuper = old;
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
  HWND hWndControl = ::GetDlgItem(pParent->GetSafeHwnd(), static_cast<int>(nID));
  // Fails when the parent has no child with this ID.
  return hWndControl != nullptr && SubclassWindow(hWndControl);
}

// Reverses SubclassWindow and returns the detached handle.
HWND CWnd::UnsubclassWindow() {
  if (m_hWnd == nullptr) return nullptr;
  if (m_pfnSuper != nullptr &&
      reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) == &AfxWndProc)
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  m_pfnSuper = nullptr;
  return Detach();
}

void CWnd::OnFinalNcDestroy() {
  // Restore the procedure only if nobody subclassed on top of us since.
  if (m_pfnSuper != nullptr &&
      reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) == &AfxWndProc)
    ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
  // Order matters: restore the procedure, drop the thread pointers, detach, and call PostNcDestroy
  // last, because an override of it may delete the object.
  m_pfnSuper = nullptr;
  forget_main_window(this);
  Detach();
  PostNcDestroy();
}

void CWnd::PostNcDestroy() {}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
  // Only a missing class is filled in. "AfxWnd" is registered once per instance with double
  // clicks, the arrow cursor and the window-colour background. Its DefWindowProcW procedure
  // becomes the super procedure when the hook installs AfxWndProc.
  if (cs.lpszClass == nullptr) {
    WNDCLASSW wc{};
    if (!::GetClassInfoW(cs.hInstance, kDefaultClass, &wc)) {
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = ::DefWindowProcW;
      wc.hInstance = cs.hInstance;
      wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      wc.lpszClassName = kDefaultClass;
      if (!::RegisterClassW(&wc)) return FALSE;
    }
    cs.lpszClass = kDefaultClass;
  }
  return TRUE;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                    LPVOID lpParam) {
  // An object that already holds a window cannot create another.
  if (m_hWnd != nullptr) return FALSE;
  CREATESTRUCTW cs{};
  cs.dwExStyle = dwExStyle;
  cs.lpszClass = lpszClassName;
  cs.lpszName = lpszWindowName;
  cs.style = static_cast<LONG>(dwStyle);
  cs.x = x;
  cs.y = y;
  cs.cx = nWidth;
  cs.cy = nHeight;
  cs.hwndParent = hWndParent;
  cs.hMenu = nIDorHMenu;
  cs.hInstance = instance_handle();
  cs.lpCreateParams = lpParam;
  if (!PreCreateWindow(cs)) return FALSE;
  // The hook is set just before CreateWindowExW and removed just after, so cbt_filter attaches
  // this call's window. The handle reaches m_hWnd through Attach in the hook.
  AfxHookWindowCreate(this);
  HWND hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName,
                                static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                                cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
  AfxUnhookWindowCreate();
  return hWnd != nullptr;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
  // Example: rect (10, 20, 110, 70) gives x 10, y 20, width 100 and height 50. The control ID
  // travels in the menu argument, as Win32 expects for child windows.
  return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                  rect.right - rect.left, rect.bottom - rect.top, pParentWnd->GetSafeHwnd(),
                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
  // Create always adds WS_CHILD.
  return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID,
                  lpParam);
}

BOOL CWnd::DestroyWindow() {
  HWND hWnd = m_hWnd;
  if (hWnd == nullptr) return FALSE;
  // Permanence is checked before the destroy, since WM_NCDESTROY handling detaches the object
  // during it.
  const bool permanent = FromHandlePermanent(hWnd) == this;
  BOOL result = ::DestroyWindow(hWnd);
  // A window only attached never showed us WM_NCDESTROY. `this` may be gone
  // (PostNcDestroy may delete it): only the map is consulted.
  if (permanent) {
    if (FromHandlePermanent(hWnd) == this) Detach();
  } else if (!::IsWindow(hWnd)) {
    m_hWnd = nullptr;
  }
  return result;
}

// ---------------------------------------------------------------- routing

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // The message map gets the first chance; unhandled messages go to DefWindowProc and from there
  // to the original procedure.
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  LRESULT result = 0;
  if (message == WM_COMMAND) {
    // A handled command always yields a result of 0.
    if (!OnCommand(wParam, lParam)) return FALSE;
    *pResult = 0;
    return TRUE;
  }
  if (message == WM_NOTIFY) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr || !OnNotify(wParam, lParam, &result)) return FALSE;
    *pResult = result;
    return TRUE;
  }
  UINT lookup = message;
  UINT ctlColor = 0;
  // All WM_CTLCOLOR* messages share one map entry under WM_CTLCOLOR, and the kind is passed as the
  // offset from WM_CTLCOLORMSGBOX. WM_CTLCOLORSTATIC, for example, gives 6, the CTLCOLOR_STATIC
  // code.
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    lookup = WM_CTLCOLOR;
    ctlColor = message - WM_CTLCOLORMSGBOX;
  }
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(GetMessageMap(), lookup, 0, 0);
  if (entry == nullptr) {
    // The wait cursor stays while the application is busy.
    if (message == WM_SETCURSOR) {
      CWinApp* app = AfxGetApp();
      // Returning TRUE stops the system from setting the class cursor over the wait cursor.
      if (app != nullptr && app->GetWaitCursorCount() > 0) {
        app->DoWaitCursor(0);
        *pResult = TRUE;
        return TRUE;
      }
    }
    return FALSE;
  }
  // The handler writes its result into call.result, which becomes the message's result.
  AFX_MSGCALL call{ctlColor, wParam, lParam, 0};
  entry->pfn(this, call);
  *pResult = call.result;
  return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT nID = LOWORD(wParam);
  HWND hWndCtrl = reinterpret_cast<HWND>(lParam);
  int nCode = HIWORD(wParam);
  // Menu and accelerator commands carry no control handle and are routed as CN_COMMAND. A
  // control's notification is first offered to the control's own object, then routed by ID and
  // notification code.
  if (hWndCtrl == nullptr) {
    nCode = CN_COMMAND;  // menu or accelerator
  } else if (CWnd* child = FromHandlePermanent(hWndCtrl); child != nullptr && child != this) {
    if (child->OnChildNotify(WM_COMMAND, wParam, lParam, nullptr)) return TRUE;
  }
  return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (CWnd* child = FromHandlePermanent(header->hwndFrom); child != nullptr && child != this) {
    if (child->OnChildNotify(WM_NOTIFY, wParam, lParam, pResult)) return TRUE;
  }
  AFX_NOTIFY notify{pResult, header};
  // The code is packed with the notification code in the low word and WM_NOTIFY in the high word,
  // so notify handlers never match plain command codes.
  return OnCmdMsg(static_cast<UINT>(header->idFrom),
                  static_cast<int>(MAKELONG(LOWORD(header->code), WM_NOTIFY)), &notify, nullptr);
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A subclassed window's messages go to its original procedure, otherwise to system default
  // processing.
  if (m_pfnSuper != nullptr) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
  return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
  // Replays the message being handled, as saved by AfxCallWndProc.
  const MSG& m = current_thread_state().last_sent_msg;
  return DefWindowProc(m.message, m.wParam, m.lParam);
}

BOOL CWnd::SendChildNotifyLastMsg(LRESULT* pResult) {
  const MSG& m = current_thread_state().last_sent_msg;
  return OnChildNotify(m.message, m.wParam, m.lParam, pResult);
}

const MSG* CWnd::GetCurrentMessage() { return &current_thread_state().last_sent_msg; }

void CWnd::SendMessageToDescendants(UINT message, WPARAM wParam, LPARAM lParam, BOOL bDeep,
                                    BOOL bOnlyPerm) {
  // Children are visited in Z order. With bOnlyPerm, only mapped objects are reached, called
  // directly without going through the system.
  for (HWND child = ::GetTopWindow(m_hWnd); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (bOnlyPerm) {
      if (CWnd* wnd = FromHandlePermanent(child))
        AfxCallWndProc(wnd, child, message, wParam, lParam);
    } else {
      ::SendMessageW(child, message, wParam, lParam);
    }
    if (bDeep && ::GetTopWindow(child) != nullptr) {
      // A stack wrapper borrows the child's handle and lets go of it before leaving scope, so its
      // destructor leaves the child alone.
      CWnd walker;
      walker.m_hWnd = child;
      walker.SendMessageToDescendants(message, wParam, lParam, bDeep, bOnlyPerm);
      walker.m_hWnd = nullptr;
    }
  }
}

// Finds the first visible child, topmost first, whose rectangle holds the point in this window's
// client coordinates. It fills the tool info to name the child by handle with text on request and
// returns the child's control ID, or -1 if none.
INT_PTR CWnd::OnToolHitTest(CPoint point, TOOLINFO* pTI) const {
  for (HWND child = ::GetTopWindow(m_hWnd); child != nullptr;
       child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(child)) continue;
    CRect rect;
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(&rect), 2);
    if (!rect.PtInRect(point)) continue;
    if (pTI != nullptr) {
      pTI->hwnd = m_hWnd;
      pTI->uId = reinterpret_cast<UINT_PTR>(child);
      pTI->uFlags |= TTF_IDISHWND;
      pTI->lpszText = LPSTR_TEXTCALLBACKW;
    }
    return ::GetDlgCtrlID(child);
  }
  return -1;
}

// ---------------------------------------------------------------- data exchange

BOOL CWnd::UpdateData(BOOL bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  // A framework exception from the exchange is reported, deleted and turned into FALSE; other
  // exceptions pass through.
  try {
    DoDataExchange(&dx);
    return TRUE;
  } catch (CException* e) {
    // A refusal (CUserException) was shown where it was raised.
    mfc::details::report_exception(e);
    e->Delete();
    return FALSE;
  }
}

void CWnd::DoDataExchange(CDataExchange*) {}

// ---------------------------------------------------------------- owners

CWnd* CWnd::GetSafeOwner(CWnd* pParent, HWND* pWndTop) {
  // The owner is the given parent, else the main window, else the active window. It is then raised
  // past any child style, and an implicit owner becomes its last active popup.
  HWND hWnd = pParent->GetSafeHwnd();
  if (pWndTop != nullptr) *pWndTop = nullptr;
  const bool given = hWnd != nullptr;
  if (!given) {
    CWnd* main = AfxGetMainWnd();
    hWnd = main->GetSafeHwnd();
    if (hWnd != nullptr && !::IsWindow(hWnd)) hWnd = nullptr;
    if (hWnd == nullptr) hWnd = ::GetActiveWindow();
  }
  // A popup cannot be owned by a child window.
  while (hWnd != nullptr && (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) != 0)
    hWnd = ::GetParent(hWnd);
  HWND hWndTop = hWnd;
  // GetParent also yields a popup's owner, so this walk reaches the outermost window.
  for (HWND up = hWndTop; up != nullptr; up = ::GetParent(up)) hWndTop = up;
  if (!given && hWnd != nullptr) hWnd = ::GetLastActivePopup(hWnd);
  // That outermost window is disabled only if it is enabled and is not the owner itself; the
  // caller must enable it again, as show_message_box does.
  if (pWndTop != nullptr && hWndTop != nullptr && hWndTop != hWnd && ::IsWindowEnabled(hWndTop)) {
    *pWndTop = hWndTop;
    ::EnableWindow(hWndTop, FALSE);
  }
  // The result may be a temporary wrapper, or null when no owner is found.
  return FromHandle(hWnd);
}

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

CWnd* CWnd::SetParent(CWnd* pWndNewParent) {
  return FromHandle(::SetParent(m_hWnd, pWndNewParent->GetSafeHwnd()));
}

CWnd* CWnd::GetOwner() const {
  // An owner set through SetOwner wins, then the system owner, then the parent.
  if (m_hWndOwner != nullptr) return FromHandle(m_hWndOwner);
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  return FromHandle(owner != nullptr ? owner : ::GetParent(m_hWnd));
}

// Kept in the object: GWLP_HWNDPARENT would re-parent a child window.
void CWnd::SetOwner(CWnd* pOwnerWnd) { m_hWndOwner = pOwnerWnd->GetSafeHwnd(); }

CWnd* CWnd::GetTopLevelParent() const {
  if (m_hWnd == nullptr) return nullptr;
  HWND top = m_hWnd;
  // As in GetSafeOwner, owners are followed too.
  for (HWND up = m_hWnd; up != nullptr; up = ::GetParent(up)) top = up;
  return FromHandle(top);
}

CWnd* CWnd::GetWindow(UINT nCmd) const { return FromHandle(::GetWindow(m_hWnd, nCmd)); }

BOOL CWnd::IsChild(const CWnd* pWnd) const { return ::IsChild(m_hWnd, pWnd->GetSafeHwnd()); }

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }

// Gives the handle without creating a wrapper.
void CWnd::GetDlgItem(int nID, HWND* phWnd) const { *phWnd = ::GetDlgItem(m_hWnd, nID); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

int CWnd::SetDlgCtrlID(int nID) {
  return static_cast<int>(::SetWindowLongPtrW(m_hWnd, GWLP_ID, nID));
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* pWndCtl, BOOL bPrevious) const {
  return FromHandle(::GetNextDlgTabItem(m_hWnd, pWndCtl->GetSafeHwnd(), bPrevious));
}

CWnd* CWnd::GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
CWnd* CWnd::GetForegroundWindow() { return FromHandle(::GetForegroundWindow()); }
CWnd* CWnd::GetDesktopWindow() { return FromHandle(::GetDesktopWindow()); }
CWnd* CWnd::SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }

// ---------------------------------------------------------------- texts

void CWnd::SetWindowText(LPCTSTR lpszString) { ::SetWindowTextW(m_hWnd, lpszString); }

int CWnd::GetWindowText(LPTSTR lpszStringBuf, int nMaxCount) const {
  return ::GetWindowTextW(m_hWnd, lpszStringBuf, nMaxCount);
}

void CWnd::GetWindowText(CString& rString) const {
  // The buffer has room for the terminator, and ReleaseBuffer uses the count actually copied in
  // case the text shrank in between.
  int length = ::GetWindowTextLengthW(m_hWnd);
  LPWSTR buffer = rString.GetBuffer(length + 1);
  int got = ::GetWindowTextW(m_hWnd, buffer, length + 1);
  rString.ReleaseBuffer(got);
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString) {
  ::SetDlgItemTextW(m_hWnd, nID, lpszString);
}

int CWnd::GetDlgItemText(int nID, CString& rString) const {
  rString.Empty();
  HWND item = ::GetDlgItem(m_hWnd, nID);
  if (item == nullptr) return 0;
  // A stack wrapper borrows the item's handle and releases it before its destructor runs. The
  // result is the text length, or 0 with empty text when no item exists.
  CWnd temp;
  temp.m_hWnd = item;
  temp.GetWindowText(rString);
  temp.m_hWnd = nullptr;
  return rString.GetLength();
}

UINT CWnd::GetDlgItemInt(int nID, BOOL* lpTrans, BOOL bSigned) const {
  return ::GetDlgItemInt(m_hWnd, nID, lpTrans, bSigned);
}

void CWnd::SetDlgItemInt(int nID, UINT nValue, BOOL bSigned) {
  ::SetDlgItemInt(m_hWnd, nID, nValue, bSigned);
}

void CWnd::CheckDlgButton(int nIDButton, UINT nCheck) {
  ::CheckDlgButton(m_hWnd, nIDButton, nCheck);
}

UINT CWnd::IsDlgButtonChecked(int nIDButton) const {
  return ::IsDlgButtonChecked(m_hWnd, nIDButton);
}

void CWnd::SetFont(CFont* pFont, BOOL bRedraw) {
  ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(pFont->GetSafeHandle()), bRedraw);
}

// The returned font object may be a temporary wrapper.
CFont* CWnd::GetFont() const {
  return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
}

// ---------------------------------------------------------------- geometry

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
  ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, lpRect->right - lpRect->left,
               lpRect->bottom - lpRect->top, bRepaint);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
  return ::SetWindowPos(m_hWnd, pWndInsertAfter->GetSafeHwnd(), x, y, cx, cy, nFlags);
}

void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }

void CWnd::ClientToScreen(LPRECT lpRect) const {
  ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(lpRect), 2);
}

void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }

void CWnd::ScreenToClient(LPRECT lpRect) const {
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(lpRect), 2);
}

void CWnd::MapWindowPoints(CWnd* pwndTo, LPRECT lpRect) const {
  ::MapWindowPoints(m_hWnd, pwndTo->GetSafeHwnd(), reinterpret_cast<LPPOINT>(lpRect), 2);
}

void CWnd::MapWindowPoints(CWnd* pwndTo, LPPOINT lpPoint, UINT nCount) const {
  ::MapWindowPoints(m_hWnd, pwndTo->GetSafeHwnd(), lpPoint, nCount);
}

BOOL CWnd::GetWindowPlacement(WINDOWPLACEMENT* lpwndpl) const {
  // The API requires the length to be set before the call.
  lpwndpl->length = sizeof(WINDOWPLACEMENT);
  return ::GetWindowPlacement(m_hWnd, lpwndpl);
}

BOOL CWnd::SetWindowPlacement(const WINDOWPLACEMENT* lpwndpl) {
  return ::SetWindowPlacement(m_hWnd, lpwndpl);
}

// A child is centred in its parent's client area. A top-level window is centred over its owner or
// the alternate owner, otherwise over its monitor's work area.
void CWnd::CenterWindow(CWnd* pAlternateOwner) {
  HWND center = pAlternateOwner->GetSafeHwnd();
  if (center == nullptr) center = ::GetWindow(m_hWnd, GW_OWNER);
  const bool child = (GetStyle() & WS_CHILD) != 0;
  // A top-level window: over its owner, else on the work area of its
  // monitor, and kept inside that work area.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  // Monitor data is fetched only for top-level windows; a child never uses the work rectangle.
  if (!child)
    ::GetMonitorInfoW(
        ::MonitorFromWindow(center != nullptr ? center : m_hWnd, MONITOR_DEFAULTTONEAREST),
        &monitor);
  const CRect work(monitor.rcWork);
  CRect area;
  if (center != nullptr && !child) {
    ::GetWindowRect(center, &area);
  } else if (child) {
    ::GetClientRect(::GetParent(m_hWnd), &area);
  } else {
    area = work;
  }
  CRect self;
  ::GetWindowRect(m_hWnd, &self);
  // Example: an area 1000 wide at left 0 and a window 400 wide give x = 300.
  int x = area.left + (area.Width() - self.Width()) / 2;
  int y = area.top + (area.Height() - self.Height()) / 2;
  // Only top-level windows are clamped. An owner at the screen edge would otherwise push the
  // window partly off the work area.
  if (!child) {
    x = std::max<int>(work.left, std::min<int>(x, work.right - self.Width()));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - self.Height()));
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CWnd* CWnd::ChildWindowFromPoint(POINT point, UINT nFlags) const {
  return FromHandle(::ChildWindowFromPointEx(m_hWnd, point, nFlags));
}

// ---------------------------------------------------------------- state

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

namespace {

// Returns FALSE when nothing changes. Non-zero flags trigger a SetWindowPos that keeps size,
// place, Z order and activation, so style changes such as frame changes take effect.
BOOL modify_style(HWND hWnd, int index, DWORD remove, DWORD add, UINT flags) {
  DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, index));
  DWORD updated = (style & ~remove) | add;
  if (style == updated) return FALSE;
  ::SetWindowLongW(hWnd, index, static_cast<LONG>(updated));
  if (flags != 0)
    ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                   SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
  return TRUE;
}

}  // namespace

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  return modify_style(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
  return modify_style(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }
BOOL CWnd::IsZoomed() const { return ::IsZoomed(m_hWnd); }
void CWnd::SetRedraw(BOOL bRedraw) { ::SendMessageW(m_hWnd, WM_SETREDRAW, bRedraw, 0); }
void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, HRGN hrgnUpdate, UINT flags) {
  return ::RedrawWindow(m_hWnd, lpRectUpdate, hrgnUpdate, flags);
}

BOOL CWnd::BringWindowToTop() { return ::BringWindowToTop(m_hWnd); }

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
  return reinterpret_cast<HICON>(::SendMessageW(
      m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
  return reinterpret_cast<HICON>(
      ::SendMessageW(m_hWnd, WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL, 0));
}

CMenu* CWnd::GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
CMenu* CWnd::GetSystemMenu(BOOL bRevert) const {
  return CMenu::FromHandle(::GetSystemMenu(m_hWnd, bRevert));
}
void CWnd::DrawMenuBar() { ::DrawMenuBar(m_hWnd); }

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
  return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostMessageW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendDlgItemMessage(int nID, UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::SendDlgItemMessageW(m_hWnd, nID, message, wParam, lParam);
}

// The DC wrapper may be temporary, and the DC must be given back through ReleaseDC.
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
CDC* CWnd::GetWindowDC() { return CDC::FromHandle(::GetWindowDC(m_hWnd)); }
int CWnd::ReleaseDC(CDC* pDC) { return ::ReleaseDC(m_hWnd, pDC->GetSafeHdc()); }

// ---------------------------------------------------------------- base handlers

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
// These base handlers ignore their arguments and pass the original message to DefWindowProc
// through Default.
void CWnd::OnDestroy() { Default(); }
BOOL CWnd::OnNcCreate(LPCREATESTRUCT) { return static_cast<BOOL>(Default()); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnEnable(BOOL) { Default(); }
void CWnd::OnStyleChanged(int, LPSTYLESTRUCT) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnCancelMode() { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnClose() { Default(); }

void CWnd::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
  // Control items go to the control itself first.
  if (lpMeasureItemStruct->CtlType != ODT_MENU) {
    CWnd* child = FromHandlePermanent(::GetDlgItem(m_hWnd, nIDCtl));
    // A control that handles its own measuring ends the message here.
    if (child != nullptr && child->SendChildNotifyLastMsg(nullptr)) return;
  }
  Default();
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd* pWnd, UINT) {
  // The control may choose its own colours.
  LRESULT result = 0;
  // The control may answer only if it is a permanent object other than this window; its result is
  // used as the brush.
  if (pWnd != nullptr && FromHandlePermanent(pWnd->m_hWnd) == pWnd && pWnd != this &&
      pWnd->SendChildNotifyLastMsg(&result))
    return reinterpret_cast<HBRUSH>(result);
  return reinterpret_cast<HBRUSH>(Default());
}

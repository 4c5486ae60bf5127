// The thread and application objects, the program's start-up and the
// framework's message boxes.
#include "thread_state.h"

#include <cstdlib>
#include <cwchar>
#include <string>

namespace mfc::details {

thread_state& current_thread_state() {
  // Never freed: windows may still be destroyed while the thread ends, and
  // they must find the maps.
  thread_local thread_state* state = new thread_state;
  // One state exists per thread, created the first time that thread asks for it.
  return *state;
}

}  // namespace mfc::details

using mfc::details::current_thread_state;

namespace {

// Shown when an exception supplies no text of its own.
const wchar_t kInternalFailure[] = L"An internal application error occurred.";

// Converts text in the ANSI code page. The first call measures the length including the
// terminator, and the string is trimmed by one afterwards. Example: "abc" gives n = 4, four wide
// characters are written, and the result has length 3. Null, empty or failing input (n <= 1) gives
// an empty string.
std::wstring widen(const char* text) {
  std::wstring out;
  if (text == nullptr || *text == 0) return out;
  int n = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 1) return out;
  out.resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// Gives the running executable's file name without its directory or last extension; for example,
// C:\apps\tool.exe gives tool.
std::wstring module_stem() {
  wchar_t path[MAX_PATH + 1] = {};
  // n is the count of characters copied, so the string stops before the terminator.
  DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  size_t slash = p.find_last_of(L"\\/");
  if (slash != std::wstring::npos) p.erase(0, slash + 1);
  size_t dot = p.find_last_of(L'.');
  // dot > 0 keeps a name that starts with its only dot.
  if (dot != std::wstring::npos && dot > 0) p.erase(dot);
  return p;
}

// The framework's boxes, like the library's own, show an icon even when the
// caller names none: exclamation for OK and OK/Cancel, question for the
// Yes/No kinds. A box that names an icon keeps it.
UINT with_default_icon(UINT nType) {
  if ((nType & MB_ICONMASK) != 0) return nType;
  switch (nType & MB_TYPEMASK) {
    case MB_OK:
    case MB_OKCANCEL:
      return nType | MB_ICONEXCLAMATION;
    case MB_YESNO:
    case MB_YESNOCANCEL:
      return nType | MB_ICONQUESTION;
    // Other button sets, such as Retry/Cancel, get no icon added.
    default:
      return nType;
  }
}

// GetSafeOwner picks the owner and may disable its top-level window. The modeless count is raised
// for the life of the box, and that top window is enabled again afterwards. The caption is the
// application name, and a null prompt shows as empty text.
int show_message_box(CWinApp* app, LPCTSTR lpszPrompt, UINT nType) {
  HWND hWndTop = nullptr;
  CWnd* owner = CWnd::GetSafeOwner(nullptr, &hWndTop);
  if (app) app->DoEnableModeless(FALSE);
  LPCTSTR caption = AfxGetAppName();
  int result = ::MessageBoxW(owner->GetSafeHwnd(), lpszPrompt ? lpszPrompt : L"", caption,
                             with_default_icon(nType));
  if (app) app->DoEnableModeless(TRUE);
  if (hWndTop != nullptr) ::EnableWindow(hWndTop, TRUE);
  return result;
}

// A function-local static, so the handler exists on first use whatever the order of static
// initialization.
AFX_STD_EXCEPTION_HANDLER& std_exception_handler() {
  static AFX_STD_EXCEPTION_HANDLER handler;
  return handler;
}

}  // namespace

// ---------------------------------------------------------------- CWinThread

IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

CWinThread::CWinThread() {
  m_hThread = ::GetCurrentThread();
  m_nThreadID = ::GetCurrentThreadId();
}

// The thread-state pointer is cleared only when it names this object.
CWinThread::~CWinThread() {
  auto& ts = current_thread_state();
  if (ts.current_thread == this) ts.current_thread = nullptr;
}

BOOL CWinThread::InitInstance() { return FALSE; }

// The exit code is the wParam of the last message retrieved; after WM_QUIT ends the pump, that is
// the code passed to PostQuitMessage.
int CWinThread::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

// The active window takes precedence over the main window.
CWnd* CWinThread::GetMainWnd() { return m_pActiveWnd != nullptr ? m_pActiveWnd : m_pMainWnd; }

BOOL CWinThread::OnIdle(LONG lCount) {
  // Temporary wrappers are freed only on the first idle call after a batch of messages. FALSE
  // stops idle processing at once.
  if (lCount == 0) mfc::details::delete_temp_maps();
  return FALSE;
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
  // The walk: each permanent window from the target up to its top-level
  // window may consume the message (dialog keys, accelerators, tooltips).
  for (HWND h = pMsg->hwnd; h != nullptr;) {
    if (CWnd* wnd = CWnd::FromHandlePermanent(h); wnd != nullptr && wnd->PreTranslateMessage(pMsg))
      return TRUE;
    // The walk ends at the first window without WS_CHILD, so the owners of a top-level window are
    // not consulted.
    if ((::GetWindowLongW(h, GWL_STYLE) & WS_CHILD) == 0) break;
    h = ::GetParent(h);
  }
  return FALSE;
}

BOOL CWinThread::PumpMessage() {
  // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the pump.
  BOOL got = ::GetMessageW(&m_msgCur, nullptr, 0, 0);
  if (got == 0 || got == -1) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

int CWinThread::Run() {
  for (;;) {
    MSG peek;
    LONG idle = 0;
    // OnIdle is called with 0, 1, 2 and so on while no message waits and it keeps returning TRUE.
    // The count starts again at 0 after each batch of messages.
    while (!::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idle++)) {
    }
    // Messages are pumped until the queue is empty, and then idle processing resumes. A FALSE from
    // PumpMessage ends Run with ExitInstance's code.
    do {
      if (!PumpMessage()) return ExitInstance();
    } while (::PeekMessageW(&peek, nullptr, 0, 0, PM_NOREMOVE));
  }
}

// ---------------------------------------------------------------- CWinApp

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName) {
  // The name is copied with _wcsdup and released with std::free in the destructor.
  if (lpszAppName != nullptr) m_pszAppName = _wcsdup(lpszAppName);
  // Constructing the application registers it as the module's application and as this thread's
  // object. AfxGetApp and AfxGetThread therefore find it before AfxWinMain runs.
  AfxGetModuleState()->m_pCurrentWinApp = this;
  current_thread_state().current_thread = this;
}

CWinApp::~CWinApp() {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  if (state->m_pCurrentWinApp == this) state->m_pCurrentWinApp = nullptr;
  // After SetCurrentHandles the module's name pointer refers to this object's copy, so it is
  // cleared before that copy is freed.
  if (state->m_lpszCurrentAppName == m_pszAppName) state->m_lpszCurrentAppName = nullptr;
  std::free(const_cast<LPTSTR>(m_pszAppName));
  std::free(const_cast<LPTSTR>(m_pszProfileName));
  std::free(const_cast<LPTSTR>(m_pszRegistryKey));
  std::free(const_cast<LPTSTR>(m_pszExeName));
}

// Fills only fields still unset. The application name comes from the constructor, else the string
// resource 0xE000 if it is non-empty, else the executable's stem. The profile name defaults to the
// application name.
void CWinApp::SetCurrentHandles() {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  if (m_hInstance == nullptr) m_hInstance = AfxGetInstanceHandle();
  if (m_pszExeName == nullptr) m_pszExeName = _wcsdup(module_stem().c_str());
  if (m_pszAppName == nullptr) {
    CString title;
    if (title.LoadString(0xE000) && title.GetLength() > 0)
      m_pszAppName = _wcsdup(title);
    else
      m_pszAppName = _wcsdup(m_pszExeName);
  }
  state->m_lpszCurrentAppName = m_pszAppName;
  if (m_pszProfileName == nullptr) m_pszProfileName = _wcsdup(m_pszAppName);
}

void CWinApp::SetRegistryKey(LPCTSTR lpszRegistryKey) {
  // The previous key is freed, and a null argument leaves no key.
  std::free(const_cast<LPTSTR>(m_pszRegistryKey));
  m_pszRegistryKey = lpszRegistryKey ? _wcsdup(lpszRegistryKey) : nullptr;
  // The profile name is reset to a fresh copy of the application name whenever that name is known.
  if (m_pszAppName != nullptr) {
    std::free(const_cast<LPTSTR>(m_pszProfileName));
    m_pszProfileName = _wcsdup(m_pszAppName);
  }
}

void CWinApp::SetRegistryKey(UINT nIDRegistryKey) {
  CString key;
  key.LoadString(nIDRegistryKey);
  SetRegistryKey(static_cast<LPCTSTR>(key));
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

// A nesting counter: each disable adds one and each enable removes one. It never goes below zero,
// so extra enables do nothing.
void CWinApp::DoEnableModeless(BOOL bEnable) {
  if (!bEnable)
    ++m_nModelessDisable;
  else if (m_nModelessDisable > 0)
    --m_nModelessDisable;
}

// nCode > 0 begins a wait, < 0 ends one, and 0 re-applies the wait cursor while any wait is open.
// The cursor in place at the first begin is restored at the last end, or the arrow if none was
// saved. Example: begin, begin, end keeps the wait cursor, and the second end restores the cursor.
void CWinApp::DoWaitCursor(int nCode) {
  HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
  if (nCode > 0) {
    HCURSOR previous = ::SetCursor(wait);
    if (m_nWaitCursorCount++ == 0) m_hcurWaitCursorRestore = previous;
  } else if (nCode < 0) {
    if (m_nWaitCursorCount == 0) return;  // unbalanced end: ignored
    if (--m_nWaitCursorCount == 0)
      ::SetCursor(m_hcurWaitCursorRestore ? m_hcurWaitCursorRestore
                                          : ::LoadCursorW(nullptr, IDC_ARROW));
  } else if (m_nWaitCursorCount > 0) {
    ::SetCursor(wait);
  }
}

int CWinApp::DoMessageBox(LPCTSTR lpszPrompt, UINT nType, UINT /*nIDPrompt*/) {
  return show_message_box(this, lpszPrompt, nType);
}

// The returned value becomes the window procedure's result; -1 for WM_CREATE makes window creation
// fail.
LRESULT CWinApp::ProcessWndProcException(CException* e, const MSG* pMsg) {
  LRESULT result = 0;
  if (pMsg != nullptr) {
    if (pMsg->message == WM_CREATE) result = -1;  // the creation fails
    // A failing paint would be asked again at once: validate the window.
    if (pMsg->message == WM_PAINT) ::ValidateRect(pMsg->hwnd, nullptr);
  }
  // A CUserException has been reported by whoever threw it.
  if (dynamic_cast<CUserException*>(e) == nullptr) {
    wchar_t text[1024] = {};
    // Text is limited to 1023 characters; empty text falls back to the generic message.
    if (e->GetErrorMessage(text, 1024) && text[0] != 0)
      AfxMessageBox(text, MB_ICONSTOP);
    else
      AfxMessageBox(kInternalFailure, MB_ICONSTOP);
  }
  return result;
}

// ---------------------------------------------------------------- globals

CWinApp* AfxGetApp() { return AfxGetModuleState()->m_pCurrentWinApp; }

// Per thread: a thread with no constructed CWinThread gets null.
CWinThread* AfxGetThread() { return current_thread_state().current_thread; }

CWnd* AfxGetMainWnd() {
  CWinThread* thread = AfxGetThread();
  return thread != nullptr ? thread->GetMainWnd() : nullptr;
}

// A null instance handle is replaced by the executable's module. The resource handle is set only
// if none was chosen before. The start-up values are copied into the application before
// SetCurrentHandles derives its names.
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPTSTR lpCmdLine, int nCmdShow) {
  AFX_MODULE_STATE* state = AfxGetModuleState();
  if (hInstance == nullptr) hInstance = ::GetModuleHandleW(nullptr);
  state->m_hCurrentInstanceHandle = hInstance;
  if (state->m_hCurrentResourceHandle == nullptr) state->m_hCurrentResourceHandle = hInstance;
  if (CWinApp* app = AfxGetApp()) {
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    app->SetCurrentHandles();
  }
  return TRUE;
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
  CWinThread* thread = AfxGetThread();
  // A thread object must already exist, normally the global application; without one the program
  // ends with -1.
  if (thread == nullptr || !AfxWinInit(hInstance, hPrevInstance, lpCmdLine, nCmdShow)) return -1;
  if (!thread->InitInstance()) {
    // A main window still open is closed; it clears m_pMainWnd when destroyed.
    if (thread->m_pMainWnd != nullptr && ::IsWindow(thread->m_pMainWnd->m_hWnd))
      thread->m_pMainWnd->DestroyWindow();
    // A failed InitInstance exits with ExitInstance's code, and Run is never entered.
    return thread->ExitInstance();
  }
  return thread->Run();
}

int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT nIDHelp) {
  // Going through the application's DoMessageBox lets an override see every framework box; with no
  // application the box is shown directly.
  if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(lpszText, nType, nIDHelp);
  return show_message_box(nullptr, lpszText, nType);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  CString text;
  text.LoadString(nIDPrompt);
  // A help ID of -1 means the prompt's own ID is used as the help ID.
  if (nIDHelp == static_cast<UINT>(-1)) nIDHelp = nIDPrompt;
  return AfxMessageBox(static_cast<LPCTSTR>(text), nType, nIDHelp);
}

// Returns the old handler so the caller can put it back; an empty handler brings back the default
// message box.
AFX_STD_EXCEPTION_HANDLER AfxSetStdExceptionHandler(AFX_STD_EXCEPTION_HANDLER handler) {
  AFX_STD_EXCEPTION_HANDLER previous = std::move(std_exception_handler());
  std_exception_handler() = std::move(handler);
  return previous;
}

namespace mfc::details {

// Reports a non-framework exception that reached a window procedure.
void report_std_exception(const std::exception* e) {
  // An installed handler replaces the message box entirely.
  if (const auto& handler = std_exception_handler()) {
    handler(e);
    return;
  }
  // A null exception or an empty what() text gives the generic message.
  std::wstring text = e != nullptr ? widen(e->what()) : std::wstring();
  AfxMessageBox(text.empty() ? kInternalFailure : text.c_str(), MB_ICONSTOP);
}

}  // namespace mfc::details

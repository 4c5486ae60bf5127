// Dialogs: modal dialogs run by the framework's own loop, modeless child
// dialogs, and the default OK/Cancel/initialisation behaviour.
#include "thread_state.h"

namespace {

// Dialog procedure of every framework dialog: the window is subclassed to
// AfxWndProc, so the system's dialog manager only does its default work.
INT_PTR CALLBACK framework_dialog_proc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// A dialog template resource: the resource handle first, then the executable.
LPCDLGTEMPLATE load_template(LPCTSTR name, HINSTANCE* found) {
  // *found is set only once the template is loaded and locked, so the caller's instance is
  // unchanged on failure.
  HINSTANCE inst = AfxFindResourceHandle(name, RT_DIALOG);
  if (inst == nullptr) return nullptr;
  HRSRC res = ::FindResourceW(inst, name, RT_DIALOG);
  if (res == nullptr) return nullptr;
  HGLOBAL data = ::LoadResource(inst, res);
  if (data == nullptr) return nullptr;
  *found = inst;
  return static_cast<LPCDLGTEMPLATE>(::LockResource(data));
}

}  // namespace

// The resource handle is searched first, then the executable, the latter only when it is a
// different module. Null means neither has the resource.
HINSTANCE AfxFindResourceHandle(LPCTSTR lpszName, LPCTSTR lpszType) {
  HINSTANCE resource = AfxGetResourceHandle();
  if (resource != nullptr && ::FindResourceW(resource, lpszName, lpszType) != nullptr)
    return resource;
  HINSTANCE exe = ::GetModuleHandleW(nullptr);
  if (exe != resource && ::FindResourceW(exe, lpszName, lpszType) != nullptr) return exe;
  return nullptr;
}

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
  ON_COMMAND(IDOK, &CDialog::OnOK)
  ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() = default;

// An integer template id also becomes the help id. The string constructor leaves the help id at
// its default.
CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCEW(nIDTemplate)),
      m_nIDHelp(nIDTemplate),
      m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {
  // The window is destroyed only when this object is the permanent owner of the handle.
  if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this) CDialog::DestroyWindow();
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd) {
  m_lpDialogTemplate = lpDialogTemplate;
  // Clearing the name makes DoModal use the in-memory template. A null template returns FALSE.
  m_lpszTemplateName = nullptr;
  if (pParentWnd != nullptr) m_pParentWnd = pParentWnd;
  return lpDialogTemplate != nullptr;
}

BOOL CDialog::CreateFromTemplate(LPCDLGTEMPLATE lpTemplate, HWND hWndParent, HINSTANCE hInst) {
  if (m_hWnd != nullptr || lpTemplate == nullptr) return FALSE;
  // The hook attaches this object to the new window while it is being created, so WM_INITDIALOG
  // already reaches OnWndMsg. The hook is removed on every path after the call.
  AfxHookWindowCreate(this);
  HWND hWnd = ::CreateDialogIndirectParamW(hInst, lpTemplate, hWndParent, framework_dialog_proc, 0);
  AfxUnhookWindowCreate();
  if (hWnd == nullptr) return FALSE;
  if (m_hWnd != hWnd) {
    // Not attached by the hook (or destroyed during creation): not ours.
    ::DestroyWindow(hWnd);
    return FALSE;
  }
  return TRUE;
}

BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd) {
  HINSTANCE inst = nullptr;
  LPCDLGTEMPLATE tmpl = load_template(lpszTemplateName, &inst);
  if (tmpl == nullptr) return FALSE;
  // The name is stored only once the template has been found.
  m_lpszTemplateName = lpszTemplateName;
  if (pParentWnd != nullptr) m_pParentWnd = pParentWnd;
  return CreateFromTemplate(tmpl, m_pParentWnd->GetSafeHwnd(), inst);
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  // The help id is set even if creation then fails.
  m_nIDHelp = nIDTemplate;
  return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd);
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, HINSTANCE hInst) {
  if (pParentWnd != nullptr) m_pParentWnd = pParentWnd;
  // The instance falls back from the argument, to the resource handle, to the executable.
  if (hInst == nullptr) hInst = AfxGetResourceHandle();
  if (hInst == nullptr) hInst = ::GetModuleHandleW(nullptr);
  return CreateFromTemplate(lpDialogTemplate, m_pParentWnd->GetSafeHwnd(), hInst);
}

INT_PTR CDialog::DoModal() {
  // A named template uses whichever module holds it. An in-memory template uses the resource
  // handle when there is one, otherwise the executable.
  HINSTANCE inst = ::GetModuleHandleW(nullptr);
  LPCDLGTEMPLATE tmpl = m_lpDialogTemplate;
  if (tmpl == nullptr) {
    tmpl = load_template(m_lpszTemplateName, &inst);
    if (tmpl == nullptr) return -1;
  } else if (AfxGetResourceHandle() != nullptr) {
    inst = AfxGetResourceHandle();
  }

  // Owner: the parent, else (unless this is the main window) the framework's
  // choice. Its top-level window is disabled with it for the dialog's life.
  HWND hWndTop = nullptr;
  HWND hWndOwner = nullptr;
  if (m_pParentWnd != nullptr || AfxGetMainWnd() != this)
    hWndOwner = CWnd::GetSafeOwner(m_pParentWnd, &hWndTop)->GetSafeHwnd();
  CWinApp* app = AfxGetApp();
  // Other modeless windows are disabled for the dialog's life and re-enabled at the end.
  if (app != nullptr) app->DoEnableModeless(FALSE);
  bool ownerDisabled = false;
  // The owner is disabled only if it was enabled, and the flag makes sure only a window disabled
  // here gets re-enabled.
  if (hWndOwner != nullptr && ::IsWindowEnabled(hWndOwner)) {
    ::EnableWindow(hWndOwner, FALSE);
    ownerDisabled = true;
  }

  // The result stays -1 if the dialog ends without EndDialog, for example when its window is
  // destroyed.
  m_nModalResult = -1;
  m_bInModalLoop = TRUE;
  m_bContinueModal = TRUE;
  if (CreateFromTemplate(tmpl, hWndOwner, inst)) {
    // Creation runs OnInitDialog, which may already have called EndDialog and cleared the flag, in
    // which case the loop is skipped.
    if (m_bContinueModal) RunModalLoop();
    // Give activation back before the dialog disappears.
    if (ownerDisabled) ::EnableWindow(hWndOwner, TRUE);
    ownerDisabled = false;
    // Activation moves to the owner only while the dialog still holds it.
    if (hWndOwner != nullptr && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(hWndOwner);
    if (m_hWnd != nullptr) {
      ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
      DestroyWindow();
    }
  }
  m_bInModalLoop = FALSE;
  m_bContinueModal = FALSE;
  // This covers the path where creation failed and the owner was never re-enabled above.
  if (ownerDisabled) ::EnableWindow(hWndOwner, TRUE);
  // The top-level window returned by GetSafeOwner is re-enabled here as well.
  if (hWndTop != nullptr) ::EnableWindow(hWndTop, TRUE);
  if (app != nullptr) app->DoEnableModeless(TRUE);
  return m_nModalResult;
}

INT_PTR CDialog::RunModalLoop() {
  // Shows a dialog whose template lacked WS_VISIBLE.
  if (!(GetStyle() & WS_VISIBLE)) ShowWindow(SW_SHOWNORMAL);
  CWinThread* thread = AfxGetThread();
  MSG msg;
  while (m_bContinueModal) {
    // Idle work once the queue is empty.
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (thread != nullptr)
        thread->OnIdle(0);
      else
        mfc::details::delete_temp_maps();
      // Idle work can end the dialog, so the flag is checked again before blocking.
      if (!m_bContinueModal) break;
      // WaitMessage blocks until new input arrives, and the loop then goes round again.
      if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) ::WaitMessage();
      continue;
    }
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      // WM_QUIT ends the dialog; the quit goes on to the outer loop.
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      m_nModalResult = -1;
      m_bContinueModal = FALSE;
      break;
    }
    // The walk offers the message to this dialog too; without a thread
    // object only the dialog itself pre-translates.
    BOOL consumed = thread != nullptr ? thread->PreTranslateMessage(&msg)
                                      : (m_hWnd != nullptr && PreTranslateMessage(&msg));
    if (!consumed) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    // Ends the loop when the window was destroyed by some other path.
    if (m_hWnd == nullptr || !::IsWindow(m_hWnd)) m_bContinueModal = FALSE;
  }
  return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
  if (m_bInModalLoop) {
    m_nModalResult = nResult;
    m_bContinueModal = FALSE;
    // The posted WM_NULL wakes a loop blocked in WaitMessage so it sees the cleared flag.
    if (m_hWnd != nullptr) ::PostMessageW(m_hWnd, WM_NULL, 0, 0);  // wake the loop
  }
  // Outside the framework's modal loop, the call goes to the system's EndDialog for this window.
  if (m_hWnd != nullptr && !m_bInModalLoop) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::DestroyWindow() { return CWnd::DestroyWindow(); }

void CDialog::SetDefID(UINT nID) { ::SendMessageW(m_hWnd, DM_SETDEFID, nID, 0); }

DWORD CDialog::GetDefID() const {
  // The control id is in the low word. DC_HASDEFID is in the high word when a default button
  // exists.
  return static_cast<DWORD>(::SendMessageW(m_hWnd, DM_GETDEFID, 0, 0));
}

// With lParam 0, wParam is a direction flag: 0 moves to the next control and 1 to the previous.
void CDialog::NextDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 0, 0); }
void CDialog::PrevDlgCtrl() const { ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, 1, 0); }

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
  ::SendMessageW(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->GetSafeHwnd()), 1);
}

BOOL CDialog::OnInitDialog() {
  // Copies member values into the controls. Returning TRUE lets the system give focus to the first
  // tab stop.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // UpdateData returns FALSE when validation failed, so the dialog stays open with focus on the
  // refused control.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
  // Child pages leave keyboard navigation to their top-level dialog.
  if ((GetStyle() & WS_CHILD) != 0) return FALSE;
  if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST)
    return ::IsDialogMessageW(m_hWnd, pMsg);
  return FALSE;
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // The dialog procedure returns FALSE for everything, so WM_INITDIALOG is answered here. The
  // returned value tells the system whether to set the initial focus.
  if (message == WM_INITDIALOG) {
    *pResult = OnInitDialog();
    return TRUE;
  }
  return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

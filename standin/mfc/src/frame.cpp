// Frame windows, the Feature Pack's top-level frame, and the keyboard
// manager's texts of accelerator keys.
#include "afxframe.h"
#include "afxkeyboardmanager.h"
#include "afxmt.h"

#include <vector>

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)
IMPLEMENT_DYNAMIC(CCriticalSection, CObject)

const CRect CFrameWnd::rectDefault(CW_USEDEFAULT, CW_USEDEFAULT, 0, 0);

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
END_MESSAGE_MAP()

CFrameWnd* g_pTopLevelFrame = nullptr;

CFrameWnd::~CFrameWnd() {
  // Clears the global override so AFXGetTopLevelFrame never returns a destroyed frame.
  if (g_pTopLevelFrame == this) g_pTopLevelFrame = nullptr;
  // The frame owns the table loaded by LoadAccelTable and destroys it with itself.
  if (m_hAccelTable != nullptr) ::DestroyAcceleratorTable(m_hAccelTable);
}

BOOL CFrameWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                       const RECT& rect, CWnd* pParentWnd, LPCTSTR lpszMenuName, DWORD dwExStyle,
                       void*) {
  HMENU hMenu = nullptr;
  if (lpszMenuName != nullptr) {
    HINSTANCE inst = AfxFindResourceHandle(lpszMenuName, RT_MENU);
    hMenu = ::LoadMenuW(inst, lpszMenuName);
    // A named menu that fails to load stops creation before any window is made.
    if (hMenu == nullptr) return FALSE;
  }
  int cx = rect.right - rect.left, cy = rect.bottom - rect.top;
  // Only rect.left is tested: CW_USEDEFAULT there makes both sizes default. For example,
  // rectDefault (CW_USEDEFAULT, CW_USEDEFAULT, 0, 0) becomes CW_USEDEFAULT for cx and cy.
  if (rect.left == CW_USEDEFAULT) cx = cy = CW_USEDEFAULT;
  if (!CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top, cx, cy,
                pParentWnd->GetSafeHwnd(), hMenu)) {
    // The loaded menu is not owned by any window when creation fails, so it is destroyed here.
    if (hMenu != nullptr) ::DestroyMenu(hMenu);
    return FALSE;
  }
  return TRUE;
}

BOOL CFrameWnd::LoadAccelTable(LPCTSTR lpszResourceName) {
  // A frame keeps its first table; a second load returns FALSE and leaves it in place.
  if (m_hAccelTable != nullptr) return FALSE;
  HINSTANCE inst = AfxFindResourceHandle(lpszResourceName, RT_ACCELERATOR);
  m_hAccelTable = ::LoadAcceleratorsW(inst, lpszResourceName);
  return m_hAccelTable != nullptr;
}

void CFrameWnd::GetMessageString(UINT nID, CString& rMessage) const {
  rMessage.Empty();
  CString text;
  if (nID == 0 || !text.LoadString(nID)) return;
  // Only the part before the first newline is kept. For example, "Open a file\nOpen" gives "Open a
  // file".
  AfxExtractSubString(rMessage, text, 0, L'\n');
}

CFrameWnd* CFrameWnd::GetActiveFrame() { return m_pActiveFrame ? m_pActiveFrame : this; }

BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg) {
  // Only keyboard messages go through the accelerator table, and only when both the table and the
  // window exist.
  if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && m_hAccelTable != nullptr &&
      m_hWnd != nullptr)
    return ::TranslateAcceleratorW(m_hWnd, m_hAccelTable, pMsg);
  return FALSE;
}

CFrameWnd* CWnd::GetParentFrame() const {
  if (GetSafeHwnd() == nullptr) return nullptr;
  // The search starts at the parent, so a frame never finds itself. Only windows with permanent
  // wrappers can match.
  for (HWND h = ::GetParent(m_hWnd); h != nullptr; h = ::GetParent(h)) {
    if (auto* frame = DYNAMIC_DOWNCAST(CFrameWnd, CWnd::FromHandlePermanent(h))) return frame;
  }
  return nullptr;
}

CFrameWnd* CWnd::GetTopLevelFrame() const {
  if (GetSafeHwnd() == nullptr) return nullptr;
  // Starts with this window when it is itself a frame, otherwise null. The loop then climbs to the
  // outermost frame above it.
  CFrameWnd* top = const_cast<CFrameWnd*>(DYNAMIC_DOWNCAST(CFrameWnd, const_cast<CWnd*>(this)));
  for (CFrameWnd* f = GetParentFrame(); f != nullptr; f = f->GetParentFrame()) top = f;
  return top;
}

void AFXSetTopLevelFrame(CFrameWnd* pFrame) { g_pTopLevelFrame = pFrame; }

CFrameWnd* AFXGetTopLevelFrame(const CWnd* pWnd) {
  // A frame set with AFXSetTopLevelFrame wins over climbing the window tree.
  if (g_pTopLevelFrame != nullptr) return g_pTopLevelFrame;
  return pWnd != nullptr ? pWnd->GetTopLevelFrame() : nullptr;
}

// ---------------------------------------------------------------------------
// CKeyboardManager

BOOL CKeyboardManager::m_bAllAccelerators = FALSE;
CString CKeyboardManager::m_strDelimiter = L"; ";

void CKeyboardManager::ShowAllAccelerators(BOOL bShowAll, LPCTSTR lpszDelimiter) {
  m_bAllAccelerators = bShowAll;
  // A null delimiter restores the default "; ".
  m_strDelimiter = lpszDelimiter != nullptr ? lpszDelimiter : L"; ";
}

namespace {

CString key_name(const ACCEL& a) {
  WORD key = a.key;
  // Without FVIRTKEY the key field is a character code, so it is shown as that character.
  if ((a.fVirt & FVIRTKEY) == 0) return CString(static_cast<wchar_t>(key));
  // Virtual-key codes for letters and digits equal their ASCII codes and can be shown directly.
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
    return CString(static_cast<wchar_t>(key));
  if (key >= VK_F1 && key <= VK_F24) {
    CString s;
    // For example, VK_F5 gives "F5".
    s.Format(L"F%d", key - VK_F1 + 1);
    return s;
  }
  UINT scan = ::MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  switch (key) {  // keys of the extended block
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
    case VK_DIVIDE:
      // Sets the extended-key bit for these keys. The name then comes from the navigation-block
      // key, not the numeric-keypad key with the same scan code.
      scan |= 0x100;
      break;
    default:
      break;
  }
  wchar_t buf[64] = {};
  // GetKeyNameTextW expects the scan code in bits 16 to 23, and the extended flag lands in bit 24.
  if (::GetKeyNameTextW(static_cast<LONG>(scan << 16), buf, 64) > 0) return buf;
  CString s;
  // Keys the system cannot name are shown as hex. For example, 0xBA gives "0xBA".
  s.Format(L"0x%02X", key);
  return s;
}

}  // namespace

BOOL CKeyboardManager::FindDefaultAccelerator(UINT uiCmd, CString& str, CFrameWnd* pWndFrame,
                                              BOOL) {
  str.Empty();
  if (pWndFrame == nullptr) return FALSE;
  HACCEL table = pWndFrame->GetDefaultAccelerator();
  if (table == nullptr) return FALSE;
  // The first call only counts the entries; the second call copies them.
  int n = ::CopyAcceleratorTableW(table, nullptr, 0);
  if (n <= 0) return FALSE;
  std::vector<ACCEL> keys(static_cast<size_t>(n));
  ::CopyAcceleratorTableW(table, keys.data(), n);
  for (const ACCEL& a : keys) {
    if (a.cmd != uiCmd) continue;
    CString one;
    // Modifiers always come in the order Ctrl, Shift, Alt. For example, FCONTROL | FSHIFT with 'S'
    // gives "Ctrl+Shift+S".
    if (a.fVirt & FCONTROL) one += L"Ctrl+";
    if (a.fVirt & FSHIFT) one += L"Shift+";
    if (a.fVirt & FALT) one += L"Alt+";
    one += key_name(a);
    // With several matching entries the texts are joined, for example "Ctrl+S; F12".
    if (!str.IsEmpty()) str += m_strDelimiter;
    str += one;
    // Unless ShowAllAccelerators turned it on, only the first matching entry is used.
    if (!m_bAllAccelerators) break;
  }
  // TRUE only when at least one entry matched uiCmd.
  return !str.IsEmpty();
}

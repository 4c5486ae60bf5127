// The library's toolbar.
#include "MvToolBar.h"

#include "MvToolBarMenuButton.h"

// The edit-box button is built beside this toolbar; until it is present
// every button follows the base rule.
#if __has_include("MvToolBarEditBoxButton.h")
#include "MvToolBarEditBoxButton.h"
// Set only when the edit-box header is found. It enables the edit-box branch in
// NotifyControlCommand.
#define MV_TOOLBAR_EDIT_BOX_BUTTON 1
#endif

IMPLEMENT_SERIAL(CMvToolBar, CMFCToolBar, VERSIONABLE_SCHEMA | 1)

BEGIN_MESSAGE_MAP(CMvToolBar, CMFCToolBar)
  ON_WM_CREATE()
  ON_WM_STYLECHANGED()
END_MESSAGE_MAP()

namespace {

// Runs load once more with the program's own module as the resource
// handle, which is put back afterwards in every case.
template <class F>
BOOL load_from_program_module(F&& load) {
  // The guard restores the saved resource handle on return and on an exception alike.
  AFX_MODULE_STATE* state = AfxGetModuleState();
  struct restore {
    AFX_MODULE_STATE* state;
    HINSTANCE saved;
    ~restore() { state->m_hCurrentResourceHandle = saved; }
  } guard{state, state->m_hCurrentResourceHandle};
  state->m_hCurrentResourceHandle = state->m_hCurrentInstanceHandle;
  return load();
}

}  // namespace

// Tries the current resource module first. Only on failure does it load again from the program's
// own module.
BOOL CMvToolBar::LoadBitmapEx(CMFCToolBarInfo& params, BOOL bLocked) {
  BOOL result = CMFCToolBar::LoadBitmapEx(params, bLocked);
  if (result) return result;
  return load_from_program_module([&] { return CMFCToolBar::LoadBitmapEx(params, bLocked); });
}

// Same retry as LoadBitmapEx, for the toolbar resource.
BOOL CMvToolBar::LoadToolBarEx(UINT uiToolbarResID, CMFCToolBarInfo& params, BOOL bLocked) {
  BOOL result = CMFCToolBar::LoadToolBarEx(uiToolbarResID, params, bLocked);
  if (result) return result;
  return load_from_program_module(
      [&] { return CMFCToolBar::LoadToolBarEx(uiToolbarResID, params, bLocked); });
}

BOOL CMvToolBar::NotifyControlCommand(CMFCToolBarButton* pButton, BOOL bAccelerator,
                                      int nNotifyCode, WPARAM wParam, LPARAM lParam) {
#ifdef MV_TOOLBAR_EDIT_BOX_BUTTON
  // While the program itself sets the edit text, the button hears of it but
  // the owner is not told.
  auto* edit = DYNAMIC_DOWNCAST(CMvToolBarEditBoxButton, pButton);
  if (edit != nullptr && edit->IsChangingText()) {
    edit->NotifyCommand(nNotifyCode);
    return TRUE;
  }
#endif
  return CMFCToolBar::NotifyControlCommand(pButton, bAccelerator, nNotifyCode, wParam, lParam);
}

// Returns -1 when tooltips are off or no text is found. Otherwise it returns the button's command
// id, or 0 for a button with id -1.
INT_PTR CMvToolBar::OnToolHitTest(CPoint point, TOOLINFO* pTI) const {
  if (!GetShowTooltips()) return -1;
  auto* self = const_cast<CMvToolBar*>(this);
  const int index = self->HitTest(point);
  POSITION pos = index == -1 ? nullptr : m_Buttons.FindIndex(index);
  // Child windows (the controls of buttons among them) only when no button is hit.
  if (pos == nullptr) return CWnd::OnToolHitTest(point, pTI);
  auto* button = DYNAMIC_DOWNCAST(CMFCToolBarButton, m_Buttons.GetAt(pos));
  // Throws when the list element is not a toolbar button.
  if (button == nullptr) AfxThrowInvalidArgException();

  const UINT ownId = button->m_nID;
  const INT_PTR result = ownId == static_cast<UINT>(-1) ? 0 : static_cast<INT_PTR>(ownId);
  // Without a TOOLINFO, only the id is returned.
  if (pTI == nullptr) return result;

  // Text and description follow the tooltip command; keys, tool id and
  // result follow the button's own command.
  UINT tipId = ownId;
  if (ownId == static_cast<UINT>(-1)) {
    if (auto* menu = DYNAMIC_DOWNCAST(CMvToolBarMenuButton, button))
      tipId = static_cast<UINT>(menu->m_nTooltipID);
  }

  CString text;
  // An OnUserToolTip override wins. Next, buttons without a usable id, and user buttons, show
  // their text with ampersands removed. User tools show their text as is. Otherwise the part after
  // the first newline of the string resource is used. For example, "Open a file\nOpen" gives
  // "Open".
  if (!OnUserToolTip(button, text)) {
    if ((tipId == 0 || tipId == static_cast<UINT>(-1) || button->m_bUserButton) &&
        !button->m_strText.IsEmpty()) {
      text = button->m_strText;
      text.Remove(L'&');
    } else if (afxUserToolsManager != nullptr && afxUserToolsManager->IsUserToolCmd(ownId)) {
      text = button->m_strText;
    } else {
      CString full;
      text.Empty();
      if (full.LoadString(tipId)) AfxExtractSubString(text, full, 1, L'\n');
    }
  }
  if (text.IsEmpty()) return -1;

  // Shortcut keys are looked up in the top-level frame, then in its active frame. For example,
  // "Open" becomes "Open (Ctrl+O)".
  if (ownId != 0 && ownId != static_cast<UINT>(-1) && m_bShowShortcutKeys) {
    CFrameWnd* top = g_pTopLevelFrame;
    if (top == nullptr) {
      CFrameWnd* parent = GetParentFrame();
      top = parent != nullptr ? parent->GetTopLevelFrame() : nullptr;
    }
    CString keys;
    if (top != nullptr && !CKeyboardManager::FindDefaultAccelerator(ownId, keys, top, TRUE)) {
      if (CFrameWnd* active = top->GetActiveFrame())
        CKeyboardManager::FindDefaultAccelerator(ownId, keys, active, FALSE);
    }
    if (!keys.IsEmpty()) text += L" (" + keys + L")";
  }

  // The description is the frame's message string for the tooltip command, left empty without a
  // frame.
  CString description;
  CFrameWnd* frame = GetParentFrame();
  if (frame != nullptr && frame->GetSafeHwnd() != nullptr)
    frame->GetMessageString(tipId, description);

  CTooltipManager::SetTooltipText(pTI, m_pToolTip, AFX_TOOLTIP_TYPE_TOOLBAR, text, description);
  // The tool covers the button's rectangle in this toolbar, with the result as its id.
  self->GetItemRect(index, &pTI->rect);
  pTI->uId = static_cast<UINT_PTR>(result);
  pTI->hwnd = m_hWnd;
  return result;
}

// A toolbar created right-to-left gives its tooltip right-to-left layout too, then repaints it.
int CMvToolBar::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  if (CMFCToolBar::OnCreate(lpCreateStruct) == -1) return -1;
  auto* tip = DYNAMIC_DOWNCAST(CMFCToolTipCtrl, m_pToolTip);
  if (tip != nullptr && tip->GetSafeHwnd() != nullptr && (GetExStyle() & WS_EX_LAYOUTRTL) != 0 &&
      (tip->GetExStyle() & WS_EX_LAYOUTRTL) == 0) {
    tip->ModifyStyleEx(0, WS_EX_LAYOUTRTL);
    tip->Invalidate(TRUE);
  }
  return 0;
}

void CMvToolBar::OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct) {
  CPane::OnStyleChanged(nStyleType, lpStyleStruct);
  if (nStyleType != GWL_EXSTYLE || lpStyleStruct == nullptr) return;
  const DWORD newRtl = lpStyleStruct->styleNew & WS_EX_LAYOUTRTL;
  // The XOR keeps only a change in the right-to-left bit. Any other style change returns here.
  if (((lpStyleStruct->styleOld ^ lpStyleStruct->styleNew) & WS_EX_LAYOUTRTL) == 0) return;
  auto* tip = DYNAMIC_DOWNCAST(CMFCToolTipCtrl, m_pToolTip);
  if (tip == nullptr || tip->GetSafeHwnd() == nullptr) return;
  // The tooltip's layout is changed only when it differs from the toolbar's new layout.
  if ((tip->GetExStyle() & WS_EX_LAYOUTRTL) != newRtl) {
    if (newRtl)
      tip->ModifyStyleEx(0, WS_EX_LAYOUTRTL);
    else
      tip->ModifyStyleEx(WS_EX_LAYOUTRTL, 0);
    tip->Invalidate(TRUE);
  }
}

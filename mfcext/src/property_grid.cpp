// The property grid control: creation from its window class, editing rules,
// keyboard, owner notifications, the dialog's Cancel hook and the name column.
#include "property_grid.hpp"

#include <mv/subclass.hpp>
#include <mv/ui_hooks.hpp>

#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

// Each id is registered by name, so every module in the session that registers the same string
// gets the same number; the grid sends SELCHANGE to its owner and handles ENDEDIT and EDIT_BUTTON
// in its message map.
UINT MVMSG_PROPERTYGRID_SELCHANGE = ::RegisterWindowMessageW(L"MVMSG_PROPERTYGRID_SELCHANGE");
UINT MVMSG_PROPERTYGRID_ENDEDIT = ::RegisterWindowMessageW(L"MVMSG_PROPERTYGRID_ENDEDIT");
UINT MVMSG_PROPERTYGRID_EDIT_BUTTON = ::RegisterWindowMessageW(L"MVMSG_PROPERTYGRID_EDIT_BUTTON");
UINT MVMSG_PROPERTYGRID_ICON_CLICK = ::RegisterWindowMessageW(L"MVMSG_PROPERTYGRID_ICON_CLICK");

namespace {

// A window created with this class name, for example from a dialog template, starts in
// WindowProcBootstrap, which attaches a grid object on its first message.
constexpr wchar_t kGridClass[] = L"MvPropertyGridCtrl";

// Registers the window class once per process; true when the class is ours.
bool register_grid_class() {
  // call_once runs the lookup-or-register step once even when several threads call in, and
  // registered keeps that step's result for every later call.
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    WNDCLASSW wc{};
    // If a class of this name already exists, nothing is registered, and the result is true only
    // when that class's procedure is this module's bootstrap.
    if (::GetClassInfoW(::GetModuleHandleW(nullptr), kGridClass, &wc)) {
      registered = wc.lpfnWndProc == &CMvPropertyGridCtrl::WindowProcBootstrap;
      return;
    }
    wc = WNDCLASSW{};
    // CS_GLOBALCLASS lets the class be found by name from any module in the process; CS_DBLCLKS is
    // what lets WM_LBUTTONDBLCLK reach OnLButtonDblClk, which fits the name column.
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
    wc.lpfnWndProc = &CMvPropertyGridCtrl::WindowProcBootstrap;
    wc.hInstance = nullptr;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A system colour brush is given as its colour index plus one, so this selects the button-face
    // colour.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kGridClass;
    registered = ::RegisterClassW(&wc) != 0;
  });
  return registered;
}

// Calling the function during static initialisation registers the class when the module loads,
// before any dialog can create a grid window.
[[maybe_unused]] const bool g_gridClassRegistered = register_grid_class();

// True only for one of the library's own properties with hold_editing set together with at least
// one of keep_combo_focus, in_button_action or hold_editing_busy; EndEditItem then refuses to end
// the edit. A null or foreign property gives false.
bool holds_editing(const CMFCPropertyGridProperty* prop) {
  auto* p = DYNAMIC_DOWNCAST(CMvPropertyGridProperty, const_cast<CMFCPropertyGridProperty*>(prop));
  if (p == nullptr) return false;
  using namespace mv::property_flags;
  return (p->m_dwExFlags & hold_editing) != 0 &&
         (p->m_dwExFlags & (keep_combo_focus | in_button_action | hold_editing_busy)) != 0;
}

// Asks the in-place combo whether its list is open; false for a null property, a missing combo
// object, or a combo that has no window.
bool combo_dropped(const CMFCPropertyGridProperty* prop) {
  return prop != nullptr && prop->m_pWndCombo != nullptr && prop->m_pWndCombo->m_hWnd != nullptr &&
         prop->m_pWndCombo->SendMessage(CB_GETDROPPEDSTATE) != 0;
}

// Messages for which RelayToToolTips forwards the event and hides the in-place tooltip;
// WM_MOUSEMOVE takes a separate path there.
bool is_key_or_mouse_button(UINT message) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_NCMBUTTONUP:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
      return true;
    default:
      return false;
  }
}

// Returns early on a null window or when the RTL bit already matches, so an unchanged window is
// not repainted; RDW_FRAME repaints the non-client area too.
void set_layout_rtl(HWND window, bool rtl) {
  if (window == nullptr) return;
  const LONG ex = ::GetWindowLongW(window, GWL_EXSTYLE);
  const LONG updated = rtl ? (ex | WS_EX_LAYOUTRTL) : (ex & ~WS_EX_LAYOUTRTL);
  if (updated == ex) return;
  ::SetWindowLongW(window, GWL_EXSTYLE, updated);
  ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

// Used after WM_SETREDRAW is turned back on: invalidates and erases the grid and its child windows
// and paints them at once, since painting was held off during the walk.
constexpr UINT kRedrawAll = RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW;

}  // namespace

// The hook's default processing runs first, so the grid handles WM_NCDESTROY and detaches before
// its object is deleted; the saved result is then returned.
LRESULT mv::details::auto_delete_ctrl::operator()(subclass_manager::message& m) const {
  const LRESULT result = m.default_processing();
  delete ctrl;
  return result;
}

// Dynamic creation lets WindowProcBootstrap build the object through its runtime class.
IMPLEMENT_DYNCREATE(CMvPropertyGridCtrl, CMFCPropertyGridCtrl)

bool CMvPropertyGridCtrl::s_bColoredRowDrawing = false;

// The in-place controls' notifications, combo kill focus and spin delta, are matched by
// AFX_PROPLIST_ID_INPLACE, the id those controls carry.
BEGIN_MESSAGE_MAP(CMvPropertyGridCtrl, CMFCPropertyGridCtrl)
  ON_WM_NCCREATE()
  ON_WM_NCDESTROY()
  ON_WM_CREATE()
  ON_MESSAGE(WM_INITIALUPDATE, &CMvPropertyGridCtrl::OnInitialUpdate)
  ON_WM_ENABLE()
  ON_WM_STYLECHANGED()
  ON_WM_SIZE()
  ON_WM_LBUTTONUP()
  ON_WM_LBUTTONDBLCLK()
  ON_CBN_KILLFOCUS(AFX_PROPLIST_ID_INPLACE, &CMvPropertyGridCtrl::OnComboKillFocus)
  ON_REGISTERED_MESSAGE(MVMSG_PROPERTYGRID_ENDEDIT, &CMvPropertyGridCtrl::OnEndEditMsg)
  ON_REGISTERED_MESSAGE(MVMSG_PROPERTYGRID_EDIT_BUTTON, &CMvPropertyGridCtrl::OnEditButtonMsg)
  ON_COMMAND(ID_EDIT_SELECT_ALL, &CMvPropertyGridCtrl::OnSelectAll)
  ON_WM_DESTROY()
  ON_WM_MEASUREITEM()
  ON_WM_CTLCOLOR()
  ON_NOTIFY(UDN_DELTAPOS, AFX_PROPLIST_ID_INPLACE, &CMvPropertyGridCtrl::OnSpinDeltaPos)
END_MESSAGE_MAP()

CMvPropertyGridCtrl::CMvPropertyGridCtrl() { m_clrGray = static_cast<COLORREF>(-1); }

// OnNcDestroy also destroys the accelerator table and nulls the handle, so the table is destroyed
// here only when the window never went through that.
CMvPropertyGridCtrl::~CMvPropertyGridCtrl() {
  m_pHelper.reset();
  if (m_hAccel != nullptr) {
    ::DestroyAcceleratorTable(m_hAccel);
    m_hAccel = nullptr;
  }
}

// On the first message a window of the registered class receives, this creates a grid, attaches it
// and swaps in MFC's window procedure, so every later message goes through the message map.
LRESULT CALLBACK CMvPropertyGridCtrl::WindowProcBootstrap(HWND hWnd, UINT message, WPARAM wParam,
                                                          LPARAM lParam) {
  // The system calls this procedure: a grid that cannot be set up leaves the
  // window to default processing (and this procedure) instead of throwing.
  std::unique_ptr<CMvPropertyGridCtrl> grid;
  try {
    grid.reset(
        static_cast<CMvPropertyGridCtrl*>(RUNTIME_CLASS(CMvPropertyGridCtrl)->CreateObject()));
    // When creation or attaching fails, the window keeps this procedure, so the next message tries
    // again; this message gets default processing.
    if (grid == nullptr || !grid->Attach(hWnd))
      return ::DefWindowProcW(hWnd, message, wParam, lParam);
    ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxGetAfxWndProc()));
    // The WM_NCDESTROY hook deletes the grid when the window goes away, tying the heap object's
    // life to the window.
    mv::details::subclass_manager::add_hook<mv::msg_traits<WM_NCDESTROY>>(
        hWnd, mv::details::auto_delete_ctrl{grid.get()});
  } catch (...) {
    mv::details::discard_exception();
    // The bootstrap procedure is restored and the object detached only when Attach had succeeded,
    // so unique_ptr deletes an object that no window still refers to.
    if (grid != nullptr && grid->m_hWnd == hWnd) {
      ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProcBootstrap));
      grid->Detach();
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
  }
  // From here the window's WM_NCDESTROY hook deletes the grid.
  grid.release();
  // The message that triggered the setup is passed to MFC's procedure, so it is handled like any
  // later message.
  return ::CallWindowProcW(AfxGetAfxWndProc(), hWnd, message, wParam, lParam);
}

// ---------------------------------------------------------------- overrides

HRESULT CMvPropertyGridCtrl::get_accState(VARIANT varChild, VARIANT* pvarState) {
  // VT_I4 is set before any branch, so every successful path returns an integer state.
  if (pvarState == nullptr) return E_INVALIDARG;
  pvarState->vt = VT_I4;
  // The grid itself reports state 0; any other child id is described from m_pAccProp. For example,
  // a selected, enabled group that is not a value list reports FOCUSABLE, SELECTABLE, SELECTED,
  // FOCUSED and READONLY.
  if (varChild.vt == VT_I4 && varChild.lVal == CHILDID_SELF) {
    pvarState->lVal = 0;
    return S_OK;
  }
  LONG state = STATE_SYSTEM_FOCUSABLE | STATE_SYSTEM_SELECTABLE;
  if (m_pAccProp != nullptr) {
    if (m_pAccProp->IsSelected()) state |= STATE_SYSTEM_SELECTED | STATE_SYSTEM_FOCUSED;
    if (!m_pAccProp->IsEnabled() || (m_pAccProp->IsGroup() && !m_pAccProp->IsValueList()))
      state |= STATE_SYSTEM_READONLY;
  }
  // A grid that is not editable, or is disabled, reports every child as read-only whatever the
  // property's own state.
  if (!m_bEditable || !m_bEnabled) state |= STATE_SYSTEM_READONLY;
  pvarState->lVal = state;
  return S_OK;
}

void CMvPropertyGridCtrl::UpdateColor(COLORREF color) {
  // Only a selected colour property takes the colour; any other selection, or none, ignores the
  // call.
  if (auto* prop = DYNAMIC_DOWNCAST(CMvPropertyGridColorProperty, m_pSel)) prop->ApplyColor(color);
}

void CMvPropertyGridCtrl::OnChangeSelection(CMFCPropertyGridProperty* pNewSel,
                                            CMFCPropertyGridProperty* pOldSel) {
  // GetSafeHwnd turns a missing owner into a null handle, so a grid with no owner sends no
  // notification.
  HWND owner = GetOwner()->GetSafeHwnd();
  if (owner == nullptr) return;
  // The owner gets the control id in wParam and a pointer to this two-element array, new selection
  // first, in lParam; the array lives only for the duration of SendMessage.
  CMFCPropertyGridProperty* props[2] = {pNewSel, pOldSel};
  ::SendMessageW(owner, MVMSG_PROPERTYGRID_SELCHANGE, static_cast<WPARAM>(GetDlgCtrlID()),
                 reinterpret_cast<LPARAM>(props));
}

// The current edit must end with its data committed before another property is edited. The result
// is TRUE even when OnEdit declines, so a caller learns only that these checks passed.
BOOL CMvPropertyGridCtrl::EditItem(CMFCPropertyGridProperty* pProp, LPPOINT lptClick) {
  if (!m_bEditable || !m_bEnabled || pProp == nullptr) return FALSE;
  if (!EndEditItem(TRUE)) return FALSE;
  if (pProp->IsGroup() && !pProp->IsValueList()) return FALSE;
  if (pProp->OnEdit(lptClick)) {
    pProp->Redraw();
    SetCurSel(pProp);
    // Capture keeps mouse input in the grid while the editor is open; EndEditItem releases it.
    SetCapture();
  }
  return TRUE;
}

void CMvPropertyGridCtrl::OnClickButton(CPoint point) {
  CMFCPropertyGridProperty* sel = m_pSel;
  if (sel == nullptr) return;
  // For list and bool properties the typed text is committed first, with committing_click set only
  // for that scope; if the commit fails, the editor text is reset to the stored value.
  if (sel->IsKindOf(RUNTIME_CLASS(CMvPropertyGridListProperty)) ||
      sel->IsKindOf(RUNTIME_CLASS(CMvPropertyGridBoolProperty))) {
    auto* prop = static_cast<CMvPropertyGridProperty*>(sel);
    const flag_scope committing(prop->m_dwExFlags, mv::property_flags::committing_click);
    if (!sel->OnUpdateValue() && sel->m_pWndInPlace != nullptr)
      sel->m_pWndInPlace->SetWindowText(sel->FormatProperty());
  }
  // The button action runs only when the value commits. A change is reported when the formatted
  // text differs, for example "Red" before and "Blue" after the click.
  if (sel->OnUpdateValue()) {
    const CString before = sel->FormatProperty();
    sel->OnClickButton(point);
    if (!(sel->FormatProperty() == before)) OnPropertyChanged(sel);
  }
}

BOOL CMvPropertyGridCtrl::EndEditItem(BOOL bUpdateData) {
  // A property that holds its edit blocks every caller, so EditItem, TabWalk and the Cancel hook
  // stop here too.
  if (holds_editing(m_pSel)) return FALSE;
  if (m_pSel != nullptr && m_pSel->IsInPlaceEditing()) {
    // With bUpdateData, both validation and the commit must succeed, otherwise the editor stays
    // open; without it, the edit ends and the typed text is dropped.
    if (bUpdateData && !(ValidateItemData(m_pSel) && m_pSel->OnUpdateValue())) return FALSE;
    if (!m_pSel->OnEndEdit()) return FALSE;
    // Capture is released only when the grid holds it, which pairs with SetCapture in EditItem.
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    m_pSel->Redraw();
  }
  return TRUE;
}

// ---------------------------------------------------------------- keys

void CMvPropertyGridCtrl::RelayToToolTips(MSG* pMsg) {
  // Key and button messages go to the tooltip and close the in-place tooltip; a mouse move with no
  // button or modifier held (wParam 0) also tracks the tooltip at the client point.
  if (is_key_or_mouse_button(pMsg->message)) {
    if (m_ToolTip.m_hWnd != nullptr)
      m_ToolTip.SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
    m_IPToolTip.Deactivate();
  } else if (pMsg->message == WM_MOUSEMOVE) {
    if (m_ToolTip.m_hWnd != nullptr)
      m_ToolTip.SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
    if (pMsg->wParam == 0) {
      CPoint pt = pMsg->pt;
      ScreenToClient(&pt);
      TrackToolTip(pt);
    }
  }
}

// The checks run in order, and the first one that handles the message relays it to the tooltips
// and returns; anything left goes to the base class.
BOOL CMvPropertyGridCtrl::PreTranslateMessage(MSG* pMsg) {
  const UINT message = pMsg->message;
  const WPARAM key = pMsg->wParam;
  CMFCPropertyGridProperty* sel = m_pSel;
  const bool is_key = message >= WM_KEYFIRST && message <= WM_KEYLAST;

  // Enter for a multi-line edit with ES_WANTRETURN returns FALSE, so normal dispatch gives it a
  // new line instead of letting the dialog take it; other keys then try the Ctrl+A accelerator,
  // which routes to OnSelectAll.
  if (is_key) {
    // Enter reaches a multi-line editor that wants it.
    if (message == WM_KEYDOWN && key == VK_RETURN && sel != nullptr && sel->IsEnabled() &&
        sel->IsInPlaceEditing() && sel->m_pWndInPlace != nullptr &&
        mv::is_window_class(sel->m_pWndInPlace->m_hWnd, L"Edit") &&
        (sel->m_pWndInPlace->GetStyle() & (ES_MULTILINE | ES_WANTRETURN)) ==
            (ES_MULTILINE | ES_WANTRETURN)) {
      RelayToToolTips(pMsg);
      return FALSE;
    }
    if (m_hAccel != nullptr && ::TranslateAcceleratorW(m_hWnd, m_hAccel, pMsg)) {
      RelayToToolTips(pMsg);
      return TRUE;
    }
  }

  // A dropped list gets its keys and wheel itself.
  if ((is_key || message == WM_MOUSEWHEEL) && sel != nullptr && sel->m_pWndCombo != nullptr) {
    // When the message targets the combo or one of its children while its list is open, the combo
    // pre-translates it or it is dispatched directly; returning TRUE keeps arrows, Enter and
    // Escape from dialog navigation.
    HWND combo = sel->m_pWndCombo->m_hWnd;
    if (combo != nullptr && (pMsg->hwnd == combo || ::IsChild(combo, pMsg->hwnd)) &&
        combo_dropped(sel)) {
      if (!sel->m_pWndCombo->PreTranslateMessage(pMsg)) {
        ::TranslateMessage(pMsg);
        ::DispatchMessageW(pMsg);
      }
      RelayToToolTips(pMsg);
      return TRUE;
    }
  }

  // F4 and Alt+Down open the drop-down list.
  if (m_bEditable && m_bEnabled && sel != nullptr && (sel->GetFlags() & AFX_PROP_HAS_LIST) != 0 &&
      ((message == WM_SYSKEYDOWN && key == VK_DOWN) || (message == WM_KEYDOWN && key == VK_F4))) {
    // Editing starts first if needed; the list opens only when closed, through OnClickButton at
    // (-1, -1). If editing cannot start, the key falls through.
    if ((sel->IsEnabled() && sel->IsInPlaceEditing()) || EditItem(sel, nullptr)) {
      if (!combo_dropped(sel)) sel->OnClickButton(CPoint(-1, -1));
      RelayToToolTips(pMsg);
      return TRUE;
    }
  }

  // The modifiers are read only for WM_KEYDOWN; for any other message all three stay false.
  bool shift = false, ctrl = false, alt = false;
  if (message == WM_KEYDOWN) {
    shift = ::GetKeyState(VK_SHIFT) < 0;
    ctrl = ::GetKeyState(VK_CONTROL) < 0;
    alt = ::GetKeyState(VK_MENU) < 0;
  }

  if (message == WM_KEYDOWN && key == VK_TAB && !ctrl && !alt) {
    // Shift+Tab walks backward only when something is selected; with no selection, the walk starts
    // forward from the first visible row. A false result leaves Tab to the base class.
    if (TabWalk(shift && sel != nullptr)) {
      RelayToToolTips(pMsg);
      return TRUE;
    }
  } else if (message == WM_KEYDOWN && !shift && !ctrl && !alt &&
             (sel == nullptr || !sel->IsInPlaceEditing())) {
    // Scrolling and selection keys reach the grid even inside a dialog.
    const bool move = key >= VK_PRIOR && key <= VK_DOWN;
    // Numpad + and - fold or unfold a selected group.
    const bool fold = (key == VK_ADD || key == VK_SUBTRACT) && sel != nullptr && sel->IsGroup();
    // VK_PRIOR through VK_DOWN covers Page Up, Page Down, End, Home and the four arrows; these go
    // straight to WindowProc, so a dialog cannot use them for navigation.
    if (move || fold) {
      WindowProc(message, pMsg->wParam, pMsg->lParam);
      RelayToToolTips(pMsg);
      return TRUE;
    }
  }
  return CMFCPropertyGridCtrl::PreTranslateMessage(pMsg);
}

bool CMvPropertyGridCtrl::TabWalk(bool bBackward) {
  CMFCPropertyGridProperty* sel = m_pSel;
  if (!bBackward && sel != nullptr && !sel->IsGroup() && !sel->IsInPlaceEditing() &&
      !(sel->IsKindOf(RUNTIME_CLASS(CMvPropertyGridButtonProperty)) && sel->m_bButtonIsFocused)) {
    // A forward Tab first tries to activate the current row, unless it is a group, is already
    // editing, or is a button property whose button has focus.
    if (ActivateSelection()) return true;
  }
  // If the edit cannot end, the result is false and PreTranslateMessage hands Tab to the base
  // class.
  if (!EndEditItem(TRUE)) return false;

  // The selection and scroll row are saved so that a walk that finds nothing can restore the view;
  // redraw is off so the rows stepped through do not flicker.
  CMFCPropertyGridProperty* const kept = m_pSel;
  const int keptRow = m_nVertScrollOffset;
  SendMessage(WM_SETREDRAW, FALSE);

  // Alphabetic mode walks the flat list of leaf properties; otherwise the top-level list is
  // walked, and HitTest reaches into children.
  const auto& list = m_bAlphabeticMode ? m_lstTerminalProps : m_lstProps;
  CMFCPropertyGridProperty* from = m_pSel;
  for (;;) {
    CMFCPropertyGridProperty* next = nullptr;
    if (from != nullptr) {
      const CRect& r = from->m_Rect;
      // The next row is found by hit-testing 2 pixels beyond the row's top or bottom at its right
      // edge: a row with bottom 40 and right 200 probes (199, 42). With no selection, the first
      // property with a non-empty rectangle is taken.
      const CPoint pt =
          bBackward ? CPoint(r.right - 1, r.top - 2) : CPoint(r.right - 1, r.bottom + 2);
      for (auto* p : list)
        if ((next = p->HitTest(pt)) != nullptr) break;
    } else {
      for (auto* p : list) {
        if (!p->m_Rect.IsRectEmpty()) {
          next = p;
          break;
        }
      }
    }
    // Disabled rows, and rows that will not activate, are passed over by continuing from them; the
    // loop ends when no row lies beyond.
    if (next == nullptr) break;
    SetCurSel(next);
    if (m_pSel == next && next->IsEnabled()) {
      EnsureVisible(next, FALSE);
      // A group ends the walk without being activated.
      if (next->IsGroup() || ActivateSelection()) {
        SendMessage(WM_SETREDRAW, TRUE);
        RedrawWindow(nullptr, nullptr, kRedrawAll);
        return true;
      }
    }
    from = next;
  }

  // When nothing was found, the view is restored; a control-parent dialog is then asked to move
  // focus to the next control (0) or the previous one (1).
  if (kept != nullptr) SetCurSel(kept);
  SetScrollRow(keptRow);
  SendMessage(WM_SETREDRAW, TRUE);
  RedrawWindow(nullptr, nullptr, kRedrawAll);
  if (CWnd* parent = GetParent();
      parent != nullptr && (parent->GetExStyle() & WS_EX_CONTROLPARENT) != 0)
    parent->PostMessage(WM_NEXTDLGCTL, bBackward ? 1 : 0, 0);
  return false;
}

BOOL CMvPropertyGridCtrl::ActivateSelection() {
  CMFCPropertyGridProperty* sel = m_pSel;
  if (sel == nullptr) return FALSE;
  // The library's own property types decide their Tab behaviour themselves.
  if (sel->IsKindOf(RUNTIME_CLASS(CMvPropertyGridProperty)) ||
      sel->IsKindOf(RUNTIME_CLASS(CMvPropertyGridGroupProperty)) ||
      sel->IsKindOf(RUNTIME_CLASS(CMvPropertyGridColorProperty)))
    return sel->OnActivateByTab();
  if (sel->IsInPlaceEditing()) {
    if ((sel->GetFlags() & AFX_PROP_HAS_BUTTON) == 0) return FALSE;
    // For an editor that has a button, Tab toggles focus between the editor and the button, and
    // only the button is repainted.
    sel->m_bButtonIsFocused = !sel->m_bButtonIsFocused;
    RedrawWindow(sel->m_rectButton, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return TRUE;
  }
  if (!sel->IsEnabled()) return FALSE;
  if (!EditItem(sel, nullptr)) return FALSE;
  // A newly opened Edit editor gets all its text selected, with the caret scrolled into view.
  if (sel->m_pWndInPlace != nullptr && mv::is_window_class(sel->m_pWndInPlace->m_hWnd, L"Edit")) {
    sel->m_pWndInPlace->SendMessage(EM_SETSEL, 0, -1);
    sel->m_pWndInPlace->SendMessage(EM_SCROLLCARET);
  }
  return TRUE;
}

void CMvPropertyGridCtrl::SetScrollRow(int nRow) {
  // Returns when there is nothing to scroll.
  if (m_nVertScrollTotal == 0) return;
  m_IPToolTip.Hide();
  EndEditItem(TRUE);
  // Rows are clamped to 0 through total minus page plus one: with a total of 30 and a page of 10,
  // rows 0..21 are allowed; a negative upper bound becomes 0.
  nRow = std::clamp(nRow, 0, std::max(0, m_nVertScrollTotal - m_nVertScrollPage + 1));
  const int old = m_nVertScrollOffset;
  m_nVertScrollOffset = nRow;
  if (nRow == old) return;
  if (m_wndScrollVert.m_hWnd != nullptr) ::SetScrollPos(m_wndScrollVert.m_hWnd, SB_CTL, nRow, TRUE);
  // Properties are repositioned before the pixels move. The scroll is (old - new) rows times the
  // row height: old 5, new 3, height 20 gives 40 pixels down, and only the exposed strip is
  // repainted.
  ReposProperties();
  ::ScrollWindowEx(m_hWnd, 0, (old - nRow) * m_nRowHeight, &m_rectList, &m_rectList, nullptr,
                   nullptr, SW_INVALIDATE | SW_ERASE);
  if (m_pSel != nullptr && !m_pSel->m_rectButton.IsRectEmpty())
    RedrawWindow(m_pSel->m_rectButton, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

int CMvPropertyGridCtrl::BoundNameWidth(int nWidth, int nClientWidth) const {
  // The width is kept between the row height plus 5 and the client width less a scroll bar and 5.
  // With a height of 20, a client width of 300 and a scroll bar of 17, that gives 25..278. When
  // the client is narrower, the upper bound wins, since min is applied last.
  const int lower = m_nRowHeight + 5;
  const int upper = nClientWidth - ::GetSystemMetrics(SM_CXHSCROLL) - 5;
  return std::min(upper, std::max(lower, nWidth));
}

// ---------------------------------------------------------------- message handlers

BOOL CMvPropertyGridCtrl::OnNcCreate(LPCREATESTRUCT lpCreateStruct) {
  // A sunken client edge from a dialog template becomes a thin border.
  if ((lpCreateStruct->dwExStyle & WS_EX_CLIENTEDGE) != 0) {
    // The change is written to both the CREATESTRUCT and the window, so default non-client
    // creation already sees the thin border.
    lpCreateStruct->style |= WS_BORDER;
    lpCreateStruct->dwExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    ::SetWindowLongW(m_hWnd, GWL_STYLE, lpCreateStruct->style);
    ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(lpCreateStruct->dwExStyle));
  }
  return static_cast<BOOL>(Default());
}

void CMvPropertyGridCtrl::OnNcDestroy() {
  if (m_hAccel != nullptr) {
    ::DestroyAcceleratorTable(m_hAccel);
    m_hAccel = nullptr;
  }
  // With m_bCreated false, OnStyleChanged ignores style changes once the window is gone.
  m_bCreated = false;
  m_bEnabled = false;
  m_clrSavedBackground = static_cast<COLORREF>(-1);
  CMFCPropertyGridCtrl::OnNcDestroy();
}

int CMvPropertyGridCtrl::OnCreate(LPCREATESTRUCT lpCreateStruct) {
  // Set before the base OnCreate, so style changes raised during base creation are handled.
  m_bCreated = true;
  if (CMFCPropertyGridCtrl::OnCreate(lpCreateStruct) == -1) return -1;
  // A maximum width of 32767 turns on multi-line tooltips that wrap only where a line is too long
  // to fit.
  if (m_ToolTip.m_hWnd != nullptr) m_ToolTip.SendMessage(TTM_SETMAXTIPWIDTH, 0, 32767);
  if ((GetExStyle() & WS_EX_LAYOUTRTL) != 0) SetToolTipsLayout(true, false);
  m_bEnabled = IsWindowEnabled() != FALSE;
  if (!m_bEnabled) UpdateDisabledColors(false);
  // A width of 0 makes the first OnSize start the name column at half the client width.
  m_nLeftColumnWidth = 0;
  SetVSDotNetLook(TRUE);
  SetGroupNameFullWidth(TRUE, FALSE);
  // Ctrl+A sends ID_EDIT_SELECT_ALL. Any earlier table is destroyed before it is replaced, and if
  // creation fails the handle is null and accelerators are skipped.
  ACCEL accel{FCONTROL | FNOINVERT | FVIRTKEY, 'A', ID_EDIT_SELECT_ALL};
  HACCEL table = ::CreateAcceleratorTableW(&accel, 1);
  if (m_hAccel != nullptr) ::DestroyAcceleratorTable(m_hAccel);
  m_hAccel = table;
  return 0;
}

LRESULT CMvPropertyGridCtrl::OnInitialUpdate(WPARAM, LPARAM) {
  if (auto* dialog = DYNAMIC_DOWNCAST(CDialog, GetTopLevelParent()))
    MvPropertyGridCancelHook(dialog, this);
  return 0;
}

// Disabling drops an open edit without committing it.
void CMvPropertyGridCtrl::OnEnable(BOOL bEnable) {
  m_bEnabled = bEnable != FALSE;
  if (!m_bEnabled) EndEditItem(FALSE);
  UpdateDisabledColors(m_bEnabled);
  Invalidate();
  Default();
}

void CMvPropertyGridCtrl::SetToolTipsLayout(bool bRtl, bool bHeader) {
  set_layout_rtl(m_ToolTip.m_hWnd, bRtl);
  set_layout_rtl(m_IPToolTip.m_hWnd, bRtl);
  if (bHeader) set_layout_rtl(m_wndHeader.m_hWnd, bRtl);
}

void CMvPropertyGridCtrl::OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct) {
  if (!m_bCreated) return;
  Default();
  AdjustLayout();
  // The tooltips and the header are mirrored only when the RTL bit itself changed in the extended
  // style.
  if (nStyleType == GWL_EXSTYLE &&
      ((lpStyleStruct->styleOld ^ lpStyleStruct->styleNew) & WS_EX_LAYOUTRTL) != 0)
    SetToolTipsLayout((lpStyleStruct->styleNew & WS_EX_LAYOUTRTL) != 0, true);
}

void CMvPropertyGridCtrl::OnSize(UINT, int cx, int) {
  Default();
  // A refused commit falls back to ending without a commit, which a holding property can still
  // refuse.
  if (!EndEditItem(TRUE)) EndEditItem(FALSE);
  if (cx > 0) {
    // For example, a first size of 400 starts the column at 200, which is then bounded.
    if (m_nLeftColumnWidth <= 0) m_nLeftColumnWidth = cx / 2;
    m_nLeftColumnWidth = BoundNameWidth(m_nLeftColumnWidth, cx);
  }
  AdjustLayout();
}

void CMvPropertyGridCtrl::OnLButtonUp(UINT nFlags, CPoint point) {
  CMFCPropertyGridCtrl::OnLButtonUp(nFlags, point);
}

void CMvPropertyGridCtrl::OnLButtonDblClk(UINT nFlags, CPoint point) {
  // A double click above the list bottom within 2 pixels of the column divider fits the column;
  // anywhere else gets base handling.
  if (point.y > m_rectList.bottom ||
      std::abs(point.x - (m_rectList.left + m_nLeftColumnWidth)) > 2) {
    CMFCPropertyGridCtrl::OnLButtonDblClk(nFlags, point);
    return;
  }
  Default();
  // Fit the name column to the widest name.
  int width = -1;
  {
    CClientDC dc(this);
    // The grid's own font is selected, so measured widths match the drawn names; width starts at
    // -1 and is passed by reference through every GetNameWidth call.
    HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (font == nullptr) font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    HGDIOBJ old = ::SelectObject(dc.m_hDC, font);
    for (auto* prop : m_bAlphabeticMode ? m_lstTerminalProps : m_lstProps) {
      if (auto* own = DYNAMIC_DOWNCAST(CMvPropertyGridProperty, prop))
        own->GetNameWidth(&dc, width);
      else
        GetNameWidth(&dc, prop, width);
    }
    ::SelectObject(dc.m_hDC, old);
  }
  const int list = m_rectList.right - m_rectList.left;
  // If width is still -1, half the list is used; otherwise it is capped at two thirds, so a list
  // of 300 caps a measured 250 at 200 before BoundNameWidth.
  if (width == -1)
    width = list / 2;
  else if (width > 2 * list / 3)
    width = 2 * list / 3;
  CRect client;
  GetClientRect(client);
  m_nLeftColumnWidth = BoundNameWidth(width, client.Width());
  AdjustLayout();
}

void CMvPropertyGridCtrl::OnComboKillFocus() {
  CMFCPropertyGridProperty* sel = m_pSel;
  if (sel == nullptr) return;
  // A property that asks to keep combo focus, or focus that moves to a window inside the grid such
  // as the combo's own edit or list, keeps the edit open.
  if (auto* own = DYNAMIC_DOWNCAST(CMvPropertyGridProperty, sel);
      own != nullptr && (own->m_dwExFlags & mv::property_flags::keep_combo_focus) != 0)
    return;
  if (sel->m_pWndCombo == nullptr || !sel->IsEnabled()) return;
  HWND focus = ::GetFocus();
  if (focus != nullptr && ::IsChild(m_hWnd, focus)) return;
  // A refused commit puts focus back on the combo; otherwise the base kill-focus handling runs.
  if (!EndEditItem(TRUE)) {
    if (sel->m_pWndCombo != nullptr) sel->m_pWndCombo->SetFocus();
    return;
  }
  CMFCPropertyGridCtrl::OnKillFocus(CWnd::FromHandle(focus));
}

// Returns 0 when the edit ended with a commit. Otherwise, a non-zero wParam discards the edit,
// while 0 leaves it open with focus back in the editor; both return 1.
LRESULT CMvPropertyGridCtrl::OnEndEditMsg(WPARAM wParam, LPARAM) {
  if (EndEditItem(TRUE)) return 0;
  if (wParam != 0) {
    EndEditItem(FALSE);
    return 1;
  }
  if (m_pSel != nullptr && m_pSel->m_pWndInPlace != nullptr) m_pSel->m_pWndInPlace->SetFocus();
  return 1;
}

LRESULT CMvPropertyGridCtrl::OnEditButtonMsg(WPARAM wParam, LPARAM lParam) {
  // The pointer is only compared until it is known to be the selection.
  if (m_pSel != nullptr && reinterpret_cast<CMFCPropertyGridProperty*>(wParam) == m_pSel) {
    // lParam packs signed x and y, which are unpacked with GET_X_LPARAM and GET_Y_LPARAM.
    if (auto* prop = DYNAMIC_DOWNCAST(CMvPropertyGridProperty, m_pSel))
      prop->OnEditButton(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  }
  return 0;
}

void CMvPropertyGridCtrl::OnSelectAll() {
  auto* prop = DYNAMIC_DOWNCAST(CMvPropertyGridProperty, m_pSel);
  if (prop == nullptr || !prop->IsInPlaceEditing() || prop->m_pWndInPlace == nullptr) return;
  // EM_SETSEL is sent only to editors that report DLGC_HASSETSEL.
  if ((prop->m_pWndInPlace->SendMessage(WM_GETDLGCODE) & DLGC_HASSETSEL) != 0)
    prop->m_pWndInPlace->SendMessage(EM_SETSEL, 0, -1);
}

void CMvPropertyGridCtrl::OnDestroy() {
  // Destroying the window ends an open edit without committing it.
  if (m_pSel != nullptr && m_pSel->IsInPlaceEditing()) EndEditItem(FALSE);
  CMFCPropertyGridCtrl::OnDestroy();
}

void CMvPropertyGridCtrl::OnMeasureItem(int nIDCtl, LPMEASUREITEMSTRUCT lpMeasureItemStruct) {
  if (lpMeasureItemStruct->CtlType == ODT_COMBOBOX && m_pMeasureItemProp != nullptr &&
      m_pMeasureItemProp->m_pWndCombo != nullptr) {
    // A measure request for an owner-drawn combo goes back to that combo, so it measures its own
    // items; m_pMeasureItemProp names whose combo it is.
    m_pMeasureItemProp->m_pWndCombo->SendChildNotifyLastMsg();
    return;
  }
  CWnd::OnMeasureItem(nIDCtl, lpMeasureItemStruct);
}

void CMvPropertyGridCtrl::OnSpinDeltaPos(NMHDR* pNMHDR, LRESULT* pResult) {
  *pResult = 0;
  // The posted update runs after the spin control has changed its buddy. A result of 1 means the
  // property consumed the delta, which stops the spin control's own change.
  PostMessage(AFX_WM_PROPGRID_UPDATE_SPIN);
  auto* prop = DYNAMIC_DOWNCAST(CMvPropertyGridProperty, m_pSel);
  if (prop != nullptr && prop->IsInPlaceEditing() &&
      prop->OnSpinDelta(reinterpret_cast<NMUPDOWN*>(pNMHDR)->iDelta))
    *pResult = 1;
}

// ---------------------------------------------------------------- Cancel hook

void MvPropertyGridCancelHook(CDialog* pDialog, CMvPropertyGridCtrl* pGrid) {
  // The hook is installed on the dialog's IDCANCEL button and runs on its mouse-down.
  HWND cancel = ::GetDlgItem(pDialog->GetSafeHwnd(), IDCANCEL);
  HWND grid = pGrid->GetSafeHwnd();
  // The grid is found again through its window at each click, so a grid
  // destroyed before its dialog is left alone.
  mv::details::subclass_manager::add_hook<mv::msg_traits<WM_LBUTTONDOWN>>(
      cancel, [grid](mv::details::subclass_manager::message& m) -> LRESULT {
        // FromHandlePermanent finds only an MFC object still attached to the window. The edit is
        // committed, or discarded on refusal, before default processing lets the click go on.
        auto* target = dynamic_cast<CMvPropertyGridCtrl*>(CWnd::FromHandlePermanent(grid));
        if (target != nullptr && ::IsWindow(grid) && !target->EndEditItem(TRUE))
          target->EndEditItem(FALSE);
        return m.default_processing();
      });
}

// What the library's toolbar buttons share: the owner of a button's toolbar,
// and labels measured and drawn with the toolbar's global font and colour.
#pragma once

#include <MvToolBarLabel.h>

#include <afxpopupmenu.h>
#include <afxtoolbar.h>

#ifndef WM_SETMESSAGESTRING
#define WM_SETMESSAGESTRING 0x0362
#endif

namespace mfc::details {

// The owner of the toolbar that holds a button (its owner window, else its
// parent), when the button's parent is a toolbar; else null.
inline CWnd* toolbar_owner(CWnd* parent) {
  if (parent == nullptr || !parent->IsKindOf(RUNTIME_CLASS(CMFCToolBar))) return nullptr;
  return parent->GetOwner();
}

// When a control of a button that is being disabled has the focus, the focus
// goes to the toolbar's owner.
inline void move_focus_off(HWND control, CWnd* parent) {
  if (control == nullptr || ::GetFocus() != control) return;
  if (CWnd* owner = toolbar_owner(parent)) owner->SetFocus();
}

inline bool is_popup_menu_bar(CMFCToolBar* toolbar) {
  return toolbar != nullptr && toolbar->IsKindOf(RUNTIME_CLASS(CMFCPopupMenuBar));
}

// Label size in the toolbar's regular font.
inline CSize toolbar_label_size(UINT id, const CString& text, bool measure = true) {
  return measure_label(id, text, static_cast<HFONT>(GetGlobalData()->fontRegular.GetSafeHandle()),
                       measure);
}

// Draws a label in the toolbar's button-text colour and regular font.
inline void draw_toolbar_label(CDC* dc, UINT id, const CString& text, const CRect& rect) {
  draw_label(dc, id, text, rect, GetGlobalData()->clrBtnText, &GetGlobalData()->fontRegular);
}

}  // namespace mfc::details

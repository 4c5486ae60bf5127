// A button of a Feature Pack toolbar: command id, image, text, style and the
// virtual operations through which special buttons (controls, drop-downs)
// take part in the toolbar's layout, drawing, tooltips and serialisation.
#pragma once

#include "afxcoll.h"
#include "afxcmn.h"
#include "afxglobaldata.h"

class CMFCToolBar;
class CMFCToolBarImages;

// Button styles (the toolbar control's TBBS_ family).
#ifndef TBBS_BUTTON
#define TBBS_BUTTON 0x0000
#define TBBS_SEPARATOR 0x0001
#define TBBS_CHECKBOX 0x0002
#define TBBS_GROUP 0x0004
#define TBBS_CHECKGROUP (TBBS_GROUP | TBBS_CHECKBOX)
#define TBBS_AUTOSIZE 0x0010
#define TBBS_NOPREFIX 0x0020
#define TBBS_BREAK 0x10000
#define TBBS_CHECKED 0x0100
#define TBBS_INDETERMINATE 0x0200
#define TBBS_PRESSED 0x0400
#define TBBS_DISABLED 0x40000
#endif

class CMFCToolBarButton : public CObject {
  DECLARE_SERIAL(CMFCToolBarButton)
public:
  CMFCToolBarButton();
  CMFCToolBarButton(UINT uiID, int iImage, LPCTSTR lpszText = nullptr, BOOL bUserButton = FALSE,
                    BOOL bLocked = FALSE);
  ~CMFCToolBarButton() override;

  // ---- data
  UINT m_nID = 0;  // command id; 0 for a separator, (UINT)-1 for none
  UINT m_nStyle = TBBS_BUTTON;
  CString m_strText;
  BOOL m_bText = FALSE;  // shows its text
  BOOL m_bImage = TRUE;  // shows its image
  BOOL m_bUserButton = FALSE;
  BOOL m_bLocked = FALSE;
  BOOL m_bWrap = FALSE;
  BOOL m_bTextBelow = FALSE;  // the text is shown below the image
  BOOL m_bDragFromCollection = FALSE;
  CString m_strTextCustom;

  // ---- state
  void SetImage(int iImage) { m_iImage = iImage; }
  int GetImage() const { return m_iImage; }
  void SetRect(const CRect rect) {
    m_rect = rect;
    OnMove();
  }
  const CRect& Rect() const { return m_rect; }
  BOOL IsHorizontal() const { return m_bHorz; }
  BOOL IsVisible() const { return m_bVisible; }
  void SetVisible(BOOL bShow = TRUE) { m_bVisible = bShow; }
  BOOL IsHidden() const { return m_bIsHidden; }
  void Show(BOOL bShow) {
    m_bIsHidden = !bShow;
    OnShow(bShow);
  }
  BOOL IsExtraSize() const { return m_bExtraSize; }
  BOOL IsDrawText() const { return m_bText && !m_strText.IsEmpty(); }
  BOOL IsDrawImage() const { return m_bImage && m_iImage >= 0; }
  // The window (toolbar) that holds the button, or null.
  CWnd* GetParentWnd() const { return m_pWndParent; }
  // Size of the text shown below the image, as the last layout measured it.
  CSize GetTextSize() const { return m_sizeText; }

  BOOL IsSeparator() const { return (m_nStyle & TBBS_SEPARATOR) != 0; }

  // ---- virtual operations
  void Serialize(CArchive& ar) override;
  virtual void CopyFrom(const CMFCToolBarButton& src);
  // Draws face, image and text into rect.
  virtual void OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages, BOOL bHorz = TRUE,
                      BOOL bCustomizeMode = FALSE, BOOL bHighlight = FALSE, BOOL bDrawBorder = TRUE,
                      BOOL bGrayDisabledButtons = TRUE);
  // Size wanted in a toolbar whose default button size is sizeDefault.
  virtual SIZE OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz);
  // Records the new parent and its extra-size setting; bHorz follows it.
  virtual void OnChangeParentWnd(CWnd* pWndParent);
  virtual void OnMove() {}
  virtual void OnSize(int iSize);
  virtual HWND GetHwnd() { return nullptr; }
  virtual BOOL CanBeStretched() const { return FALSE; }
  virtual BOOL HaveHotBorder() const { return TRUE; }
  virtual void OnGlobalFontsChanged() {}
  // Draws the button in a customisation list; returns the width used.
  virtual int OnDrawOnCustomizeList(CDC* pDC, const CRect& rect, BOOL bSelected);
  virtual void OnShow(BOOL bShow);
  virtual void SetStyle(UINT nStyle) { m_nStyle = nStyle; }
  // Adds the button's tools (other than its rectangle) to the toolbar's
  // tooltip control; FALSE when it has none and the toolbar's own rule holds.
  virtual BOOL OnUpdateToolTip(CWnd* pWndParent, int iButtonIndex, CToolTipCtrl& wndToolTip,
                               CString& str);
  virtual BOOL CanBeDropped(CMFCToolBar* pToolbar);
  virtual void OnAddToCustomizePage() {}
  virtual const CRect GetInvalidateRect() const { return m_rect; }
  // A notification of the button's control (EN_UPDATE, CBN_SELENDOK ...);
  // TRUE when the toolbar is to tell its owner (WM_COMMAND).
  virtual BOOL NotifyCommand(int iNotifyCode);
  // A click on the button; TRUE when the button handled it (no command).
  virtual BOOL OnClick(CWnd* pWnd, BOOL bDelay = TRUE);
  virtual BOOL IsEditable() const { return !m_bLocked; }
  virtual BOOL OnContextHelp(CWnd*) { return FALSE; }
  virtual BOOL HasFocus() const;
  virtual void OnCancelMode() {}
  virtual BOOL IsDroppedDown() const { return FALSE; }

  // Text of a command (its string's tooltip part) for a button without text.
  static CString GetCommandText(UINT uiID);

protected:
  int m_iImage = -1;
  CRect m_rect;
  CSize m_sizeText;  // the text below the image
  BOOL m_bHorz = TRUE;
  BOOL m_bVisible = TRUE;
  BOOL m_bIsHidden = FALSE;  // hidden by the toolbar (no room)
  BOOL m_bExtraSize = FALSE;
  BOOL m_bDisableFill = FALSE;
  CWnd* m_pWndParent = nullptr;

  friend class CMFCToolBar;
};

namespace mfc::details {
// Bounds of a stored layout, which may come damaged or crafted from the
// registry. A layout that passes one is refused as damaged when it loads,
// and the store keeps each bound in the same way, leaving out what lies
// beyond it, so that every layout the library stores loads (the objects of a
// whole layout are bounded by max_stored_objects, afxcoll.h).
//
// The buttons of a toolbar's list: the first so many are stored. Each button
// with a control that hooks the toolbar (a slider, a combo box) adds a
// subclass through which every message to the toolbar passes, so a load's
// work grows with the square of such buttons (under Wine each subclass costs
// a server call per message: 256 sliders load in about 4 s, 512 in 14 s).
inline constexpr DWORD max_stored_buttons = 256;
// The items of one menu level: a menu of every font of a system with some
// thousand fonts. Items have no window; their load and teardown grow in
// proportion to them.
inline constexpr DWORD max_stored_items = 4096;
// The levels of menu items below their toolbar button: the store leaves out
// the items below the deepest. Loading nests one call per level, and a
// drop-down makes one system menu per level, which Windows nests 25 deep
// (as its makers give it for XP on) and Wine 31.
inline constexpr int max_stored_item_levels = 24;
// The items that a menu button at `level` below its toolbar button (the
// toolbar button itself at 0) may hold in a stored layout.
constexpr DWORD max_stored_items_at(int level) {
  return level < max_stored_item_levels ? max_stored_items : 0;
}
// The items that the combo boxes of one stored layout may hold together:
// room for a font list of some thousand fonts beside the layout's other
// combo boxes. The store writes no more than the load takes, so that a layout
// the library writes always loads. Each item with data makes its toolbar one
// message when its combo box goes, so a layout's teardown grows with its
// items, at 0.2 to 0.7 ms apiece under Wine.
inline constexpr int max_stored_combo_items = 8192;

// The window style of a button's control (edit, combo box, trackbar) from
// the style the button holds, which may be a stored one: the control's own
// bits and those a child window may have are kept, and the control is always
// a child (WS_CHILD), never a popup, nor captioned, sized, minimised or
// maximised, nor with a system menu.
DWORD child_control_style(DWORD style);
}  // namespace mfc::details

// The Feature Pack toolbar: a pane that holds a list of CMFCToolBarButton
// objects, lays them out in one row or column, draws them, shows their
// tooltips, forwards their commands to its owner and serialises its layout.
#pragma once

#include "afxpane.h"
#include "afxsettingsstore.h"
#include "afxtoolbarbutton.h"
#include "afxtooltipctrl.h"

#include <vector>

// Pane styles (control-bar styles in the low word of the creation style).
#ifndef CBRS_ALIGN_LEFT
#define CBRS_ALIGN_LEFT 0x1000L
#define CBRS_ALIGN_TOP 0x2000L
#define CBRS_ALIGN_RIGHT 0x4000L
#define CBRS_ALIGN_BOTTOM 0x8000L
#define CBRS_ALIGN_ANY 0xF000L
#define CBRS_BORDER_LEFT 0x0100L
#define CBRS_BORDER_TOP 0x0200L
#define CBRS_BORDER_RIGHT 0x0400L
#define CBRS_BORDER_BOTTOM 0x0800L
#define CBRS_TOOLTIPS 0x0010L
#define CBRS_FLYBY 0x0020L
#define CBRS_GRIPPER 0x00400000L
#define CBRS_HIDE_INPLACE 0x0008L
#define CBRS_SIZE_DYNAMIC 0x0040L
#define CBRS_ORIENT_HORZ (CBRS_ALIGN_TOP | CBRS_ALIGN_BOTTOM)
#define CBRS_ORIENT_VERT (CBRS_ALIGN_LEFT | CBRS_ALIGN_RIGHT)
#define CBRS_TOP (CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM)
#define CBRS_ALL 0x0040FFFFL
#endif
#define AFX_DEFAULT_TOOLBAR_STYLE \
  (WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_HIDE_INPLACE)
#ifndef AFX_IDW_TOOLBAR
#define AFX_IDW_TOOLBAR 0xE800
#endif

// Resource type of toolbar resources: WORD version (1), width, height,
// count, then count command ids (0 = separator).
#ifndef RT_TOOLBAR
#define RT_TOOLBAR MAKEINTRESOURCE(241)
#endif

// The bitmaps of a toolbar: resource ids of its images.
class CMFCToolBarInfo {
public:
  UINT m_uiColdResID = 0;
  UINT m_uiHotResID = 0;  // the images shown (the toolbar's own id when 0)
  UINT m_uiDisabledResID = 0;
  UINT m_uiLargeColdResID = 0;
  UINT m_uiLargeHotResID = 0;
  UINT m_uiLargeDisabledResID = 0;
  UINT m_uiMenuResID = 0;
  UINT m_uiMenuDisabledResID = 0;
};

// The images of a toolbar: one bitmap strip of equal-sized images.
class CMFCToolBarImages : public CObject {
  DECLARE_DYNAMIC(CMFCToolBarImages)
public:
  CMFCToolBarImages();
  ~CMFCToolBarImages() override;

  // Loads the bitmap from hinstRes (the resource handle when null); FALSE
  // when it is missing. Images are cut at the image size.
  BOOL Load(UINT uiResID, HINSTANCE hinstRes = nullptr, BOOL bAdd = FALSE);
  void Clear();
  BOOL IsValid() const { return m_hbmImageWell != nullptr; }
  int GetCount() const { return m_iCount; }
  void SetImageSize(SIZE sizeImage) { m_sizeImage = sizeImage; }
  SIZE GetImageSize() const { return m_sizeImage; }
  UINT GetResID() const { return m_uiResID; }
  BOOL Draw(CDC* pDC, int x, int y, int iImage, BOOL bHilite = FALSE, BOOL bDisabled = FALSE);

protected:
  HBITMAP m_hbmImageWell = nullptr;
  CSize m_sizeImage;
  int m_iCount = 0;
  UINT m_uiResID = 0;
};

class CMFCToolBar : public CPane {
  DECLARE_SERIAL(CMFCToolBar)
public:
  CMFCToolBar();
  ~CMFCToolBar() override;

  // ---- creation
  virtual BOOL Create(CWnd* pParentWnd, DWORD dwStyle = AFX_DEFAULT_TOOLBAR_STYLE,
                      UINT nID = AFX_IDW_TOOLBAR);
  virtual BOOL CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle = TBSTYLE_FLAT,
                        DWORD dwStyle = AFX_DEFAULT_TOOLBAR_STYLE,
                        CRect rcBorders = CRect(1, 1, 1, 1), UINT nID = AFX_IDW_TOOLBAR);

  // ---- resources
  // The toolbar resource and its bitmap (same id unless hot id is given).
  virtual BOOL LoadToolBar(UINT uiResID, UINT uiColdResID = 0, UINT uiMenuResID = 0,
                           BOOL bLocked = FALSE, UINT uiDisabledResID = 0, UINT uiMenuDisResID = 0,
                           UINT uiHotResID = 0);
  // Both look in the current resource handle only; 0 when the resource is
  // missing there.
  virtual BOOL LoadToolBarEx(UINT uiToolbarResID, CMFCToolBarInfo& params, BOOL bLocked = FALSE);
  virtual BOOL LoadBitmapEx(CMFCToolBarInfo& params, BOOL bLocked = FALSE);
  virtual BOOL LoadBitmap(UINT uiResID, UINT uiColdResID = 0, UINT uiMenuResID = 0,
                          BOOL bLocked = FALSE, UINT uiDisabledResID = 0, UINT uiMenuDisResID = 0);
  CMFCToolBarImages* GetImages() { return &m_Images; }

  // ---- buttons
  INT_PTR GetCount() const { return m_Buttons.GetCount(); }
  CMFCToolBarButton* GetButton(int iIndex) const;
  const CObList& GetAllButtons() const { return m_Buttons; }
  // A copy made through the button's run-time class (CreateObject, CopyFrom).
  virtual int InsertButton(const CMFCToolBarButton& button, INT_PTR iInsertAt = -1);
  // Takes ownership of the button.
  virtual int InsertButton(CMFCToolBarButton* pButton, int iInsertAt = -1);
  virtual int InsertSeparator(INT_PTR iInsertAt = -1);
  virtual BOOL RemoveButton(int iIndex);
  void RemoveAllButtons();
  // Replaces the first (or every) button of uiCmd by copies of button;
  // the number replaced.
  int ReplaceButton(UINT uiCmd, const CMFCToolBarButton& button, BOOL bAll = FALSE);
  int CommandToIndex(UINT nIDFind, int iIndexFirst = 0) const;
  int ButtonToIndex(const CMFCToolBarButton* pButton) const;
  // Index of the button under the point (client coordinates), -1 for none.
  virtual int HitTest(CPoint point);
  virtual void GetItemRect(int nIndex, LPRECT lpRect) const;
  BOOL IsButtonHighlighted(int iButton) const { return m_iHighlighted == iButton && iButton >= 0; }
  int GetHighlightedButton() const { return m_iHighlighted; }
  void SetHighlightedButton(int iButton);
  // Lays the buttons out again (one row or column) and renews the tools.
  virtual void AdjustLayout();
  CSize GetButtonSize() const { return m_sizeButton; }
  CSize GetImageSize() const { return m_sizeImage; }
  void SetSizes(SIZE sizeButton, SIZE sizeImage);
  BOOL IsHorizontal() const override;
  void SetPaneAlignment(DWORD dwAlignment);
  DWORD GetCurrentAlignment() const { return m_dwStyle & CBRS_ALIGN_ANY; }
  DWORD GetPaneStyle() const override { return m_dwStyle; }
  BOOL IsLocked() const { return m_bLocked; }
  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;

  // ---- commands and tooltips
  // A notification of a button's control: unless bAccelerator, the
  // button's NotifyCommand must accept it; then WM_COMMAND (id, code) with
  // lParam is posted to the owner. TRUE when posted.
  virtual BOOL NotifyControlCommand(CMFCToolBarButton* pButton, BOOL bAccelerator, int nNotifyCode,
                                    WPARAM wParam, LPARAM lParam);
  // A tooltip text of the program's own for the button; FALSE: none.
  virtual BOOL OnUserToolTip(CMFCToolBarButton* pButton, CString& strTTText) const;
  INT_PTR OnToolHitTest(CPoint point, TOOLINFO* pTI) const override;
  CToolTipCtrl* GetToolTip() const { return m_pToolTip; }

  // ---- layout persistence
  virtual BOOL SaveState(LPCTSTR lpszProfileName = nullptr, int nIndex = -1,
                         UINT uiID = (UINT)-1) override;
  virtual BOOL LoadState(LPCTSTR lpszProfileName = nullptr, int nIndex = -1,
                         UINT uiID = (UINT)-1) override;
  virtual BOOL RemoveStateFromRegistry(LPCTSTR lpszProfileName = nullptr, int nIndex = -1,
                                       UINT uiID = (UINT)-1);
  // The button list (and nothing else); loading replaces the buttons.
  void Serialize(CArchive& ar) override;
  // The buttons of the toolbar resource ("OriginalItems"), stored and
  // compared with the current resource.
  virtual BOOL SaveOriginalState(CSettingsStore& reg);
  virtual BOOL LoadLastOriginalState(CSettingsStore& reg);
  // TRUE when the toolbar was loaded from a resource it can be rebuilt from.
  virtual BOOL CanBeRestored() const { return m_uiOriginalResID != 0; }
  virtual BOOL RestoreOriginalState();
  BOOL IsResourceChanged() const { return m_bResourceWasChanged; }
  UINT GetResourceID() const { return m_uiOriginalResID; }
  // Buttons kept to reset the toolbar ("OrigResetItems"); owned.
  CObList& GetOrigResetButtons() { return m_OrigResetButtons; }

  // ---- process-wide settings and lists
  static BOOL IsCustomizeMode() { return m_bCustomizeMode; }
  static void SetCustomizeMode(BOOL bSet = TRUE) { m_bCustomizeMode = bSet; }
  static BOOL GetShowTooltips() { return m_bShowTooltips; }
  static void SetShowTooltips(BOOL bValue) { m_bShowTooltips = bValue; }
  static BOOL m_bShowTooltips;
  static BOOL m_bShowShortcutKeys;
  // Every button of uiCmd in every toolbar; the count.
  static int GetCommandButtons(UINT uiCmd, CObList& listButtons);
  // Every toolbar object of the process.
  static const std::vector<CMFCToolBar*>& GetAllToolbars();
  // Commands shown in menus while not all commands are shown (empty: all).
  static void AddBasicCommand(UINT uiCmd);
  static void ResetBasicCommands();
  static BOOL IsBasicCommand(UINT uiCmd);
  static BOOL HasBasicCommands();

  BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnDestroy();
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnCancelMode();
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
  DECLARE_MESSAGE_MAP()

  // Owner of the commands: the owner window, else the parent.
  CWnd* GetCommandTarget() const;
  // The tooltip's tools for the buttons as they are laid out; kept as they
  // are while the layout they were made for has not changed.
  void RebuildTools();

  CObList m_Buttons;
  CObList m_OrigResetButtons;
  std::vector<UINT> m_OrigButtonIds;  // ids of the resource's buttons
  CMFCToolBarImages m_Images;
  CMFCToolBarInfo m_ResInfo;
  UINT m_uiOriginalResID = 0;
  BOOL m_bResourceWasChanged = FALSE;
  BOOL m_bLocked = FALSE;
  CSize m_sizeButton{23, 22};
  CSize m_sizeImage{16, 15};
  DWORD m_dwStyle = CBRS_ALIGN_TOP;
  int m_iHighlighted = -1;
  int m_iPressed = -1;
  CToolTipCtrl* m_pToolTip = nullptr;
  wchar_t m_szTipText[1024] = {};

private:
  // What the tools were made from: the tooltip window, how many tools it
  // then had, and each button with its rectangle, control window and
  // whether it has tools.
  struct tool_source {
    const CMFCToolBarButton* button;
    CRect rect;
    HWND window;
    bool tools;
    bool operator==(const tool_source&) const = default;
  };
  HWND m_hToolsWnd = nullptr;
  int m_nToolsMade = 0;
  std::vector<tool_source> m_toolSources;

protected:
  static BOOL m_bCustomizeMode;
};

// A menu bar, popup menu bar and print-preview toolbar are toolbars; their
// own parts are in afxmenubar.h and afxpopupmenu.h.
class CMFCPrintPreviewToolBar : public CMFCToolBar {
  DECLARE_DYNAMIC(CMFCPrintPreviewToolBar)
};

// Property grid: a list of named values in two columns, with groups that
// expand, in-place editors (edit, drop-down list, up-down, button), tooltips
// for truncated texts, and drawing through virtual operations.
#pragma once

#include "afxdisp.h"
#include "afxvisualmanager.h"
#include "afxwin.h"

#include <vector>

class CMFCPropertyGridCtrl;
class CPalette;

// Flags of CMFCPropertyGridProperty::m_dwFlags.
#define AFX_PROP_HAS_LIST 0x0001
#define AFX_PROP_HAS_BUTTON 0x0002
#define AFX_PROP_HAS_SPIN 0x0004

// Sent by a view or dialog to its controls once they are set up.
#ifndef WM_INITIALUPDATE
#define WM_INITIALUPDATE 0x0364
#endif

// Control id of every in-place window (editor, drop-down list, up-down).
#define AFX_PROPLIST_ID_INPLACE 3

// Posted by the grid to itself after an up-down step: the selection's
// editor text is taken over as its value.
#define AFX_WM_PROPGRID_UPDATE_SPIN (WM_USER + 101)

// Sent to the grid's owner when a property's value changed: wParam the
// grid's id, lParam the property.
extern UINT AFX_WM_PROPERTY_CHANGED;

// The in-place tooltip: a borderless popup that shows a cell's whole text
// over the cell.
class CMFCPropertyGridToolTipCtrl : public CWnd {
  DECLARE_DYNAMIC(CMFCPropertyGridToolTipCtrl)
public:
  BOOL Create(CWnd* pWndParent);
  // Shows the text over the rectangle (screen coordinates); an empty text hides it.
  void Track(CRect rect, const CString& strText);
  void Hide();
  void Deactivate() { Hide(); }
  void SetTextMargin(int nTextMargin) { m_nTextMargin = nTextMargin; }
  // The last rectangle and text shown (screen coordinates).
  void GetLastRect(CRect& rect) const { rect = m_rectLast; }
  const CString& GetLastText() const { return m_strText; }
  // Font of the text (WM_SETFONT); null draws with the parent's.
  HFONT m_hFont = nullptr;

protected:
  afx_msg void OnPaint();
  afx_msg LRESULT OnSetFontMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetFontMsg(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

  CRect m_rectLast;
  CString m_strText;
  int m_nTextMargin = 3;
};

class CMFCPropertyGridProperty : public CObject {
  DECLARE_DYNAMIC(CMFCPropertyGridProperty)
  friend class CMFCPropertyGridCtrl;

public:
  enum ClickArea { ClickExpandBox, ClickName, ClickValue, ClickDescription };

  // A group (or, with bIsValueList, a value made of its sub-items).
  CMFCPropertyGridProperty(const CString& strGroupName, DWORD_PTR dwData = 0,
                           BOOL bIsValueList = FALSE);
  // A value.
  CMFCPropertyGridProperty(const CString& strName, const COleVariant& varValue,
                           LPCTSTR lpszDescr = nullptr, DWORD_PTR dwData = 0);
  ~CMFCPropertyGridProperty() override;  // deletes the sub-items

  // ---- tree
  BOOL AddSubItem(CMFCPropertyGridProperty* pProp);
  int GetSubItemsCount() const { return static_cast<int>(m_lstSubItems.size()); }
  CMFCPropertyGridProperty* GetSubItem(int nIndex) const;
  CMFCPropertyGridProperty* GetParent() const { return m_pParent; }
  // Sub-items shown below this one (recursively), hidden ones counted only
  // with bIncludeHidden.
  int GetExpandedSubItems(BOOL bIncludeHidden = TRUE) const;
  BOOL IsParentExpanded() const;
  // This property or one of its shown sub-items whose rectangle holds the point.
  CMFCPropertyGridProperty* HitTest(CPoint point, ClickArea* pnArea = nullptr);

  // ---- state
  const CString& GetName() const { return m_strName; }
  void SetName(LPCTSTR lpszName, BOOL bRedraw = TRUE);
  const COleVariant& GetValue() const { return m_varValue; }
  virtual void SetValue(const COleVariant& varValue);
  const COleVariant& GetOriginalValue() const { return m_varValueOrig; }
  void SetOriginalValue(const COleVariant& varValue) { m_varValueOrig = varValue; }
  DWORD_PTR GetData() const { return m_dwData; }
  void SetData(DWORD_PTR dwData) { m_dwData = dwData; }
  BOOL IsGroup() const { return m_bGroup; }
  BOOL IsValueList() const { return m_bIsValueList; }
  BOOL IsExpanded() const { return m_bExpanded; }
  BOOL IsEnabled() const { return m_bEnabled; }
  BOOL IsVisible() const { return m_bIsVisible; }
  BOOL IsModified() const { return m_bModified; }
  BOOL IsInPlaceEditing() const { return m_bInPlaceEdit; }
  BOOL IsSelected() const;
  BOOL IsAllowEdit() const { return m_bAllowEdit; }
  DWORD GetFlags() const { return m_dwFlags; }
  CRect GetRect() const { return m_Rect; }
  CWnd* GetInPlaceWnd() const { return m_pWndInPlace; }
  CMFCPropertyGridCtrl* GetPropertyList() const { return m_pWndList; }
  virtual BOOL Enable(BOOL bEnable = TRUE);
  void Show(BOOL bShow = TRUE, BOOL bAdjustLayout = TRUE);
  void Expand(BOOL bExpand = TRUE);
  void AllowEdit(BOOL bAllow = TRUE) { m_bAllowEdit = bAllow; }
  // Options of the drop-down list (makes it a list property).
  BOOL AddOption(LPCTSTR lpszOption, BOOL bInsertUnique = TRUE);
  void RemoveAllOptions();
  int GetOptionCount() const { return static_cast<int>(m_lstOptions.size()); }
  LPCTSTR GetOption(int nIndex) const;
  // A button at the value's right end.
  void SetButton(BOOL bHasButton = TRUE);
  // An up-down control with the editor (values bounded to nMin..nMax).
  void EnableSpinControl(BOOL bEnable = TRUE, int nMin = 0, int nMax = 0);
  // Re-reads the modified state (value against the original value).
  virtual void SetModifiedFlag();
  // Invalidates the property's row (with its value list's rows).
  void Redraw();

  // ---- behaviour
  virtual BOOL HasButton() const { return (m_dwFlags & AFX_PROP_HAS_BUTTON) != 0; }
  // Text of the value as shown.
  virtual CString FormatProperty();
  virtual CString GetNameTooltip() { return m_strName; }
  virtual CString GetValueTooltip() { return FormatProperty(); }
  // Opens the in-place editor; FALSE when the property cannot be edited.
  virtual BOOL OnEdit(LPPOINT lptClick);
  virtual CWnd* CreateInPlaceEdit(CRect rectEdit, BOOL& bDefaultFormat);
  virtual CWnd* CreateCombo(CWnd* pWndParent, CRect rect);
  virtual CWnd* CreateSpinControl(CRect rectSpin);
  // Takes the editor's text as the value; FALSE when it does not parse.
  virtual BOOL OnUpdateValue();
  // Closes the in-place editor.
  virtual BOOL OnEndEdit();
  virtual void OnClickButton(CPoint point);
  virtual BOOL OnClickValue(UINT uiMsg, CPoint point);
  virtual BOOL OnDblClk(CPoint point);
  // Tab while selected: TRUE when the property took it (button focus toggled,
  // or the editor opened with its text selected).
  virtual BOOL OnActivateByTab();
  // Colours of the in-place editor; null leaves them to the grid.
  virtual HBRUSH OnCtlColor(CDC* pDC, UINT nCtlColor);
  virtual void OnSelectCombo();
  virtual void OnCloseCombo() {}

  // ---- drawing (rectangles in the grid's client coordinates)
  virtual void OnDrawName(CDC* pDC, CRect rect);
  virtual void OnDrawValue(CDC* pDC, CRect rect);
  virtual void OnDrawExpandBox(CDC* pDC, CRect rectExpand);
  virtual void OnDrawButton(CDC* pDC, CRect rectButton);
  virtual void OnPosSizeChanged(CRect /*rectOld*/) {}

public:
  // Members by role; the grid and derived property classes read and write them.
  CString m_strName;
  CString m_strDescr;
  COleVariant m_varValue;
  COleVariant m_varValueOrig;
  DWORD_PTR m_dwData = 0;
  DWORD m_dwFlags = 0;  // AFX_PROP_HAS_xxx
  BOOL m_bGroup = FALSE;
  BOOL m_bIsValueList = FALSE;
  BOOL m_bExpanded = TRUE;
  BOOL m_bEnabled = TRUE;
  BOOL m_bIsVisible = TRUE;
  BOOL m_bAllowEdit = TRUE;
  BOOL m_bModified = FALSE;
  BOOL m_bInPlaceEdit = FALSE;
  BOOL m_bButtonIsFocused = FALSE;
  BOOL m_bButtonIsDown = FALSE;
  BOOL m_bNameIsTruncated = FALSE;
  BOOL m_bValueIsTruncated = FALSE;
  int m_nMinValue = 0;
  int m_nMaxValue = 0;
  CRect m_Rect;                   // the whole row; empty when not shown
  CRect m_rectButton;             // the button while editing, else empty
  CWnd* m_pWndInPlace = nullptr;  // the editor (or the combo box)
  CWnd* m_pWndCombo = nullptr;    // the in-place combo box, when the property has a list
  CWnd* m_pWndSpin = nullptr;     // the in-place up-down control
  CMFCPropertyGridCtrl* m_pWndList = nullptr;
  CMFCPropertyGridProperty* m_pParent = nullptr;
  std::vector<CMFCPropertyGridProperty*> m_lstSubItems;
  std::vector<CString> m_lstOptions;

protected:
  void SetOwnerList(CMFCPropertyGridCtrl* pWndList);
  void Reposition(int& y);
  void DestroyInPlaceWindows();
  CRect GetValueRect() const;
};

class CMFCPropertyGridColorProperty : public CMFCPropertyGridProperty {
  DECLARE_DYNAMIC(CMFCPropertyGridColorProperty)
public:
  CMFCPropertyGridColorProperty(const CString& strName, const COLORREF& color,
                                CPalette* pPalette = nullptr, LPCTSTR lpszDescr = nullptr,
                                DWORD_PTR dwData = 0);

  COLORREF GetColor() const { return m_Color; }
  // Stores the colour and value, refreshes the editor's text and repaints the row.
  void SetColor(COLORREF color);
  // The text as "RRGGBB" hex digits; the editor accepts that form back.
  CString FormatProperty() override;
  BOOL OnUpdateValue() override;
  void SetModifiedFlag() override;
  // The colour popup is not part of this framework: a program reports a
  // picked colour through the grid's UpdateColor.
  void OnClickButton(CPoint point) override;
  void OnDrawValue(CDC* pDC, CRect rect) override;

  COLORREF m_Color;
  COLORREF m_ColorOrig;
};

class CMFCPropertyGridCtrl : public CWnd {
  DECLARE_DYNAMIC(CMFCPropertyGridCtrl)
  friend class CMFCPropertyGridProperty;

public:
  CMFCPropertyGridCtrl();
  ~CMFCPropertyGridCtrl() override;  // deletes the properties

  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

  // ---- properties (the grid owns them)
  int AddProperty(CMFCPropertyGridProperty* pProp, BOOL bRedraw = TRUE, BOOL bAdjustLayout = TRUE);
  BOOL DeleteProperty(CMFCPropertyGridProperty*& pProp, BOOL bRedraw = TRUE,
                      BOOL bAdjustLayout = TRUE);
  void RemoveAll();
  int GetPropertyCount() const { return static_cast<int>(m_lstProps.size()); }
  CMFCPropertyGridProperty* GetProperty(int nIndex) const;
  CMFCPropertyGridProperty* GetCurSel() const { return m_pSel; }
  // Selects the property (null: none), ending an editing of another one;
  // OnChangeSelection reports the change.
  virtual void SetCurSel(CMFCPropertyGridProperty* pProp, BOOL bRedraw = TRUE);
  void EnsureVisible(CMFCPropertyGridProperty* pProp, BOOL bExpandParents = FALSE);
  void ExpandAll(BOOL bExpand = TRUE);
  // The shown property under the point, inside the list rectangle.
  CMFCPropertyGridProperty* HitTest(CPoint pt,
                                    CMFCPropertyGridProperty::ClickArea* pnArea = nullptr,
                                    BOOL bPropsOnly = FALSE) const;

  // ---- look
  void SetVSDotNetLook(BOOL bSet = TRUE);
  BOOL IsVSDotNetLook() const { return m_bVSDotNetLook; }
  void SetGroupNameFullWidth(BOOL bGroupNameFullWidth = TRUE, BOOL bRedraw = TRUE);
  BOOL IsGroupNameFullWidth() const { return m_bGroupNameFullWidth; }
  void SetAlphabeticMode(BOOL bSet = TRUE);
  BOOL IsAlphabeticMode() const { return m_bAlphabeticMode; }
  void MarkModifiedProperties(BOOL bMark = TRUE, BOOL bRedraw = TRUE);
  BOOL IsMarkModifiedProperties() const { return m_bMarkModifiedProperties; }
  // -1 for any colour means the default.
  void SetCustomColors(COLORREF clrBackground, COLORREF clrText, COLORREF clrGroupBackground,
                       COLORREF clrGroupText, COLORREF clrDescriptionBackground,
                       COLORREF clrDescriptionText, COLORREF clrLine);
  void GetCustomColors(COLORREF& clrBackground, COLORREF& clrText, COLORREF& clrGroupBackground,
                       COLORREF& clrGroupText, COLORREF& clrDescriptionBackground,
                       COLORREF& clrDescriptionText, COLORREF& clrLine) const;
  int GetLeftColumnWidth() const { return m_nLeftColumnWidth; }
  int GetRowHeight() const { return m_nRowHeight; }
  CRect GetListRect() const { return m_rectList; }
  // The grid's font (WM_SETFONT), else DEFAULT_GUI_FONT.
  HFONT GetGridFont() const;
  CFont& GetBoldFont() { return m_fontBold; }

  // ---- layout
  // Row height from the font, list rectangle, scroll bar and rows.
  virtual void AdjustLayout();
  // Creates the tooltips, the header and the scroll bar (from WM_CREATE).
  virtual void Init();
  // Places every property's rectangle from the first visible row.
  void ReposProperties();

  // ---- editing
  virtual BOOL EditItem(CMFCPropertyGridProperty* pProp, LPPOINT lptClick = nullptr);
  virtual void OnClickButton(CPoint point);
  virtual BOOL EndEditItem(BOOL bUpdateData = TRUE);
  virtual BOOL ValidateItemData(CMFCPropertyGridProperty* /*pProp*/) { return TRUE; }
  // Tells the owner (AFX_WM_PROPERTY_CHANGED).
  virtual void OnPropertyChanged(CMFCPropertyGridProperty* pProp) const;
  virtual void OnChangeSelection(CMFCPropertyGridProperty* /*pNewSel*/,
                                 CMFCPropertyGridProperty* /*pOldSel*/) {}
  // A colour picked for the selected colour property.
  virtual void UpdateColor(COLORREF color);

  // ---- drawing
  virtual void OnFillBackground(CDC* pDC, CRect rectClient);
  virtual void OnDrawList(CDC* pDC);
  // Draws the property's row and the rows of its shown sub-items (each
  // through this operation); TRUE when the row was drawn.
  virtual int OnDrawProperty(CDC* pDC, CMFCPropertyGridProperty* pProp) const;

  // ---- accessibility and keys
  virtual HRESULT get_accState(VARIANT varChild, VARIANT* pvarState);
  BOOL PreTranslateMessage(MSG* pMsg) override;

  // The in-place tooltip rule at a point of the client area. Not virtual;
  // its body belongs to the program (the extension library supplies it).
  void TrackToolTip(CPoint pt);

public:
  // Members by role.
  std::vector<CMFCPropertyGridProperty*> m_lstProps;          // top-level properties
  std::vector<CMFCPropertyGridProperty*> m_lstTerminalProps;  // alphabetic mode: the values, sorted
  CMFCPropertyGridProperty* m_pSel = nullptr;
  CMFCPropertyGridProperty* m_pAccProp = nullptr;  // the property reported to accessibility
  BOOL m_bAlphabeticMode = FALSE;
  BOOL m_bVSDotNetLook = FALSE;
  BOOL m_bGroupNameFullWidth = TRUE;
  BOOL m_bMarkModifiedProperties = FALSE;
  BOOL m_bFocused = FALSE;
  CRect m_rectList;
  int m_nRowHeight = 0;
  int m_nLeftColumnWidth = 0;
  int m_nVertScrollOffset = 0;  // first visible row
  int m_nVertScrollTotal = 0;   // rows shown
  int m_nVertScrollPage = 0;    // rows that fit
  CWnd m_wndScrollVert;         // SCROLLBAR control (SB_CTL)
  CWnd m_wndHeader;             // header control (kept hidden)
  CWnd m_ToolTip;               // tooltip control
  CMFCPropertyGridToolTipCtrl m_IPToolTip;
  COLORREF m_clrBackground = static_cast<COLORREF>(-1);
  COLORREF m_clrText = static_cast<COLORREF>(-1);
  COLORREF m_clrGroupBackground = static_cast<COLORREF>(-1);
  COLORREF m_clrGroupText = static_cast<COLORREF>(-1);
  COLORREF m_clrDescriptionBackground = static_cast<COLORREF>(-1);
  COLORREF m_clrDescriptionText = static_cast<COLORREF>(-1);
  COLORREF m_clrLine = static_cast<COLORREF>(-1);
  COLORREF m_clrGray;     // group colour taken from the visual manager while drawing
  CBrush m_brBackground;  // from m_clrBackground; none: the window colour
  CFont m_fontBold;
  HFONT m_hFont = nullptr;
  BOOL m_bTracking = FALSE;  // the divider is being dragged

protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnDestroy();
  afx_msg void OnNcDestroy();
  afx_msg void OnSize(UINT nType, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* pDC);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnSetFocus(CWnd* pOldWnd);
  afx_msg void OnKillFocus(CWnd* pNewWnd);
  afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
  afx_msg LRESULT OnKeyDownMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetDlgCodeMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnVScrollMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnMouseWheelMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnSetFontMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnGetFontMsg(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnUpdateSpin(WPARAM wParam, LPARAM lParam);
  afx_msg void OnEditKillFocus();
  afx_msg void OnComboKillFocus();
  afx_msg void OnSelectCombo();
  afx_msg void OnCloseCombo();
  afx_msg void OnSpinDeltaPos(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg LRESULT OnPrintClientMsg(WPARAM wParam, LPARAM lParam);
  DECLARE_MESSAGE_MAP()

  // Properties in the order their rows are shown (expanded sub-items included).
  void CollectShown(std::vector<CMFCPropertyGridProperty*>& out) const;
  void SetScrollBar();
  void RebuildTerminalList();
  COLORREF GroupColor() const;
};

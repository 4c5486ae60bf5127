// A toolbar button holding a combo box. The button keeps the items (text and
// data), the selection, the width and the drop-down height, and gives them to
// the combo window it creates on its toolbar. In flat mode (process-wide) a
// drop-down combo gets a separate edit window over its edit part.
//
// Serialised after the button part: item count (int), each item's text
// (CString) and data (DWORD), width (int), combo style (DWORD), selected
// index (int), drop-down height (int).
#pragma once

#include "afxcmnctrls.h"
#include "afxtoolbar.h"

#include <vector>

class CMFCToolBarComboBoxButton : public CMFCToolBarButton {
  DECLARE_SERIAL(CMFCToolBarComboBoxButton)
public:
  CMFCToolBarComboBoxButton();
  CMFCToolBarComboBoxButton(UINT uiID, int iImage, DWORD dwStyle = CBS_DROPDOWNLIST,
                            int iWidth = 0);
  // Destroys the combo (and flat edit) window.
  ~CMFCToolBarComboBoxButton() override;

  void Serialize(CArchive& ar) override;
  void CopyFrom(const CMFCToolBarButton& src) override;
  void OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages, BOOL bHorz = TRUE,
              BOOL bCustomizeMode = FALSE, BOOL bHighlight = FALSE, BOOL bDrawBorder = TRUE,
              BOOL bGrayDisabledButtons = TRUE) override;
  // Horizontal: the combo width by the default height; vertical: the base
  // size, with the combo hidden.
  SIZE OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) override;
  // Creates the combo (CreateCombo) on a new parent window, fills it, and
  // only then makes it the button's combo.
  void OnChangeParentWnd(CWnd* pWndParent) override;
  void OnMove() override;
  void OnSize(int iSize) override;
  HWND GetHwnd() override;
  BOOL CanBeStretched() const override { return TRUE; }
  BOOL HaveHotBorder() const override { return FALSE; }
  void OnGlobalFontsChanged() override;
  void OnShow(BOOL bShow) override;
  void SetStyle(UINT nStyle) override;
  BOOL OnUpdateToolTip(CWnd* pWndParent, int iButtonIndex, CToolTipCtrl& wndToolTip,
                       CString& str) override;
  // CBN_SELENDOK: the combo's selection becomes the button's and that of
  // every combo-box button of the command; TRUE. CBN_SELCHANGE and
  // CBN_EDITCHANGE update the button only; FALSE.
  BOOL NotifyCommand(int iNotifyCode) override;
  BOOL HasFocus() const override;

  // Both answer the item's index in the button's list.
  virtual INT_PTR AddItem(LPCTSTR lpszItem, DWORD_PTR dwData = 0);
  virtual INT_PTR AddSortedItem(LPCTSTR lpszItem, DWORD_PTR dwData = 0);
  virtual CComboBox* CreateCombo(CWnd* pWndParent, const CRect& rect);

  INT_PTR GetCount() const { return static_cast<INT_PTR>(m_lstItems.size()); }
  // Item text or data; index -1 means the selected item. Null / 0 when none.
  LPCTSTR GetItem(int iIndex = -1) const;
  DWORD_PTR GetItemData(int iIndex = -1) const;
  int GetCurSel() const { return m_iSelIndex; }
  // Sets the index and the combo's selection; nothing is sent or posted.
  BOOL SelectItem(int iIndex, BOOL bNotify = TRUE);
  BOOL SelectItem(LPCTSTR lpszText);
  void RemoveAllItems();
  CComboBox* GetComboBox() const { return m_pWndCombo; }
  CEdit* GetEditCtrl() const { return m_pWndEdit; }
  const CString& GetText() const { return m_strEdit; }
  int GetWidth() const { return m_iWidth; }
  void SetDropDownHeight(int nHeight) { m_nDropDownHeight = nHeight; }
  int GetDropDownHeight() const { return m_nDropDownHeight; }
  const CRect& GetComboRect() const { return m_rectCombo; }
  const CRect& GetButtonRect() const { return m_rectButton; }

  static void SetFlatMode(BOOL bFlat = TRUE) { m_bFlat = bFlat; }
  static BOOL IsFlatMode() { return m_bFlat; }

protected:
  void DestroyCombo();

  CComboBox* m_pWndCombo = nullptr;
  CEdit* m_pWndEdit = nullptr;  // the flat edit
  std::vector<CString> m_lstItems;
  std::vector<DWORD_PTR> m_lstItemData;
  CString m_strEdit;
  int m_iWidth = 150;
  DWORD m_dwStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST;
  int m_nDropDownHeight = 150;
  int m_iSelIndex = -1;
  CRect m_rectCombo;   // toolbar client coordinates
  CRect m_rectButton;  // the drop-down button in flat mode

  static BOOL m_bFlat;
};

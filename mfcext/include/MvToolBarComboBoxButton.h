// The library's combo box for toolbars: a label left of the combo, the combo
// laid out beside it, and selection by mouse wheel while the pointer is over
// the closed combo (optionally wrapping around at both ends).
#pragma once

#include <afxtoolbarcomboboxbutton.h>

class CMvToolBarComboBoxButton : public CMFCToolBarComboBoxButton {
  DECLARE_SERIAL(CMvToolBarComboBoxButton)

public:
  // m_nWheelMode values.
  enum { wheel_off = 0, wheel_select = 1, wheel_wrap = 2 };

  CMvToolBarComboBoxButton();
  CMvToolBarComboBoxButton(UINT uiID, int iImage, DWORD dwStyle = CBS_DROPDOWNLIST, int iWidth = 0);
  ~CMvToolBarComboBoxButton() override;

  void Serialize(CArchive& ar) override;
  BOOL CanBeDropped(CMFCToolBar* pToolbar) override;
  void CopyFrom(const CMFCToolBarButton& src) override;
  void OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages, BOOL bHorz = TRUE,
              BOOL bCustomizeMode = FALSE, BOOL bHighlight = FALSE, BOOL bDrawBorder = TRUE,
              BOOL bGrayDisabledButtons = TRUE) override;
  SIZE OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) override;
  void OnChangeParentWnd(CWnd* pWndParent) override;
  void OnMove() override;
  void OnSize(int iSize) override;
  BOOL CanBeStretched() const override { return m_bHorz; }
  void OnAddToCustomizePage() override {}
  void OnGlobalFontsChanged() override;
  void SetStyle(UINT nStyle) override;
  BOOL OnUpdateToolTip(CWnd* pWndParent, int iButtonIndex, CToolTipCtrl& wndToolTip,
                       CString& str) override;
  INT_PTR AddItem(LPCTSTR lpszItem, DWORD_PTR dwData = 0) override;
  INT_PTR AddSortedItem(LPCTSTR lpszItem, DWORD_PTR dwData = 0) override;
  CComboBox* CreateCombo(CWnd* pWndParent, const CRect& rect) override;

  virtual void ResetLabelSize();
  virtual CSize CalcTextSize(CDC* pDC, const CSize& sizeDefault);
  virtual CSize GetLabelSize();

  CString GetLabel() const;
  // Places the combo (and the flat edit) right of the label.
  void LayoutCombo();
  // Hooks the toolbar window for wheel selection, and the combo window to
  // remove that hook when it is destroyed.
  void subclass_mouse_wheel();

  // Set-up by the application, before the combo is created.
  void SetLabel(UINT nLabelID) {
    m_nLabelID = nLabelID;
    ResetLabelSize();
  }
  void SetLabel(LPCTSTR lpszLabel) {
    m_strLabel = lpszLabel;
    ResetLabelSize();
  }
  void SetWheelMode(int nMode) { m_nWheelMode = nMode; }
  int GetWheelMode() const { return m_nWheelMode; }

  UINT m_nLabelID = 0;
  CString m_strLabel;
  CSize m_sizeLabel{-1, -1};
  int m_nWheelMode = wheel_off;
  UINT_PTR m_nWheelHookID = 0;

private:
  void remove_wheel_hook();
  void on_wheel(WPARAM wParam, LPARAM lParam);
  CRect label_strip();
};

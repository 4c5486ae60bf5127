// The library's edit box for toolbars: a label left of the edit, an optional
// up-down control on the edit with its own range, and an edit whose keys go
// through a private accelerator table, so that Enter, Esc, Tab and the
// clipboard keys work inside a toolbar and reach the toolbar's owner first.
#pragma once

#include <afxspinbuttonctrl.h>
#include <afxtoolbareditboxbutton.h>

#include <climits>

// Sent to the toolbar's owner: wParam = the button's command id, lParam = the
// edit command (ID_TBEDIT_xxx). A non-zero result means the owner handled it.
constexpr UINT WM_TBEDIT_COMMAND = WM_APP + 0x103;

constexpr UINT ID_TBEDIT_RETURN = 0xD600;
constexpr UINT ID_TBEDIT_ESCAPE = 0xD601;
constexpr UINT ID_TBEDIT_PREV = 0xD602;
constexpr UINT ID_TBEDIT_NEXT = 0xD603;
constexpr UINT ID_TBEDIT_COPY = 0xD604;
constexpr UINT ID_TBEDIT_CUT = 0xD605;
constexpr UINT ID_TBEDIT_PASTE = 0xD606;
constexpr UINT ID_TBEDIT_CLEAR = 0xD607;
constexpr UINT ID_TBEDIT_UNDO = 0xD608;
constexpr UINT ID_TBEDIT_SELECT_ALL = 0xD609;

namespace mfc::details {

// The up-down control of an edit-box button and its range.
struct tb_spin {
  CMFCSpinButtonCtrl ctrl;  // has a window only while the edit exists
  int range_min = INT_MIN;
  int range_max = INT_MAX;
};

// Edit of a toolbar button: selects its whole text when the text is set
// while it has the focus, and resets the browse button's state on cancel.
class tb_edit_ctrl : public CMFCToolBarEditCtrl {
public:
  explicit tb_edit_ctrl(CMFCToolBarEditBoxButton& button) : CMFCToolBarEditCtrl(button) {}

protected:
  afx_msg LRESULT OnSetText(WPARAM wParam, LPARAM lParam);
  afx_msg void OnCancelMode();

  DECLARE_MESSAGE_MAP()
};

// The edit with the shared accelerator table of the toolbar edit keys.
class tb_edit_ctrl_ex : public tb_edit_ctrl {
public:
  explicit tb_edit_ctrl_ex(CMFCToolBarEditBoxButton& button);
  ~tb_edit_ctrl_ex() override;

  BOOL PreTranslateMessage(MSG* pMsg) override;

  // The shared table and the number of edits using it.
  static HACCEL accelerators();
  static int accelerator_users();

protected:
  afx_msg void OnEditCommand(UINT nID);

  DECLARE_MESSAGE_MAP()
};

}  // namespace mfc::details

class CMvToolBarEditBoxButton : public CMFCToolBarEditBoxButton {
  DECLARE_SERIAL(CMvToolBarEditBoxButton)

public:
  CMvToolBarEditBoxButton();
  CMvToolBarEditBoxButton(UINT uiID, int iImage, DWORD dwStyle = ES_AUTOHSCROLL, int iWidth = 0);
  ~CMvToolBarEditBoxButton() override;

  void Serialize(CArchive& ar) override;
  BOOL CanBeDropped(CMFCToolBar* pToolbar) override;
  void CopyFrom(const CMFCToolBarButton& src) override;
  void OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages, BOOL bHorz = TRUE,
              BOOL bCustomizeMode = FALSE, BOOL bHighlight = FALSE, BOOL bDrawBorder = TRUE,
              BOOL bGrayDisabledButtons = TRUE) override;
  SIZE OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) override;
  void OnMove() override;
  BOOL CanBeStretched() const override { return m_bHorz; }
  BOOL NotifyCommand(int iNotifyCode) override;
  void OnAddToCustomizePage() override {}
  void OnGlobalFontsChanged() override;
  const CRect GetInvalidateRect() const override;
  void SetStyle(UINT nStyle) override;
  BOOL OnUpdateToolTip(CWnd* pWndParent, int iButtonIndex, CToolTipCtrl& wndToolTip,
                       CString& str) override;
  CEdit* CreateEdit(CWnd* pWndParent, const CRect& rect) override;
  void GetEditBorder(CRect& rectBorder) override;
  void OnShowEditbox(BOOL bShow) override;

  // Text typed by the user (not text set by the program).
  virtual void OnEditUpdate() {}
  virtual void ResetLabelSize();
  virtual CSize CalcTextSize(CDC* pDC, const CSize& sizeDefault);
  virtual CSize GetLabelSize();

  CString GetLabel() const;

  // Set-up by the application, before the edit is created.
  void SetLabel(UINT nLabelID) {
    m_nLabelID = nLabelID;
    ResetLabelSize();
  }
  void SetLabel(LPCTSTR lpszLabel) {
    m_strLabel = lpszLabel;
    ResetLabelSize();
  }
  // Gives the edit an up-down control with this range.
  void SetSpinRange(int nMin, int nMax);
  void RemoveSpin();
  mfc::details::tb_spin* GetSpin() const { return m_pSpin; }

  UINT m_nLabelID = 0;
  CString m_strLabel;
  CSize m_sizeLabel{-1, -1};
  mfc::details::tb_spin* m_pSpin = nullptr;

private:
  bool has_label() const { return m_nLabelID != 0 || !m_strLabel.IsEmpty(); }
  bool edit_shown() const;
  // The strip left of the edit border that holds the label.
  CRect label_strip();
};

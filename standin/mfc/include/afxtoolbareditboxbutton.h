// A toolbar button holding an edit control, and the edit control class that
// such buttons create.
#pragma once

#include "afxeditbrowsectrl.h"
#include "afxtoolbar.h"

class CMFCToolBarEditBoxButton;

// The edit window of an edit-box button; it keeps a reference to its button.
// Its pre-translation translates and dispatches the keys typed into it, so
// that a dialog or frame around the toolbar does not take them.
class CMFCToolBarEditCtrl : public CMFCEditBrowseCtrl {
  DECLARE_DYNAMIC(CMFCToolBarEditCtrl)
public:
  explicit CMFCToolBarEditCtrl(CMFCToolBarEditBoxButton& edit) : m_buttonEdit(edit) {}

  BOOL PreTranslateMessage(MSG* pMsg) override;

  CMFCToolBarEditBoxButton& GetButton() const { return m_buttonEdit; }

protected:
  CMFCToolBarEditBoxButton& m_buttonEdit;
};

// The button places its edit over its rectangle (horizontal toolbars; on a
// vertical one it is a plain button with the edit hidden) and keeps the text
// of the edit in its contents, which it shares with every edit-box button of
// the same command.
//
// Serialised after the button part: width (int), edit style (DWORD),
// contents (CString).
class CMFCToolBarEditBoxButton : public CMFCToolBarButton {
  DECLARE_SERIAL(CMFCToolBarEditBoxButton)
public:
  CMFCToolBarEditBoxButton();
  CMFCToolBarEditBoxButton(UINT uiID, int iImage, DWORD dwStyle = ES_AUTOHSCROLL, int iWidth = 0);
  ~CMFCToolBarEditBoxButton() override;

  void Serialize(CArchive& ar) override;
  void CopyFrom(const CMFCToolBarButton& src) override;
  void OnDraw(CDC* pDC, const CRect& rect, CMFCToolBarImages* pImages, BOOL bHorz = TRUE,
              BOOL bCustomizeMode = FALSE, BOOL bHighlight = FALSE, BOOL bDrawBorder = TRUE,
              BOOL bGrayDisabledButtons = TRUE) override;
  // Horizontal: the edit width by the default height; vertical: the base size.
  SIZE OnCalculateSize(CDC* pDC, const CSize& sizeDefault, BOOL bHorz) override;
  // Creates the edit (CreateEdit) on a new parent window, with the contents.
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
  // EN_UPDATE: the edit's text becomes the contents of every edit-box
  // button of the command; TRUE. Other codes: FALSE.
  BOOL NotifyCommand(int iNotifyCode) override;

  // The edit window for the button; null on failure.
  virtual CEdit* CreateEdit(CWnd* pWndParent, const CRect& rect);
  // The frame drawn around the edit, in the parent's coordinates.
  virtual void GetEditBorder(CRect& rectBorder);
  virtual void OnShowEditbox(BOOL bShow) { (void)bShow; }

  CEdit* GetEditBox() const { return m_pWndEdit; }
  // Sets the contents and the edit's text; while the text is set, the
  // button is in its changing-text state.
  void SetContents(const CString& sContents);
  const CString& GetContents() const { return m_strContents; }
  BOOL IsChangingText() const { return m_bChangingText; }
  void SetWidth(int iWidth) { m_iWidth = iWidth; }
  int GetWidth() const { return m_iWidth; }
  DWORD GetEditStyle() const { return m_dwStyle; }

  // The first edit-box button of the command on any toolbar, and its contents.
  static CMFCToolBarEditBoxButton* GetByCmd(UINT uiCmd);
  static CString GetContentsAll(UINT uiCmd);

protected:
  void DestroyEdit();

  CEdit* m_pWndEdit = nullptr;
  DWORD m_dwStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
  int m_iWidth = 150;
  CString m_strContents;
  BOOL m_bChangingText = FALSE;
};

// A toolbar button holding a trackbar, with a text label left of it. Every
// slider button of one command, on every toolbar, shows the same range and
// position; a changed position is reported to the owner as WM_COMMAND with
// the button's command id.
#pragma once

#include <afxcmn.h>
#include <afxtoolbar.h>

class CMvToolBarSliderButton;

namespace mfc::details {

// The trackbar window of a slider button. It reaches its button through a
// hook on its parent window (the toolbar), which turns the trackbar's scroll
// notifications into OnSliderScroll calls.
class tb_slider_ctrl : public CSliderCtrl {
public:
  explicit tb_slider_ctrl(CMvToolBarSliderButton& button) : m_pButton(&button) {}

  BOOL PreTranslateMessage(MSG* pMsg) override;

  // Installs (true) or removes (false) the hook on the parent window.
  void HookParent(bool hook);

  CMvToolBarSliderButton* m_pButton;
  bool m_bTracking = false;  // a WM_MOUSELEAVE request is pending
  UINT_PTR m_nHookID = 0;

protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnDestroy();
  afx_msg void OnMouseMove(UINT nFlags, CPoint point);
  afx_msg LRESULT OnMouseLeave(WPARAM wParam, LPARAM lParam);

  DECLARE_MESSAGE_MAP()
};

}  // namespace mfc::details

class CMvToolBarSliderButton : public CMFCToolBarButton {
  DECLARE_SERIAL(CMvToolBarSliderButton)

public:
  static constexpr DWORD default_style = WS_CHILD | WS_VISIBLE | TBS_TOOLTIPS | TBS_NOTICKS;

  CMvToolBarSliderButton();
  explicit CMvToolBarSliderButton(UINT uiID, int nLength = 150,
                                  DWORD dwSliderStyle = default_style);
  ~CMvToolBarSliderButton() override;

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
  HWND GetHwnd() override;
  BOOL CanBeStretched() const override { return TRUE; }
  BOOL HaveHotBorder() const override { return FALSE; }
  void OnGlobalFontsChanged() override;
  int OnDrawOnCustomizeList(CDC* pDC, const CRect& rect, BOOL bSelected) override;
  void OnShow(BOOL bShow) override;
  void SetStyle(UINT nStyle) override;
  BOOL OnUpdateToolTip(CWnd* pWndParent, int iButtonIndex, CToolTipCtrl& wndToolTip,
                       CString& str) override;

  // The trackbar for this button, created on pWndParent; null on failure.
  virtual mfc::details::tb_slider_ctrl* CreateSlider(CWnd* pWndParent, const CRect& rect);
  virtual void ResetLabelSize();
  // A scroll notification of the trackbar (its TB_ code).
  virtual void OnSliderScroll(int nScrollCode);
  virtual CSize CalcTextSize(CDC* pDC, const CSize& sizeDefault);
  // The cached label size, measured on demand (only while horizontal).
  virtual CSize GetLabelSize();
  // Range and position, shared by every slider button of the command.
  virtual void SetSliderRange(int nMin, int nMax);
  virtual void SetSliderPos(int nPos, BOOL bNotify);

  CString GetLabel() const;

  // Set-up by the application, before the trackbar is created.
  void SetLabel(UINT nLabelID) {
    m_nLabelID = nLabelID;
    ResetLabelSize();
  }
  void SetLabel(LPCTSTR lpszLabel) {
    m_strLabel = lpszLabel;
    ResetLabelSize();
  }
  void SetLength(int nLength) { m_nLength = nLength; }
  void SetSliderStyle(DWORD dwStyle) { m_dwSliderStyle = dwStyle; }

  int GetSliderPos() const { return m_nPos; }
  int GetRangeMin() const { return m_nRangeMin; }
  int GetRangeMax() const { return m_nRangeMax; }
  int GetLength() const { return m_nLength; }
  DWORD GetSliderStyle() const { return m_dwSliderStyle; }
  mfc::details::tb_slider_ctrl* GetSlider() const { return m_pSlider; }

  mfc::details::tb_slider_ctrl* m_pSlider = nullptr;
  CSize m_sizeSlider;
  int m_nLength = 150;
  DWORD m_dwSliderStyle = default_style;
  int m_nScrollCode = -1;  // re-entry guard of OnSliderScroll
  int m_nRangeMin = 0;
  int m_nRangeMax = 0;
  int m_nPos = 0;
  UINT m_nLabelID = 0;
  CString m_strLabel;
  CSize m_sizeLabel{-1, -1};

private:
  bool has_slider_window() const {
    return m_pSlider != nullptr && m_pSlider->GetSafeHwnd() != nullptr;
  }
  void destroy_slider();
  // The other slider buttons of this command on every toolbar.
  template <class F>
  void for_each_other(F f);
};

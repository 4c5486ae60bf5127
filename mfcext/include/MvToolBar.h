// CMvToolBar: the library's toolbar. A Feature Pack toolbar that retries
// missing resources in the program's own module, keeps the edit box's
// command notification quiet while the program sets its text, finds button
// tooltips before those of child windows (a menu button may show another
// command's tooltip) and lays its tooltip out right to left with itself.
#pragma once

#include <afxcontrolbars.h>

class CMvToolBar : public CMFCToolBar {
  DECLARE_SERIAL(CMvToolBar)
public:
  CMvToolBar() = default;

  INT_PTR OnToolHitTest(CPoint point, TOOLINFO* pTI) const override;
  BOOL LoadBitmapEx(CMFCToolBarInfo& params, BOOL bLocked = FALSE) override;
  BOOL LoadToolBarEx(UINT uiToolbarResID, CMFCToolBarInfo& params, BOOL bLocked = FALSE) override;
  BOOL NotifyControlCommand(CMFCToolBarButton* pButton, BOOL bAccelerator, int nNotifyCode,
                            WPARAM wParam, LPARAM lParam) override;

protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
  afx_msg void OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct);
  DECLARE_MESSAGE_MAP()
};

// The Feature Pack's tooltip control (text with a description) and the
// tooltip manager that fills tooltip requests.
#pragma once

#include "afxcmn.h"

// Kinds of tooltip of the tooltip manager.
#define AFX_TOOLTIP_TYPE_DEFAULT 0x0001
#define AFX_TOOLTIP_TYPE_TOOLBAR 0x0002
#define AFX_TOOLTIP_TYPE_TAB 0x0004
#define AFX_TOOLTIP_TYPE_MINIFRAME 0x0008
#define AFX_TOOLTIP_TYPE_DOCKBAR 0x0010
#define AFX_TOOLTIP_TYPE_EDIT 0x0020
#define AFX_TOOLTIP_TYPE_BUTTON 0x0040
#define AFX_TOOLTIP_TYPE_TOOLBOX 0x0080
#define AFX_TOOLTIP_TYPE_PLANNER 0x0100
#define AFX_TOOLTIP_TYPE_RIBBON 0x0200
#define AFX_TOOLTIP_TYPE_CAPTIONBAR 0x0400
#define AFX_TOOLTIP_TYPE_ALL 0xFFFF

// A tooltip whose tip carries a description (shown as its title).
class CMFCToolTipCtrl : public CToolTipCtrl {
  DECLARE_DYNCREATE(CMFCToolTipCtrl)
public:
  CMFCToolTipCtrl() = default;
  virtual void SetDescription(const CString strDescription);
  const CString& GetDescription() const { return m_strDescription; }

protected:
  CString m_strDescription;
};

class CTooltipManager {
public:
  // Fills a tool request: lpszText becomes a malloc'd copy of the text (the
  // requester frees it with free()); the description goes to the tooltip
  // control when it is a CMFCToolTipCtrl. Nothing when pTI is null.
  static void SetTooltipText(TOOLINFO* pTI, CToolTipCtrl* pToolTip, UINT nType,
                             const CString strText, LPCTSTR lpszDescr = nullptr);
};

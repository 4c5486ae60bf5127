// The visual manager: the one object that chooses the colours of the
// framework's controls. Only what the property grid asks of it.
#pragma once

#include "afxwin.h"

class CMFCPropertyGridCtrl;

class CMFCVisualManager : public CObject {
  DECLARE_DYNAMIC(CMFCVisualManager)
public:
  CMFCVisualManager();
  ~CMFCVisualManager() override;

  // The current manager, created on first use.
  static CMFCVisualManager* GetInstance();

  // Background of group rows and of the grid's margins: the 3-D face colour.
  virtual COLORREF GetPropertyGridGroupColor(CMFCPropertyGridCtrl* pPropList);
  // Text of group rows: the button-text colour.
  virtual COLORREF GetPropertyGridGroupTextColor(CMFCPropertyGridCtrl* pPropList);
};

// An edit control with an optional browse button at its right edge. The
// stand-in keeps the button's state flags (pressed, highlighted, mouse
// captured), which derived edits reset; it shows no button of its own.
#pragma once

#include "afxwin.h"

class CMFCEditBrowseCtrl : public CEdit {
  DECLARE_DYNAMIC(CMFCEditBrowseCtrl)
public:
  enum BrowseMode { BrowseMode_None, BrowseMode_Default, BrowseMode_File, BrowseMode_Folder };

  CMFCEditBrowseCtrl() = default;

  BrowseMode GetMode() const { return m_Mode; }

protected:
  BrowseMode m_Mode = BrowseMode_None;
  CRect m_rectBtn;
  BOOL m_bIsButtonPressed = FALSE;
  BOOL m_bIsButtonHighlighted = FALSE;
  BOOL m_bIsButtonCaptured = FALSE;
};

// The Feature Pack's process-wide display data: fonts, text heights, system
// colours and metrics, and the menu images' size.
#pragma once

#include "afxwin.h"

struct AFX_GLOBAL_DATA {
  AFX_GLOBAL_DATA();
  ~AFX_GLOBAL_DATA();
  AFX_GLOBAL_DATA(const AFX_GLOBAL_DATA&) = delete;
  AFX_GLOBAL_DATA& operator=(const AFX_GLOBAL_DATA&) = delete;

  // The message font of the system (DEFAULT_GUI_FONT when it cannot be
  // made) and its bold form (weight 700).
  CFont fontRegular;
  CFont fontBold;

  COLORREF clrBtnText = 0;
  COLORREF clrBtnFace = 0;
  COLORREF clrWindow = 0;
  COLORREF clrWindowText = 0;
  COLORREF clrGrayedText = 0;
  COLORREF clrHilite = 0;
  COLORREF clrTextHilite = 0;

  // Text height of the regular font (tmHeight + tmExternalLeading), for
  // horizontal and vertical toolbars.
  int m_nTextHeightHorz = 0;
  int m_nTextHeightVert = 0;
  int GetTextHeight(BOOL bHorz = TRUE) const {
    return bHorz ? m_nTextHeightHorz : m_nTextHeightVert;
  }

  CSize m_sizeSmallIcon;

  // Builds the fonts and text heights again, then tells every button of
  // every toolbar (CMFCToolBarButton::OnGlobalFontsChanged).
  void UpdateFonts();
  void UpdateSysColors();

private:
  void CreateFonts();
};

AFX_GLOBAL_DATA* GetGlobalData();
#define afxGlobalData (*GetGlobalData())

// The small images of menus (check mark, arrows).
class CMenuImages {
public:
  static CSize Size() { return CSize(9, 9); }
};

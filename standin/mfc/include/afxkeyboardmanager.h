// Keyboard shortcuts of commands, as texts for tooltips and menus.
#pragma once

#include "afxframe.h"

class CKeyboardManager {
public:
  // The keys of the frame's accelerator table that give uiCmd, as texts
  // "Ctrl+Shift+Alt+Key"; several keys are joined by the delimiter when all
  // accelerators are shown, else only the first is given. FALSE (and an
  // empty text) when the command has no key or there is no frame.
  static BOOL FindDefaultAccelerator(UINT uiCmd, CString& str, CFrameWnd* pWndFrame,
                                     BOOL bIsDefaultFrame);
  static void ShowAllAccelerators(BOOL bShowAll = TRUE, LPCTSTR lpszDelimiter = L"; ");
  static BOOL IsShowAllAccelerators() { return m_bAllAccelerators; }

protected:
  static BOOL m_bAllAccelerators;
  static CString m_strDelimiter;
};

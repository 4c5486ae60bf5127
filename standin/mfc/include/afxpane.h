// Panes: the base of the Feature Pack's control bars (toolbars).
#pragma once

#include "afxwin.h"

#include <functional>

class CBasePane : public CWnd {
  DECLARE_DYNAMIC(CBasePane)
public:
  CBasePane() = default;
  virtual BOOL IsHorizontal() const { return TRUE; }
  virtual BOOL IsDocked() const { return FALSE; }
  virtual DWORD GetPaneStyle() const { return m_dwControlBarStyle; }

protected:
  DWORD m_dwControlBarStyle = 0;
  DECLARE_MESSAGE_MAP()
};

class CPane : public CBasePane {
  DECLARE_DYNAMIC(CPane)
public:
  CPane() = default;

  // The pane's own state (its placement): this framework keeps none and
  // answers TRUE, unless an observer is set (tests), which gives the result.
  virtual BOOL SaveState(LPCTSTR lpszProfileName = nullptr, int nIndex = -1, UINT uiID = (UINT)-1);
  virtual BOOL LoadState(LPCTSTR lpszProfileName = nullptr, int nIndex = -1, UINT uiID = (UINT)-1);

  // Size of the pane laid out in one row (stretched or not, horizontal or
  // vertical).
  virtual CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz);

protected:
  afx_msg void OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct);
  DECLARE_MESSAGE_MAP()
};

namespace mfc::details {
// Called by CPane::SaveState (save true) and LoadState with the pane and the
// arguments; its result is theirs. Empty: TRUE.
using pane_state_observer =
    std::function<BOOL(CPane& pane, bool save, LPCTSTR profile, int index, UINT id)>;
pane_state_observer set_pane_state_observer(pane_state_observer observer);
}  // namespace mfc::details

// Common-control wrappers used by the toolbar buttons and the grid: combo
// boxes, trackbars and up-down controls. Thin message wrappers; included by
// afxcmn.h.
#pragma once

#include "afxwin.h"

#include <commctrl.h>

// A thin wrapper over a standard combo box: each member stands for one CB_ message, so its results
// and error values are those of that message.
class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int nSelect);
  int AddString(LPCTSTR lpszString);
  int InsertString(int nIndex, LPCTSTR lpszString);
  int DeleteString(UINT nIndex);
  void ResetContent();
  // FindStringExact and SelectString take the index after which the search starts, not the first
  // index examined.
  int FindStringExact(int nIndexStart, LPCTSTR lpszFind) const;
  int SelectString(int nStartAfter, LPCTSTR lpszString);
  void GetLBText(int nIndex, CString& rString) const;
  int GetLBTextLen(int nIndex) const;
  // The item data is a pointer-sized value that the caller keeps with each item; the box does not
  // interpret it.
  DWORD_PTR GetItemData(int nIndex) const;
  int SetItemData(int nIndex, DWORD_PTR dwItemData);
  BOOL GetDroppedState() const;
  void ShowDropDown(BOOL bShowIt = TRUE);
  void GetDroppedControlRect(LPRECT lprect) const;
  BOOL SetEditSel(int nStartChar, int nEndChar);
  // The start of the selection comes back in the low word and its end in the high word, as
  // CB_GETEDITSEL packs them.
  DWORD GetEditSel() const;
  int SetItemHeight(int nIndex, UINT cyItemHeight);
  int GetItemHeight(int nIndex) const;
  int SetDroppedWidth(UINT nWidth);
  BOOL LimitText(int nMaxChars);
};

// Trackbar (msctls_trackbar32).
class CSliderCtrl : public CWnd {
  DECLARE_DYNAMIC(CSliderCtrl)
public:
  // Create is virtual here and in CSpinButtonCtrl, so derived controls can change how the window
  // is made; CComboBox::Create is not.
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

  int GetPos() const;
  void SetPos(int nPos);
  void GetRange(int& nMin, int& nMax) const;
  int GetRangeMin() const;
  int GetRangeMax() const;
  // With the default bRedraw of FALSE, the new range is not drawn until the control repaints.
  void SetRange(int nMin, int nMax, BOOL bRedraw = FALSE);
  void SetRangeMin(int nMin, BOOL bRedraw = FALSE);
  void SetRangeMax(int nMax, BOOL bRedraw = FALSE);
  int GetLineSize() const;
  int SetLineSize(int nSize);
  int GetPageSize() const;
  int SetPageSize(int nSize);
  void SetTicFreq(int nFreq);
  void GetChannelRect(LPRECT lprc) const;
  void GetThumbRect(LPRECT lprc) const;
};

// Up-down control (msctls_updown32).
class CSpinButtonCtrl : public CWnd {
  DECLARE_DYNAMIC(CSpinButtonCtrl)
public:
  virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

  CWnd* SetBuddy(CWnd* pWndBuddy);
  CWnd* GetBuddy() const;
  // SetRange takes 16-bit limits; limits outside that range need SetRange32.
  void SetRange(short nLower, short nUpper);
  void SetRange32(int nLower, int nUpper);
  void GetRange32(int& nLower, int& nUpper) const;
  int SetPos32(int nPos);
  // pbError may be left null when the caller does not need to know whether the position is valid.
  int GetPos32(BOOL* pbError = nullptr) const;
  UINT SetBase(int nBase);
  // nAccel is the number of UDACCEL entries that pAccel points to.
  BOOL SetAccel(int nAccel, UDACCEL* pAccel);
};

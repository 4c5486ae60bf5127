// Common-control wrappers: image lists, progress bars, extended combo boxes.
#pragma once

#include "afxwin.h"

#include <commctrl.h>

// Owns its image list: the destructor destroys an attached list.
class CImageList : public CObject {
  DECLARE_DYNAMIC(CImageList)
public:
  CImageList() = default;
  ~CImageList() override;
  HIMAGELIST m_hImageList = nullptr;
  operator HIMAGELIST() const { return m_hImageList; }
  HIMAGELIST GetSafeHandle() const {
    return mfc::details::is_null_object(this) ? nullptr : m_hImageList;
  }

  BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
  BOOL Attach(HIMAGELIST hImageList);
  HIMAGELIST Detach();
  BOOL DeleteImageList();
  static CImageList* FromHandle(HIMAGELIST hImageList);

  int GetImageCount() const;
  int Add(HICON hIcon);
  int Add(CBitmap* pbmImage, COLORREF crMask);
  int Replace(int nImage, HICON hIcon);
  BOOL Remove(int nImage);
  HICON ExtractIcon(int nImage);
  BOOL Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle);
  BOOL GetIconSize(int& cx, int& cy) const;
};

class CProgressCtrl : public CWnd {
  DECLARE_DYNAMIC(CProgressCtrl)
public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  void SetRange(short nLower, short nUpper);
  void SetRange32(int nLower, int nUpper);
  void GetRange(int& nLower, int& nUpper) const;
  int SetPos(int nPos);
  int GetPos() const;
  int OffsetPos(int nPos);
  int SetStep(int nStep);
  int StepIt();
};

// Only a window: callers send the CBEM_ messages themselves.
class CComboBoxEx : public CWnd {
  DECLARE_DYNAMIC(CComboBoxEx)
public:
  BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
  CImageList* SetImageList(CImageList* pImageList);
  HWND GetComboBoxCtrlHandle() const;
  int GetCount() const;
  int GetCurSel() const;
  int SetCurSel(int nSelect);
};

// A tooltip window (TOOLTIPS_CLASS), owned by the window given to Create.
class CToolTipCtrl : public CWnd {
  DECLARE_DYNAMIC(CToolTipCtrl)
public:
  BOOL Create(CWnd* pParentWnd, DWORD dwStyle = 0);
  // A tool for a rectangle of pWnd (nIDTool) or, without a rectangle and
  // id, for the window pWnd itself (TTF_IDISHWND).
  BOOL AddTool(CWnd* pWnd, LPCTSTR lpszText = LPSTR_TEXTCALLBACK, LPCRECT lpRectTool = nullptr,
               UINT_PTR nIDTool = 0);
  BOOL AddTool(CWnd* pWnd, UINT nIDText, LPCRECT lpRectTool = nullptr, UINT_PTR nIDTool = 0);
  void DelTool(CWnd* pWnd, UINT_PTR nIDTool = 0);
  void UpdateTipText(LPCTSTR lpszText, CWnd* pWnd, UINT_PTR nIDTool = 0);
  void GetText(CString& str, CWnd* pWnd, UINT_PTR nIDTool = 0) const;
  BOOL GetToolInfo(TOOLINFO& ToolInfo, CWnd* pWnd, UINT_PTR nIDTool = 0) const;
  int GetToolCount() const;
  void Activate(BOOL bActivate);
  int SetMaxTipWidth(int iWidth);
  void RelayEvent(LPMSG lpMsg);
  void Pop();
};

#include "afxcmnctrls.h"

// Frame windows: a top-level window with an accelerator table and the
// status-bar prompts of commands.
#pragma once

#include "afxwin.h"

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)
public:
  CFrameWnd() = default;
  ~CFrameWnd() override;

  // A window of the framework's frame class; a menu resource name, when
  // given, is loaded from the resource handle.
  BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle = WS_OVERLAPPEDWINDOW,
              const RECT& rect = rectDefault, CWnd* pParentWnd = nullptr,
              LPCTSTR lpszMenuName = nullptr, DWORD dwExStyle = 0, void* pContext = nullptr);

  // The frame's accelerator table (resource handle, then the executable);
  // destroyed with the frame object.
  BOOL LoadAccelTable(LPCTSTR lpszResourceName);
  BOOL LoadAccelTable(UINT nIDResource) { return LoadAccelTable(MAKEINTRESOURCE(nIDResource)); }
  virtual HACCEL GetDefaultAccelerator() { return m_hAccelTable; }

  // The status-bar prompt of a command: its string resource up to the first
  // "\n" (the whole string when it has none); empty when missing.
  virtual void GetMessageString(UINT nID, CString& rMessage) const;

  // The active child frame; a frame without children is its own.
  virtual CFrameWnd* GetActiveFrame();
  void SetActiveFrame(CFrameWnd* pFrame) { m_pActiveFrame = pFrame; }

  // Keyboard accelerators of the frame's table.
  BOOL PreTranslateMessage(MSG* pMsg) override;

  HACCEL m_hAccelTable = nullptr;
  static const CRect rectDefault;

protected:
  CFrameWnd* m_pActiveFrame = nullptr;
  DECLARE_MESSAGE_MAP()
};

// The process's top-level frame as the Feature Pack knows it: set by the
// application (null: none set).
extern CFrameWnd* g_pTopLevelFrame;
void AFXSetTopLevelFrame(CFrameWnd* pFrame);
// The frame set with AFXSetTopLevelFrame, else the top-level frame of pWnd.
CFrameWnd* AFXGetTopLevelFrame(const CWnd* pWnd);

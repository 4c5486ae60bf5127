// The Feature Pack application: the registry section of its settings and
// the managers it holds.
#pragma once

#include "afxwin.h"

class CWinAppEx : public CWinApp {
  DECLARE_DYNAMIC(CWinAppEx)
public:
  explicit CWinAppEx(BOOL bResourceSmartUpdate = FALSE);

  // "SOFTWARE\<registry key>\<profile name>\<section>\<add>\": the
  // registry key left out when empty, each present part followed by "\".
  CString GetRegSectionPath(LPCTSTR szSectionAdd = L"");
  // The section (the application's settings below its profile).
  LPCTSTR SetRegistryBase(LPCTSTR lpszSectionName = nullptr);
  LPCTSTR GetRegistryBase() { return m_strRegSection; }

  // Toolbars record the buttons of their resources and notice changes.
  BOOL m_bResourceSmartUpdate;
  CString m_strRegSection;

protected:
  DECLARE_MESSAGE_MAP()
};

// The user-defined tools of the application: commands in a range of ids.
class CUserToolsManager : public CObject {
public:
  CUserToolsManager(UINT uiCmdFirst, UINT uiCmdLast)
      : m_uiCmdFirst(uiCmdFirst), m_uiCmdLast(uiCmdLast) {}
  BOOL IsUserToolCmd(UINT uiCmdId) const {
    return uiCmdId >= m_uiCmdFirst && uiCmdId <= m_uiCmdLast;
  }
  UINT GetToolsEntryCmd() const { return m_uiCmdFirst; }

protected:
  UINT m_uiCmdFirst;
  UINT m_uiCmdLast;
};

// The application's user-tools manager; null when it has none.
extern CUserToolsManager* afxUserToolsManager;

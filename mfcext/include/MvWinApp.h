// The library's MFC application class: a Feature Pack application whose
// toolbars keep their layouts in its "Workspace" section.
#pragma once

#include <afxwinappex.h>

namespace mfc {

class winapp : public CWinAppEx {
  DECLARE_DYNAMIC(winapp)
public:
  explicit winapp(BOOL bResourceSmartUpdate = FALSE) : CWinAppEx(bResourceSmartUpdate) {}

  // Toolbars neither save nor load their button layouts.
  bool m_bNoToolBarLayout = false;
  // Toolbars neither save nor load their pane state.
  bool m_bNoPaneState = false;

  // The registry path of the application's "Workspace" section
  // (GetRegSectionPath with the section set to "Workspace" for the call).
  CString GetWorkspacePath();

  // The application object as a winapp, or null.
  static winapp* current();
};

}  // namespace mfc

/*
 * Finds the running mfc::winapp and derives its Workspace registry path by briefly swapping the
 * section name.
 */
#include "MvWinApp.h"

namespace mfc {

IMPLEMENT_DYNAMIC(winapp, CWinAppEx)

CString winapp::GetWorkspacePath() {
  CString saved = m_strRegSection;
  m_strRegSection = L"Workspace";
  CString path = GetRegSectionPath();
  m_strRegSection = saved;
  return path;
}

winapp* winapp::current() { return DYNAMIC_DOWNCAST(winapp, AfxGetApp()); }

}  // namespace mfc

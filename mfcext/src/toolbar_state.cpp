// Registry state of every toolbar: the button layout per user-interface
// language under HKEY_CURRENT_USER, and the pane state.
#include <afxcontrolbars.h>

#include "MvWinApp.h"
#include "mv/language.hpp"

#include <cstdlib>
#include <memory>
#include <set>

namespace {

// Where SaveState and LoadState put the toolbar's registry values, as filled in by choose_target.
// The layout profile and the pane profile differ only when an mfc::winapp is running.
struct state_target {
  // Copied from the application's flags. When set, SaveState and LoadState skip the button layout
  // (no_layout) or the pane state (no_pane).
  bool no_layout = false;
  bool no_pane = false;
  bool winapp = false;
  CString profile;          // of the layout
  LPCTSTR given = nullptr;  // the caller's profile
  CString section;          // the application's section path (winapp)
  // Profile of the pane state.
  LPCTSTR pane_profile() const { return winapp ? section.GetString() : given; }
};

// A profile name given as text or as a string-resource id.
CString profile_text(LPCTSTR profile) {
  if (profile == nullptr) return CString();
  return CString(profile);
}

state_target choose_target(LPCTSTR lpszProfileName) {
  state_target t;
  // With an mfc::winapp running, the caller's profile name is ignored. The layout goes under the
  // application's Workspace section path, and the pane state goes under its own section path.
  if (mfc::winapp* app = mfc::winapp::current()) {
    t.no_layout = app->m_bNoToolBarLayout;
    t.no_pane = app->m_bNoPaneState;
    t.winapp = true;
    t.profile = app->GetWorkspacePath();
    t.section = app->GetRegSectionPath();
  } else {
    // Without one, layout and pane state both use the caller's name. given keeps the raw pointer
    // for CPane.
    t.profile = profile_text(lpszProfileName);
    t.given = lpszProfileName;
  }
  return t;
}

// Builds the layout key under the ToolBars subkey of the profile. An nIndex of -1 means the
// control id. A uiID of -1 is left out; any other value is appended in hex right after the decimal
// index, so index 59392 with uiID 0x1a ends in MFCToolBar-593921a.
CString layout_key(const CMFCToolBar& bar, const CString& profile, int nIndex, UINT uiID) {
  CString path = AFXGetRegPath(L"ToolBars", profile);
  int index = nIndex == -1 ? bar.GetDlgCtrlID() : nIndex;
  CString key;
  if (uiID == static_cast<UINT>(-1))
    key.Format(L"%sMFCToolBar-%d", path.GetString(), index);
  else
    key.Format(L"%sMFCToolBar-%d%x", path.GetString(), index, uiID);
  return key;
}

// True only when the application is a CWinAppEx with resource smart update on; otherwise original
// state is neither saved nor compared.
bool smart_update() {
  auto* app = DYNAMIC_DOWNCAST(CWinAppEx, AfxGetApp());
  return app != nullptr && app->m_bResourceSmartUpdate;
}

// Stored with each layout; LoadState refuses a layout saved under another language.
DWORD current_language() { return static_cast<DWORD>(mv::get_language_state().language); }

}  // namespace

BOOL CMFCToolBar::SaveState(LPCTSTR lpszProfileName, int nIndex, UINT uiID) {
  // Print-preview toolbars keep no state here; LoadState and RemoveStateFromRegistry open with the
  // same test.
  if (IsKindOf(RUNTIME_CLASS(CMFCPrintPreviewToolBar))) return FALSE;
  state_target t = choose_target(lpszProfileName);
  const CString key = layout_key(*this, t.profile, nIndex, uiID);
  BOOL result = FALSE;

  if (!t.no_layout) {
    BYTE* buffer = nullptr;
    try {
      UINT length = 0;
      {
        CMemFile file(1024);
        CArchive ar(&file, CArchive::store, 4096);
        Serialize(ar);
        ar.Flush();
        ar.Close();
        // The length is read before Detach, which leaves the memory file empty.
        length = static_cast<UINT>(file.GetLength());
        buffer = file.Detach();
      }
      if (buffer != nullptr) {
        CSettingsStore reg(FALSE, FALSE);
        if (reg.CreateKey(key)) {
          // The window title is written only when the bar has a window.
          if (m_hWnd != nullptr) {
            CString name;
            GetWindowText(name);
            reg.Write(L"Name", name.GetString());
          }
          reg.Write(L"Language", current_language());
          result = reg.Write(L"Buttons", buffer, length);
          // Original state is saved only after the button data was written.
          if (result && smart_update()) SaveOriginalState(reg);
          if (!m_OrigResetButtons.IsEmpty()) reg.Write(L"OrigResetItems", m_OrigResetButtons);
        }
      }
    } catch (CMemoryException* e) {
      e->Delete();
      result = FALSE;
    }
    // Runs after success and after a memory exception alike; free does nothing with nullptr.
    std::free(buffer);
  }

  // When the pane state is saved, its result replaces the layout's.
  if (!t.no_pane) result = CPane::SaveState(t.pane_profile(), nIndex, uiID);
  return result;
}

BOOL CMFCToolBar::LoadState(LPCTSTR lpszProfileName, int nIndex, UINT uiID) {
  if (IsKindOf(RUNTIME_CLASS(CMFCPrintPreviewToolBar))) return FALSE;
  state_target t = choose_target(lpszProfileName);
  const CString key = layout_key(*this, t.profile, nIndex, uiID);
  BOOL loaded = FALSE;

  if (!t.no_layout) {
    CSettingsStore reg(FALSE, TRUE);
    DWORD language = 0;
    BYTE* raw = nullptr;
    UINT length = 0;
    // Returns FALSE, with the pane state untouched, if the key, the language or the button data is
    // missing, or if the language differs from the current one.
    if (!reg.Open(key) || !reg.Read(L"Language", language) || language != current_language() ||
        !reg.Read(L"Buttons", &raw, &length))
      return FALSE;
    // Owns the bytes Read returned, so they are released however the archive block ends.
    std::unique_ptr<BYTE[]> bytes(raw);

    try {
      CMemFile file(bytes.get(), length);
      CArchive ar(&file, CArchive::load, 4096);
      Serialize(ar);
      ar.Close();
      loaded = TRUE;
    } catch (CMemoryException* e) {
      e->Delete();
    } catch (CArchiveException* e) {
      e->Delete();
      // A damaged layout: what was read is let go (a damaged archive may hold
      // one button twice), and the resource layout comes back.
      m_Buttons.RemoveAll();
      // The highlighted and pressed indexes would otherwise point into the emptied button list.
      m_iHighlighted = m_iPressed = -1;
      if (CanBeRestored()) RestoreOriginalState();
    }
    bytes.reset();

    CObList reset;
    // Only a non-empty stored reset list replaces the current one, whose buttons are deleted
    // first.
    if (reg.Read(L"OrigResetItems", reset) && reset.GetCount() > 0) {
      while (!m_OrigResetButtons.IsEmpty()) delete m_OrigResetButtons.RemoveHead();
      // An object stored more than once is handled once. Buttons move into m_OrigResetButtons, and
      // any other object is deleted.
      std::set<CObject*> taken, dropped;
      for (POSITION pos = reset.GetHeadPosition(); pos != nullptr;) {
        CObject* p = reset.GetNext(pos);
        if (p == nullptr) continue;
        if (p->IsKindOf(RUNTIME_CLASS(CMFCToolBarButton))) {
          if (taken.insert(p).second) m_OrigResetButtons.AddTail(p);
        } else if (dropped.insert(p).second) {
          delete p;
        }
      }
    }

    // Runs only after the layout loaded with smart update on. If the resources changed since the
    // last saved original state, ordinary toolbars go back to the resource layout, while menu bars
    // and popup menu bars keep theirs.
    if (loaded && smart_update()) {
      LoadLastOriginalState(reg);
      if (IsResourceChanged() && !IsKindOf(RUNTIME_CLASS(CMFCMenuBar)) &&
          !IsKindOf(RUNTIME_CLASS(CMFCPopupMenuBar)))
        RestoreOriginalState();
    }
  }

  // With pane state off, the result is whether the layout loaded. Otherwise the pane result is
  // returned and the layout recomputed.
  if (t.no_pane) return loaded;
  BOOL result = CPane::LoadState(t.pane_profile(), nIndex, uiID);
  AdjustLayout();
  return result;
}

BOOL CMFCToolBar::RemoveStateFromRegistry(LPCTSTR lpszProfileName, int nIndex, UINT uiID) {
  if (IsKindOf(RUNTIME_CLASS(CMFCPrintPreviewToolBar))) return FALSE;
  // Built from the caller's profile name; only the layout key is deleted, and the pane state
  // stays.
  const CString key = layout_key(*this, profile_text(lpszProfileName), nIndex, uiID);
  CSettingsStore reg(FALSE, FALSE);
  return reg.DeleteKey(key);
}

// The settings store (registry keys and values), the registry paths of the
// Feature Pack application, and panes.
#include "afxpane.h"
#include "afxsettingsstore.h"
#include "afxwinappex.h"

#include <cstdlib>
#include <memory>
#include <vector>

IMPLEMENT_DYNCREATE(CSettingsStore, CObject)

namespace {
// Strips every trailing backslash, so "SOFTWARE\\App\\" becomes "SOFTWARE\\App", and a null path
// becomes empty. AFXGetRegPath builds paths that end in a backslash, and they pass through here
// before each registry call.
CString key_path(LPCTSTR pszPath) {
  CString path = pszPath != nullptr ? pszPath : L"";
  while (!path.IsEmpty() && path[path.GetLength() - 1] == L'\\')
    path = path.Left(path.GetLength() - 1);
  return path;
}
}  // namespace

// The default store uses the per-user root and is read-only. Writes and key creation fail on it.
CSettingsStore::CSettingsStore() : CSettingsStore(FALSE, TRUE) {}

// bAdmin picks the root once: HKEY_LOCAL_MACHINE when set, HKEY_CURRENT_USER otherwise.
CSettingsStore::CSettingsStore(BOOL bAdmin, BOOL bReadOnly)
    : m_hRoot(bAdmin ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER),
      m_bReadOnly(bReadOnly),
      m_bAdmin(bAdmin) {}

CSettingsStore::~CSettingsStore() { Close(); }

// The handle is set to null after closing, so a second call, or the destructor after an explicit
// Close, does not close it again.
void CSettingsStore::Close() {
  if (m_hKey != nullptr) ::RegCloseKey(m_hKey);
  m_hKey = nullptr;
}

// Fails at once on a read-only store. Otherwise it closes any open key, then creates or opens the
// key and keeps it in m_hKey as the target of the Write calls.
BOOL CSettingsStore::CreateKey(LPCTSTR pszPath) {
  if (m_bReadOnly) return FALSE;
  Close();
  return ::RegCreateKeyExW(m_hRoot, key_path(pszPath), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &m_hKey, nullptr) == ERROR_SUCCESS;
}

// Asks for read access only when the store is read-only. The previous key is closed before the
// attempt, so after a failed Open the earlier key is no longer in use.
BOOL CSettingsStore::Open(LPCTSTR pszPath) {
  Close();
  return ::RegOpenKeyExW(m_hRoot, key_path(pszPath), 0, m_bReadOnly ? KEY_READ : KEY_ALL_ACCESS,
                         &m_hKey) == ERROR_SUCCESS;
}

// bAdmin here can point the deletion at HKEY_LOCAL_MACHINE whatever root the store has. An empty
// path is refused, so the root itself is never the target. The subtree must delete successfully;
// the following deletion of the key itself counts as a failure only when access is denied.
BOOL CSettingsStore::DeleteKey(LPCTSTR pszPath, BOOL bAdmin) {
  if (m_bReadOnly) return FALSE;
  HKEY root = bAdmin ? HKEY_LOCAL_MACHINE : m_hRoot;
  CString path = key_path(pszPath);
  if (path.IsEmpty()) return FALSE;
  return ::RegDeleteTreeW(root, path) == ERROR_SUCCESS &&
         ::RegDeleteKeyW(root, path) != ERROR_ACCESS_DENIED;
}

// Needs a writable store and an open key. A missing value gives FALSE.
BOOL CSettingsStore::DeleteValue(LPCTSTR pszValue) {
  return !m_bReadOnly && m_hKey != nullptr && ::RegDeleteValueW(m_hKey, pszValue) == ERROR_SUCCESS;
}

// A negative int is stored as its DWORD bit pattern. For example, -1 is stored as 0xFFFFFFFF, and
// Read(int&) casts it back to -1.
BOOL CSettingsStore::Write(LPCTSTR pszKey, int iVal) {
  return Write(pszKey, static_cast<DWORD>(iVal));
}

BOOL CSettingsStore::Write(LPCTSTR pszKey, DWORD dwVal) {
  if (m_bReadOnly || m_hKey == nullptr) return FALSE;
  return ::RegSetValueExW(m_hKey, pszKey, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwVal),
                          sizeof dwVal) == ERROR_SUCCESS;
}

// The byte count includes the terminator: "abc" is stored as (3 + 1) × 2 = 8 bytes.
BOOL CSettingsStore::Write(LPCTSTR pszKey, LPCTSTR pszVal) {
  if (m_bReadOnly || m_hKey == nullptr || pszVal == nullptr) return FALSE;
  return ::RegSetValueExW(m_hKey, pszKey, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszVal),
                          static_cast<DWORD>((wcslen(pszVal) + 1) * sizeof(wchar_t))) ==
         ERROR_SUCCESS;
}

BOOL CSettingsStore::Write(LPCTSTR pszKey, LPBYTE pData, UINT nBytes) {
  if (m_bReadOnly || m_hKey == nullptr) return FALSE;
  return ::RegSetValueExW(m_hKey, pszKey, 0, REG_BINARY, pData, nBytes) == ERROR_SUCCESS;
}

namespace {
// Serialises into a memory file and writes the bytes as one REG_BINARY value. The archive is
// flushed and closed in its own scope before the length is taken, so every buffered byte is in the
// file. A CException is deleted and turns into FALSE.
template <class F>
BOOL write_archived(CSettingsStore& store, LPCTSTR pszKey, F&& serialize) {
  BOOL ok = FALSE;
  try {
    CMemFile file;
    {
      CArchive ar(&file, CArchive::store);
      serialize(ar);
      ar.Flush();
      ar.Close();
    }
    UINT n = static_cast<UINT>(file.GetLength());
    // Detach gives the buffer to this function, which releases it with free after the write,
    // whether the write succeeded or not.
    BYTE* data = file.Detach();
    ok = store.Write(pszKey, data, n);
    std::free(data);
  } catch (CException* e) {
    e->Delete();
    ok = FALSE;
  }
  return ok;
}

// Reads a REG_BINARY value and deserialises it from a memory file laid over those bytes. The
// buffer from Read is owned here and freed on every path. A CException while loading is deleted
// and gives FALSE.
template <class F>
BOOL read_archived(CSettingsStore& store, LPCTSTR pszKey, F&& serialize) {
  BYTE* data = nullptr;
  UINT n = 0;
  if (!store.Read(pszKey, &data, &n)) return FALSE;
  std::unique_ptr<BYTE[]> owner(data);
  try {
    CMemFile file(data, n);
    CArchive ar(&file, CArchive::load);
    serialize(ar);
    ar.Close();
    return TRUE;
  } catch (CException* e) {
    e->Delete();
    return FALSE;
  }
}
}  // namespace

BOOL CSettingsStore::Write(LPCTSTR pszKey, CObList& list) {
  // Stored as it is read: as a list that owns its objects.
  return write_archived(*this, pszKey,
                        [&](CArchive& ar) { mfc::details::store_owned_list(ar, list); });
}

BOOL CSettingsStore::Write(LPCTSTR pszKey, CObject& obj) {
  return write_archived(*this, pszKey, [&](CArchive& ar) { obj.Serialize(ar); });
}

BOOL CSettingsStore::Read(LPCTSTR pszKey, int& iVal) {
  DWORD v = 0;
  if (!Read(pszKey, v)) return FALSE;
  iVal = static_cast<int>(v);
  return TRUE;
}

// Accepts only a REG_DWORD of exactly sizeof(DWORD) bytes. Any other type or size leaves dwVal
// untouched and returns FALSE.
BOOL CSettingsStore::Read(LPCTSTR pszKey, DWORD& dwVal) {
  if (m_hKey == nullptr) return FALSE;
  DWORD type = 0, v = 0, size = sizeof v;
  if (::RegQueryValueExW(m_hKey, pszKey, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof v)
    return FALSE;
  dwVal = v;
  return TRUE;
}

// Two queries: the first gets the type and byte size, the second fills a buffer one wide character
// longer than needed. A stored string without a terminator therefore still ends in L'\0'.
// REG_EXPAND_SZ is accepted and returned unexpanded.
BOOL CSettingsStore::Read(LPCTSTR pszKey, CString& sVal) {
  if (m_hKey == nullptr) return FALSE;
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(m_hKey, pszKey, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return FALSE;
  std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegQueryValueExW(m_hKey, pszKey, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                         &size) != ERROR_SUCCESS)
    return FALSE;
  sVal = buf.data();
  return TRUE;
}

// The outputs are reset first, so on any failure the caller sees null and 0. Only a non-empty
// REG_BINARY is read. On success the caller owns a new[] buffer.
BOOL CSettingsStore::Read(LPCTSTR pszKey, BYTE** ppData, UINT* pBytes) {
  *ppData = nullptr;
  *pBytes = 0;
  if (m_hKey == nullptr) return FALSE;
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(m_hKey, pszKey, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_BINARY || size == 0)
    return FALSE;
  std::unique_ptr<BYTE[]> data(new BYTE[size]);
  if (::RegQueryValueExW(m_hKey, pszKey, nullptr, &type, data.get(), &size) != ERROR_SUCCESS)
    return FALSE;
  *ppData = data.release();
  *pBytes = size;
  return TRUE;
}

// Loads into a local list and appends it to the caller's list only on success. Existing entries
// stay, and a failed read adds nothing.
BOOL CSettingsStore::Read(LPCTSTR pszKey, CObList& list) {
  // The caller owns what is read; a damaged value leaves nothing behind.
  CObList loaded;
  BOOL ok = read_archived(
      *this, pszKey, [&](CArchive& ar) { mfc::details::load_owned_list(ar, loaded, nullptr); });
  if (ok) list.AddTail(&loaded);
  return ok;
}

BOOL CSettingsStore::Read(LPCTSTR pszKey, CObject& obj) {
  return read_archived(*this, pszKey, [&](CArchive& ar) { obj.Serialize(ar); });
}

// ---------------------------------------------------------------------------
// Registry paths

CString AFXGetRegPath(LPCTSTR lpszPostFix, LPCTSTR lpszProfileName) {
  // A non-empty profile name is returned unchanged, and the postfix is ignored. Otherwise the path
  // is "SOFTWARE\\" followed by the app's registry key, its profile name and the postfix, each
  // with a trailing backslash when non-empty. For example, key "Acme", profile "App" and postfix
  // "Work" give "SOFTWARE\\Acme\\App\\Work\\".
  CString profile = lpszProfileName != nullptr ? lpszProfileName : L"";
  if (!profile.IsEmpty()) return profile;
  CString path = L"SOFTWARE\\";
  CWinApp* app = AfxGetApp();
  if (app != nullptr) {
    if (app->m_pszRegistryKey != nullptr && *app->m_pszRegistryKey != 0) {
      path += app->m_pszRegistryKey;
      path += L"\\";
    }
    if (app->m_pszProfileName != nullptr && *app->m_pszProfileName != 0) {
      path += app->m_pszProfileName;
      path += L"\\";
    }
  }
  if (lpszPostFix != nullptr && *lpszPostFix != 0) {
    path += lpszPostFix;
    path += L"\\";
  }
  return path;
}

IMPLEMENT_DYNAMIC(CWinAppEx, CWinApp)

BEGIN_MESSAGE_MAP(CWinAppEx, CWinApp)
END_MESSAGE_MAP()

CUserToolsManager* afxUserToolsManager = nullptr;

CWinAppEx::CWinAppEx(BOOL bResourceSmartUpdate) : m_bResourceSmartUpdate(bResourceSmartUpdate) {}

// The section is kept in the app and becomes the postfix for every later GetRegSectionPath call.
// Null clears it.
LPCTSTR CWinAppEx::SetRegistryBase(LPCTSTR lpszSectionName) {
  m_strRegSection = lpszSectionName != nullptr ? lpszSectionName : L"";
  return m_strRegSection;
}

// Adds one more level after the base section. For example, base "Work" with "Bars" added ends in
// "\\Work\\Bars\\".
CString CWinAppEx::GetRegSectionPath(LPCTSTR szSectionAdd) {
  CString path = AFXGetRegPath(m_strRegSection);
  if (szSectionAdd != nullptr && *szSectionAdd != 0) {
    path += szSectionAdd;
    path += L"\\";
  }
  return path;
}

// ---------------------------------------------------------------------------
// Panes

IMPLEMENT_DYNAMIC(CBasePane, CWnd)
IMPLEMENT_DYNAMIC(CPane, CBasePane)

BEGIN_MESSAGE_MAP(CBasePane, CWnd)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CPane, CBasePane)
  ON_WM_STYLECHANGED()
END_MESSAGE_MAP()

namespace {
// Function-local static holding the hook that SaveState and LoadState delegate to. It is empty
// until set.
mfc::details::pane_state_observer& observer() {
  static mfc::details::pane_state_observer o;
  return o;
}
}  // namespace

// Swaps the new observer in and returns the previous one, so a caller can put it back later.
mfc::details::pane_state_observer mfc::details::set_pane_state_observer(pane_state_observer o) {
  std::swap(observer(), o);
  return o;
}

// Without an observer, saving does nothing and reports success. With one, the flag passed is true
// here and false in LoadState.
BOOL CPane::SaveState(LPCTSTR lpszProfileName, int nIndex, UINT uiID) {
  auto& o = observer();
  return o ? o(*this, true, lpszProfileName, nIndex, uiID) : TRUE;
}

BOOL CPane::LoadState(LPCTSTR lpszProfileName, int nIndex, UINT uiID) {
  auto& o = observer();
  return o ? o(*this, false, lpszProfileName, nIndex, uiID) : TRUE;
}

// Returns the window's current size, or an empty size before the window exists. Both flags are
// ignored.
CSize CPane::CalcFixedLayout(BOOL, BOOL) {
  CRect r;
  if (m_hWnd != nullptr) GetWindowRect(&r);
  return r.Size();
}

void CPane::OnStyleChanged(int nStyleType, LPSTYLESTRUCT lpStyleStruct) {
  CWnd::OnStyleChanged(nStyleType, lpStyleStruct);
}

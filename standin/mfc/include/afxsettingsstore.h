// The Feature Pack's settings store: registry keys and values under
// HKEY_CURRENT_USER (or HKEY_LOCAL_MACHINE with administrator scope).
#pragma once

#include "afxcoll.h"

class CSettingsStore : public CObject {
  DECLARE_DYNCREATE(CSettingsStore)
public:
  CSettingsStore();
  CSettingsStore(BOOL bAdmin, BOOL bReadOnly);
  ~CSettingsStore() override;

  // Key paths are relative to the root; a trailing backslash is ignored.
  virtual BOOL CreateKey(LPCTSTR pszPath);
  virtual BOOL Open(LPCTSTR pszPath);
  virtual void Close();
  // Deletes the key with everything below it.
  virtual BOOL DeleteKey(LPCTSTR pszPath, BOOL bAdmin = FALSE);
  virtual BOOL DeleteValue(LPCTSTR pszValue);

  virtual BOOL Write(LPCTSTR pszKey, int iVal);
  virtual BOOL Write(LPCTSTR pszKey, DWORD dwVal);
  virtual BOOL Write(LPCTSTR pszKey, LPCTSTR pszVal);
  virtual BOOL Write(LPCTSTR pszKey, LPBYTE pData, UINT nBytes);
  // The list, or the object, as REG_BINARY of its archive.
  virtual BOOL Write(LPCTSTR pszKey, CObList& list);
  virtual BOOL Write(LPCTSTR pszKey, CObject& obj);

  virtual BOOL Read(LPCTSTR pszKey, int& iVal);
  virtual BOOL Read(LPCTSTR pszKey, DWORD& dwVal);
  virtual BOOL Read(LPCTSTR pszKey, CString& sVal);
  // *ppData is allocated with new[] (the caller deletes it with delete[]).
  virtual BOOL Read(LPCTSTR pszKey, BYTE** ppData, UINT* pBytes);
  // Loads into the list (objects appended) or the object; FALSE when the
  // value is missing or damaged (objects read before the damage are deleted).
  virtual BOOL Read(LPCTSTR pszKey, CObList& list);
  virtual BOOL Read(LPCTSTR pszKey, CObject& obj);

  HKEY GetKey() const { return m_hKey; }

protected:
  HKEY m_hRoot;
  HKEY m_hKey = nullptr;
  BOOL m_bReadOnly;
  BOOL m_bAdmin;
};

// The registry path of a part of the application's settings: a profile that
// is not empty, unchanged; otherwise "SOFTWARE\<registry key>\<profile
// name>\<postfix>\" (the registry key left out when empty).
CString AFXGetRegPath(LPCTSTR lpszPostFix, LPCTSTR lpszProfileName = nullptr);

// Synchronisation objects.
#pragma once

#include "afx.h"

// A critical section, entered with Lock and left with Unlock.
class CCriticalSection : public CObject {
  DECLARE_DYNAMIC(CCriticalSection)
public:
  CCriticalSection() { ::InitializeCriticalSection(&m_sect); }
  ~CCriticalSection() override { ::DeleteCriticalSection(&m_sect); }
  BOOL Lock() {
    ::EnterCriticalSection(&m_sect);
    return TRUE;
  }
  BOOL Lock(DWORD) { return Lock(); }
  BOOL Unlock() {
    ::LeaveCriticalSection(&m_sect);
    return TRUE;
  }
  operator CRITICAL_SECTION*() { return &m_sect; }

  CRITICAL_SECTION m_sect;
};

// Holds a critical section for the life of the object once locked.
class CSingleLock {
public:
  explicit CSingleLock(CCriticalSection* pObject, BOOL bInitialLock = FALSE) : m_pObject(pObject) {
    if (bInitialLock) Lock();
  }
  ~CSingleLock() { Unlock(); }
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  BOOL Lock(DWORD = INFINITE) {
    if (!m_bAcquired) m_bAcquired = m_pObject->Lock();
    return m_bAcquired;
  }
  BOOL Unlock() {
    if (m_bAcquired) m_pObject->Unlock();
    m_bAcquired = FALSE;
    return TRUE;
  }
  BOOL IsLocked() const { return m_bAcquired; }

private:
  CCriticalSection* m_pObject;
  BOOL m_bAcquired = FALSE;
};

// Run-time class records: derivation tests, creation, the class list.
#include "afx.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// The root record of every class chain. Each IsDerivedFrom walk that reaches CObject stops here.
const CRuntimeClass CObject::classCObject = {"CObject", static_cast<int>(sizeof(CObject)), 0xFFFF,
                                             nullptr, nullptr};

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

void CObject::Serialize(CArchive&) {}

// The record comes from the virtual GetRuntimeClass, so it is the object's most derived class. An
// object of a class D derived from B is therefore a kind of D, of B and of CObject.
BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
  return GetRuntimeClass()->IsDerivedFrom(pClass);
}

CObject* CRuntimeClass::CreateObject() const {
  return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

// Walks the base-pointer chain starting at this record itself, comparing addresses and not names.
// A class counts as derived from itself. A null argument gives FALSE, because the loop stops at
// null before comparing.
BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  for (const CRuntimeClass* p = this; p != nullptr; p = p->m_pBaseClass)
    if (p == pBaseClass) return TRUE;
  return FALSE;
}

namespace {

struct class_list {
  std::mutex lock;
  std::vector<const CRuntimeClass*> classes;
};

// Function-local so that registrations from static constructors in any
// order find it built.
class_list& classes() {
  static class_list list;
  return list;
}

}  // namespace

// Null is ignored, and so is a record already listed (compared by address), so registering one
// class twice keeps one entry. Entries stay in registration order, which decides which record
// FromName returns when two records share a name.
void AfxClassInit(const CRuntimeClass* pNewClass) {
  if (pNewClass == nullptr) return;
  auto& list = classes();
  std::lock_guard<std::mutex> guard(list.lock);
  for (const CRuntimeClass* p : list.classes)
    if (p == pNewClass) return;
  list.classes.push_back(pNewClass);
}

// Linear, case-sensitive strcmp search under the list's lock. The first registered record with
// that name wins, and its const is cast away for the caller.
CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName) {
  if (lpszClassName == nullptr) return nullptr;
  auto& list = classes();
  std::lock_guard<std::mutex> guard(list.lock);
  for (const CRuntimeClass* p : list.classes)
    if (std::strcmp(p->m_lpszClassName, lpszClassName) == 0) return const_cast<CRuntimeClass*>(p);
  return nullptr;
}

CRuntimeClass* CRuntimeClass::FromName(LPCWSTR lpszClassName) {
  if (lpszClassName == nullptr) return nullptr;
  // Class names are ASCII identifiers; anything else matches no class.
  std::string narrow;
  for (const wchar_t* p = lpszClassName; *p; ++p) {
    // A character above 0x7F ends the lookup with null instead of being narrowed. A name holding
    // such a character cannot match by truncated bytes.
    if (*p > 0x7F) return nullptr;
    narrow.push_back(static_cast<char>(*p));
  }
  return FromName(narrow.c_str());
}

// Lookup and creation in one step. It gives null for an unknown name, and also when the record's
// CreateObject gives null.
CObject* CRuntimeClass::CreateObject(LPCSTR lpszClassName) {
  const CRuntimeClass* p = FromName(lpszClassName);
  return p ? p->CreateObject() : nullptr;
}

CObject* CRuntimeClass::CreateObject(LPCWSTR lpszClassName) {
  const CRuntimeClass* p = FromName(lpszClassName);
  return p ? p->CreateObject() : nullptr;
}

// Null in, or an object that is not of the class, gives null. Otherwise the same pointer comes
// back unchanged.
CObject* AfxDynamicDownCast(const CRuntimeClass* pClass, CObject* pObject) {
  return pObject != nullptr && pObject->IsKindOf(pClass) ? pObject : nullptr;
}

const CObject* AfxDynamicDownCast(const CRuntimeClass* pClass, const CObject* pObject) {
  return pObject != nullptr && pObject->IsKindOf(pClass) ? pObject : nullptr;
}

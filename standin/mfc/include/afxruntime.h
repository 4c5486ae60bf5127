// Run-time class information for CObject-derived classes: the class record,
// the DECLARE/IMPLEMENT macros and the checked down-cast. Included by afx.h
// before CObject is defined; CObject carries classCObject, GetRuntimeClass
// and IsKindOf.
#pragma once

#include <windows.h>

class CObject;

// One record per class, built at compile time (constant initialisation), so a
// class's information is usable before any static constructor runs.
struct CRuntimeClass {
  LPCSTR m_lpszClassName;
  int m_nObjectSize;
  UINT m_wSchema;                   // 0xFFFF for classes that are not serialisable
  CObject* (*m_pfnCreateObject)();  // null unless the class is DYNCREATE/SERIAL
  const CRuntimeClass* m_pBaseClass;

  // A new object of the class, or null if the class cannot create objects.
  CObject* CreateObject() const;
  BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

  // Lookup in the process's class list (classes registered with AfxClassInit).
  static CRuntimeClass* FromName(LPCSTR lpszClassName);
  static CRuntimeClass* FromName(LPCWSTR lpszClassName);
  static CObject* CreateObject(LPCSTR lpszClassName);
  static CObject* CreateObject(LPCWSTR lpszClassName);
};

// Adds a class to the class list searched by CRuntimeClass::FromName; adding
// the same class twice keeps one entry.
void AfxClassInit(const CRuntimeClass* pNewClass);

// The object if it is of the class (or derived from it), else null.
CObject* AfxDynamicDownCast(const CRuntimeClass* pClass, CObject* pObject);
const CObject* AfxDynamicDownCast(const CRuntimeClass* pClass, const CObject* pObject);

#define RUNTIME_CLASS(class_name) (const_cast<CRuntimeClass*>(&class_name::class##class_name))

#define DECLARE_DYNAMIC(class_name)             \
public:                                         \
  static const CRuntimeClass class##class_name; \
  virtual CRuntimeClass* GetRuntimeClass() const;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew) \
  const CRuntimeClass class_name::class##class_name = {                      \
      #class_name, static_cast<int>(sizeof(class_name)), wSchema, pfnNew,    \
      RUNTIME_CLASS(base_class_name)};                                       \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)         \
  CObject* class_name::CreateObject() { return new class_name; } \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

#define DYNAMIC_DOWNCAST(class_name, object) \
  (static_cast<class_name*>(AfxDynamicDownCast(RUNTIME_CLASS(class_name), (object))))

#define STATIC_DOWNCAST(class_name, object) (static_cast<class_name*>(object))

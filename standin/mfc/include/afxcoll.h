// Serialization layer of the framework: files in memory, the archive with its
// object protocol, serialisable run-time classes and the object list.
#pragma once

#include "afx.h"

#include <map>
#include <vector>

class CArchive;
class CObList;

namespace mfc::details {
// Loads a list that owns its objects (a toolbar's buttons, a menu button's
// items): the count (WORD, or 0xFFFF + DWORD), then each object, which must
// be one that this read creates, of pClass (or derived) when that is given.
// A null object is refused with badClass; a reference to an object read
// before (owned elsewhere already, or still being read) with badIndex; a
// count above maxCount with genericException, before any object is read. The
// objects are appended to the list; when anything fails, those appended are
// deleted again and the archive exception goes on.
void load_owned_list(CArchive& ar, CObList& list, const CRuntimeClass* pClass,
                     DWORD maxCount = 0xFFFFFFFF);
// Stores a list that owns its objects so that load_owned_list loads it: the
// count, then the first of its objects, as many as maxCount, and of those
// only as many as the layout's bound on objects still takes (take_objects).
// The objects left out are not written, and the count says how many are.
void store_owned_list(CArchive& ar, const CObList& list, DWORD maxCount = 0xFFFFFFFF);
// The most objects one layout may hold (its buttons and their items at
// every level, stored or rebuilt), against a damaged or crafted value that
// would make more than a program can keep: room for a toolbar of menu buttons
// of some hundred items each. Loading and tearing them down take time in
// proportion to them.
inline constexpr size_t max_stored_objects = 131072;
// The objects of one layout: those of its owned lists, and those that it
// makes other than by reading them (a menu button's items rebuilt from a
// menu resource), counted over the whole archive alike as it is stored and
// as it loads. True when `count` more still fit within max_stored_objects,
// which they then take; once some did not, none does any more.
bool take_objects(CArchive& ar, size_t count);
// Objects that the layout makes other than by reading them take their place
// among its objects. Where they do not fit, a load fails with badIndex, and
// the object of an owned list being stored that makes them is left out, as
// is everything the layout would store after it.
void count_made_objects(CArchive& ar, size_t count);
// The items of the combo boxes of one layout, counted over the whole archive
// alike as it is stored and as it loads: takes up to `count` of the items
// that the archive may still hold (max_stored_combo_items in all) and
// answers how many it took.
size_t take_combo_items(CArchive& ar, size_t count);
}  // namespace mfc::details

// Position of an element in a list (opaque).
struct __POSITION {};
using POSITION = __POSITION*;

// Marks a schema as versionable: objects of any stored schema load, and the
// class reads the stored one with CArchive::GetObjectSchema.
#define VERSIONABLE_SCHEMA (0x80000000)

// ---------------------------------------------------------------------------
// Files

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)
public:
  enum SeekPosition { begin = 0x0, current = 0x1, end = 0x2 };

  CFile() = default;
  ~CFile() override = default;

  virtual UINT Read(void* lpBuf, UINT nCount) = 0;
  virtual void Write(const void* lpBuf, UINT nCount) = 0;
  virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom) = 0;
  virtual ULONGLONG GetLength() const = 0;
  virtual ULONGLONG GetPosition() const = 0;
  virtual void SetLength(ULONGLONG dwNewLen) = 0;
  virtual void Flush() {}
  virtual void Close() {}
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }

  CString m_strFileName;
};

// A file in a block of memory. Built with a grow size, the file owns a block
// (malloc'd) that grows by that many bytes; Detach gives the block up to the
// caller, who frees it with free(). Built over a caller's buffer with grow
// size 0, the file reads (and writes) that buffer only and never frees it.
class CMemFile : public CFile {
  DECLARE_DYNAMIC(CMemFile)
public:
  explicit CMemFile(UINT nGrowBytes = 1024);
  CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes = 0);
  ~CMemFile() override;

  void Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes = 0);
  // The block, given up: the file is empty afterwards.
  BYTE* Detach();

  UINT Read(void* lpBuf, UINT nCount) override;
  void Write(const void* lpBuf, UINT nCount) override;
  ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
  ULONGLONG GetLength() const override { return m_nFileSize; }
  ULONGLONG GetPosition() const override { return m_nPosition; }
  void SetLength(ULONGLONG dwNewLen) override;
  void Close() override;

protected:
  void GrowFile(SIZE_T dwNewLen);

  UINT m_nGrowBytes = 1024;
  SIZE_T m_nPosition = 0;
  SIZE_T m_nBufferSize = 0;
  SIZE_T m_nFileSize = 0;
  BYTE* m_lpBuffer = nullptr;
  BOOL m_bAutoDelete = TRUE;
};

// ---------------------------------------------------------------------------
// CArchive: little-endian binary storing and loading over a CFile.
//
// Strings: a length prefix (BYTE; 0xFF + WORD; 0xFF, 0xFFFF + DWORD), the
// wide form marked by 0xFF, 0xFFFE before the length; UTF-16 or ANSI text.
// Objects: a WORD tag: 0 null; 0xFFFF a new class (WORD schema, WORD name
// length, ASCII name) followed by the object; 0x8000 | index a class seen
// before followed by the object; any other index a back-reference to an
// object seen before. Classes and objects share one index that starts at 1.
// An index above 0x7FFE takes the 32-bit form: the WORD 0x7FFF, then the
// DWORD index of an object, or 0x80000000 | index of a class.
// Short input, unknown classes and refused schemas throw CArchiveException*.
// An object whose loading fails is deleted, and neither it nor anything read
// while it was loading can be referred to again (badIndex).

class CArchive {
public:
  enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };

  CArchive(CFile* pFile, UINT nMode, int nBufSize = 4096, void* lpBuf = nullptr);
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  BOOL IsLoading() const { return (m_nMode & load) != 0; }
  BOOL IsStoring() const { return (m_nMode & load) == 0; }
  CFile* GetFile() const { return m_pFile; }

  UINT Read(void* lpBuf, UINT nMax);
  void Write(const void* lpBuf, UINT nMax);
  // Like Read, but a short read throws CArchiveException(endOfFile).
  void EnsureRead(void* lpBuf, UINT nCount);
  void Flush();
  void Close();
  void Abort();

  // The schema of the object being loaded ((UINT)-1 when the archive holds
  // no class information for it); reset to (UINT)-1 by the call.
  UINT GetObjectSchema();
  void SetObjectSchema(UINT nSchema) { m_nObjectSchema = nSchema; }

  void WriteObject(const CObject* pOb);
  // The next object; it must be of pClassRefRequested (or derived) when that
  // is given, else CArchiveException(badClass).
  CObject* ReadObject(const CRuntimeClass* pClassRefRequested);
  void WriteClass(const CRuntimeClass* pClassRef);
  CRuntimeClass* ReadClass(const CRuntimeClass* pClassRefRequested = nullptr,
                           UINT* pSchema = nullptr, DWORD* pObTag = nullptr);

  void WriteString(LPCTSTR lpsz);

  CArchive& operator<<(BYTE b) { return WriteRaw(b); }
  CArchive& operator<<(WORD w) { return WriteRaw(w); }
  CArchive& operator<<(short s) { return WriteRaw(s); }
  CArchive& operator<<(char ch) { return WriteRaw(ch); }
  CArchive& operator<<(wchar_t ch) { return WriteRaw(ch); }
  CArchive& operator<<(int i) { return WriteRaw(i); }
  CArchive& operator<<(UINT u) { return WriteRaw(u); }
  CArchive& operator<<(LONG l) { return WriteRaw(l); }
  CArchive& operator<<(DWORD dw) { return WriteRaw(dw); }
  CArchive& operator<<(LONGLONG ll) { return WriteRaw(ll); }
  CArchive& operator<<(ULONGLONG ull) { return WriteRaw(ull); }
  CArchive& operator<<(float f) { return WriteRaw(f); }
  CArchive& operator<<(double d) { return WriteRaw(d); }
  CArchive& operator<<(const CString& s);
  CArchive& operator<<(const CObject* pOb) {
    WriteObject(pOb);
    return *this;
  }
  CArchive& operator<<(SIZE s) {
    return *this << static_cast<LONG>(s.cx) << static_cast<LONG>(s.cy);
  }
  CArchive& operator<<(POINT p) {
    return *this << static_cast<LONG>(p.x) << static_cast<LONG>(p.y);
  }
  CArchive& operator<<(const RECT& r);

  CArchive& operator>>(BYTE& b) { return ReadRaw(b); }
  CArchive& operator>>(WORD& w) { return ReadRaw(w); }
  CArchive& operator>>(short& s) { return ReadRaw(s); }
  CArchive& operator>>(char& ch) { return ReadRaw(ch); }
  CArchive& operator>>(wchar_t& ch) { return ReadRaw(ch); }
  CArchive& operator>>(int& i) { return ReadRaw(i); }
  CArchive& operator>>(UINT& u) { return ReadRaw(u); }
  CArchive& operator>>(LONG& l) { return ReadRaw(l); }
  CArchive& operator>>(DWORD& dw) { return ReadRaw(dw); }
  CArchive& operator>>(LONGLONG& ll) { return ReadRaw(ll); }
  CArchive& operator>>(ULONGLONG& ull) { return ReadRaw(ull); }
  CArchive& operator>>(float& f) { return ReadRaw(f); }
  CArchive& operator>>(double& d) { return ReadRaw(d); }
  CArchive& operator>>(CString& s);
  CArchive& operator>>(CObject*& pOb) {
    pOb = ReadObject(nullptr);
    return *this;
  }
  CArchive& operator>>(SIZE& s);
  CArchive& operator>>(POINT& p);
  CArchive& operator>>(RECT& r);

  CString m_strFileName;
  int m_nObjectSchema = -1;  // as UINT: (UINT)-1 when unknown

private:
  template <class T>
  CArchive& WriteRaw(T v) {
    Write(&v, sizeof v);
    return *this;
  }
  template <class T>
  CArchive& ReadRaw(T& v) {
    EnsureRead(&v, sizeof v);
    return *this;
  }
  [[noreturn]] void Fail(int cause);
  DWORD NextIndex();
  // The tag of a class (or object) seen before, in its 16-bit or 32-bit form.
  void WriteReference(DWORD index, bool isClass);
  // ReadObject; *pCreated tells whether the object is one this read made.
  CObject* LoadObject(const CRuntimeClass* pClassRefRequested, bool* pCreated);
  // The objects of the load array from this index on are gone.
  void ForgetObjectsFrom(size_t index);
  friend void mfc::details::load_owned_list(CArchive&, CObList&, const CRuntimeClass*, DWORD);
  friend void mfc::details::store_owned_list(CArchive&, const CObList&, DWORD);
  friend bool mfc::details::take_objects(CArchive&, size_t);
  friend void mfc::details::count_made_objects(CArchive&, size_t);
  friend size_t mfc::details::take_combo_items(CArchive&, size_t);
  // Refuses the next class or object when the load holds as many as an
  // index can name.
  void CheckIndexBound();

  // Storing: what the archive holds at a point, so that what is stored after
  // it can be taken back.
  struct store_mark {
    ULONGLONG position;
    size_t indexes;
    size_t layoutObjects;
    size_t comboItems;
  };
  store_mark Mark() const;
  void TakeBack(const store_mark& mark);

  CFile* m_pFile;
  UINT m_nMode;
  BOOL m_bClosed = FALSE;
  // Storing: index of each class and object written. Loading: what each
  // index stands for.
  std::map<const void*, DWORD> m_storeMap;
  std::vector<const void*> m_loadArray;  // [index] -> class record or object (null: gone)
  std::vector<bool> m_loadIsClass;
  size_t m_nLayoutObjects = 0;   // the layout's objects stored or loaded so far
  bool m_bLayoutFull = false;    // some did not fit: no more fit
  int m_nStoringOwnedLists = 0;  // the owned lists being stored, one inside another
  size_t m_nComboItems = 0;      // the combo-box items stored or loaded so far
  std::map<const CRuntimeClass*, UINT> m_classSchemas;  // loading: schema stored per class
};

// ---------------------------------------------------------------------------
// Serialisable run-time classes

// Registers a class in the class list at start-up (from a static object).
struct AFX_CLASSINIT {
  explicit AFX_CLASSINIT(const CRuntimeClass* pNewClass) { AfxClassInit(pNewClass); }
};

#define DECLARE_SERIAL(class_name) \
  DECLARE_DYNCREATE(class_name)    \
  friend CArchive& operator>>(CArchive& ar, class_name*& pOb);

#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                           \
  CObject* class_name::CreateObject() { return new class_name; }                         \
  IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject) \
  static const AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));              \
  [[maybe_unused]] CArchive& operator>>(CArchive& ar, class_name*& pOb) {                \
    pOb = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));            \
    return ar;                                                                           \
  }

// ---------------------------------------------------------------------------
// CObList: a doubly linked list of CObject pointers (not owned). A list is
// not itself a stored object: an archive never makes one, since what it held
// would belong to nobody.

class CObList : public CObject {
  DECLARE_DYNAMIC(CObList)
public:
  explicit CObList(INT_PTR nBlockSize = 10);
  ~CObList() override;

  INT_PTR GetCount() const { return m_nCount; }
  INT_PTR GetSize() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }

  CObject*& GetHead();
  CObject* GetHead() const;
  CObject*& GetTail();
  CObject* GetTail() const;
  CObject* RemoveHead();
  CObject* RemoveTail();
  POSITION AddHead(CObject* newElement);
  POSITION AddTail(CObject* newElement);
  void AddTail(CObList* pNewList);
  void RemoveAll();

  POSITION GetHeadPosition() const;
  POSITION GetTailPosition() const;
  CObject*& GetNext(POSITION& rPosition);
  CObject* GetNext(POSITION& rPosition) const;
  CObject*& GetPrev(POSITION& rPosition);
  CObject* GetPrev(POSITION& rPosition) const;
  CObject*& GetAt(POSITION position);
  CObject* GetAt(POSITION position) const;
  void SetAt(POSITION pos, CObject* newElement);
  void RemoveAt(POSITION position);
  POSITION InsertBefore(POSITION position, CObject* newElement);
  POSITION InsertAfter(POSITION position, CObject* newElement);
  POSITION Find(const CObject* searchValue, POSITION startAfter = nullptr) const;
  POSITION FindIndex(INT_PTR nIndex) const;

  // Storing: the count (WORD, or 0xFFFF + DWORD) and each object; loading
  // appends the objects read.
  virtual void Serialize(CArchive& ar);

private:
  struct CNode : __POSITION {
    CNode* pNext;
    CNode* pPrev;
    CObject* data;
  };
  CNode* m_pNodeHead = nullptr;
  CNode* m_pNodeTail = nullptr;
  INT_PTR m_nCount = 0;
};

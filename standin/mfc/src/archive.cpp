// Serialization: memory files, the archive and its object protocol, the
// object list.
#include "afxcoll.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

// Binary serialization over files. CMemFile keeps its bytes in one buffer that grows in steps
// through realloc. CArchive writes values and objects through a CFile and gives each class and
// object it stores an index, so a second reference costs only a short tag; loading rebuilds the
// same table in the same order. Owned lists are stored and loaded against a limit on the objects
// the layout may take, and a store mark lets a partly written object be cut back out. CObList is a
// doubly linked list whose POSITION is the node pointer.
IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

// ---------------------------------------------------------------------------
// CMemFile

CMemFile::CMemFile(UINT nGrowBytes) : m_nGrowBytes(nGrowBytes) {}

// Wraps a buffer the caller supplies; Attach sets every field.
CMemFile::CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) {
  Attach(lpBuffer, nBufferSize, nGrowBytes);
}

CMemFile::~CMemFile() { Close(); }

// Close comes first so that a buffer owned from before is freed. With nGrowBytes 0 the buffer is
// fixed and its whole size counts as content; otherwise the file starts empty. Because
// m_bAutoDelete is FALSE, GrowFile throws rather than reallocate it, so an attached buffer never
// grows past nBufferSize.
void CMemFile::Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) {
  Close();
  m_lpBuffer = lpBuffer;
  m_nBufferSize = nBufferSize;
  m_nFileSize = nGrowBytes == 0 ? nBufferSize : 0;
  m_nGrowBytes = nGrowBytes;
  m_nPosition = 0;
  m_bAutoDelete = FALSE;
}

// Hands the buffer to the caller. The file is left empty and owning, so the next growth
// reallocates from null.
BYTE* CMemFile::Detach() {
  BYTE* p = m_lpBuffer;
  m_lpBuffer = nullptr;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
  m_bAutoDelete = TRUE;
  return p;
}

// Frees the buffer only if it is owned, then leaves the file empty and owning, as Detach does.
void CMemFile::Close() {
  if (m_bAutoDelete) std::free(m_lpBuffer);
  m_lpBuffer = nullptr;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
  m_bAutoDelete = TRUE;
}

// Growth is in whole steps of m_nGrowBytes from the current size: with 1024 bytes, a step of 1024
// and 2500 needed, the size goes 2048, then 3072. The file never shrinks here.
void CMemFile::GrowFile(SIZE_T dwNewLen) {
  if (dwNewLen <= m_nBufferSize) return;
  if (m_nGrowBytes == 0) AfxThrowMemoryException();  // a fixed buffer cannot grow
  SIZE_T newSize = m_nBufferSize;
  while (newSize < dwNewLen) newSize += m_nGrowBytes;
  if (!m_bAutoDelete) AfxThrowMemoryException();
  auto* p = static_cast<BYTE*>(std::realloc(m_lpBuffer, newSize));
  if (p == nullptr) AfxThrowMemoryException();
  m_lpBuffer = p;
  m_nBufferSize = newSize;
}

// Copies at most what lies between the position and the end. With size 10, position 8 and nCount
// 5, it copies 2. A position at or past the end gives 0.
UINT CMemFile::Read(void* lpBuf, UINT nCount) {
  if (m_nPosition >= m_nFileSize || nCount == 0) return 0;
  SIZE_T n = m_nFileSize - m_nPosition;
  if (n > nCount) n = nCount;
  std::memcpy(lpBuf, m_lpBuffer + m_nPosition, n);
  m_nPosition += n;
  return static_cast<UINT>(n);
}

// Grows the buffer so position plus nCount fits, and moves the end out when the write passes it.
void CMemFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  if (m_nPosition + nCount > m_nBufferSize) GrowFile(m_nPosition + nCount);
  std::memcpy(m_lpBuffer + m_nPosition, lpBuf, nCount);
  m_nPosition += nCount;
  if (m_nPosition > m_nFileSize) m_nFileSize = m_nPosition;
}

// Truncates or extends the content; the position is pulled back to the new end if it lay past it.
void CMemFile::SetLength(ULONGLONG dwNewLen) {
  const auto n = static_cast<SIZE_T>(dwNewLen);
  if (n > m_nBufferSize) GrowFile(n);
  m_nFileSize = n;
  if (m_nPosition > n) m_nPosition = n;
}

// Any nFrom other than begin or current counts from the end. The position may go past the end, but
// not below 0.
ULONGLONG CMemFile::Seek(LONGLONG lOff, UINT nFrom) {
  LONGLONG base = nFrom == begin     ? 0
                  : nFrom == current ? static_cast<LONGLONG>(m_nPosition)
                                     : static_cast<LONGLONG>(m_nFileSize);
  LONGLONG pos = base + lOff;
  if (pos < 0) AfxThrowFileException(CFileException::badSeek);
  m_nPosition = static_cast<SIZE_T>(pos);
  return m_nPosition;
}

// ---------------------------------------------------------------------------
// CArchive

namespace {
// Tag 0 stands for a null object, matching load index 0.
constexpr WORD kNullTag = 0;
// Starts a record for a class not seen before: schema, name length, name.
constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;  // | the 16-bit index of a class seen before
// The 16-bit tags name indexes up to 0x7FFE; a larger index is written as
// kBigObjectTag followed by a 32-bit tag: the index of an object, or
// kBigClassTag | the index of a class.
constexpr DWORD kMaxSmallIndex = 0x7FFE;
// Also keeps index 0x7FFF out of the 16-bit form.
constexpr WORD kBigObjectTag = 0x7FFF;
constexpr DWORD kBigClassTag = 0x80000000;
// The largest index, so that bit 31 stays free for kBigClassTag.
constexpr DWORD kMaxIndex = 0x7FFFFFFF;

// Thrown while an owned list is being stored, when an object of the list
// makes more objects than the layout still takes; the list leaves it out.
struct layout_objects_full {};

// The count of a list's elements: a WORD, or for a count of 0xFFFF or more
// (`wide`) the WORD 0xFFFF followed by the DWORD count.
void write_count(CArchive& ar, DWORD count, bool wide) {
  // For a count of 70000: the WORD 0xFFFF, then the DWORD 70000. For a count of 10: the WORD 10.
  if (wide)
    ar << static_cast<WORD>(0xFFFF) << count;
  else
    ar << static_cast<WORD>(count);
}
// Chooses the form from the count itself. store_owned_list instead passes the form it needs for
// patching.
void write_count(CArchive& ar, DWORD count) { write_count(ar, count, count >= 0xFFFF); }
// Reverses write_count: only 0xFFFF is followed by a DWORD.
DWORD read_count(CArchive& ar) {
  WORD w = 0;
  ar >> w;
  DWORD count = w;
  if (w == 0xFFFF) ar >> count;
  return count;
}
}  // namespace

// The buffer-size and buffer arguments go unused.
CArchive::CArchive(CFile* pFile, UINT nMode, int, void*) : m_pFile(pFile), m_nMode(nMode) {
  if (pFile != nullptr) m_strFileName = pFile->m_strFileName;
  // Index 0 is the null tag.
  m_loadArray.push_back(nullptr);
  // m_loadIsClass runs in parallel with m_loadArray and tells class entries from object entries.
  m_loadIsClass.push_back(false);
}

// An archive never closed is dropped without a flush.
CArchive::~CArchive() {
  if (!m_bClosed) Abort();
}

void CArchive::Fail(int cause) { AfxThrowArchiveException(cause, m_strFileName); }

// Only in load mode. At the end of the file it can return fewer bytes than asked.
UINT CArchive::Read(void* lpBuf, UINT nMax) {
  if (!IsLoading()) Fail(CArchiveException::writeOnly);
  return m_pFile->Read(lpBuf, nMax);
}

// A short read throws endOfFile, so values never come back half filled.
void CArchive::EnsureRead(void* lpBuf, UINT nCount) {
  if (Read(lpBuf, nCount) != nCount) Fail(CArchiveException::endOfFile);
}

void CArchive::Write(const void* lpBuf, UINT nMax) {
  if (IsLoading()) Fail(CArchiveException::readOnly);
  m_pFile->Write(lpBuf, nMax);
}

void CArchive::Flush() {
  if (IsStoring() && m_pFile != nullptr) m_pFile->Flush();
}

void CArchive::Close() {
  Flush();
  m_bClosed = TRUE;
}

void CArchive::Abort() { m_bClosed = TRUE; }

// Each schema is handed out once: a second call within the same Serialize returns (UINT)-1.
UINT CArchive::GetObjectSchema() {
  UINT n = static_cast<UINT>(m_nObjectSchema);
  m_nObjectSchema = -1;
  return n;
}

// Classes and objects share one numbering. It is the map's size plus 1 because 0 is the null tag,
// and it follows the order in which loading pushes onto m_loadArray.
DWORD CArchive::NextIndex() {
  DWORD n = static_cast<DWORD>(m_storeMap.size()) + 1;
  if (n > kMaxIndex) Fail(CArchiveException::badIndex);
  return n;
}

// Class 5 gives the WORD 0x8005. Object 40000 gives 0x7FFF and then the DWORD 40000. Class 40000
// gives 0x7FFF and then 0x80009C40.
void CArchive::WriteReference(DWORD index, bool isClass) {
  if (index <= kMaxSmallIndex)
    *this << static_cast<WORD>(isClass ? kClassTag | index : index);
  else
    *this << kBigObjectTag << (isClass ? kBigClassTag | index : index);
}

// A schema of 0xFFFF marks a class that cannot be serialized.
void CArchive::WriteClass(const CRuntimeClass* pClassRef) {
  if (pClassRef->m_wSchema == 0xFFFF) Fail(CArchiveException::badClass);  // not serialisable
  auto it = m_storeMap.find(pClassRef);
  if (it != m_storeMap.end()) {
    WriteReference(it->second, true);
    return;
  }
  // The index is taken before the record is written, as ReadClass pushes the class on reading the
  // record.
  DWORD index = NextIndex();
  m_storeMap[pClassRef] = index;
  // The name goes out as narrow bytes with no terminator; its length is a WORD.
  size_t len = std::strlen(pClassRef->m_lpszClassName);
  *this << kNewClassTag << static_cast<WORD>(pClassRef->m_wSchema & ~VERSIONABLE_SCHEMA)
        << static_cast<WORD>(len);
  Write(pClassRef->m_lpszClassName, static_cast<UINT>(len));
}

// The class goes first, then the object gets its index, then Serialize runs. Because the index is
// assigned before Serialize, a reference back to this object from inside writes a tag instead of
// recursing. LoadObject follows the same order.
void CArchive::WriteObject(const CObject* pOb) {
  if (pOb == nullptr) {
    *this << kNullTag;
    return;
  }
  auto it = m_storeMap.find(pOb);
  if (it != m_storeMap.end()) {
    WriteReference(it->second, false);
    return;
  }
  WriteClass(pOb->GetRuntimeClass());
  m_storeMap[pOb] = NextIndex();
  const_cast<CObject*>(pOb)->Serialize(*this);
}

CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* pClassRefRequested, UINT* pSchema,
                                   DWORD* pObTag) {
  // The 0x8000 bit of a small tag moves to bit 31, so both forms compare alike: 0x8005 becomes
  // 0x80000005 and 0x0005 stays 5.
  WORD tag = 0;
  *this >> tag;
  // The 32-bit form of the tag: an object's index, or kBigClassTag | a class's.
  DWORD obTag = 0;
  if (tag == kBigObjectTag)
    *this >> obTag;
  else if (tag != kNewClassTag)
    obTag = (static_cast<DWORD>(tag & kClassTag) << 16) | (tag & ~kClassTag);
  if (pObTag != nullptr) *pObTag = obTag;
  // For a null or an object reference, the caller gets the tag through pObTag.
  if (tag != kNewClassTag && (obTag & kBigClassTag) == 0) return nullptr;  // null or an object

  const CRuntimeClass* pClass = nullptr;
  UINT schema = 0;
  if (tag == kNewClassTag) {
    WORD storedSchema = 0, len = 0;
    *this >> storedSchema >> len;
    // The name is limited to 64 bytes, and the zeroed 65-byte buffer ends it with a terminator.
    if (len == 0 || len > 64) Fail(CArchiveException::badClass);
    char name[65] = {};
    EnsureRead(name, len);
    pClass = CRuntimeClass::FromName(name);
    if (pClass == nullptr) Fail(CArchiveException::badClass);
    schema = storedSchema;
    UINT own = pClass->m_wSchema;
    // A class without VERSIONABLE_SCHEMA needs the exact stored schema. A versionable one takes
    // any schema and reads it through GetObjectSchema.
    if ((own & VERSIONABLE_SCHEMA) == 0 && schema != own) Fail(CArchiveException::badSchema);
    CheckIndexBound();
    m_loadArray.push_back(pClass);
    m_loadIsClass.push_back(true);
    // The stored schema is kept beside the class for later references.
    m_classSchemas[pClass] = schema;
  } else {
    // The index must name a class that has already been loaded; 0 and object entries are refused.
    const DWORD index = obTag & ~kBigClassTag;
    if (index == 0 || index >= m_loadArray.size() || !m_loadIsClass[index])
      Fail(CArchiveException::badIndex);
    pClass = static_cast<const CRuntimeClass*>(m_loadArray[index]);
    schema = m_classSchemas[pClass];
  }
  // The class must be the requested one or derive from it.
  if (pClassRefRequested != nullptr && !pClass->IsDerivedFrom(pClassRefRequested))
    Fail(CArchiveException::badClass);
  if (pSchema != nullptr) *pSchema = schema;
  return const_cast<CRuntimeClass*>(pClass);
}

CObject* CArchive::ReadObject(const CRuntimeClass* pClassRefRequested) {
  return LoadObject(pClassRefRequested, nullptr);
}

// pCreated tells a new object apart from a reference back to one already loaded.
CObject* CArchive::LoadObject(const CRuntimeClass* pClassRefRequested, bool* pCreated) {
  if (pCreated != nullptr) *pCreated = false;
  UINT schema = 0;
  DWORD tag = 0;
  CRuntimeClass* pClass = ReadClass(pClassRefRequested, &schema, &tag);
  if (pClass == nullptr) {
    // Entries nulled by ForgetObjectsFrom are refused like bad indexes.
    if (tag == 0) return nullptr;  // index 0 is the null tag
    // A back-reference to an object loaded before and still there.
    if (tag >= m_loadArray.size() || m_loadIsClass[tag] || m_loadArray[tag] == nullptr)
      Fail(CArchiveException::badIndex);
    auto* pOb = static_cast<CObject*>(const_cast<void*>(m_loadArray[tag]));
    if (pClassRefRequested != nullptr && !pOb->IsKindOf(pClassRefRequested))
      Fail(CArchiveException::badClass);
    return pOb;
  }
  // CreateObject gives null for a class that cannot be created dynamically.
  std::unique_ptr<CObject> pOb(pClass->CreateObject());
  if (!pOb) Fail(CArchiveException::badClass);
  // The object's slot is pushed before Serialize, matching the index WriteObject assigned before
  // its own Serialize.
  CheckIndexBound();
  const size_t index = m_loadArray.size();
  m_loadArray.push_back(pOb.get());
  m_loadIsClass.push_back(false);
  // Serialize reads this value through GetObjectSchema; it is reset once Serialize returns.
  m_nObjectSchema = static_cast<int>(schema);
  try {
    pOb->Serialize(*this);
  } catch (...) {
    // The half-built object goes, and with it what it loaded meanwhile: a
    // later reference to any of them finds nothing.
    ForgetObjectsFrom(index);
    throw;
  }
  m_nObjectSchema = -1;
  if (pCreated != nullptr) *pCreated = true;
  return pOb.release();
}

void CArchive::CheckIndexBound() {
  if (m_loadArray.size() > kMaxIndex) Fail(CArchiveException::badIndex);
}

// Records the file position, the number of store indexes, and the layout-object and combo-item
// counters.
CArchive::store_mark CArchive::Mark() const {
  return {m_pFile->GetPosition(), m_storeMap.size(), m_nLayoutObjects, m_nComboItems};
}

// Cuts the file back to the mark. Since indexes are size plus 1, removing those above the mark
// lets NextIndex hand them out again.
void CArchive::TakeBack(const store_mark& mark) {
  m_pFile->Seek(static_cast<LONGLONG>(mark.position), CFile::begin);
  m_pFile->SetLength(mark.position);
  // The indexes are handed out in order: those above the mark's are gone.
  for (auto it = m_storeMap.begin(); it != m_storeMap.end();)
    it = it->second > mark.indexes ? m_storeMap.erase(it) : std::next(it);
  m_nLayoutObjects = mark.layoutObjects;
  m_nComboItems = mark.comboItems;
}

// Reserves count objects against max_stored_objects. The test subtracts rather than adds, so it
// cannot overflow. Once full, the flag stays set and every later call refuses.
bool mfc::details::take_objects(CArchive& ar, size_t count) {
  if (ar.m_bLayoutFull || count > max_stored_objects - ar.m_nLayoutObjects) {
    ar.m_bLayoutFull = true;
    return false;
  }
  ar.m_nLayoutObjects += count;
  return true;
}

// On a failed reservation: loading fails with badIndex. While an owned list is being stored, it
// throws to store_owned_list. Otherwise it returns and storing goes on.
void mfc::details::count_made_objects(CArchive& ar, size_t count) {
  if (take_objects(ar, count)) return;
  if (ar.IsLoading()) ar.Fail(CArchiveException::badIndex);
  if (ar.m_nStoringOwnedLists > 0) throw layout_objects_full{};
}

// Only object entries are nulled. Classes stay valid for later references, and no entry is
// removed, so indexes still line up with the stream.
void CArchive::ForgetObjectsFrom(size_t index) {
  for (size_t i = index; i < m_loadArray.size(); ++i)
    if (!m_loadIsClass[i]) m_loadArray[i] = nullptr;
}

// Each element must be newly created, so the list owns it alone. On failure, only the elements
// this call appended are deleted and forgotten.
void mfc::details::load_owned_list(CArchive& ar, CObList& list, const CRuntimeClass* pClass,
                                   DWORD maxCount) {
  const size_t first = ar.m_loadArray.size();
  // The old tail marks where this call's elements begin; null means the list was empty.
  const POSITION before = list.GetTailPosition();
  try {
    DWORD count = read_count(ar);
    if (count > maxCount) ar.Fail(CArchiveException::genericException);
    while (count-- > 0) {
      if (!take_objects(ar, 1)) ar.Fail(CArchiveException::badIndex);
      bool created = false;
      CObject* pOb = ar.LoadObject(pClass, &created);
      if (pOb == nullptr) ar.Fail(CArchiveException::badClass);
      // Read before: it belongs to another list already, or is still being read.
      if (!created) ar.Fail(CArchiveException::badIndex);
      // If AddTail throws, the unique_ptr frees the object.
      std::unique_ptr<CObject> owned(pOb);
      list.AddTail(pOb);
      owned.release();
    }
  } catch (...) {
    POSITION pos = before;
    if (pos == nullptr)
      pos = list.GetHeadPosition();
    else
      list.GetNext(pos);
    while (pos != nullptr) {
      POSITION at = pos;
      CObject* pOb = list.GetNext(pos);
      list.RemoveAt(at);
      delete pOb;
    }
    ar.ForgetObjectsFrom(first);
    throw;
  }
}

// With 5 elements and maxCount 3, at most 3 are stored.
void mfc::details::store_owned_list(CArchive& ar, const CObList& list, DWORD maxCount) {
  const DWORD most = std::min(static_cast<DWORD>(list.GetCount()), maxCount);
  // The count is written before the objects, in the form that the most it
  // can be takes, and made right when fewer fit.
  const ULONGLONG countAt = ar.m_pFile->GetPosition();
  // The wide form is chosen from the most, so a smaller patched count keeps the same byte length.
  // With most 70000 and 100 stored, the count is rewritten as 0xFFFF and then the DWORD 100, which
  // read_count reads back as 100.
  const bool wide = most >= 0xFFFF;
  write_count(ar, most, wide);
  DWORD stored = 0;
  {
    // While the counter is above 0, count_made_objects throws layout_objects_full. The destructor
    // lowers it on any exit, exceptions included.
    struct storing_scope {
      CArchive& ar;
      explicit storing_scope(CArchive& a) : ar(a) { ++ar.m_nStoringOwnedLists; }
      ~storing_scope() { --ar.m_nStoringOwnedLists; }
      storing_scope(const storing_scope&) = delete;
      storing_scope& operator=(const storing_scope&) = delete;
    } scope(ar);
    // Stops at the end of the list, at most, or when the layout is full. A break skips ++stored,
    // so the object that did not fit is not counted.
    for (POSITION pos = list.GetHeadPosition(); pos != nullptr && stored < most; ++stored) {
      const CObject* pOb = list.GetNext(pos);
      // The mark is taken before take_objects, so TakeBack also gives back this object's own slot.
      const CArchive::store_mark mark = ar.Mark();
      if (!take_objects(ar, 1)) break;
      try {
        ar.WriteObject(pOb);
      } catch (const layout_objects_full&) {
        ar.TakeBack(mark);
        break;
      }
    }
  }
  // The count written up front is already right.
  if (stored == most) return;
  const ULONGLONG end = ar.m_pFile->GetPosition();
  ar.m_pFile->Seek(static_cast<LONGLONG>(countAt), CFile::begin);
  write_count(ar, stored, wide);
  ar.m_pFile->Seek(static_cast<LONGLONG>(end), CFile::begin);
}

// Writes raw UTF-16 units with no length and no terminator; null writes nothing.
void CArchive::WriteString(LPCTSTR lpsz) {
  if (lpsz != nullptr) Write(lpsz, static_cast<UINT>(wcslen(lpsz) * sizeof(wchar_t)));
}

// The 0xFF byte and 0xFFFE word mark wide text. The length then takes 1, 3 or 7 bytes. For 300
// characters: FF, FFFE, FF, 012C, then 600 bytes.
CArchive& CArchive::operator<<(const CString& s) {
  size_t len = static_cast<size_t>(s.GetLength());
  *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFE);
  if (len < 0xFF) {
    *this << static_cast<BYTE>(len);
  } else if (len < 0xFFFE) {
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(len);
  } else {
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(len);
  }
  Write(s.GetString(), static_cast<UINT>(len * sizeof(wchar_t)));
  return *this;
}

// Without the 0xFFFE marker, the length counts narrow bytes, which are converted with the ANSI
// code page.
CArchive& CArchive::operator>>(CString& s) {
  bool wide = false;
  DWORD len = 0;
  BYTE b = 0;
  *this >> b;
  len = b;
  if (b == 0xFF) {
    WORD w = 0;
    *this >> w;
    if (w == 0xFFFE) {
      wide = true;
      *this >> b;
      len = b;
      if (b == 0xFF) {
        *this >> w;
        len = w;
      }
    } else {
      len = w;
    }
    // A length of 0xFFFF means a DWORD length follows, in both the narrow and the wide form.
    if (len == 0xFFFF) *this >> len;
  }
  // Reading in pieces keeps a damaged length from asking for a huge block.
  std::wstring text;
  if (wide) {
    wchar_t chunk[512];
    while (len > 0) {
      UINT n = len > 512 ? 512 : static_cast<UINT>(len);
      EnsureRead(chunk, n * sizeof(wchar_t));
      text.append(chunk, n);
      len -= n;
    }
  } else {
    std::string narrow;
    char chunk[512];
    while (len > 0) {
      UINT n = len > 512 ? 512 : static_cast<UINT>(len);
      EnsureRead(chunk, n);
      narrow.append(chunk, n);
      len -= n;
    }
    if (!narrow.empty()) {
      // The first call only measures the wide length; the second converts.
      int n = ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()),
                                    nullptr, 0);
      text.resize(static_cast<size_t>(n));
      ::MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), text.data(),
                            n);
    }
  }
  s = CString(text.c_str(), static_cast<int>(text.size()));
  return *this;
}

// Four LONGs in the order left, top, right, bottom, the order operator>> reads them back.
CArchive& CArchive::operator<<(const RECT& r) {
  return *this << static_cast<LONG>(r.left) << static_cast<LONG>(r.top)
               << static_cast<LONG>(r.right) << static_cast<LONG>(r.bottom);
}

CArchive& CArchive::operator>>(SIZE& s) { return *this >> s.cx >> s.cy; }
CArchive& CArchive::operator>>(POINT& p) { return *this >> p.x >> p.y; }
CArchive& CArchive::operator>>(RECT& r) { return *this >> r.left >> r.top >> r.right >> r.bottom; }

// ---------------------------------------------------------------------------
// CObList

IMPLEMENT_DYNAMIC(CObList, CObject)

CObList::CObList(INT_PTR) {}

// RemoveAll frees only the nodes; the objects they point to are left alone.
CObList::~CObList() { RemoveAll(); }

void CObList::RemoveAll() {
  for (CNode* p = m_pNodeHead; p != nullptr;) {
    CNode* next = p->pNext;
    delete p;
    p = next;
  }
  m_pNodeHead = m_pNodeTail = nullptr;
  m_nCount = 0;
}

// An empty list throws instead of returning an element.
CObject*& CObList::GetHead() {
  if (m_pNodeHead == nullptr) AfxThrowInvalidArgException();
  return m_pNodeHead->data;
}
CObject* CObList::GetHead() const {
  if (m_pNodeHead == nullptr) AfxThrowInvalidArgException();
  return m_pNodeHead->data;
}
CObject*& CObList::GetTail() {
  if (m_pNodeTail == nullptr) AfxThrowInvalidArgException();
  return m_pNodeTail->data;
}
CObject* CObList::GetTail() const {
  if (m_pNodeTail == nullptr) AfxThrowInvalidArgException();
  return m_pNodeTail->data;
}

// RemoveAt frees the node but not the object, which is returned to the caller.
CObject* CObList::RemoveHead() {
  CObject* p = GetHead();
  RemoveAt(m_pNodeHead);
  return p;
}
CObject* CObList::RemoveTail() {
  CObject* p = GetTail();
  RemoveAt(m_pNodeTail);
  return p;
}

// On an empty list, AddTail sets both the head and the tail.
POSITION CObList::AddHead(CObject* newElement) {
  return m_pNodeHead ? InsertBefore(m_pNodeHead, newElement) : AddTail(newElement);
}

// The new node itself is the returned POSITION.
POSITION CObList::AddTail(CObject* newElement) {
  auto* n = new CNode;
  n->data = newElement;
  n->pNext = nullptr;
  n->pPrev = m_pNodeTail;
  if (m_pNodeTail)
    m_pNodeTail->pNext = n;
  else
    m_pNodeHead = n;
  m_pNodeTail = n;
  ++m_nCount;
  return n;
}

void CObList::AddTail(CObList* pNewList) {
  for (POSITION pos = pNewList->GetHeadPosition(); pos != nullptr;) AddTail(pNewList->GetNext(pos));
}

POSITION CObList::GetHeadPosition() const { return m_pNodeHead; }
POSITION CObList::GetTailPosition() const { return m_pNodeTail; }

// Returns the element at rPosition and moves rPosition on; past the tail it becomes null.
CObject*& CObList::GetNext(POSITION& rPosition) {
  auto* n = static_cast<CNode*>(rPosition);
  rPosition = n->pNext;
  return n->data;
}
CObject* CObList::GetNext(POSITION& rPosition) const {
  auto* n = static_cast<CNode*>(rPosition);
  rPosition = n->pNext;
  return n->data;
}
CObject*& CObList::GetPrev(POSITION& rPosition) {
  auto* n = static_cast<CNode*>(rPosition);
  rPosition = n->pPrev;
  return n->data;
}
CObject* CObList::GetPrev(POSITION& rPosition) const {
  auto* n = static_cast<CNode*>(rPosition);
  rPosition = n->pPrev;
  return n->data;
}
CObject*& CObList::GetAt(POSITION position) { return static_cast<CNode*>(position)->data; }
CObject* CObList::GetAt(POSITION position) const { return static_cast<CNode*>(position)->data; }
void CObList::SetAt(POSITION pos, CObject* newElement) {
  static_cast<CNode*>(pos)->data = newElement;
}

// Unlinks and frees the node, fixing the head or tail at either end. The position is dead
// afterwards.
void CObList::RemoveAt(POSITION position) {
  auto* n = static_cast<CNode*>(position);
  if (n->pPrev)
    n->pPrev->pNext = n->pNext;
  else
    m_pNodeHead = n->pNext;
  if (n->pNext)
    n->pNext->pPrev = n->pPrev;
  else
    m_pNodeTail = n->pPrev;
  delete n;
  --m_nCount;
}

// Null means before nothing, so the element goes at the head.
POSITION CObList::InsertBefore(POSITION position, CObject* newElement) {
  if (position == nullptr) return AddHead(newElement);
  auto* at = static_cast<CNode*>(position);
  auto* n = new CNode;
  n->data = newElement;
  n->pNext = at;
  n->pPrev = at->pPrev;
  if (at->pPrev)
    at->pPrev->pNext = n;
  else
    m_pNodeHead = n;
  at->pPrev = n;
  ++m_nCount;
  return n;
}

// Null, or the tail, appends. Otherwise it inserts before the next node.
POSITION CObList::InsertAfter(POSITION position, CObject* newElement) {
  if (position == nullptr) return AddTail(newElement);
  auto* at = static_cast<CNode*>(position);
  if (at->pNext == nullptr) return AddTail(newElement);
  return InsertBefore(at->pNext, newElement);
}

// Compares pointers, not contents. A null startAfter searches from the head.
POSITION CObList::Find(const CObject* searchValue, POSITION startAfter) const {
  CNode* n = startAfter ? static_cast<CNode*>(startAfter)->pNext : m_pNodeHead;
  for (; n != nullptr; n = n->pNext)
    if (n->data == searchValue) return n;
  return nullptr;
}

// Walks nIndex links from the head. An index out of range gives null.
POSITION CObList::FindIndex(INT_PTR nIndex) const {
  if (nIndex < 0 || nIndex >= m_nCount) return nullptr;
  CNode* n = m_pNodeHead;
  while (nIndex-- > 0) n = n->pNext;
  return n;
}

// Each element goes through the object protocol: a full record the first time, a tag after that.
// Loading appends to what the list already holds, nulls included.
void CObList::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    write_count(ar, static_cast<DWORD>(m_nCount));
    for (CNode* n = m_pNodeHead; n != nullptr; n = n->pNext) ar << n->data;
  } else {
    DWORD count = read_count(ar);
    while (count-- > 0) {
      CObject* p = nullptr;
      ar >> p;
      AddTail(p);
    }
  }
}

// Archives: value and string formats, the object protocol, damaged input.
#include <afxcoll.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "afx_test_util.hpp"

namespace {

class CSample : public CObject {
  DECLARE_SERIAL(CSample)
public:
  int value = 0;
  CString text;
  CSample* peer = nullptr;
  UINT loaded_schema = 0;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << value << text;
      ar << static_cast<CObject*>(peer);
    } else {
      loaded_schema = ar.GetObjectSchema();
      ar >> value >> text;
      CObject* p = nullptr;
      ar >> p;
      peer = static_cast<CSample*>(p);
    }
  }
};
IMPLEMENT_SERIAL(CSample, CObject, VERSIONABLE_SCHEMA | 2)

std::vector<BYTE> store(const std::function<void(CArchive&)>& f) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    f(ar);
    ar.Close();
  }
  UINT n = static_cast<UINT>(file.GetLength());
  BYTE* p = file.Detach();
  std::vector<BYTE> bytes(p, p + n);
  std::free(p);
  return bytes;
}

void load(std::vector<BYTE> bytes, const std::function<void(CArchive&)>& f) {
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  f(ar);
}

TEST(Archive, StringsKeepTheirTextAndUseTheWidePrefix) {
  for (int length : {0, 1, 254, 255, 300, 70000}) {
    CString text(L'x', length);
    if (length > 0) text.SetAt(0, L'\x00e9');
    auto bytes = store([&](CArchive& ar) { ar << text; });
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes[2], 0xFF);
    CString back;
    load(bytes, [&](CArchive& ar) { ar >> back; });
    EXPECT_TRUE(back == text) << length;
  }
}

TEST(Archive, NarrowStringsLoad) {
  std::vector<BYTE> bytes = {3, 'a', 'b', 'c'};
  CString back;
  load(bytes, [&](CArchive& ar) { ar >> back; });
  EXPECT_STREQ(back, L"abc");
}

TEST(Archive, ObjectsKeepClassSchemaAndSharedReferences) {
  CSample a, b;
  a.value = 7;
  a.text = L"first";
  b.value = 8;
  a.peer = &b;
  b.peer = &a;
  auto bytes = store([&](CArchive& ar) { ar << static_cast<CObject*>(&a); });
  CObject* back = nullptr;
  load(bytes, [&](CArchive& ar) { ar >> back; });
  auto* sa = DYNAMIC_DOWNCAST(CSample, back);
  ASSERT_NE(sa, nullptr);
  EXPECT_EQ(sa->value, 7);
  EXPECT_STREQ(sa->text, L"first");
  EXPECT_EQ(sa->loaded_schema, 2u);
  ASSERT_NE(sa->peer, nullptr);
  EXPECT_EQ(sa->peer->value, 8);
  EXPECT_EQ(sa->peer->peer, sa);
  delete sa->peer;
  delete sa;
}

TEST(Archive, DamagedInputThrowsArchiveExceptions) {
  CSample a;
  a.text = L"some text";
  auto good = store([&](CArchive& ar) { ar << static_cast<CObject*>(&a); });
  auto unknown = good;
  unknown[6] = 'X';  // first letter of the class name
  struct Case {
    std::vector<BYTE> bytes;
    int cause;
  } cases[] = {
      {std::vector<BYTE>(good.begin(), good.end() - 3), CArchiveException::endOfFile},
      {unknown, CArchiveException::badClass},
      {{0x05, 0x00}, CArchiveException::badIndex},  // reference to nothing
  };
  for (const Case& c : cases) {
    int cause = -1;
    try {
      load(c.bytes, [&](CArchive& ar) {
        CObject* p = nullptr;
        ar >> p;
        delete p;
      });
    } catch (CArchiveException* e) {
      cause = e->m_cause;
      e->Delete();
    }
    EXPECT_EQ(cause, c.cause);
  }
}

// An object that fails to load after it has loaded one of its own.
class CFailingAfterNested : public CObject {
  DECLARE_SERIAL(CFailingAfterNested)
public:
  CSample* nested = nullptr;
  ~CFailingAfterNested() override { delete nested; }
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << static_cast<CObject*>(nested);
      return;
    }
    CObject* p = nullptr;
    ar >> p;
    nested = static_cast<CSample*>(p);
    AfxThrowArchiveException(CArchiveException::badSchema);
  }
};
IMPLEMENT_SERIAL(CFailingAfterNested, CObject, 1)

// Reads one object, shrugs off its failure, then two references, each cause
// kept (0: it loaded).
class CTolerantReader : public CObject {
  DECLARE_SERIAL(CTolerantReader)
public:
  CObject* first = nullptr;
  CObject* refs[2] = {};
  int causes[3] = {};
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << first << refs[0] << refs[1];
      return;
    }
    CObject** slots[] = {&first, &refs[0], &refs[1]};
    for (int i = 0; i < 3; ++i) {
      try {
        ar >> *slots[i];
      } catch (CArchiveException* e) {
        causes[i] = e->m_cause;
        e->Delete();
      }
    }
  }
};
IMPLEMENT_SERIAL(CTolerantReader, CObject, 1)

TEST(Archive, AFailedObjectAndWhatItLoadedCannotBeReferredToAgain) {
  auto* failing = new CFailingAfterNested;
  failing->nested = new CSample;
  CTolerantReader source;
  source.first = failing;
  source.refs[0] = failing;          // a reference to the failed object
  source.refs[1] = failing->nested;  // and to what it loaded
  auto bytes = store([&](CArchive& ar) { ar << static_cast<CObject*>(&source); });
  delete failing;

  CObject* back = nullptr;
  load(bytes, [&](CArchive& ar) { ar >> back; });
  auto* reader = DYNAMIC_DOWNCAST(CTolerantReader, back);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->causes[0], CArchiveException::badSchema);
  EXPECT_EQ(reader->causes[1], CArchiveException::badIndex);
  EXPECT_EQ(reader->causes[2], CArchiveException::badIndex);
  EXPECT_EQ(reader->first, nullptr);
  EXPECT_EQ(reader->refs[0], nullptr);
  EXPECT_EQ(reader->refs[1], nullptr);
  delete reader;
}

TEST(Archive, ObjectListRoundTrip) {
  CObList list;
  auto* x = new CSample;
  x->value = 1;
  auto* y = new CSample;
  y->value = 2;
  list.AddTail(x);
  list.AddTail(y);
  auto bytes = store([&](CArchive& ar) { list.Serialize(ar); });
  CObList back;
  load(bytes, [&](CArchive& ar) { back.Serialize(ar); });
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(static_cast<CSample*>(back.GetHead())->value, 1);
  EXPECT_EQ(static_cast<CSample*>(back.GetTail())->value, 2);
  for (CObList* l : {&list, &back})
    while (!l->IsEmpty()) delete l->RemoveHead();
}

}  // namespace

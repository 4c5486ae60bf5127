// Archives: value and string formats, the object protocol, damaged input.
#include <afxcoll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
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

// A second class, first stored after as many objects as the 16-bit tags hold.
class CLateSample : public CObject {
  DECLARE_SERIAL(CLateSample)
public:
  int value = 0;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring())
      ar << value;
    else
      ar >> value;
  }
};
IMPLEMENT_SERIAL(CLateSample, CObject, 1)

// The bytes of a tag: a WORD, or 0x7FFF and a DWORD.
std::vector<BYTE> big_tag(DWORD tag) {
  return {0xFF,
          0x7F,
          static_cast<BYTE>(tag),
          static_cast<BYTE>(tag >> 8),
          static_cast<BYTE>(tag >> 16),
          static_cast<BYTE>(tag >> 24)};
}

bool holds(const std::vector<BYTE>& bytes, const std::vector<BYTE>& part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

// Past 0x7FFE classes and objects, an archive goes on with the platform's
// 32-bit tags: 0x7FFF and the index for an object seen before, 0x7FFF and
// 0x80000000 | index for a class seen before.
TEST(Archive, ObjectsPastTheSixteenBitTagsRoundTrip) {
  constexpr DWORD count = 0x8010;
  std::vector<std::unique_ptr<CSample>> samples;
  for (DWORD i = 0; i < count; ++i) {
    samples.push_back(std::make_unique<CSample>());
    samples.back()->value = static_cast<int>(i);
    // Each refers to the one before it (a back-reference).
    if (i > 0) samples.back()->peer = samples[i - 1].get();
  }
  CLateSample late[2];
  late[0].value = -1;
  late[1].value = -2;
  auto bytes = store([&](CArchive& ar) {
    for (auto& sample : samples) ar << static_cast<CObject*>(sample.get());
    for (CLateSample& l : late) ar << static_cast<CObject*>(&l);
    ar << static_cast<CObject*>(samples.back().get());
  });
  // Index 1 is CSample, the samples 2 to count + 1, CLateSample count + 2.
  EXPECT_TRUE(holds(bytes, big_tag(count)));                     // the sample before the last
  EXPECT_TRUE(holds(bytes, big_tag(0x80000000 | (count + 2))));  // the second CLateSample
  EXPECT_TRUE(holds(bytes, big_tag(count + 1)));                 // the last sample again

  std::vector<CObject*> back(count + 3);
  load(bytes, [&](CArchive& ar) {
    for (CObject*& p : back) ar >> p;
  });
  for (DWORD i = 0; i < count; ++i) {
    auto* s = DYNAMIC_DOWNCAST(CSample, back[i]);
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(s->value, static_cast<int>(i));
    EXPECT_EQ(s->peer, i == 0 ? nullptr : back[i - 1]) << i;
  }
  for (int i = 0; i < 2; ++i) {
    auto* l = DYNAMIC_DOWNCAST(CLateSample, back[count + i]);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->value, -1 - i);
  }
  EXPECT_EQ(back[count + 2], back[count - 1]);
  for (DWORD i = 0; i < count + 2; ++i) delete back[i];
}

// Every form of tag reads, the 32-bit ones also for small indexes, and a
// 32-bit tag that names nothing, or an object as a class, is refused.
TEST(Archive, EveryTagFormReads) {
  CSample a;
  a.value = 5;
  const auto first = store([&](CArchive& ar) { ar << static_cast<CObject*>(&a); });
  // After the new-class tag, its schema and its name: the fields of a sample.
  const std::vector<BYTE> fields(first.begin() + 6 + 7, first.end());
  const auto with = [&](std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> v = first;  // class 1, object 2
    for (const auto& part : parts) v.insert(v.end(), part.begin(), part.end());
    return v;
  };
  const std::vector<BYTE> small_class = {0x01, 0x80};
  {
    // Objects 3 and 4 by their class's 16-bit and 32-bit tags, then objects
    // 2 and 3 again by 16-bit and 32-bit back-references.
    auto bytes = with({small_class, fields, big_tag(0x80000001), fields, {0x02, 0x00}, big_tag(3)});
    CObject* p[5] = {};
    load(bytes, [&](CArchive& ar) {
      for (CObject*& o : p) ar >> o;
    });
    for (int i = 0; i < 3; ++i) {
      auto* s = DYNAMIC_DOWNCAST(CSample, p[i]);
      ASSERT_NE(s, nullptr) << i;
      EXPECT_EQ(s->value, 5);
    }
    EXPECT_EQ(p[3], p[0]);
    EXPECT_EQ(p[4], p[1]);
    for (int i = 0; i < 3; ++i) delete p[i];
  }
  for (const auto& refused : {big_tag(9),              // no object 9
                              big_tag(0x80000009),     // no class 9
                              big_tag(0x80000002)}) {  // object 2 is no class
    int cause = -1;
    try {
      load(with({refused, fields}), [&](CArchive& ar) {
        CObject* p = nullptr;
        ar >> p;
        delete p;
        ar >> p;
      });
    } catch (CArchiveException* e) {
      cause = e->m_cause;
      e->Delete();
    }
    EXPECT_EQ(cause, CArchiveException::badIndex);
  }
}

// An object that makes `made` objects besides itself as it is stored and as
// it loads (as a menu button rebuilds its items).
class CMaker : public CObject {
  DECLARE_SERIAL(CMaker)
public:
  int made = 0;
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring())
      ar << made;
    else
      ar >> made;
    mfc::details::count_made_objects(ar, static_cast<size_t>(made));
  }
};
IMPLEMENT_SERIAL(CMaker, CObject, 1)

// An owned list is stored as it loads: the first of its objects as many as
// the list may hold, and of those as many as the layout's objects take, an
// object whose own made ones do not fit left out with all after it; the
// bytes are those of the list that loads.
TEST(Archive, OwnedListsAreStoredAsTheyLoad) {
  const int most = static_cast<int>(mfc::details::max_stored_objects);
  const auto stored = [](const std::vector<int>& made, DWORD maxCount) {
    CObList list;
    for (int n : made) {
      list.AddTail(new CMaker);
      static_cast<CMaker*>(list.GetTail())->made = n;
    }
    auto bytes = store([&](CArchive& ar) { mfc::details::store_owned_list(ar, list, maxCount); });
    while (!list.IsEmpty()) delete list.RemoveHead();
    return bytes;
  };
  const struct {
    const char* name;
    std::vector<int> made;
    DWORD maxCount;
    std::vector<int> loaded;
  } cases[] = {
      // Three objects and those they make: the most a layout holds.
      {"all that fit", {0, 5, most - 8}, 0xFFFFFFFF, {0, 5, most - 8}},
      {"one more", {0, 5, most - 7, 0}, 0xFFFFFFFF, {0, 5}},
      {"the list's own bound", {1, 2, 3}, 2, {1, 2}},
      {"more than a 16-bit count", std::vector<int>(0x10000, 0), 0xFFFFFFFF,
       std::vector<int>(0x10000, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = stored(c.made, c.maxCount);
    EXPECT_EQ(bytes, stored(c.loaded, c.maxCount));
    CObList back;
    load(bytes, [&](CArchive& ar) {
      mfc::details::load_owned_list(ar, back, RUNTIME_CLASS(CMaker), c.maxCount);
    });
    std::vector<int> loaded;
    while (!back.IsEmpty()) {
      auto* m = static_cast<CMaker*>(back.RemoveHead());
      loaded.push_back(m->made);
      delete m;
    }
    EXPECT_EQ(loaded, c.loaded);
  }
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

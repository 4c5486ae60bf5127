// Run-time class records: derivation tests, checked down-casts, creation by
// name from the class list.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// CRtBase is DYNAMIC only: it has a run-time record for kind tests but no creation function, so
// CreateObject on its record is expected to give null.
class CRtBase : public CObject {
  DECLARE_DYNAMIC(CRtBase)
};
// CRtMade is DYNCREATE, so its record can build a default-constructed object; the initialised
// value lets the tests tell a real CRtMade from any other object.
class CRtMade : public CRtBase {
  DECLARE_DYNCREATE(CRtMade)
public:
  int value = 42;
};

IMPLEMENT_DYNAMIC(CRtBase, CObject)
IMPLEMENT_DYNCREATE(CRtMade, CRtBase)

TEST(RuntimeClass, IsKindOfFollowsTheBaseChain) {
  CRtMade made;
  CRtBase base;
  EXPECT_TRUE(made.IsKindOf(RUNTIME_CLASS(CRtMade)));
  EXPECT_TRUE(made.IsKindOf(RUNTIME_CLASS(CRtBase)));
  EXPECT_TRUE(made.IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(base.IsKindOf(RUNTIME_CLASS(CRtMade)));
  // A record outside the base chain gives false even though both classes derive from CObject.
  EXPECT_FALSE(made.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_STREQ(made.GetRuntimeClass()->m_lpszClassName, "CRtMade");
  EXPECT_EQ(RUNTIME_CLASS(CRtMade)->m_wSchema, 0xFFFFu);

  // The framework's own classes carry their records too.
  CDialog dialog;
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CWnd)));
  EXPECT_TRUE(dialog.IsKindOf(RUNTIME_CLASS(CCmdTarget)));
  EXPECT_FALSE(CWnd().IsKindOf(RUNTIME_CLASS(CDialog)));
}

TEST(RuntimeClass, DynamicDowncastChecksTheClass) {
  CRtMade made;
  CRtBase base;
  CObject* a = &made;
  CObject* b = &base;
  EXPECT_EQ(DYNAMIC_DOWNCAST(CRtMade, a), &made);
  EXPECT_EQ(DYNAMIC_DOWNCAST(CRtMade, b), nullptr);
  // A null source pointer is expected to give null.
  EXPECT_EQ(DYNAMIC_DOWNCAST(CRtMade, static_cast<CObject*>(nullptr)), nullptr);
}

TEST(RuntimeClass, CreatesOnlyDyncreateClassesAndFindsRegisteredNames) {
  std::unique_ptr<CObject> made(RUNTIME_CLASS(CRtMade)->CreateObject());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CRtMade)));
  EXPECT_EQ(static_cast<CRtMade*>(made.get())->value, 42);
  EXPECT_EQ(RUNTIME_CLASS(CRtBase)->CreateObject(), nullptr);

  // FromName searches only the class list, which neither the DYNCREATE record nor the CreateObject
  // call above fills; AfxClassInit adds the record.
  EXPECT_EQ(CRuntimeClass::FromName("CRtMade"), nullptr);  // not registered yet
  AfxClassInit(RUNTIME_CLASS(CRtMade));
  AfxClassInit(RUNTIME_CLASS(CRtMade));  // twice keeps one entry
  EXPECT_EQ(CRuntimeClass::FromName("CRtMade"), RUNTIME_CLASS(CRtMade));
  EXPECT_EQ(CRuntimeClass::FromName(L"CRtMade"), RUNTIME_CLASS(CRtMade));
  // A name that only shares a prefix with a registered one, here ending in a non-ASCII character,
  // is expected to find nothing.
  EXPECT_EQ(CRuntimeClass::FromName(L"CRt\u00e9"), nullptr);
  // The name-based CreateObject depends on the registration above to find the record.
  std::unique_ptr<CObject> byName(CRuntimeClass::CreateObject(L"CRtMade"));
  EXPECT_NE(byName, nullptr);
}

}  // namespace

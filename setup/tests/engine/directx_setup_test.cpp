/*
 * Tests DirectXSetup and its helper functions against DSetup.dll variants in folders from
 * StandinFolder. The DSetup.dll variants write each call they get to the file named by
 * DSETUP_STANDIN_LOG, and each test reads that log back. A DirectXSetup keeps the library only
 * after a version query passes IsDirectXVersionAccepted. Run then needs both the callback setter
 * and DirectXSetupW, and reports the result through IsDirectXSetupSuccess. The library is freed
 * when it is refused or when the object is destroyed.
 */
#include "directx_setup.hpp"

#include <afxwin.h>

#include <gtest/gtest.h>

#include "app_standins.hpp"

using app_test::StandinFolder;

// The version is compared first and the revision only on a tie. 0x00040009 passes with 903 and
// fails with 902. A lower version fails even with revision 5000, and a higher version passes with
// 903.
TEST(DirectXSetupTest, VersionGateAndResultRule) {
  EXPECT_TRUE(IsDirectXVersionAccepted(0x00040009u, 903u));
  EXPECT_FALSE(IsDirectXVersionAccepted(0x00040009u, 902u));
  EXPECT_FALSE(IsDirectXVersionAccepted(0x00040008u, 5000u));
  EXPECT_TRUE(IsDirectXVersionAccepted(0x00050000u, 903u));
  // Unsigned comparison: a "negative" revision is a large number.
  EXPECT_TRUE(IsDirectXVersionAccepted(0x00040009u, 0xFFFFFFFFu));
  // Only results 0 and 1 count as success; both negative and larger values fail.
  EXPECT_TRUE(IsDirectXSetupSuccess(0));
  EXPECT_TRUE(IsDirectXSetupSuccess(1));
  EXPECT_FALSE(IsDirectXSetupSuccess(-9));
  EXPECT_FALSE(IsDirectXSetupSuccess(2));
}

// The posted message gives the progress callback something to pump. PeekMessageW then finds it
// gone, so progress removes pending messages. Reason 3 is not progress, and it still answers 1.
TEST(DirectXSetupTest, CallbackAlwaysAnswersOne) {
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 5, 0, 0);
  EXPECT_EQ(DirectXSetupCallback(kDirectXProgressReason, 0, nullptr, nullptr, nullptr), 1u);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 5, PM_NOREMOVE))
      << "progress pumps the queue";
  EXPECT_EQ(DirectXSetupCallback(3, 0, nullptr, nullptr, nullptr), 1u);
}

// An application whose pre-translation of messages fails.
class CFailingApp : public CWinApp {
public:
  CFailingApp() : CWinApp(L"Failing") {}
  // Each message the callback pumps reaches this override and throws an MFC exception.
  BOOL PreTranslateMessage(MSG*) override { AfxThrowInvalidArgException(); }
};

// The callback must swallow what the pump throws and still answer 1 rather than let it unwind into
// DSetup.dll.
TEST(DirectXSetupTest, NothingThrownWhilePumpingReachesTheLibrary) {
  CFailingApp app;
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 6, 0, 0);
  DWORD answer = 0;
  EXPECT_NO_THROW(answer =
                      DirectXSetupCallback(kDirectXProgressReason, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(answer, 1u);
}

TEST(DirectXSetupTest, Revision903IsLoadedAndRunsWithFlagsFolderAndCallback) {
  app_test::ScratchFolder scratch(L"dx");
  const auto log = scratch.path() / L"dsetup.log";
  // ScopedEnv sends this test's log into its own scratch folder.
  app_test::ScopedEnv env(L"DSETUP_STANDIN_LOG", log.wstring());
  const std::wstring folder = StandinFolder(L"dsetup/standard").wstring();
  {
    // This scope ends before the log is read and the module is checked, so the destructor has
    // freed the library by then.
    DirectXSetup dx(folder);
    ASSERT_TRUE(dx.IsLoaded()) << "folder " << std::string(folder.begin(), folder.end());
    EXPECT_TRUE(dx.Run(nullptr));
  }
  const std::string text = app_test::ReadBytes(log);
  EXPECT_NE(text.find("DirectXSetupGetVersion"), std::string::npos);
  EXPECT_NE(text.find("DirectXSetupSetCallback"), std::string::npos);
  // The log must show the flags passed, a null owner window and the folder path, and it must not
  // show a callback answer other than 1.
  EXPECT_NE(text.find("flags=0x10018"), std::string::npos) << text;
  EXPECT_NE(text.find("owner=0"), std::string::npos) << text;
  EXPECT_NE(text.find("dsetup"), std::string::npos) << "the folder is passed: " << text;
  EXPECT_EQ(text.find("callback answered other than 1"), std::string::npos) << text;
  // The library is freed with the object.
  EXPECT_EQ(GetModuleHandleW((std::filesystem::path(folder) / L"DSetup.dll").c_str()), nullptr);
}

// The rev902 library is loaded for the version query, then refused and freed.
TEST(DirectXSetupTest, Revision902IsNotKept) {
  const std::wstring folder = StandinFolder(L"dsetup/rev902").wstring();
  DirectXSetup dx(folder);
  EXPECT_FALSE(dx.IsLoaded());
  EXPECT_FALSE(dx.Run(nullptr));
  EXPECT_EQ(GetModuleHandleW((std::filesystem::path(folder) / L"DSetup.dll").c_str()), nullptr)
      << "a library loaded but not kept is freed";
}

TEST(DirectXSetupTest, RestartCountsAsSuccessAndOtherResultsFail) {
  {
    DirectXSetup dx(StandinFolder(L"dsetup/restart").wstring());
    ASSERT_TRUE(dx.IsLoaded());
    EXPECT_TRUE(dx.Run(nullptr));
  }
  {
    DirectXSetup dx(StandinFolder(L"dsetup/failing").wstring());
    ASSERT_TRUE(dx.IsLoaded());
    EXPECT_FALSE(dx.Run(nullptr));
  }
}

TEST(DirectXSetupTest, WithoutVersionTheLibraryIsNotKept) {
  struct Case {
    const wchar_t* variant;
    bool asked;  // the version query ran
  };
  // In noversion the query export is absent and never runs. In versionfails it runs and fails. In
  // both cases nothing after the query is called.
  for (const Case& c : {Case{L"dsetup/noversion", false}, Case{L"dsetup/versionfails", true}}) {
    SCOPED_TRACE(std::filesystem::path(c.variant).string());
    app_test::ScratchFolder scratch(L"dx");
    const auto log = scratch.path() / L"dsetup.log";
    app_test::ScopedEnv env(L"DSETUP_STANDIN_LOG", log.wstring());
    const std::wstring folder = StandinFolder(c.variant).wstring();
    // This confirms the refusal comes from the version step, not from a missing file.
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(folder) / L"DSetup.dll"));
    DirectXSetup dx(folder);
    EXPECT_FALSE(dx.IsLoaded());
    EXPECT_FALSE(dx.Run(nullptr));
    EXPECT_EQ(GetModuleHandleW((std::filesystem::path(folder) / L"DSetup.dll").c_str()), nullptr);
    const std::string text = app_test::ReadBytes(log);
    EXPECT_EQ(text.find("DirectXSetupGetVersion") != std::string::npos, c.asked) << text;
    EXPECT_EQ(text.find("DirectXSetupSetCallback"), std::string::npos) << text;
    EXPECT_EQ(text.find("DirectXSetupW"), std::string::npos) << text;
  }
}

// The library is kept after the query passes. Run checks both entry points before calling either
// one.
TEST(DirectXSetupTest, MissingEntryPointsFailWithoutCalls) {
  // Either entry point missing: nothing of the setup runs, not even the
  // one that is there.
  for (const wchar_t* variant : {L"dsetup/nocallback", L"dsetup/nosetupw"}) {
    SCOPED_TRACE(std::filesystem::path(variant).string());
    app_test::ScratchFolder scratch(L"dx");
    const auto log = scratch.path() / L"dsetup.log";
    app_test::ScopedEnv env(L"DSETUP_STANDIN_LOG", log.wstring());
    DirectXSetup dx(StandinFolder(variant).wstring());
    ASSERT_TRUE(dx.IsLoaded());
    EXPECT_FALSE(dx.Run(nullptr));
    const std::string text = app_test::ReadBytes(log);
    EXPECT_NE(text.find("DirectXSetupGetVersion"), std::string::npos) << text;
    EXPECT_EQ(text.find("DirectXSetupSetCallback"), std::string::npos) << text;
    EXPECT_EQ(text.find("DirectXSetupW"), std::string::npos) << text;
  }
}

// A folder with no DSetup.dll leaves the object unloaded, and Run fails.
TEST(DirectXSetupTest, FolderWithoutLibraryLeavesItUnloaded) {
  app_test::ScratchFolder scratch(L"dx");
  DirectXSetup dx(scratch.path().wstring());
  EXPECT_FALSE(dx.IsLoaded());
  EXPECT_FALSE(dx.Run(nullptr));
}

// DSetup.dll imports a library that is no known DLL, and a copy of that
// library has been planted beside the program (a downloads folder): the
// copy beside DSetup.dll in the private folder is the one loaded.
TEST(DirectXSetupTest, ImportsOfTheLibraryComeFromItsOwnFolder) {
  // The planted dependency sits beside the test program. Its log reports dependency=2, while the
  // copy in the imports folder reports dependency=1.
  const std::filesystem::path planted = app_test::TestProgramFolder() / L"mv_dsetup_dependency.dll";
  std::filesystem::copy_file(StandinFolder(L"dsetup/planted_dependency/mv_dsetup_dependency.dll"),
                             planted, std::filesystem::copy_options::overwrite_existing);
  app_test::ScratchFolder scratch(L"dx");
  const auto log = scratch.path() / L"dsetup.log";
  {
    app_test::ScopedEnv env(L"DSETUP_STANDIN_LOG", log.wstring());
    DirectXSetup dx(StandinFolder(L"dsetup/imports").wstring());
    EXPECT_TRUE(dx.IsLoaded());
  }
  // The error_code overload keeps a failed cleanup from throwing before the log is checked.
  std::error_code ignored;
  std::filesystem::remove(planted, ignored);
  const std::string text = app_test::ReadBytes(log);
  EXPECT_NE(text.find("dependency=1"), std::string::npos) << text;
  EXPECT_EQ(text.find("dependency=2"), std::string::npos) << "the planted copy ran: " << text;
}

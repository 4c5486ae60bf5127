// Window core: handle maps, the creation hook, AfxWndProc's exception
// barrier, the WM_NCDESTROY order, destruction and owners.
#include "wnd_test_util.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using wnd_test::create_popup;

// FromHandle returns the permanent object for a window the framework created or attached, and
// otherwise makes a temporary wrapper; FromHandlePermanent looks only at the permanent map.
TEST(WndMaps, FromHandleGivesPermanentOrTemporaryObjects) {
  EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
  CWnd wnd;
  ASSERT_TRUE(create_popup(wnd));
  EXPECT_EQ(CWnd::FromHandle(wnd.m_hWnd), &wnd);
  EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);

  HWND raw = ::CreateWindowExW(0, L"STATIC", L"raw", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  CWnd* temp = CWnd::FromHandle(raw);
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(temp->m_hWnd, raw);
  EXPECT_EQ(CWnd::FromHandle(raw), temp);  // one temporary per handle
  EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
  // Freeing temporaries leaves their windows alone.
  CWnd::DeleteTempMap();
  EXPECT_TRUE(::IsWindow(raw));

  // Attach makes the mapping permanent; a second object cannot attach.
  CWnd attached, other;
  EXPECT_TRUE(attached.Attach(raw));
  // Only one object may hold a handle: the second Attach fails while the first holds it.
  EXPECT_FALSE(other.Attach(raw));
  EXPECT_EQ(CWnd::FromHandle(raw), &attached);
  // Detach returns the handle and removes the permanent entry without destroying the window, so
  // the test destroys it itself.
  EXPECT_EQ(attached.Detach(), raw);
  EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
  ::DestroyWindow(raw);
}

// Records what it sees while its window is created and destroyed.
class CProbeWnd : public CWnd {
public:
  bool sawCreate = false;
  HWND hwndInNcDestroy = nullptr;
  // Expected true, because PostNcDestroy runs after the object has been detached.
  bool detachedInPostNcDestroy = false;
  WNDPROC procInPostNcDestroy = nullptr;
  // With selfDelete set, PostNcDestroy deletes the object; deleted points at a flag the destructor
  // sets, so the test can check the deletion without touching the freed object.
  bool selfDelete = false;
  bool* deleted = nullptr;
  ~CProbeWnd() override {
    if (deleted) *deleted = true;
  }

protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    sawCreate = true;
    return CWnd::OnCreate(cs);
  }
  afx_msg void OnNcDestroy() {
    hwndInNcDestroy = m_hWnd;
    CWnd::OnNcDestroy();
  }
  void PostNcDestroy() override {
    detachedInPostNcDestroy = m_hWnd == nullptr;
    // Reads lastHwnd because m_hWnd is already null here; the test must set lastHwnd before
    // destroying the window.
    procInPostNcDestroy = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(lastHwnd, GWLP_WNDPROC));
    // Last use of the object: no member may be touched after this delete.
    if (selfDelete) delete this;
  }

public:
  HWND lastHwnd = nullptr;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_NCDESTROY()
END_MESSAGE_MAP()

TEST(WndCreation, HookSubclassesBeforeTheFirstMessagesAndKeepsTheClassProcedure) {
  CProbeWnd wnd;
  // The EDIT class makes m_pfnSuper the edit procedure, while the window itself runs AfxWndProc
  // from its first messages, as sawCreate shows.
  ASSERT_TRUE(wnd.CreateEx(0, L"EDIT", L"hello", WS_POPUP, 0, 0, 100, 20, nullptr, nullptr));
  EXPECT_TRUE(wnd.sawCreate);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(wnd.m_hWnd, GWLP_WNDPROC)),
            AfxGetAfxWndProc());
  EXPECT_NE(wnd.m_pfnSuper, nullptr);
  // Unmapped messages reach the edit control's own procedure.
  wnd.SetWindowText(L"typed");
  CString text;
  wnd.GetWindowText(text);
  EXPECT_STREQ(text, L"typed");
  // 30000 is the edit control's default text limit, so this answer has to come from the control's
  // own procedure.
  EXPECT_EQ(wnd.SendMessage(EM_GETLIMITTEXT), 30000);
}

TEST(WndDestroy, NcDestroyDetachesAfterTheHandlerThenRestoresAndCallsPostNcDestroy) {
  CProbeWnd wnd;
  ASSERT_TRUE(create_popup(wnd));
  HWND h = wnd.m_hWnd;
  wnd.lastHwnd = h;
  // Saved before destruction, to compare with the procedure found on the window in PostNcDestroy.
  WNDPROC super = wnd.m_pfnSuper;
  ASSERT_NE(super, nullptr);
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_EQ(wnd.hwndInNcDestroy, h);  // still attached inside the handler
  EXPECT_TRUE(wnd.detachedInPostNcDestroy);
  EXPECT_EQ(wnd.procInPostNcDestroy, super);  // our procedure was on top: restored
  EXPECT_EQ(wnd.m_hWnd, nullptr);
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

// A comctl32 subclass procedure that passes every message on, installed above the framework's
// procedure.
LRESULT CALLBACK passing_subclass(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  return ::DefSubclassProc(h, m, w, l);
}

TEST(WndDestroy, AProcedureSubclassedOnTopIsNotOverwritten) {
  CProbeWnd wnd;
  ASSERT_TRUE(create_popup(wnd));
  wnd.lastHwnd = wnd.m_hWnd;
  WNDPROC super = wnd.m_pfnSuper;
  ASSERT_TRUE(::SetWindowSubclass(wnd.m_hWnd, passing_subclass, 1, 0));
  EXPECT_TRUE(wnd.DestroyWindow());
  EXPECT_TRUE(wnd.detachedInPostNcDestroy);
  // With another procedure on top, the test expects the framework to leave it in place rather than
  // write m_pfnSuper back.
  EXPECT_NE(wnd.procInPostNcDestroy, super);
}

TEST(WndDestroy, PostNcDestroyMayDeleteTheObject) {
  bool deleted = false;
  auto* wnd = new CProbeWnd;
  wnd->selfDelete = true;
  wnd->deleted = &deleted;
  ASSERT_TRUE(create_popup(*wnd));
  wnd->lastHwnd = wnd->m_hWnd;
  HWND h = wnd->m_hWnd;
  ::DestroyWindow(h);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

TEST(WndDestroy, DestructorDestroysOnlyAttachedWindowsAndForgetsTheMainWindow) {
  wnd_test::CRecordingApp app;
  HWND created = nullptr;
  {
    CWnd wnd;
    ASSERT_TRUE(create_popup(wnd));
    created = wnd.m_hWnd;
    // Leaving the scope runs ~CWnd with the window still attached; the test expects the window
    // destroyed and the application's main-window pointer cleared.
    app.m_pMainWnd = &wnd;
  }
  EXPECT_FALSE(::IsWindow(created));
  EXPECT_EQ(app.m_pMainWnd, nullptr);

  HWND raw = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
  { CWnd::FromHandle(raw); }
  CWnd::DeleteTempMap();
  EXPECT_TRUE(::IsWindow(raw));  // a temporary never owned it
  {
    CWnd attached;
    // An attached object owns its window, so the end of this scope is expected to destroy raw.
    attached.Attach(raw);
  }
  EXPECT_FALSE(::IsWindow(raw));  // an attached one did
}

// Handlers that throw each kind of exception.
class CThrowingWnd : public CWnd {
public:
  bool failCreate = false;

protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    if (failCreate) AfxThrowInvalidArgException();
    return CWnd::OnCreate(cs);
  }
  afx_msg LRESULT OnFramework(WPARAM, LPARAM) { AfxThrowInvalidArgException(); }
  afx_msg LRESULT OnUser(WPARAM, LPARAM) { throw new CUserException; }
  afx_msg LRESULT OnStd(WPARAM, LPARAM) { throw std::runtime_error("standard failure"); }
  afx_msg LRESULT OnOther(WPARAM, LPARAM) { throw 42; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CThrowingWnd, CWnd)
  ON_WM_CREATE()
  ON_MESSAGE(WM_USER + 1, &CThrowingWnd::OnFramework)
  ON_MESSAGE(WM_USER + 2, &CThrowingWnd::OnUser)
  ON_MESSAGE(WM_USER + 3, &CThrowingWnd::OnStd)
  ON_MESSAGE(WM_USER + 4, &CThrowingWnd::OnOther)
END_MESSAGE_MAP()

TEST(WndProc, NoExceptionLeavesTheWindowProcedure) {
  wnd_test::CRecordingApp app;
  std::vector<std::string> reported;
  // Standard and non-framework exceptions reach this handler: a std::exception gives its what()
  // text, anything else arrives as null and is recorded as "?".
  AfxSetStdExceptionHandler(
      [&](const std::exception* e) { reported.push_back(e ? e->what() : "?"); });
  CThrowingWnd wnd;
  ASSERT_TRUE(create_popup(wnd));

  // Each exception is caught inside the window procedure, and the send returns 0.
  EXPECT_EQ(wnd.SendMessage(WM_USER + 1), 0);
  ASSERT_EQ(app.boxes.size(), 1u);  // the exception's own text
  CString expected;
  expected.LoadString(AFX_IDS_INVALID_ARG_EXCEPTION);
  // The resource string may not be available from the loaded modules, so the text is compared only
  // when it loads.
  if (!expected.IsEmpty()) {
    EXPECT_EQ(app.boxes[0], std::wstring(expected));
  }
  EXPECT_EQ(app.box_types[0] & MB_ICONMASK, static_cast<UINT>(MB_ICONSTOP));

  EXPECT_EQ(wnd.SendMessage(WM_USER + 2), 0);  // already reported: quiet
  EXPECT_EQ(app.boxes.size(), 1u);
  // ProcessWndProcException runs for both framework exceptions in order, including the one that
  // showed no box.
  EXPECT_EQ(app.wndproc_exception_messages, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));

  EXPECT_EQ(wnd.SendMessage(WM_USER + 3), 0);
  EXPECT_EQ(wnd.SendMessage(WM_USER + 4), 0);
  // Only the last two exceptions reach the standard handler; the int throw comes through as null,
  // recorded as "?".
  EXPECT_EQ(reported, (std::vector<std::string>{"standard failure", "?"}));
  // Reset so that later tests on this thread get the default handling.
  AfxSetStdExceptionHandler(nullptr);

  // A failing WM_CREATE makes the creation fail cleanly.
  CThrowingWnd failing;
  failing.failCreate = true;
  // The exception thrown in OnCreate makes CreateEx fail and leaves no handle attached.
  EXPECT_FALSE(create_popup(failing));
  EXPECT_EQ(failing.m_hWnd, nullptr);
}

TEST(WndOwner, GetSafeOwnerClimbsOutOfChildrenAndDisablesTheTopLevelWindow) {
  wnd_test::CRecordingApp app;
  CWnd frame;
  ASSERT_TRUE(create_popup(frame));
  CWnd child;
  ASSERT_TRUE(child.Create(nullptr, L"child", WS_VISIBLE, CRect(0, 0, 10, 10), &frame, 5));
  CWnd popup;  // owned by the frame
  ASSERT_TRUE(create_popup(popup, WS_POPUP, frame.m_hWnd));

  // A non-null starting value shows that GetSafeOwner writes top even when it has nothing to
  // disable.
  HWND top = reinterpret_cast<HWND>(1);
  // A child climbs to its top-level parent; that window is the owner itself, so it is not disabled
  // and top becomes null.
  EXPECT_EQ(CWnd::GetSafeOwner(&child, &top), &frame);
  EXPECT_EQ(top, nullptr);  // the owner is the top-level window itself
  EXPECT_TRUE(frame.IsWindowEnabled());

  // The popup's top-level owner is the frame, which GetSafeOwner disables and reports through top
  // so that the caller can enable it again.
  EXPECT_EQ(CWnd::GetSafeOwner(&popup, &top), &popup);
  EXPECT_EQ(top, frame.m_hWnd);
  EXPECT_FALSE(frame.IsWindowEnabled());
  // Re-enabled by hand, as a caller would do after a modal run.
  frame.EnableWindow(TRUE);

  // Without a parent: the main window.
  app.m_pMainWnd = &frame;
  // With no window given, the application's main window is used.
  EXPECT_EQ(CWnd::GetSafeOwner(nullptr, nullptr), &frame);
}

TEST(WndOwner, AnOwnerSetOnAChildLeavesItsParentAlone) {
  CWnd frame, other;
  ASSERT_TRUE(create_popup(frame));
  ASSERT_TRUE(create_popup(other));
  CWnd child;
  ASSERT_TRUE(child.Create(nullptr, L"child", WS_VISIBLE, CRect(0, 0, 10, 10), &frame, 5));
  EXPECT_EQ(child.GetOwner(), &frame);  // no owner: the parent
  // SetOwner changes what GetOwner reports, but not the parent seen by GetParent and ::GetParent.
  child.SetOwner(&other);
  EXPECT_EQ(child.GetOwner(), &other);
  EXPECT_EQ(child.GetParent(), &frame);
  EXPECT_EQ(::GetParent(child.m_hWnd), frame.m_hWnd);
  // Clearing the owner makes GetOwner fall back to the parent again.
  child.SetOwner(nullptr);
  EXPECT_EQ(child.GetOwner(), &frame);

  CWnd popup;  // a popup's own owner window counts before its parent
  ASSERT_TRUE(create_popup(popup, WS_POPUP, other.m_hWnd));
  EXPECT_EQ(popup.GetOwner(), &other);
}

// A window object that cannot take its window.
class CRefusingWnd : public CWnd {
public:
  int kind = 0;
  // kind picks what is thrown: 0 a framework exception, 1 a standard one, anything else an int; in
  // every case creation is expected to fail without the exception escaping.
  void PreSubclassWindow() override {
    if (kind == 0) AfxThrowInvalidArgException();
    if (kind == 1) throw std::runtime_error("refused");
    throw 7;
  }
};

TEST(WndCreation, AnExceptionWhileTakingTheWindowFailsTheCreation) {
  for (int kind : {0, 1, 2}) {
    CRefusingWnd wnd;
    wnd.kind = kind;
    bool created = true;
    // created keeps its initial true only if the call throws; otherwise it takes the call's
    // result.
    EXPECT_NO_THROW(created = create_popup(wnd) != FALSE) << kind;
    EXPECT_FALSE(created) << kind;
    EXPECT_EQ(wnd.m_hWnd, nullptr) << kind;
  }
  CWnd fine;  // the next creation works as before
  EXPECT_TRUE(create_popup(fine));
}

TEST(WndToolHit, ReportsTheVisibleChildUnderThePoint) {
  CWnd frame;
  ASSERT_TRUE(create_popup(frame, WS_POPUP | WS_VISIBLE));
  CWnd child;
  ASSERT_TRUE(child.Create(nullptr, L"", WS_VISIBLE, CRect(10, 10, 30, 30), &frame, 7));
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  // The child's control ID 7 is returned; uId carries the child's HWND with TTF_IDISHWND set, and
  // the text is requested by callback.
  EXPECT_EQ(frame.OnToolHitTest(CPoint(15, 15), &ti), 7);
  EXPECT_EQ(ti.uId, reinterpret_cast<UINT_PTR>(child.m_hWnd));
  EXPECT_NE(ti.uFlags & TTF_IDISHWND, 0u);
  EXPECT_EQ(ti.lpszText, LPSTR_TEXTCALLBACKW);
  // A point over no child gives -1, and a null TOOLINFO is accepted.
  EXPECT_EQ(frame.OnToolHitTest(CPoint(50, 50), nullptr), -1);
}

}  // namespace

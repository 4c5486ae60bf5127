// Windows of the toolbar-button tests: an owner frame that records what the
// buttons tell it, toolbars it owns on another window, archives in memory and
// message pumping.
#pragma once

#include <MvToolBarEditBoxButton.h>
#include <afxcontrolbars.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tb_test {

constexpr UINT wm_setmessagestring = 0x0362;

struct message {
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const message& o) const {
    return msg == o.msg && wparam == o.wparam && lparam == o.lparam;
  }
};

// A top-level window owning the toolbars: it records WM_COMMAND,
// WM_SETMESSAGESTRING and the messages listed in `watched`.
class owner_wnd : public CWnd {
public:
  std::vector<message> log;
  std::vector<UINT> watched;
  LRESULT answer = 0;  // result of a watched message
  std::function<void(const message&)> on_command;

  LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_COMMAND || msg == wm_setmessagestring ||
        std::find(watched.begin(), watched.end(), msg) != watched.end()) {
      log.push_back({msg, wp, lp});
      if (msg == WM_COMMAND && on_command) on_command(log.back());
      return msg == WM_COMMAND || msg == wm_setmessagestring ? 0 : answer;
    }
    return CWnd::WindowProc(msg, wp, lp);
  }

  std::vector<message> taken(UINT msg) {
    std::vector<message> out;
    for (const message& m : log)
      if (m.msg == msg) out.push_back(m);
    return out;
  }
};

// Runs the messages already queued for this thread.
inline void pump() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

// The toolbars are children of `parent` and owned by `owner`, as in a host
// program that sets their owner: every "owner window, else parent" rule must
// reach the owner, and the parent hears none of it. The owner is another
// child of the parent (a view, say), so that the focus stays in one
// top-level window: under Wine on Xvfb every change of the active window
// costs about two seconds.
struct frame {
  owner_wnd parent;
  owner_wnd owner;

  frame() {
    INITCOMMONCONTROLSEX icc{
        sizeof icc, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    EXPECT_TRUE(parent.CreateEx(0, nullptr, L"parent", WS_POPUP | WS_VISIBLE, 20, 20, 700, 300,
                                nullptr, nullptr));
    EXPECT_TRUE(owner.CreateEx(0, nullptr, L"owner", WS_CHILD | WS_VISIBLE, 0, 250, 700, 50,
                               parent.GetSafeHwnd(), nullptr));
    parent.watched.push_back(WM_TBEDIT_COMMAND);
  }
  ~frame() {
    EXPECT_EQ(parent.log, std::vector<message>{}) << "the toolbars' parent heard the owner's part";
    owner.DestroyWindow();
    parent.DestroyWindow();
  }

  // A toolbar on the parent, owned by the owner (horizontal unless an
  // alignment is given).
  std::unique_ptr<CMFCToolBar> toolbar(UINT id, DWORD align = CBRS_ALIGN_TOP) {
    auto bar = std::make_unique<CMFCToolBar>();
    EXPECT_TRUE(bar->Create(&parent, WS_CHILD | WS_VISIBLE | align, id));
    bar->SetOwner(&owner);
    EXPECT_EQ(::GetParent(bar->GetSafeHwnd()), parent.GetSafeHwnd());
    return bar;
  }
};

// The button's state stored and loaded again through an archive in memory.
template <class T>
std::vector<BYTE> store(T& object) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    object.Serialize(ar);
    ar.Close();
  }
  const auto length = static_cast<size_t>(file.GetLength());
  BYTE* data = file.Detach();
  std::vector<BYTE> bytes(data, data + length);
  free(data);
  return bytes;
}

template <class T>
void load(T& object, std::vector<BYTE> bytes) {
  CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
  CArchive ar(&file, CArchive::load);
  object.Serialize(ar);
}

// Loading must fail with an archive exception (a damaged layout).
template <class T>
bool load_fails(T& object, std::vector<BYTE> bytes) {
  try {
    load(object, std::move(bytes));
  } catch (CArchiveException* e) {
    e->Delete();
    return true;
  }
  return false;
}

// A memory DC for drawing calls.
struct memory_dc {
  CDC dc;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  memory_dc(int cx = 400, int cy = 100) {
    HDC screen = ::GetDC(nullptr);
    dc.Attach(::CreateCompatibleDC(screen));
    bitmap = ::CreateCompatibleBitmap(screen, cx, cy);
    ::ReleaseDC(nullptr, screen);
    old = ::SelectObject(dc, bitmap);
  }
  ~memory_dc() {
    ::SelectObject(dc, old);
    ::DeleteObject(bitmap);
    dc.DeleteDC();
  }
};

inline CRect window_rect_in_parent(HWND wnd) {
  CRect r;
  ::GetWindowRect(wnd, &r);
  ::MapWindowPoints(nullptr, ::GetParent(wnd), reinterpret_cast<LPPOINT>(&r), 2);
  return r;
}

}  // namespace tb_test

// Stored toolbar layouts of many control buttons (not a test):
//
//   toolbar_bench.exe
//
// Each layout is stored as a toolbar's "Buttons" value under a scratch
// registry key, then loaded into a new toolbar (LoadState), worked (40
// operations: one slider moved by the program, and the whole toolbar
// repainted, each time) and torn down (the toolbar's window destroyed and its
// buttons deleted). Prints one line per step, "layout: step<TAB>seconds". The
// layouts: 256 sliders, 256 edit boxes and 256 plain buttons (the toolbar's
// own cost; each slider hooks the toolbar), a combo box of as many items as a
// stored layout may hold, with item data and without (the cost of the data),
// one of half as many (the cost per item), 256 combo boxes that hold as many
// together (the whole layout at its bound), and 256 menu buttons whose items
// come from a menu resource of 100 items.
#include <MvToolBar.h>
#include <MvToolBarComboBoxButton.h>
#include <MvToolBarEditBoxButton.h>
#include <MvToolBarMenuButton.h>
#include <MvToolBarSliderButton.h>
#include <afxcontrolbars.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolbar_bench_res.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

constexpr wchar_t kScratch[] = L"SOFTWARE\\MvBench";
constexpr UINT kCommand = 0xB801;
// Items of the combo-box layouts: as many as a stored layout may hold.
constexpr int kComboItems = mfc::details::max_stored_combo_items;

// The layout's objects stored as a toolbar stores its button list.
std::vector<BYTE> store(CObList& list) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    list.Serialize(ar);
    ar.Close();
  }
  const auto length = static_cast<size_t>(file.GetLength());
  BYTE* data = file.Detach();
  std::vector<BYTE> bytes(data, data + length);
  std::free(data);
  while (!list.IsEmpty()) delete list.RemoveHead();
  return bytes;
}

std::vector<BYTE> buttons(int count, const std::function<CObject*()>& make) {
  CObList list;
  for (int i = 0; i < count; ++i) list.AddTail(make());
  return store(list);
}

// `count` combo boxes sharing `items` items between them.
std::vector<BYTE> combos(int count, int items, bool with_data) {
  CObList list;
  for (int c = 0; c < count; ++c) {
    auto* b = new CMvToolBarComboBoxButton(kCommand, -1);
    for (int i = c * items / count; i < (c + 1) * items / count; ++i)
      b->AddItem((L"item " + std::to_wstring(i)).c_str(), with_data ? i + 1 : 0);
    list.AddTail(b);
  }
  return store(list);
}

class CBenchFrame : public CFrameWnd {
public:
  BOOL OnCommand(WPARAM, LPARAM) override { return TRUE; }
};

struct layout {
  const char* name;
  std::function<std::vector<BYTE>()> value;
};

void run(CBenchFrame& frame, const layout& l) {
  const std::vector<BYTE> value = l.value();
  {
    CMvToolBar bar;
    bar.Create(&frame);
    bar.SaveState(L"");
  }
  const std::wstring key = std::wstring(kScratch) + L"\\Layouts\\ToolBars\\MFCToolBar-59392";
  ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Buttons", REG_BINARY, value.data(),
                    static_cast<DWORD>(value.size()));

  auto bar = std::make_unique<CMvToolBar>();
  bar->Create(&frame);
  auto t = clock_type::now();
  const BOOL loaded = bar->LoadState(L"");
  const double load = seconds_since(t);

  t = clock_type::now();
  std::vector<CMvToolBarSliderButton*> sliders;
  for (int i = 0; i < bar->GetCount(); ++i)
    if (auto* s = DYNAMIC_DOWNCAST(CMvToolBarSliderButton, bar->GetButton(i))) sliders.push_back(s);
  for (int i = 0; i < 40; ++i) {
    if (!sliders.empty()) sliders[static_cast<size_t>(i) % sliders.size()]->SetSliderPos(i, TRUE);
    ::RedrawWindow(bar->GetSafeHwnd(), nullptr, nullptr,
                   RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  const double operations = seconds_since(t);

  const int count = bar->GetCount();
  t = clock_type::now();
  bar->DestroyWindow();
  bar.reset();
  const double teardown = seconds_since(t);

  std::printf("%s: load\t%.3f\n%s: 40 operations\t%.3f\n%s: teardown\t%.3f\n", l.name, load, l.name,
              operations, l.name, teardown);
  if (!loaded || count == 0) std::fprintf(stderr, "%s: not loaded (%d buttons)\n", l.name, count);
  std::fflush(stdout);
}

}  // namespace

int wmain() {
  CWinApp app;
  app.m_pszRegistryKey = _wcsdup(L"MvBench");
  app.m_pszProfileName = _wcsdup(L"Layouts");
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ::InitCommonControlsEx(&icc);
  CBenchFrame frame;
  if (!frame.Create(nullptr, L"toolbar bench", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 200))) {
    std::fprintf(stderr, "toolbar_bench: no frame window\n");
    return 1;
  }
  const layout layouts[] = {
      {"256 sliders",
       [] { return buttons(256, [] { return new CMvToolBarSliderButton(kCommand); }); }},
      {"256 edit boxes",
       [] { return buttons(256, [] { return new CMvToolBarEditBoxButton(kCommand, -1); }); }},
      {"256 plain buttons",
       [] { return buttons(256, [] { return new CMFCToolBarButton(kCommand, -1, L"plain"); }); }},
      {"combo with item data", [] { return combos(1, kComboItems, true); }},
      {"combo without item data", [] { return combos(1, kComboItems, false); }},
      {"combo of half the items", [] { return combos(1, kComboItems / 2, true); }},
      {"256 combos sharing the items", [] { return combos(256, kComboItems, true); }},
      {"256 menu buttons of 100 items",
       [] {
         return buttons(256, [] {
           auto* m = new CMvToolBarMenuButton;
           m->m_nID = kCommand;
           m->m_nMenuID = IDR_BENCH_MENU;
           return m;
         });
       }},
  };
  std::printf("combo items\t%d\n", kComboItems);
  for (const layout& l : layouts) run(frame, l);
  frame.DestroyWindow();
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
  return 0;
}

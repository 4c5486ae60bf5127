// Stored toolbar layouts of many buttons (not a test):
//
//   toolbar_bench.exe
//
// Each layout is stored as a toolbar stores its buttons, as its "Buttons"
// value under a scratch registry key, then loaded into a new toolbar
// (LoadState), worked (40 operations: one slider moved by the program, and
// the whole toolbar repainted, each time) and torn down (the toolbar's window
// destroyed and its buttons deleted). Prints one line per step,
// "layout: step<TAB>seconds", and the buttons and items loaded,
// "layout: objects<TAB>count"; the bounds of a stored layout first. The
// layouts come at each bound of a stored layout and at half of it, so that
// their ratio shows how the work grows:
// - a toolbar's buttons: sliders (each hooks the toolbar), edit boxes and
//   plain buttons (the toolbar's own cost);
// - combo-box items: a combo box of as many items as a stored layout may
//   hold, with item data and without (the cost of the data), one of half as
//   many, and 256 combo boxes that hold as many together;
// - a menu level's items, and the levels of items (a chain of items);
// - a layout's objects: menu buttons of kept items, and a menu button of
//   items rebuilt from a menu resource of 100 items; and 256 menu buttons
//   whose items come from that menu.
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
// The bounds of a stored layout.
constexpr int kComboItems = mfc::details::max_stored_combo_items;
constexpr int kButtons = static_cast<int>(mfc::details::max_stored_buttons);
constexpr int kItems = static_cast<int>(mfc::details::max_stored_items);
constexpr int kLevels = mfc::details::max_stored_item_levels;
constexpr int kObjects = static_cast<int>(mfc::details::max_stored_objects);
// The items of the menu resource.
constexpr int kMenuItems = 100;

// The layout's objects stored as a toolbar stores its button list.
std::vector<BYTE> store(CObList& list) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    mfc::details::store_owned_list(ar, list, mfc::details::max_stored_buttons);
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

// A menu button that keeps `items` items, each the first of a chain of
// `levels` items.
CMvToolBarMenuButton* kept_menu(int items, int levels = 1) {
  auto* m = new CMvToolBarMenuButton;
  m->m_nID = kCommand;
  m->SetKeepItems(true);
  for (int i = 0; i < items; ++i) {
    auto* item = new CMFCToolBarMenuButton(kCommand, nullptr, -1, L"item");
    m->m_listCommands.AddTail(item);
    for (int level = 2; level <= levels; ++level) {
      auto* next = new CMFCToolBarMenuButton(kCommand, nullptr, -1, L"item");
      item->m_listCommands.AddTail(next);
      item = next;
    }
  }
  return m;
}

// `count` menu buttons that keep items, `objects` objects in all.
std::vector<BYTE> kept_menus(int count, int objects) {
  return buttons(count, [=] { return kept_menu(objects / count - 1); });
}

// A menu button that keeps items which keep none: each rebuilds the menu's
// items, `objects` objects in all.
std::vector<BYTE> rebuilding_menu(int objects) {
  return buttons(1, [=] {
    CMvToolBarMenuButton* m = kept_menu(0);
    for (int i = 0; i < (objects - 1) / (kMenuItems + 1); ++i) {
      auto* item = new CMvToolBarMenuButton;
      item->m_nID = kCommand;
      item->SetMenuID(IDR_BENCH_MENU);
      m->m_listCommands.AddTail(item);
    }
    return m;
  });
}

// The button and the items below it, at every level.
int objects_of(const CMFCToolBarButton& button) {
  int n = 1;
  if (auto* m = DYNAMIC_DOWNCAST(CMFCToolBarMenuButton, const_cast<CMFCToolBarButton*>(&button)))
    for (POSITION pos = m->m_listCommands.GetHeadPosition(); pos != nullptr;)
      n += objects_of(*static_cast<CMFCToolBarButton*>(m->m_listCommands.GetNext(pos)));
  return n;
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
  int objects = 0;
  for (int i = 0; i < count; ++i) objects += objects_of(*bar->GetButton(i));
  t = clock_type::now();
  bar->DestroyWindow();
  bar.reset();
  const double teardown = seconds_since(t);

  std::printf("%s: load\t%.6f\n%s: 40 operations\t%.6f\n%s: teardown\t%.6f\n%s: objects\t%d\n",
              l.name, load, l.name, operations, l.name, teardown, l.name, objects);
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
  const auto sliders = [](int count) {
    return buttons(count, [] { return new CMvToolBarSliderButton(kCommand); });
  };
  const auto plain = [](int count) {
    return buttons(count, [] { return new CMFCToolBarButton(kCommand, -1, L"plain"); });
  };
  const layout layouts[] = {
      {"256 sliders", [=] { return sliders(kButtons); }},
      {"128 sliders", [=] { return sliders(kButtons / 2); }},
      {"256 edit boxes",
       [] { return buttons(kButtons, [] { return new CMvToolBarEditBoxButton(kCommand, -1); }); }},
      {"256 plain buttons", [=] { return plain(kButtons); }},
      {"128 plain buttons", [=] { return plain(kButtons / 2); }},
      {"combo with item data", [] { return combos(1, kComboItems, true); }},
      {"combo without item data", [] { return combos(1, kComboItems, false); }},
      {"combo of half the items", [] { return combos(1, kComboItems / 2, true); }},
      {"256 combos sharing the items", [] { return combos(kButtons, kComboItems, true); }},
      {"a menu level of the most items",
       [] { return buttons(1, [] { return kept_menu(kItems); }); }},
      {"a menu level of half the items",
       [] { return buttons(1, [] { return kept_menu(kItems / 2); }); }},
      {"items of the most levels", [] { return buttons(1, [] { return kept_menu(1, kLevels); }); }},
      {"items of half the levels",
       [] { return buttons(1, [] { return kept_menu(1, kLevels / 2); }); }},
      {"the most objects", [] { return kept_menus(32, kObjects); }},
      {"half the objects", [] { return kept_menus(16, kObjects / 2); }},
      {"the most objects rebuilt", [] { return rebuilding_menu(kObjects); }},
      {"half the objects rebuilt", [] { return rebuilding_menu(kObjects / 2); }},
      {"256 menu buttons of 100 items",
       [] {
         return buttons(kButtons, [] {
           auto* m = new CMvToolBarMenuButton;
           m->m_nID = kCommand;
           m->m_nMenuID = IDR_BENCH_MENU;
           return m;
         });
       }},
  };
  std::printf("combo items\t%d\nbuttons\t%d\nitems\t%d\nlevels\t%d\nobjects\t%d\n", kComboItems,
              kButtons, kItems, kLevels, kObjects);
  for (const layout& l : layouts) run(frame, l);
  frame.DestroyWindow();
  ::RegDeleteTreeW(HKEY_CURRENT_USER, kScratch);
  return 0;
}

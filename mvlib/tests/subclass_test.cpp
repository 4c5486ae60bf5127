// Window-subclass registry on real (hidden) windows.
#include "mv/subclass.hpp"

#include <afx.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using mv::details::subclass_manager;
using message = subclass_manager::message;

constexpr UINT probe_msg = WM_APP + 1;
constexpr LRESULT window_answer = 42;
int window_calls = 0;               // times the window's own procedure saw probe_msg
std::string* window_log = nullptr;  // where it writes 'w' each time, when set

LRESULT CALLBACK probe_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == probe_msg) {
    ++window_calls;
    if (window_log) *window_log += 'w';
    return window_answer;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

// Counts the deletions of the callables it is copied into.
struct life {
  int* deleted;
  bool armed = true;
  explicit life(int* d) : deleted(d) {}
  life(const life& o) : deleted(o.deleted), armed(o.armed) {}
  life(life&& o) noexcept : deleted(o.deleted), armed(o.armed) { o.armed = false; }
  ~life() {
    if (armed) ++*deleted;
  }
};

class Subclass : public ::testing::Test {
protected:
  void SetUp() override {
    static const ATOM cls = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = probe_proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"MvSubclassProbe";
      return RegisterClassW(&wc);
    }();
    ASSERT_NE(cls, 0);
    window = CreateWindowExW(0, L"MvSubclassProbe", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                             nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    window_calls = 0;
  }
  void TearDown() override {
    if (window && IsWindow(window)) DestroyWindow(window);
  }
  LRESULT probe() { return SendMessageW(window, probe_msg, 0, 0); }

  HWND window = nullptr;
};

// The system's own record of a subclass: whether the window has the
// registry's subclass with this id, and its reference data. (mingw's import
// library lacks GetWindowSubclass: it is taken from the comctl32 that the
// program's manifest gives, the one its other subclass calls go to.)
bool find_subclass(HWND window, UINT_PTR id, DWORD_PTR* ref) {
  using get_fn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);
  static const get_fn get = [] {
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    FARPROC f = GetProcAddress(comctl, "GetWindowSubclass");
    if (f == nullptr) f = GetProcAddress(comctl, MAKEINTRESOURCEA(411));
    return reinterpret_cast<get_fn>(reinterpret_cast<void (*)()>(f));
  }();
  if (get == nullptr) {
    ADD_FAILURE() << "no GetWindowSubclass";
    return false;
  }
  DWORD_PTR data = 0;
  const bool found = get(window, &subclass_manager::window_proc, id, &data) != FALSE;
  if (ref != nullptr) *ref = data;
  return found;
}

TEST_F(Subclass, TwoHooksRemovingTheFirstKeepsTheSecond) {
  int deleted1 = 0, deleted2 = 0, calls1 = 0, calls2 = 0;
  const auto id1 = subclass_manager::add_hook<mv::msg_traits<probe_msg>>(
      window, [l = life(&deleted1), &calls1](message& m) {
        ++calls1;
        return m.default_processing() + 1;
      });
  const auto id2 = subclass_manager::add_hook<mv::msg_traits<probe_msg>>(
      window, [l = life(&deleted2), &calls2](message& m) {
        ++calls2;
        return m.default_processing() + 10;
      });
  ASSERT_NE(id1, 0u);
  EXPECT_EQ(id2, id1 + 1);
  EXPECT_EQ(subclass_manager::last_id(), id2);

  // The later hook runs first and passes on to the earlier one.
  EXPECT_EQ(probe(), window_answer + 11);
  EXPECT_EQ(window_calls, 1);

  subclass_manager::remove(id1);
  EXPECT_EQ(deleted1, 1);
  EXPECT_FALSE(subclass_manager::contains(id1));
  EXPECT_TRUE(subclass_manager::contains(id2));
  EXPECT_EQ(probe(), window_answer + 10);
  EXPECT_EQ(calls1, 1);
  EXPECT_EQ(calls2, 2);

  subclass_manager::remove(id2);
  EXPECT_EQ(deleted2, 1);
  EXPECT_EQ(probe(), window_answer);
}

TEST_F(Subclass, DestroyedWindowDropsItsHooks) {
  int deleted = 0, deleted_all = 0;
  bool saw_ncdestroy = false;
  int messages = 0;
  const auto id = subclass_manager::add_hook<mv::msg_traits<WM_NCDESTROY>>(
      window, [l = life(&deleted), &saw_ncdestroy](message& m) {
        saw_ncdestroy = true;
        return m.default_processing();
      });
  const auto all =
      subclass_manager::add_hook(window, [l = life(&deleted_all), &messages](message& m) {
        ++messages;
        return m.default_processing();
      });
  ASSERT_NE(id, 0u);
  ASSERT_NE(all, 0u);
  const auto before = subclass_manager::size();

  EXPECT_EQ(probe(), window_answer);
  EXPECT_EQ(messages, 1);

  ASSERT_TRUE(DestroyWindow(window));
  window = nullptr;
  EXPECT_TRUE(saw_ncdestroy);
  EXPECT_GE(messages, 3);  // probe, WM_DESTROY, WM_NCDESTROY at least
  EXPECT_FALSE(subclass_manager::contains(id));
  EXPECT_FALSE(subclass_manager::contains(all));
  EXPECT_EQ(subclass_manager::size(), before - 2);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(deleted_all, 1);
}

TEST_F(Subclass, UnknownIdAndMissingWindow) {
  const auto before = subclass_manager::size();
  subclass_manager::remove(0);
  subclass_manager::remove(subclass_manager::last_id() + 1000);
  EXPECT_EQ(subclass_manager::size(), before);

  // A window that does not exist cannot be hooked; the holder goes at once
  // and no id is used up.
  int deleted = 0;
  HWND stale = CreateWindowExW(0, L"MvSubclassProbe", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(stale, nullptr);
  DestroyWindow(stale);
  for (HWND w : {HWND(nullptr), stale}) {
    EXPECT_EQ(subclass_manager::add_hook(
                  w, [l = life(&deleted)](message& m) { return m.default_processing(); }),
              0u);
  }
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(subclass_manager::size(), before);
}

TEST_F(Subclass, ThrowingCallableGetsDefaultProcessing) {
  int deleted = 0;
  // Throws before passing the message on.
  const auto early = subclass_manager::add_hook<mv::msg_traits<probe_msg>>(
      window, [](message&) -> LRESULT { throw std::runtime_error("hook failed"); });
  ASSERT_NE(early, 0u);
  EXPECT_EQ(probe(), window_answer);
  EXPECT_EQ(window_calls, 1);
  subclass_manager::remove(early);

  // Passes it on, then throws: the window's procedure ran once and its answer
  // stands.
  const auto late = subclass_manager::add_hook(window, [l = life(&deleted)](message& m) -> LRESULT {
    if (m.msg != probe_msg) return m.default_processing();
    m.default_processing();
    EXPECT_EQ(m.default_processing(), window_answer);  // a second call does not run it again
    throw std::logic_error("after default");
  });
  ASSERT_NE(late, 0u);
  window_calls = 0;
  EXPECT_EQ(probe(), window_answer);
  EXPECT_EQ(window_calls, 1);
  subclass_manager::remove(late);
  EXPECT_EQ(deleted, 1);
}

// A framework exception that counts its deletions.
struct counted_exception : CException {
  static inline int deleted = 0;
  ~counted_exception() override { ++deleted; }
};

TEST_F(Subclass, NoKindOfExceptionLeavesAHook) {
  counted_exception::deleted = 0;
  const std::function<void()> throwers[] = {
      [] { throw new counted_exception; },  // as the framework throws
      [] { throw 7; },
  };
  for (const auto& thrower : throwers) {
    const auto id = subclass_manager::add_hook<mv::msg_traits<probe_msg>>(
        window, [&thrower](message&) -> LRESULT {
          thrower();
          return 0;
        });
    ASSERT_NE(id, 0u);
    window_calls = 0;
    LRESULT answer = 0;
    EXPECT_NO_THROW(answer = probe());
    EXPECT_EQ(answer, window_answer);
    EXPECT_EQ(window_calls, 1);
    subclass_manager::remove(id);
  }
  EXPECT_EQ(counted_exception::deleted, 1);
}

TEST_F(Subclass, FilteredHookSeesOnlyItsMessage) {
  int calls = 0;
  const auto id =
      subclass_manager::add_hook<mv::msg_traits<WM_USER + 7>>(window, [&calls](message&) {
        ++calls;
        return LRESULT(5);  // answers without default processing
      });
  ASSERT_NE(id, 0u);
  EXPECT_EQ(probe(), window_answer);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(SendMessageW(window, WM_USER + 7, 0, 0), 5);
  EXPECT_EQ(calls, 1);
  subclass_manager::remove(id);
}

TEST_F(Subclass, HookMayRemoveItselfOrDestroyItsWindow) {
  // Removal from inside the callable: the holder outlives the call and is
  // deleted right after it.
  int deleted = 0, deleted_during = -1;
  UINT_PTR id = 0;
  id = subclass_manager::add_hook<mv::msg_traits<probe_msg>>(
      window, [l = life(&deleted), &id, &deleted, &deleted_during](message& m) {
        subclass_manager::remove(id);
        deleted_during = deleted;
        return m.default_processing() + 1;  // the holder's state is still usable here
      });
  ASSERT_NE(id, 0u);
  EXPECT_EQ(probe(), window_answer + 1);
  EXPECT_EQ(deleted_during, 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(subclass_manager::contains(id));
  EXPECT_EQ(probe(), window_answer);

  // Destroying the window from inside the callable: WM_NCDESTROY arrives
  // nested, and the holder is deleted only after the outer call returns.
  deleted = 0;
  int nested_ncdestroy = 0;
  const auto killer = subclass_manager::add_hook(
      window,
      [l = life(&deleted), &nested_ncdestroy, &deleted_during, &deleted](message& m) -> LRESULT {
        if (m.msg == WM_NCDESTROY) ++nested_ncdestroy;
        if (m.msg != probe_msg) return m.default_processing();
        DestroyWindow(m.window);
        deleted_during = deleted;
        return 3;
      });
  ASSERT_NE(killer, 0u);
  EXPECT_EQ(probe(), 3);
  window = nullptr;
  EXPECT_EQ(nested_ncdestroy, 1);
  EXPECT_EQ(deleted_during, 0);
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(subclass_manager::contains(killer));
}

// Three hooks a, b and c (added in that order) on one window, each writing its
// letter when it runs, then acting as the case says, then passing the message
// on.
struct hook_chain {
  HWND window;
  std::string log;
  std::map<char, UINT_PTR> ids;
  std::map<char, int> deleted;
  int probe_no = 0;  // 1 during the first probe, 2 during the second
  int depth = 0;     // 1 inside a message sent from a hook
  std::function<void(hook_chain&, char)> act;

  bool first_outer() const { return probe_no == 1 && depth == 0; }
  void add(char name) {
    ids[name] = subclass_manager::add_hook<mv::msg_traits<probe_msg>>(
        window, [this, name, l = life(&deleted[name])](message& m) {
          log += name;
          act(*this, name);
          return m.default_processing();
        });
  }
  void remove(char name) { subclass_manager::remove(ids.at(name)); }
  void send() {
    ++depth;
    SendMessageW(window, probe_msg, 0, 0);
    --depth;
  }
};

TEST_F(Subclass, HooksOfOneWindowPassOnWhileTheyChange) {
  const struct {
    const char* name;
    std::function<void(hook_chain&, char)> act;  // run by each hook each time it runs
    const char* first;                           // what the first probe runs, in order
    const char* second;                          // and the next one
  } cases[] = {
      {"unchanged", [](hook_chain&, char) {}, "cbaw", "cbaw"},
      {"c removes b",
       [](hook_chain& c, char self) {
         if (self == 'c' && c.first_outer()) c.remove('b');
       },
       "caw", "caw"},
      {"c removes itself",
       [](hook_chain& c, char self) {
         if (self == 'c' && c.first_outer()) c.remove('c');
       },
       "cbaw", "baw"},
      {"b removes the one that called it and the one it passes on to",
       [](hook_chain& c, char self) {
         if (self == 'b' && c.first_outer()) {
           c.remove('c');
           c.remove('a');
         }
       },
       "cbw", "bw"},
      {"b removes every hook",
       [](hook_chain& c, char self) {
         if (self == 'b' && c.first_outer()) {
           c.remove('a');
           c.remove('b');
           c.remove('c');
         }
       },
       "cbw", "w"},
      {"c adds d, which the next message meets first",
       [](hook_chain& c, char self) {
         if (self == 'c' && c.first_outer()) c.add('d');
       },
       "cbaw", "dcbaw"},
      {"b sends a message of its own",
       [](hook_chain& c, char self) {
         if (self == 'b' && c.first_outer()) c.send();
       },
       "cb"
       "cbaw"
       "aw",
       "cbaw"},
      {"b sends a message in which c removes itself",
       [](hook_chain& c, char self) {
         if (self == 'b' && c.first_outer()) c.send();
         if (self == 'c' && c.probe_no == 1 && c.depth == 1) c.remove('c');
       },
       "cb"
       "cbaw"
       "aw",
       "baw"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    hook_chain c{window};
    c.act = k.act;
    for (char name : {'a', 'b', 'c'}) c.add(name);
    window_log = &c.log;
    c.probe_no = 1;
    EXPECT_EQ(probe(), window_answer);
    EXPECT_EQ(c.log, k.first);
    c.log.clear();
    c.probe_no = 2;
    EXPECT_EQ(probe(), window_answer);
    EXPECT_EQ(c.log, k.second);
    window_log = nullptr;

    // A removed hook's holder went once, and its subclass with it.
    for (const auto& [name, id] : c.ids) {
      EXPECT_EQ(c.deleted[name], subclass_manager::contains(id) ? 0 : 1) << name;
      subclass_manager::remove(id);
      EXPECT_EQ(c.deleted[name], 1) << name;
      EXPECT_FALSE(find_subclass(window, id, nullptr)) << name;
    }
  }
}

// Writes 'x' for each probe and passes it on: a subclass that the registry
// does not know.
LRESULT CALLBACK foreign_subclass(HWND w, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR log) {
  if (msg == probe_msg) *reinterpret_cast<std::string*>(log) += 'x';
  return DefSubclassProc(w, msg, wp, lp);
}

TEST_F(Subclass, HooksAndOtherSubclassesRunInTheOrderOfTheirSubclasses) {
  const struct {
    const char* name;
    const char* added;  // in order: a hook passing on by default processing (lower case), one
                        // calling DefSubclassProc itself (upper case), a foreign subclass (x)
    const char* runs;
  } cases[] = {
      {"a hook that passes on with DefSubclassProc", "aB", "baw"},
      {"a foreign subclass between two hooks", "axb", "bxaw"},
      {"both", "aXbC", "cbxaw"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::string log;
    std::vector<UINT_PTR> ids;
    constexpr UINT_PTR foreign_id = 77;
    for (const char* p = k.added; *p; ++p) {
      const char name = *p;
      if (name == 'x' || name == 'X') {
        ASSERT_TRUE(SetWindowSubclass(window, foreign_subclass, foreign_id,
                                      reinterpret_cast<DWORD_PTR>(&log)));
        continue;
      }
      const bool own = name >= 'A' && name <= 'Z';
      const char lower = static_cast<char>(own ? name - 'A' + 'a' : name);
      ids.push_back(subclass_manager::add_hook<mv::msg_traits<probe_msg>>(
          window, [&log, own, lower](message& m) {
            log += lower;
            return own ? DefSubclassProc(m.window, m.msg, m.wparam, m.lparam)
                       : m.default_processing();
          }));
      ASSERT_NE(ids.back(), 0u);
    }
    window_log = &log;
    EXPECT_EQ(probe(), window_answer);
    window_log = nullptr;
    EXPECT_EQ(log, k.runs);
    for (UINT_PTR id : ids) subclass_manager::remove(id);
    RemoveWindowSubclass(window, foreign_subclass, foreign_id);
  }
}

TEST_F(Subclass, EachHookIsASubclassOfItsIdWithItsHolder) {
  std::vector<std::pair<UINT_PTR, subclass_manager::placeholder*>> hooks;
  for (int i = 0; i < 2; ++i) {
    auto* holder = new subclass_manager::holder<std::function<LRESULT(message&)>>(
        [](message& m) { return m.default_processing(); });
    hooks.emplace_back(subclass_manager::add(window, holder), holder);
    ASSERT_NE(hooks.back().first, 0u);
  }
  for (const auto& [id, holder] : hooks) {
    DWORD_PTR ref = 0;
    EXPECT_TRUE(find_subclass(window, id, &ref)) << id;
    EXPECT_EQ(ref, reinterpret_cast<DWORD_PTR>(holder)) << id;
  }
  subclass_manager::remove(hooks[0].first);
  EXPECT_FALSE(find_subclass(window, hooks[0].first, nullptr));
  EXPECT_TRUE(find_subclass(window, hooks[1].first, nullptr));
  subclass_manager::remove(hooks[1].first);
  EXPECT_FALSE(find_subclass(window, hooks[1].first, nullptr));
}

TEST_F(Subclass, AHookSeesItsMessageAsSixPublicFields) {
  static_assert(std::is_aggregate_v<message>);
  const message built{0, 0, window, probe_msg, 3, 4};
  bool seen = false;
  const auto id =
      subclass_manager::add_hook<mv::msg_traits<probe_msg>>(window, [&seen, &built](message& m) {
        const auto& [result, flags, w, msg, wparam, lparam] = m;
        EXPECT_EQ(result, built.result);
        EXPECT_EQ(flags, built.flags);
        EXPECT_EQ(w, built.window);
        EXPECT_EQ(msg, built.msg);
        EXPECT_EQ(wparam, built.wparam);
        EXPECT_EQ(lparam, built.lparam);
        seen = true;
        return m.default_processing();
      });
  ASSERT_NE(id, 0u);
  EXPECT_EQ(SendMessageW(window, probe_msg, 3, 4), window_answer);
  EXPECT_TRUE(seen);
  subclass_manager::remove(id);
}

TEST_F(Subclass, AHookThatKeepsWM_NCDESTROYStillTakesTheWindowsHooksWithIt) {
  // The earlier hooks never see the window's last message, yet none of them
  // may stay listed for a handle that a new window can get.
  int deleted_first = 0, deleted_top = 0;
  bool first_saw_it = false;
  const auto first = subclass_manager::add_hook<mv::msg_traits<WM_NCDESTROY>>(
      window, [l = life(&deleted_first), &first_saw_it](message& m) {
        first_saw_it = true;
        return m.default_processing();
      });
  const auto top = subclass_manager::add_hook<mv::msg_traits<WM_NCDESTROY>>(
      window, [l = life(&deleted_top)](message&) { return LRESULT(0); });
  ASSERT_NE(first, 0u);
  ASSERT_NE(top, 0u);
  ASSERT_TRUE(DestroyWindow(window));
  window = nullptr;
  EXPECT_FALSE(first_saw_it);
  EXPECT_FALSE(subclass_manager::contains(first));
  EXPECT_FALSE(subclass_manager::contains(top));
  EXPECT_EQ(deleted_first, 1);
  EXPECT_EQ(deleted_top, 1);
}

}  // namespace

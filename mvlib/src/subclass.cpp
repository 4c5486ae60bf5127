// Window-subclass registry.
#include "mv/subclass.hpp"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace mv::details {
namespace {

// The entries are keyed by subclass id, so that each hook finds its own in
// constant time whatever the number of hooks in the process: every message to
// a window passes through each of its hooks.
using entry_map = std::unordered_map<UINT_PTR, subclass_manager::entry>;
// The ids of each window's hooks, in the order of installation (which is the
// order of the ids), so that the window's last message can take them all.
using window_map = std::unordered_map<HWND, std::vector<UINT_PTR>>;

// The process-wide list. The object itself is never destroyed: the exit
// clean-up deletes the holders and frees the storage, then marks the list
// closed, so that messages still reaching a subclassed window afterwards (from
// other objects' clean-up) get default processing instead of a dead holder.
struct hook_list {
  entry_map entries;
  window_map windows;
  UINT_PTR last_id = 0;
  bool closed = false;
};

void clean_up_at_exit();

hook_list& the_list() {
  static hook_list* list = [] {
    auto* l = new hook_list;
    std::atexit(clean_up_at_exit);
    return l;
  }();
  return *list;
}

void clean_up_at_exit() {
  hook_list& list = the_list();
  list.closed = true;
  // Moved out first: a holder's destructor may come back into the registry.
  entry_map doomed;
  doomed.swap(list.entries);
  window_map().swap(list.windows);
  doomed.clear();
  entry_map().swap(doomed);
}

// Takes the entries of the window's hooks up to the id `last` (all of them
// when `last` is its last) out of the list. Their holders go when the caller
// lets go of the answer, after the list is whole again, unless a call in
// progress still holds one, in which case that call deletes it on its way out.
std::vector<std::shared_ptr<subclass_manager::placeholder>> take_up_to(hook_list& list, HWND window,
                                                                       UINT_PTR last) {
  std::vector<std::shared_ptr<subclass_manager::placeholder>> taken;
  const auto w = list.windows.find(window);
  if (w == list.windows.end()) return taken;
  std::vector<UINT_PTR>& ids = w->second;
  const auto end = std::upper_bound(ids.begin(), ids.end(), last);
  for (auto it = ids.begin(); it != end; ++it) {
    const auto e = list.entries.find(*it);
    taken.push_back(std::move(e->second.hook));
    list.entries.erase(e);
  }
  ids.erase(ids.begin(), end);
  if (ids.empty()) list.windows.erase(w);
  return taken;
}

// Takes the one entry out of the list; its holder goes as `take_up_to` says.
std::shared_ptr<subclass_manager::placeholder> take(hook_list& list, entry_map::iterator e) {
  std::shared_ptr<subclass_manager::placeholder> hook = std::move(e->second.hook);
  const auto w = list.windows.find(e->second.window);
  std::vector<UINT_PTR>& ids = w->second;
  ids.erase(std::lower_bound(ids.begin(), ids.end(), e->first));
  if (ids.empty()) list.windows.erase(w);
  list.entries.erase(e);
  return hook;
}

}  // namespace

LRESULT subclass_manager::message::default_processing() {
  if (flags & default_done) return result;
  flags |= default_done;
  const LRESULT r = DefSubclassProc(window, msg, wparam, lparam);
  if (!(flags & has_result)) {
    result = r;
    flags |= has_result;
  }
  return r;
}

UINT_PTR subclass_manager::add(HWND window, std::unique_ptr<placeholder> hook) {
  hook_list& list = the_list();
  if (!hook || list.closed) return 0;
  const UINT_PTR id = ++list.last_id;
  const auto ref = reinterpret_cast<DWORD_PTR>(hook.get());
  const auto e =
      list.entries.emplace(id, entry{window, id, std::shared_ptr<placeholder>(std::move(hook))})
          .first;
  list.windows[window].push_back(id);
  // IsWindow first: some comctl32 builds (Wine's) accept a stale handle.
  if (!IsWindow(window) || !SetWindowSubclass(window, window_proc, id, ref)) {
    take(list, e);
    return 0;
  }
  return id;
}

void subclass_manager::remove(UINT_PTR id) {
  hook_list& list = the_list();
  const auto e = list.entries.find(id);
  if (e == list.entries.end()) return;
  if (!RemoveWindowSubclass(e->second.window, window_proc, id)) return;
  take(list, e);
}

LRESULT CALLBACK subclass_manager::window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam,
                                               UINT_PTR id, DWORD_PTR /*ref_data*/) {
  message m{0, 0, window, msg, wparam, lparam};

  // The holder is found through the list, not the reference data, so that a
  // hook whose holder is gone (removed, or deleted at exit) is never called.
  // The local reference keeps the holder alive while it runs even when it
  // removes itself or its window is destroyed from inside the call.
  std::shared_ptr<placeholder> hook;
  {
    hook_list& list = the_list();
    if (!list.closed) {
      const auto e = list.entries.find(id);
      if (e != list.entries.end()) hook = e->second.hook;
    }
  }
  // Nothing unwinds into comctl32: a failure of the default processing
  // itself (a procedure below that throws) answers what it recorded.
  LRESULT answer = 0;
  try {
    answer = hook ? hook->handle(m) : m.default_processing();
  } catch (...) {
    discard_exception();
    answer = m.result;
  }

  // The hook has seen its window's last message. So have the window's hooks
  // added before it, or they never will, since this one kept the message to
  // itself: none of them may stay listed for a handle that a new window can
  // get.
  if (msg == WM_NCDESTROY && hook) take_up_to(the_list(), window, id);
  return answer;
}

bool subclass_manager::contains(UINT_PTR id) { return the_list().entries.count(id) != 0; }

std::size_t subclass_manager::size() { return the_list().entries.size(); }

UINT_PTR subclass_manager::last_id() { return the_list().last_id; }

}  // namespace mv::details

// Window-subclass registry.
#include "mv/subclass.hpp"

#include <commctrl.h>

#include <cstdlib>
#include <unordered_map>

namespace mv::details {
namespace {

// The entries are keyed by subclass id, so that each hook finds its own in
// constant time whatever the number of hooks in the process: every message to
// a window passes through each of its hooks.
using entry_map = std::unordered_map<UINT_PTR, subclass_manager::entry>;

// The process-wide list. The object itself is never destroyed: the exit
// clean-up deletes the holders and frees the storage, then marks the list
// closed, so that messages still reaching a subclassed window afterwards (from
// other objects' clean-up) get default processing instead of a dead holder.
struct hook_list {
  entry_map entries;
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
  doomed.clear();
  entry_map().swap(doomed);
}

entry_map::iterator find_entry(hook_list& list, UINT_PTR id) { return list.entries.find(id); }

// Erases the entry; the holder goes with it unless a call in progress still
// holds it, in which case that call deletes it on its way out.
void erase_entry(hook_list& list, entry_map::iterator it) {
  std::shared_ptr<subclass_manager::placeholder> hook = std::move(it->second.hook);
  list.entries.erase(it);
  hook.reset();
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
  placeholder* const raw = hook.get();
  list.entries.emplace(id, entry{window, id, std::shared_ptr<placeholder>(std::move(hook))});
  // IsWindow first: some comctl32 builds (Wine's) accept a stale handle.
  if (!IsWindow(window) ||
      !SetWindowSubclass(window, window_proc, id, reinterpret_cast<DWORD_PTR>(raw))) {
    auto it = find_entry(list, id);
    if (it != list.entries.end()) erase_entry(list, it);
    return 0;
  }
  return id;
}

void subclass_manager::remove(UINT_PTR id) {
  hook_list& list = the_list();
  auto it = find_entry(list, id);
  if (it == list.entries.end()) return;
  if (!RemoveWindowSubclass(it->second.window, window_proc, id)) return;
  erase_entry(list, it);
}

LRESULT CALLBACK subclass_manager::window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam,
                                               UINT_PTR id, DWORD_PTR /*ref_data*/) {
  message m;
  m.window = window;
  m.msg = msg;
  m.wparam = wparam;
  m.lparam = lparam;

  // The holder is found through the list, not the reference data, so that a
  // hook whose holder is gone (removed, or deleted at exit) is never called.
  // The local reference keeps the holder alive while it runs even when it
  // removes itself or its window is destroyed from inside the call.
  std::shared_ptr<placeholder> hook;
  {
    hook_list& list = the_list();
    if (!list.closed) {
      auto it = find_entry(list, id);
      if (it != list.entries.end()) hook = it->second.hook;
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

  if (msg == WM_NCDESTROY) {
    hook_list& list = the_list();
    auto it = find_entry(list, id);
    if (it != list.entries.end()) erase_entry(list, it);
  }
  return answer;
}

bool subclass_manager::contains(UINT_PTR id) {
  hook_list& list = the_list();
  return find_entry(list, id) != list.entries.end();
}

std::size_t subclass_manager::size() { return the_list().entries.size(); }

UINT_PTR subclass_manager::last_id() { return the_list().last_id; }

}  // namespace mv::details

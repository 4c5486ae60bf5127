// Window-subclass registry.
#include "mv/subclass.hpp"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <vector>

namespace mv::details {
namespace {

// A window's hooks in the order of installation, which is the order of their
// ids. The last one runs first; each one's default processing passes on to the
// one before it.
using hook_chain = std::vector<subclass_manager::entry>;
using window_map = std::unordered_map<HWND, hook_chain>;

// The process-wide list. The object itself is never destroyed: the exit
// clean-up deletes the holders and frees the storage, then marks the list
// closed, so that messages still reaching a subclassed window afterwards (from
// other objects' clean-up) get default processing instead of a dead holder.
struct hook_list {
  window_map windows;
  std::unordered_map<UINT_PTR, HWND> ids;  // the window of each listed hook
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
  window_map doomed;
  doomed.swap(list.windows);
  decltype(list.ids)().swap(list.ids);
  doomed.clear();
  window_map().swap(doomed);
}

// The first of the window's hooks whose id is not below `id`.
hook_chain::iterator first_from(hook_chain& chain, UINT_PTR id) {
  return std::lower_bound(
      chain.begin(), chain.end(), id,
      [](const subclass_manager::entry& e, UINT_PTR value) { return e.id < value; });
}

// Takes the hook out of the list. Its holder goes when the caller lets go of
// the answer, after the list is whole again, unless a call in progress still
// holds it, in which case that call deletes it on its way out.
std::shared_ptr<subclass_manager::placeholder> take(hook_list& list, window_map::iterator window,
                                                    hook_chain::iterator it) {
  std::shared_ptr<subclass_manager::placeholder> hook = std::move(it->hook);
  list.ids.erase(it->id);
  window->second.erase(it);
  if (window->second.empty()) list.windows.erase(window);
  return hook;
}

// Takes every hook of the window out of the list; their holders go as `take`
// says.
void erase_window(hook_list& list, HWND window) {
  auto it = list.windows.find(window);
  if (it == list.windows.end()) return;
  hook_chain doomed = std::move(it->second);
  list.windows.erase(it);
  for (const auto& e : doomed) list.ids.erase(e.id);
}

}  // namespace

LRESULT subclass_manager::message::default_processing() {
  if (flags & default_done) return result;
  flags |= default_done;
  const LRESULT r = pass_on(window, msg, wparam, lparam, hook_id_, hook_index_);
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
  hook_chain& chain = list.windows[window];
  const bool first = chain.empty();
  chain.push_back(entry{window, id, std::shared_ptr<placeholder>(std::move(hook))});
  list.ids.emplace(id, window);
  // IsWindow first: some comctl32 builds (Wine's) accept a stale handle. Only
  // the window's first hook subclasses it.
  if (!IsWindow(window) || (first && !SetWindowSubclass(window, window_proc, layer_id, 0))) {
    auto w = list.windows.find(window);
    take(list, w, first_from(w->second, id));
    return 0;
  }
  return id;
}

void subclass_manager::remove(UINT_PTR id) {
  hook_list& list = the_list();
  const auto known = list.ids.find(id);
  if (known == list.ids.end()) return;
  const auto window = list.windows.find(known->second);
  // The window's last hook takes the window's subclass with it.
  if (window->second.size() == 1 && !RemoveWindowSubclass(window->first, window_proc, layer_id))
    return;
  take(list, window, first_from(window->second, id));
}

LRESULT subclass_manager::pass_on(HWND window, UINT msg, WPARAM wparam, LPARAM lparam,
                                  UINT_PTR below, std::size_t hint) {
  message m;
  m.window = window;
  m.msg = msg;
  m.wparam = wparam;
  m.lparam = lparam;

  // The holder is found through the list, so that a hook removed meanwhile
  // (even the one passing on) or deleted at exit is never called, and a hook
  // added meanwhile does not see a message it came in the middle of. The local
  // reference keeps the holder alive while it runs even when it removes
  // itself or its window is destroyed from inside the call.
  std::shared_ptr<placeholder> hook;
  {
    hook_list& list = the_list();
    const auto it = list.closed ? list.windows.end() : list.windows.find(window);
    if (it != list.windows.end()) {
      hook_chain& chain = it->second;
      const std::size_t at =
          hint < chain.size() && chain[hint].id == below
              ? hint
              : static_cast<std::size_t>(first_from(chain, below) - chain.begin());
      if (at > 0) {
        m.hook_id_ = chain[at - 1].id;
        m.hook_index_ = at - 1;
        hook = chain[at - 1].hook;
      }
    }
  }
  if (!hook) return DefSubclassProc(window, msg, wparam, lparam);
  // Nothing unwinds into the hook that passed the message on: a failure of
  // the default processing itself (a procedure below that throws) answers
  // what this record holds.
  try {
    return hook->handle(m);
  } catch (...) {
    discard_exception();
  }
  return m.result;
}

LRESULT CALLBACK subclass_manager::window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam,
                                               UINT_PTR /*id*/, DWORD_PTR /*ref_data*/) {
  // Nothing unwinds into comctl32.
  LRESULT answer = 0;
  try {
    answer = pass_on(window, msg, wparam, lparam, std::numeric_limits<UINT_PTR>::max(),
                     std::numeric_limits<std::size_t>::max());
  } catch (...) {
    discard_exception();
  }
  // The window's hooks have seen its last message.
  if (msg == WM_NCDESTROY) erase_window(the_list(), window);
  return answer;
}

bool subclass_manager::contains(UINT_PTR id) { return the_list().ids.count(id) != 0; }

std::size_t subclass_manager::size() { return the_list().ids.size(); }

UINT_PTR subclass_manager::last_id() { return the_list().last_id; }

}  // namespace mv::details

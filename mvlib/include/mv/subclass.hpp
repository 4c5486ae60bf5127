// Window-subclass registry: attaches callables to existing windows through
// the common-controls subclassing and owns them until their window dies, their
// installer removes them, or the process exits.
#pragma once

#include <windows.h>

#include <mv/ui_hooks.hpp>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace mv {

// Message filter of a hook: the hook's callable sees only message Msg. The
// second argument is reserved and always void.
template <UINT Msg, class = void>
struct msg_traits {
  static constexpr UINT value = Msg;
};

namespace details {

class subclass_manager {
public:
  // One message as a hook sees it.
  struct message {
    enum : std::uint32_t {
      has_result = 1,    // `result` holds the answer of the default processing
      default_done = 2,  // DefSubclassProc has run for this message
    };

    LRESULT result = 0;
    std::uint32_t flags = 0;
    HWND window = nullptr;
    UINT msg = 0;
    WPARAM wparam = 0;
    LPARAM lparam = 0;

    // Passes the message on to the window's next subclass or procedure
    // (DefSubclassProc), once: a second call answers the result recorded by
    // the first.
    LRESULT default_processing();
  };

  // Base of every hook holder.
  class placeholder {
  public:
    placeholder() = default;
    placeholder(const placeholder&) = delete;
    placeholder& operator=(const placeholder&) = delete;
    virtual ~placeholder() = default;
    virtual LRESULT handle(message& m) = 0;
  };

  // A hook over the callable F, called as F(message&). Filter is a
  // msg_traits (F sees only that message; every other message gets default
  // processing) or void (F sees every message and answers it). Whatever F
  // throws (a std::exception, a framework exception, anything) never
  // reaches the system: the message gets default processing.
  template <class F, class Filter = void>
  class holder : public placeholder {
  public:
    explicit holder(F f) : f_(std::move(f)) {}

    LRESULT handle(message& m) override {
      if constexpr (!std::is_void_v<Filter>) {
        if (m.msg != Filter::value) return m.default_processing();
      }
      try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, message&>>) {
          f_(m);
          return m.default_processing();
        } else {
          return static_cast<LRESULT>(f_(m));
        }
      } catch (...) {
        discard_exception();
      }
      return m.default_processing();
    }

  private:
    F f_;
  };

  // One installed hook. The holder is shared only so that a call in
  // progress keeps it alive when the hook is removed meanwhile.
  struct entry {
    HWND window = nullptr;
    UINT_PTR id = 0;
    std::shared_ptr<placeholder> hook;
  };

  // Installs the hook on the window; the list owns the holder from here on
  // (it is deleted at once when the window cannot be subclassed). Answers
  // the subclass id, 0 on failure.
  static UINT_PTR add(HWND window, std::unique_ptr<placeholder> hook);
  static UINT_PTR add(HWND window, placeholder* hook) {
    return add(window, std::unique_ptr<placeholder>(hook));
  }

  // Hook with a message filter (a msg_traits) or none (void) over a callable.
  template <class Filter = void, class F>
  static UINT_PTR add_hook(HWND window, F&& f) {
    using holder_type = holder<std::decay_t<F>, Filter>;
    return add(window, std::unique_ptr<placeholder>(new holder_type(std::forward<F>(f))));
  }

  // Removes the hook with this id; unknown ids are ignored. When the window
  // refuses, the hook stays installed and listed.
  static void remove(UINT_PTR id);

  // The one subclass procedure of every hook: each hook is a subclass of its
  // own on its window, with the hook's id and its holder as reference data,
  // so that the window's hooks and any other subclasses run in the order in
  // which they were added, the most recent first.
  static LRESULT CALLBACK window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam,
                                      UINT_PTR id, DWORD_PTR ref_data);

  // Whether a hook with this id is listed (for diagnostics and tests).
  static bool contains(UINT_PTR id);
  // Number of listed hooks.
  static std::size_t size();
  // The id the last installation took (0 before the first).
  static UINT_PTR last_id();
};

}  // namespace details
}  // namespace mv

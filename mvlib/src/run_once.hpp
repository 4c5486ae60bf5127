// One-time steps under the system's one-time initialisation (internal).
#pragma once

#include <windows.h>

#include <cstdlib>

namespace mv::details {

// Runs the step unless it has completed before; a second caller waits for
// the first. A step that ends by an exception leaves the flag open, so the
// next entry runs it again. A failure of the system's own calls aborts.
template <class F>
void run_once(INIT_ONCE& once, F&& step) {
  BOOL pending = FALSE;
  if (!InitOnceBeginInitialize(&once, 0, &pending, nullptr)) std::abort();
  if (!pending) return;
  try {
    step();
  } catch (...) {
    if (!InitOnceComplete(&once, INIT_ONCE_INIT_FAILED, nullptr)) std::abort();
    throw;
  }
  if (!InitOnceComplete(&once, 0, nullptr)) std::abort();
}

}  // namespace mv::details

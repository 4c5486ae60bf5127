#include "step_pause.hpp"

#include <mutex>
#include <utility>

namespace mv::details {

namespace {

std::mutex& pause_mutex() {
  static std::mutex m;
  return m;
}

step_pause_function& pause_function() {
  static step_pause_function f;
  return f;
}

}  // namespace

step_pause_function exchange_step_pause(step_pause_function f) {
  std::lock_guard lock(pause_mutex());
  return std::exchange(pause_function(), std::move(f));
}

void pause_at_step(std::string_view step, const std::wstring& path) {
  step_pause_function pause;
  {
    std::lock_guard lock(pause_mutex());
    pause = pause_function();
  }
  if (pause) pause(step, path);
}

}  // namespace mv::details

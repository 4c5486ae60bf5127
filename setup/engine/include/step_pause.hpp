// The fault tests' seam at the steps where another program could act on
// what the setup works on: the test-only copy of the setup program waits
// there until its test has done what it wants to, then goes on. Without a
// function set, the steps do not wait.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace mv::details {

// The steps, with the path each one concerns:
//   "backup"   what stands at a file's destination is about to be opened, to
//              be saved when it is there (the destination)
//   "partial"  a partial file has been created and is being written (its
//              destination)
//   "commit"   a finished partial file is about to take its destination's
//              place (the destination)
//   "rollback" an installation is about to be rolled back (the journal's
//              backup folder)
//   "recovery" an interrupted installation is about to be rolled back (its
//              private folder)
using step_pause_function = std::function<void(std::string_view step, const std::wstring& path)>;

step_pause_function exchange_step_pause(step_pause_function f);
void pause_at_step(std::string_view step, const std::wstring& path);

}  // namespace mv::details

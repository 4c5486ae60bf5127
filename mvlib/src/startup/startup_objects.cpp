// The library's static start-up objects. They run ahead of the program's own
// globals (lower init_priority first), so an application object's constructor
// already finds the start-up done.
#include <mv/startup.hpp>

#include "startup_flag.hpp"

namespace mv::details {

[[gnu::used]] __attribute__((init_priority(101)))
startup_flag startup_runtime_done(initialize_runtime());
[[gnu::used]] __attribute__((init_priority(102))) startup_flag startup_lib_done(initialize_lib());

}  // namespace mv::details

// The MFC flavour's static start-up object: after the plain start-up objects,
// ahead of the program's own globals (the application object among them), so
// that an application's constructor can replace the providers it installs.
#include <mv/mfc_lib.hpp>

#include "startup_flag.hpp"

namespace mv::details {

[[gnu::used]] __attribute__((init_priority(103)))
startup_flag startup_mfc_lib_done(initialize_mfc_lib());

}  // namespace mv::details

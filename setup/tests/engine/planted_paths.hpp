// What an ordinary user could plant where the setup works, for the tests:
// links (host_links.hpp), and a seam for the owner and DACL checks, which
// Wine cannot show (it keeps the owner of every file the same): the
// security of objects whose path holds "planted" reads as a user's.
#pragma once

#include "host_links.hpp"
#include "security_seam.hpp"

#include <string>

namespace planted_test {

// While it lives, objects whose path holds "planted" are owned by a user who
// may change them.
struct planted_folder_security {
  planted_folder_security() {
    mv::details::set_advapi32_binder(
        &security_seam::security_info_binder<&security_seam::planted_sddl>::binder);
  }
  ~planted_folder_security() { mv::details::set_advapi32_binder(nullptr); }
};

}  // namespace planted_test

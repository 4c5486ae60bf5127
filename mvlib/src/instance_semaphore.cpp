// The process-wide running-instance semaphore. Kept in its own unit so that
// only programs that count instances (the library start-up among them) bring
// in the application id.
#include "mv/kernel_objects.hpp"
#include "mv/startup.hpp"

namespace mv {
namespace details {

named_semaphore& instance_semaphore() {
  static named_semaphore semaphore = make_instance_semaphore(application_id());
  return semaphore;
}

}  // namespace details

unsigned running_instance_count() { return details::instance_count(details::instance_semaphore()); }

}  // namespace mv

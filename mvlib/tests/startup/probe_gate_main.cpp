// Runs the library start-up with a given common-controls version (hex in
// the first argument) in place of the system's.
#include "probe_report.hpp"

#include <mv/startup.hpp>

#include <cstdlib>

namespace {

std::uint32_t given_version = 0;

std::uint32_t given() { return given_version; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  given_version = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 16));
  mv::details::set_comctl32_version_reader(&given);
  mv::details::initialize_lib();
  probe::put("application_id", mv::application_id());
  return 0;
}

// Runs the library start-up while the executable's path cannot be read: the
// buffer that mv::module_path asks the system with cannot be allocated. The
// program has no version block, so the application id needs that path.
#include "probe_report.hpp"

#include <mv/startup.hpp>

#include <cstdlib>
#include <new>

namespace {

bool fail_path_buffer = false;

}  // namespace

void* operator new(std::size_t size) {
  if (fail_path_buffer && size == (MAX_PATH + 1) * sizeof(wchar_t)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main() {
  // As on Windows for a program with a narrow main, the run time holds no
  // wide program path, so the system is asked.
  wchar_t* const program_path = _wpgmptr;
  _wpgmptr = nullptr;
  fail_path_buffer = true;
  mv::details::initialize_lib();
  fail_path_buffer = false;
  _wpgmptr = program_path;
  probe::put("application_id", mv::application_id());
  return 0;
}

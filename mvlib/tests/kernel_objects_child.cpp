// Child process of the kernel-object tests: takes part in a mutex hand-over or
// in the running-instance count, steered by named events of the parent.
//   lock NAME                         wait for the mutex, release it at exit
//   hold NAME READY QUIT              own the mutex until QUIT is set
//   abandon NAME                      own the mutex and end without releasing it
//   instances ID READY GO COUNTED QUIT
// The exit code is 11 for an owned mutex (10 when not owned), or the count.
#include "mv/kernel_objects.hpp"

#include <shellapi.h>

#include <string>

namespace {

void signal(const wchar_t* name) {
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  ::SetEvent(event);
  ::CloseHandle(event);
}

void wait_for(const wchar_t* name) {
  HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, name);
  ::WaitForSingleObject(event, 60000);
  ::CloseHandle(event);
}

int owned_code(const mv::named_mutex& mutex) { return mutex.owned() ? 11 : 10; }

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  if (command == L"lock") {
    mv::named_mutex mutex(argv[2], true, true);
    return owned_code(mutex);
  }
  if (command == L"hold" && argc == 5) {
    mv::named_mutex mutex(argv[2], true, true);
    signal(argv[3]);
    wait_for(argv[4]);
    return owned_code(mutex);
  }
  if (command == L"abandon") {
    mv::named_mutex mutex(argv[2], true, true);
    ::ExitProcess(owned_code(mutex));  // no destructor: the mutex is abandoned
  }
  if (command == L"instances" && argc == 7) {
    mv::named_semaphore semaphore = mv::details::make_instance_semaphore(argv[2]);
    signal(argv[3]);
    wait_for(argv[4]);
    const unsigned count = mv::details::instance_count(semaphore);
    signal(argv[5]);
    wait_for(argv[6]);
    return static_cast<int>(count);
  }
  return 3;
}

// Named kernel objects: names, the global descriptor, last-error rules, the
// mutex hand-over between processes, abandoned mutexes and the running-instance
// count. The other processes are mvlib_kernel_child.exe, steered by events.
#include "mv/advapi32.hpp"
#include "mv/kernel_objects.hpp"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace d = mv::details;

// A name no other test run uses.
std::wstring unique_name(const wchar_t* what) {
  // The counter separates names made within one tick of one process; the pid and the tick separate
  // runs.
  static std::atomic<int> counter{0};
  return std::wstring(L"mvtest.") + what + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
         std::to_wstring(::GetTickCount64()) + L"." + std::to_wstring(++counter);
}

// The child executable is looked for next to this test executable.
std::filesystem::path child_path() {
  wchar_t self[MAX_PATH + 1] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / L"mvlib_kernel_child.exe";
}

// The destructor ends a child that is still running (exit code 99), so a failed assertion cannot
// leave it waiting on an event.
class child_process {
public:
  explicit child_process(const std::wstring& arguments) {
    // The path is quoted so spaces cannot split it; CreateProcessW may write into its command
    // buffer, hence the writable data() of a local string.
    std::wstring command = L"\"" + child_path().wstring() + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                         &startup, &info)) {
      ::CloseHandle(info.hThread);
      m_process = info.hProcess;
    }
    // On failure m_process stays null, and finished_within then returns false.
    EXPECT_NE(m_process, nullptr) << "cannot start " << child_path();
  }
  ~child_process() {
    if (m_process) {
      if (::WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT) ::TerminateProcess(m_process, 99);
      ::CloseHandle(m_process);
    }
  }
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  bool finished_within(DWORD milliseconds) const {
    return m_process && ::WaitForSingleObject(m_process, milliseconds) == WAIT_OBJECT_0;
  }
  DWORD exit_code() const {
    DWORD code = 0;
    ::GetExitCodeProcess(m_process, &code);
    return code;
  }

private:
  HANDLE m_process = nullptr;
};

struct event {
  std::wstring name;
  HANDLE handle;
  // Manual-reset events stay set for every waiter (go, quit); auto-reset events serve one-shot
  // handshakes (ready, counted).
  event(const std::wstring& base, const wchar_t* what, bool manual)
      : name(base + L"." + what), handle(::CreateEventW(nullptr, manual, FALSE, name.c_str())) {}
  ~event() { ::CloseHandle(handle); }
  // A 30 s default makes a stuck child fail the test instead of hanging it.
  bool wait(DWORD milliseconds = 30000) const {
    return ::WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
  }
};

std::wstring dacl_sddl(HANDLE object) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return L"<none>";
  wchar_t* text = nullptr;
  ::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                         DACL_SECURITY_INFORMATION, &text, nullptr);
  std::wstring result = text ? text : L"<none>";
  ::LocalFree(text);
  ::LocalFree(descriptor);
  return result;
}

// The current count of a semaphore, read without changing it.
LONG semaphore_count(HANDLE semaphore) {
  LONG previous = -1;
  // Releasing one unit reports the count before it, and the wait takes that unit back; with count
  // 2: previous 2, count 3, then 2 again. At the maximum the release fails and -1 is returned.
  if (::ReleaseSemaphore(semaphore, 1, &previous)) ::WaitForSingleObject(semaphore, 0);
  return previous;
}

TEST(KernelObjects, Names) {
  // The name is the given id, a dot and a fixed braced suffix.
  EXPECT_EQ(mv::application_mutex_name(L"Orvanta7"),
            L"Orvanta7.{5ead623c-dfcd-474d-8e3c-e6978cac039e}");
}

// 12345 is planted first: a 0 after creation and ERROR_ALREADY_EXISTS after the second create show
// that the creators set the last error rather than leave a stale value.
TEST(KernelObjects, GlobalObjectsGrantEveryoneAndKeepTheLastError) {
  const std::wstring name = unique_name(L"global");
  const struct {
    const wchar_t* label;
    HANDLE (*create)(const std::wstring&);
    const wchar_t* sddl;
  } cases[] = {
      {L"mutex", [](const std::wstring& n) { return d::create_global_mutex(false, n); },
       L"D:(A;;0x1f0001;;;WD)"},
      {L"semaphore", [](const std::wstring& n) { return d::create_global_semaphore(0, 5, n); },
       L"D:(A;;0x1f0003;;;WD)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::wstring object_name = name + c.label;
    ::SetLastError(12345);
    HANDLE first = c.create(object_name);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(::GetLastError(), 0u);
    HANDLE second = c.create(object_name);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(dacl_sddl(first), c.sddl);
    // It is the global object.
    HANDLE opened = ::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + object_name).c_str());
    if (!opened) opened = ::OpenSemaphoreW(SYNCHRONIZE, FALSE, (L"Global\\" + object_name).c_str());
    EXPECT_NE(opened, nullptr);
    ::CloseHandle(opened);
    ::CloseHandle(second);
    ::CloseHandle(first);
  }
}

// A binder that yields no module and no functions makes the descriptor impossible to build.
TEST(KernelObjects, NoDescriptorNoObject) {
  // The descriptor cannot be built: nothing is created, last error 1003.
  static const d::advapi32_binder no_module{
      []() -> HMODULE { return nullptr; }, [](HMODULE, const char*) -> FARPROC { return nullptr; }};
  d::set_advapi32_binder(&no_module);
  const std::wstring name = unique_name(L"nodesc");
  ::SetLastError(0);
  EXPECT_EQ(d::create_global_semaphore(0, 1, name), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_CAN_NOT_COMPLETE));
  {
    // The global form fails as a whole: no handle, and neither owned nor try_lock reports
    // ownership.
    mv::named_mutex mutex(name, true, true);
    EXPECT_EQ(mutex.handle(), nullptr);
    EXPECT_FALSE(mutex.owned());
    EXPECT_FALSE(mutex.try_lock());
  }
  // Cleared before the local mutex so the rest of the run uses the normal binder.
  d::set_advapi32_binder(nullptr);
  // The plain (local) form needs no descriptor.
  mv::named_mutex local(name, true, false);
  EXPECT_NE(local.handle(), nullptr);
  EXPECT_TRUE(local.owned());
}

TEST(KernelObjects, MutexOwnershipInOneProcess) {
  const std::wstring name = unique_name(L"own");
  mv::named_mutex mutex(name, false, true);
  ASSERT_NE(mutex.handle(), nullptr);
  EXPECT_FALSE(mutex.owned());
  EXPECT_TRUE(mutex.try_lock());
  EXPECT_TRUE(mutex.owned());
  mutex.unlock();
  EXPECT_FALSE(mutex.owned());
}

TEST(KernelObjects, TryLockFailsAtOnceWhileAnotherProcessHolds) {
  const std::wstring name = unique_name(L"held");
  event ready(name, L"ready", false), quit(name, L"quit", true);
  mv::named_mutex mutex(name, false, true);
  // The child takes the mutex and sets ready, then waits on quit while holding it.
  child_process child(L"hold " + name + L" " + ready.name + L" " + quit.name);
  ASSERT_TRUE(ready.wait());

  const ULONGLONG start = ::GetTickCount64();
  EXPECT_FALSE(mutex.try_lock());
  EXPECT_FALSE(mutex.owned());
  // try_lock must fail at once, well under a second, rather than wait for the holder.
  EXPECT_LT(::GetTickCount64() - start, 1000u);

  ::SetEvent(quit.handle);
  ASSERT_TRUE(child.finished_within(30000));
  EXPECT_EQ(child.exit_code(), 11u);  // the child owned it
  // The child's destructor released the mutex when it exited.
  EXPECT_TRUE(mutex.try_lock());      // released on the child's way out
}

TEST(KernelObjects, InitialOwnerWaitsForTheHolder) {
  const std::wstring name = unique_name(L"handover");
  mv::named_mutex mutex(name, true, true);
  ASSERT_TRUE(mutex.owned());

  child_process child(L"lock " + name);
  // The child's constructor asks for initial ownership and must still be waiting after 500 ms.
  EXPECT_FALSE(child.finished_within(500));  // blocked in its constructor
  mutex.unlock();
  ASSERT_TRUE(child.finished_within(30000));
  EXPECT_EQ(child.exit_code(), 11u);
}

TEST(KernelObjects, AbandonedMutexCountsAsOwned) {
  const std::wstring name = unique_name(L"abandon");
  // Keeps a handle open so the object survives the child's exit; without one the abandoned mutex
  // would disappear with the child.
  mv::named_mutex watcher(name, false, true);  // keeps the object alive
  {
    child_process child(L"abandon " + name);
    ASSERT_TRUE(child.finished_within(30000));
    EXPECT_EQ(child.exit_code(), 11u);
  }
  // Constructor with initial ownership: the wait reports WAIT_ABANDONED.
  {
    // Both the constructor's wait and try_lock below must treat an abandoned mutex as acquired.
    mv::named_mutex taker(name, true, true);
    EXPECT_TRUE(taker.owned());
  }
  // try_lock after another abandonment.
  {
    child_process child(L"abandon " + name);
    ASSERT_TRUE(child.finished_within(30000));
  }
  EXPECT_TRUE(watcher.try_lock());
}

// units() is the net number of units this object took (negative) or released (positive); the
// destructor reverses it: taker took 2 (-2, count 0), and the count returns to 2.
TEST(KernelObjects, SemaphoreEvensOutItsUnits) {
  const std::wstring name = unique_name(L"units");
  mv::named_semaphore observer(name, 2, 10, true);
  ASSERT_NE(observer.handle(), nullptr);
  {
    mv::named_semaphore taker(name, 0, 10, true);
    EXPECT_TRUE(taker.try_acquire());
    EXPECT_TRUE(taker.try_acquire());
    EXPECT_FALSE(taker.try_acquire());  // empty
    EXPECT_EQ(taker.units(), -2);
    EXPECT_EQ(semaphore_count(observer.handle()), 0);
  }
  EXPECT_EQ(semaphore_count(observer.handle()), 2);
  {
    mv::named_semaphore adder(name, 0, 10, true);
    EXPECT_TRUE(adder.release(3));
    EXPECT_EQ(adder.units(), 3);
    EXPECT_EQ(semaphore_count(observer.handle()), 5);
  }
  EXPECT_EQ(semaphore_count(observer.handle()), 2);
  {
    // Units another process took meanwhile cannot all be taken back: the
    // ones this pass took are given back.
    mv::named_semaphore adder(name, 0, 10, true);
    EXPECT_TRUE(adder.release(2));
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(::WaitForSingleObject(observer.handle(), 0), WAIT_OBJECT_0);
    // adder released 2 (count 4) and the observer took 3 (count 1); on destruction adder can take
    // back only 1 of its 2, so it returns that one and the count stays 1.
    EXPECT_EQ(semaphore_count(observer.handle()), 1);
  }
  EXPECT_EQ(semaphore_count(observer.handle()), 1);
}

TEST(KernelObjects, InstanceCountAcrossProcesses) {
  const std::wstring id = unique_name(L"app");
  // Each instance adds one unit to the semaphore; instance_count reads their number.
  mv::named_semaphore own = d::make_instance_semaphore(id);
  ASSERT_NE(own.handle(), nullptr);
  EXPECT_EQ(own.units(), 1);
  EXPECT_EQ(d::instance_count(own), 1u);

  event ready1(id, L"ready1", false), ready2(id, L"ready2", false);
  event counted1(id, L"counted1", false), counted2(id, L"counted2", false);
  // The query briefly adds a unit of its own, so the children ask one after
  // the other: two queries at once would each see the other's unit.
  event go1(id, L"go1", true), go2(id, L"go2", true), quit(id, L"quit", true);
  {
    child_process first(L"instances " + id + L" " + ready1.name + L" " + go1.name + L" " +
                        counted1.name + L" " + quit.name);
    ASSERT_TRUE(ready1.wait());
    // With the first child running the count includes it: parent plus one.
    EXPECT_EQ(d::instance_count(own), 2u);
    child_process second(L"instances " + id + L" " + ready2.name + L" " + go2.name + L" " +
                         counted2.name + L" " + quit.name);
    ASSERT_TRUE(ready2.wait());
    EXPECT_EQ(d::instance_count(own), 3u);
    // The query's own unit is removed again, so asking twice gives the same answer.
    EXPECT_EQ(d::instance_count(own), 3u);  // the query leaves the count as it was

    ::SetEvent(go1.handle);
    ASSERT_TRUE(counted1.wait());
    ::SetEvent(go2.handle);
    ASSERT_TRUE(counted2.wait());
    ::SetEvent(quit.handle);
    ASSERT_TRUE(first.finished_within(30000));
    ASSERT_TRUE(second.finished_within(30000));
    // Each child counted the parent and both children.
    EXPECT_EQ(first.exit_code(), 3u);
    EXPECT_EQ(second.exit_code(), 3u);
  }
  // Each child took its unit back on its way out.
  EXPECT_EQ(d::instance_count(own), 1u);
  EXPECT_EQ(own.units(), 1);
}

TEST(KernelObjects, InstanceCountWithoutSemaphoreIsZero) {
  // A default-constructed semaphore has no handle, and its count is 0.
  mv::named_semaphore none;
  EXPECT_EQ(d::instance_count(none), 0u);
}

}  // namespace

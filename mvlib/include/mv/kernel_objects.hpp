// Named kernel objects that let the maker's programs see each other across
// all users and logons: a mutex a program holds to be the only one of its
// kind, and the running-instance semaphore whose count tells how many
// processes of one application id run. The global forms live in the
// "Global\" namespace with a DACL granting Everyone full access to the object
// type, so that every program of the product can open them.
#pragma once

#include <windows.h>

#include <string>

namespace mv {

// The single-instance mutex name of an application id.
std::wstring application_mutex_name(const std::wstring& application_id);

class named_mutex {
public:
  // `global`: "Global\" + name with the Everyone descriptor. With
  // `initial_owner`, waits for a mutex another process holds (an abandoned
  // mutex counts as owned).
  named_mutex(const std::wstring& name, bool initial_owner, bool global);
  ~named_mutex();
  named_mutex(const named_mutex&) = delete;
  named_mutex& operator=(const named_mutex&) = delete;

  // Takes the mutex without waiting; answers (and keeps) whether it is owned.
  bool try_lock();
  void unlock();

  HANDLE handle() const noexcept { return m_handle; }  // null: creation failed
  bool owned() const noexcept { return m_owned; }

private:
  HANDLE m_handle = nullptr;
  bool m_owned = false;
};

// A semaphore that keeps count of the units this process added (positive) or
// took (negative) and evens them out when it is destroyed.
class named_semaphore {
public:
  named_semaphore() noexcept = default;
  named_semaphore(const std::wstring& name, LONG initial, LONG maximum, bool global);
  ~named_semaphore();
  named_semaphore(named_semaphore&& other) noexcept;
  named_semaphore& operator=(named_semaphore&&) = delete;
  named_semaphore(const named_semaphore&) = delete;
  named_semaphore& operator=(const named_semaphore&) = delete;

  // Adds `count` units; `previous` receives the count before. False on failure.
  bool release(LONG count = 1, LONG* previous = nullptr) noexcept;
  // Takes one unit without waiting. False when none is available or on failure.
  bool try_acquire() noexcept;

  HANDLE handle() const noexcept { return m_handle; }
  LONG units() const noexcept { return m_units; }

private:
  HANDLE m_handle = nullptr;
  LONG m_units = 0;
};

// How many processes with this program's application id run, this one
// included; 0 when the running-instance semaphore could not be created.
unsigned running_instance_count();

namespace details {

// "Global\" + name with the Everyone descriptor. The last error is the one the
// creation left (ERROR_ALREADY_EXISTS for an existing object), or
// ERROR_CAN_NOT_COMPLETE when the descriptor could not be built.
HANDLE create_global_mutex(bool initial_owner, const std::wstring& name);
HANDLE create_global_semaphore(LONG initial, LONG maximum, const std::wstring& name);

// Name of the running-instance semaphore of an application id (no "Global\").
std::wstring instance_semaphore_name(const std::wstring& application_id);

// The running-instance semaphore of an application id ("Global\" and its
// instance_semaphore_name), holding this process's unit.
named_semaphore make_instance_semaphore(const std::wstring& application_id);

// The number of units the semaphore held before this call (the running
// instances); the semaphore's count is left as it was.
unsigned instance_count(named_semaphore& semaphore);

// The process-wide running-instance semaphore of mv::application_id(),
// created on first use and evened out at process exit.
named_semaphore& instance_semaphore();

}  // namespace details

}  // namespace mv

// Named mutex and semaphore objects, optionally global with the Everyone
// descriptor.
#include "mv/kernel_objects.hpp"

#include "mv/security.hpp"

#include <utility>

namespace mv {

namespace {

constexpr wchar_t global_prefix[] = L"Global\\";
constexpr wchar_t mutex_suffix[] = L".{5ead623c-dfcd-474d-8e3c-e6978cac039e}";
constexpr wchar_t semaphore_suffix[] = L".{a3526b56-ca7c-4e16-8a26-da7758a378fd}";

// Creates a global object with a DACL that grants Everyone `mask`. The
// object's own programs open it with full access (CreateMutexW and
// CreateSemaphoreW ask for it when the object exists), so the grant must not
// be narrower.
template <class Create>
HANDLE create_global(DWORD mask, Create create) {
  HANDLE handle = nullptr;
  DWORD error = 0;
  // Only a thrown long from building the ACL or descriptor is caught. It gives a null handle and
  // ERROR_CAN_NOT_COMPLETE as the last error.
  try {
    acl dacl(well_known_sid::everyone, mask);
    security_descriptor descriptor;
    descriptor.set_dacl(dacl.get());
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.lpSecurityDescriptor = descriptor.get();
    attributes.bInheritHandle = FALSE;
    handle = create(&attributes);
    // The last error is read right after creation, before the ACL and descriptor destructors run
    // at the end of the try block.
    error = ::GetLastError();
  } catch (long) {
    ::SetLastError(ERROR_CAN_NOT_COMPLETE);
    return nullptr;
  }
  // The caller still sees what the creation said (ERROR_ALREADY_EXISTS).
  ::SetLastError(error);
  return handle;
}

// WAIT_ABANDONED still gives the mutex to the waiter, so both results count as owning it.
bool owned_by_wait(DWORD result) { return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED; }

}  // namespace

std::wstring application_mutex_name(const std::wstring& application_id) {
  return application_id + mutex_suffix;
}

namespace details {

HANDLE create_global_mutex(bool initial_owner, const std::wstring& name) {
  const std::wstring full_name = global_prefix + name;
  return create_global(MUTEX_ALL_ACCESS, [&](SECURITY_ATTRIBUTES* attributes) {
    return ::CreateMutexW(attributes, initial_owner, full_name.c_str());
  });
}

HANDLE create_global_semaphore(LONG initial, LONG maximum, const std::wstring& name) {
  const std::wstring full_name = global_prefix + name;
  return create_global(SEMAPHORE_ALL_ACCESS, [&](SECURITY_ATTRIBUTES* attributes) {
    return ::CreateSemaphoreW(attributes, initial, maximum, full_name.c_str());
  });
}

std::wstring instance_semaphore_name(const std::wstring& application_id) {
  return application_id + semaphore_suffix;
}

named_semaphore make_instance_semaphore(const std::wstring& application_id) {
  // The semaphore starts at 0 with a large maximum. It is released once, so this process's unit is
  // recorded in m_units and given back by the destructor.
  named_semaphore semaphore(instance_semaphore_name(application_id), 0, 0x7FFFFFFF, true);
  semaphore.release(1);
  return semaphore;
}

// Releasing one more unit reports the count before it, which is the number of units the running
// instances hold. That extra unit is then taken back. For example, three running instances give 3.
// A failed release gives 0.
unsigned instance_count(named_semaphore& semaphore) {
  LONG previous = 0;
  if (!semaphore.release(1, &previous)) return 0;
  // A failed wait leaves the extra unit, which the record gives back at exit.
  semaphore.try_acquire();
  return static_cast<unsigned>(previous);
}

}  // namespace details

// --- named_mutex ------------------------------------------------------------

named_mutex::named_mutex(const std::wstring& name, bool initial_owner, bool global) {
  m_handle = global ? details::create_global_mutex(initial_owner, name)
                    : ::CreateMutexW(nullptr, initial_owner, name.c_str());
  // When the mutex already exists, the system ignores the request for initial ownership, so
  // ownership comes from waiting.
  if (m_handle && initial_owner && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    // The system ignored the ownership request: wait for the holder.
    m_owned = owned_by_wait(::WaitForSingleObject(m_handle, INFINITE));
  } else {
    m_owned = m_handle && initial_owner;
  }
}

named_mutex::~named_mutex() {
  if (!m_handle) return;
  if (m_owned) ::ReleaseMutex(m_handle);
  ::CloseHandle(m_handle);
}

bool named_mutex::try_lock() {
  // Each call replaces m_owned with the outcome of this attempt.
  m_owned = owned_by_wait(::WaitForSingleObject(m_handle, 0));
  return m_owned;
}

void named_mutex::unlock() {
  ::ReleaseMutex(m_handle);
  m_owned = false;
}

// --- named_semaphore --------------------------------------------------------

named_semaphore::named_semaphore(const std::wstring& name, LONG initial, LONG maximum,
                                 bool global) {
  m_handle = global ? details::create_global_semaphore(initial, maximum, name)
                    : ::CreateSemaphoreW(nullptr, initial, maximum, name.c_str());
}

named_semaphore::named_semaphore(named_semaphore&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_units(std::exchange(other.m_units, 0)) {}

named_semaphore::~named_semaphore() {
  // Positive m_units are units this object added. They are taken back without waiting. If fewer
  // were available, the ones taken are released again, so the count is left as it was.
  if (m_units > 0) {
    LONG taken = 0;
    while (taken < m_units && ::WaitForSingleObject(m_handle, 0) == WAIT_OBJECT_0) ++taken;
    if (taken == m_units)
      m_units = 0;
    else if (taken > 0)
      ::ReleaseSemaphore(m_handle, taken, nullptr);
  } else if (m_units < 0) {
    // Negative m_units are units this object took beyond those it released; they are given back.
    if (::ReleaseSemaphore(m_handle, -m_units, nullptr)) m_units = 0;
  }
  if (m_handle) ::CloseHandle(m_handle);
}

bool named_semaphore::release(LONG count, LONG* previous) noexcept {
  if (!m_handle || !::ReleaseSemaphore(m_handle, count, previous)) return false;
  // m_units keeps the net units this object added, for the destructor to undo.
  m_units += count;
  return true;
}

bool named_semaphore::try_acquire() noexcept {
  if (!m_handle || ::WaitForSingleObject(m_handle, 0) != WAIT_OBJECT_0) return false;
  --m_units;
  return true;
}

}  // namespace mv

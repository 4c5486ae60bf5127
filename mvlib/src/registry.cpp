// Registry helpers.
#include "mv/registry.hpp"

#include "mv/error.hpp"

#include <filesystem>
#include <limits>
#include <vector>

namespace mv {

// Closes the held handle unless it is the one being set, so resetting to the same key keeps it
// open; the object then owns the new key.
void registry_key::reset(HKEY key) noexcept {
  if (key_ && key_ != key) RegCloseKey(key_);
  key_ = key;
}

// Opens the key if it exists and creates it otherwise, with the most access allowed; any failure
// goes to throw_error with the status.
registry_key create_registry_key(HKEY parent, const wchar_t* subkey) {
  HKEY key = nullptr;
  const LSTATUS status = RegCreateKeyExW(parent, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         MAXIMUM_ALLOWED, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) throw_error(status);
  return registry_key(key);
}

registry_key create_registry_key(const registry_key& parent, const wchar_t* subkey) {
  return create_registry_key(parent.get(), subkey);
}

// A missing key gives an empty registry_key instead of an error; callers test empty() before use.
registry_key open_registry_key(HKEY parent, const wchar_t* subkey) {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExW(parent, subkey, 0, MAXIMUM_ALLOWED, &key);
  if (status == ERROR_FILE_NOT_FOUND) return registry_key();
  if (status != ERROR_SUCCESS) throw_error(status);
  return registry_key(key);
}

registry_key open_registry_key(const registry_key& parent, const wchar_t* subkey) {
  return open_registry_key(parent.get(), subkey);
}

// Returns false for a missing value, a type other than REG_SZ or REG_EXPAND_SZ, or data that is
// not whole, null-terminated UTF-16. Example: 12 bytes holding "hello" and a null fill 6 units,
// and text becomes "hello". Expand strings are returned unexpanded.
bool read_registry_string(const registry_key& key, const wchar_t* name, std::wstring& text) {
  DWORD type = 0, size = 0;
  LSTATUS status = RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) throw_error(status);
  // An odd byte count cannot be UTF-16 text.
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size % sizeof(wchar_t) != 0) return false;
  if (size == 0) {
    text.clear();
    return true;
  }

  // The size comes from the first query. If the value grew in between, the second query does not
  // return ERROR_SUCCESS and the status is thrown.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t), L'\0');
  status = RegQueryValueExW(key.get(), name, nullptr, nullptr,
                            reinterpret_cast<BYTE*>(buffer.data()), &size);
  if (status != ERROR_SUCCESS) throw_error(status);
  // The value may have changed since the first query: judge what was read.
  if (size % sizeof(wchar_t) != 0) return false;
  const std::size_t count = size / sizeof(wchar_t);
  if (count == 0) {
    text.clear();
    return true;
  }
  // Data stored without a final null is rejected rather than trimmed.
  if (buffer[count - 1] != L'\0') return false;
  text.assign(buffer.data(), count - 1);
  return true;
}

bool read_registry_binary(const registry_key& key, const wchar_t* name, void* buffer,
                          std::size_t size) {
  DWORD type = 0, stored = 0;
  LSTATUS status = RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &stored);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) throw_error(status);
  // The stored size must equal the caller's buffer exactly. A size too large for a DWORD could
  // never match.
  if (type != REG_BINARY || size > std::numeric_limits<DWORD>::max() || stored != size)
    return false;
  DWORD read = stored;
  status = RegQueryValueExW(key.get(), name, nullptr, nullptr, static_cast<BYTE*>(buffer), &read);
  if (status != ERROR_SUCCESS) throw_error(status);
  // A value that shrank since the first query did not fill the buffer.
  return read == stored;
}

// Reads "<product name> Path" under HKLM\Software\Morvane; for example, code 258 gives "Fennick 2
// Path". Every failure, including a std::exception thrown on the way, a missing key or value, an
// empty path or a path that does not exist, gives an empty string.
std::wstring product_install_path(product_code code) {
  try {
    const registry_key key = open_registry_key(HKEY_LOCAL_MACHINE, L"Software\\Morvane");
    if (key.empty()) return {};
    const std::wstring name = product_code_name(code) + L" Path";
    std::wstring path;
    if (!read_registry_string(key, name.c_str(), path)) return {};
    if (path.empty() || !std::filesystem::exists(std::filesystem::path(path))) return {};
    return path;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace mv

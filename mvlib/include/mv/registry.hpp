// Registry helpers: an owning key handle, create and open, typed value reads,
// and the installed-product path recorded under the maker's key.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "mv/product.hpp"

namespace mv {

// Owns one registry key handle; a null handle is the empty key (no such key).
class registry_key {
public:
  registry_key() noexcept = default;
  explicit registry_key(HKEY key) noexcept : key_(key) {}
  registry_key(registry_key&& other) noexcept : key_(other.release()) {}
  registry_key& operator=(registry_key&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  registry_key(const registry_key&) = delete;
  registry_key& operator=(const registry_key&) = delete;
  ~registry_key() { reset(); }

  HKEY get() const noexcept { return key_; }
  // The handle, for registry calls of the platform; null when empty.
  operator HKEY() const noexcept { return key_; }
  bool empty() const noexcept { return key_ == nullptr; }

  // Gives up ownership without closing.
  HKEY release() noexcept {
    HKEY k = key_;
    key_ = nullptr;
    return k;
  }
  // Closes the current handle (when set) and takes the new one.
  void reset(HKEY key = nullptr) noexcept;

private:
  HKEY key_ = nullptr;
};

// Creates or opens the subkey with the widest rights allowed; never empty:
// every failure throws std::system_error with the Win32 code.
registry_key create_registry_key(HKEY parent, const wchar_t* subkey);
registry_key create_registry_key(const registry_key& parent, const wchar_t* subkey);

// Opens the subkey with the widest rights allowed; the empty key when it does
// not exist. Any other failure throws std::system_error with the Win32 code.
registry_key open_registry_key(HKEY parent, const wchar_t* subkey);
registry_key open_registry_key(const registry_key& parent, const wchar_t* subkey);

// Reads a REG_SZ or REG_EXPAND_SZ value (unexpanded). False when the value is
// missing, of another type or not a terminated text; registry errors throw.
bool read_registry_string(const registry_key& key, const wchar_t* name, std::wstring& text);

// Reads a REG_BINARY value of exactly `size` bytes into the buffer. False when
// the value is missing, of another type or of another size; errors throw.
bool read_registry_binary(const registry_key& key, const wchar_t* name, void* buffer,
                          std::size_t size);

// The path recorded for an installed product of the maker (HKLM
// "Software\Morvane", value "<product name> Path"), when it still exists;
// empty otherwise. Never throws a std::exception.
std::wstring product_install_path(product_code code);

}  // namespace mv

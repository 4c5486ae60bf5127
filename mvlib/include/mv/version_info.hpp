// Reader of a Windows version resource (the running program's own, or a
// file's) and the product names the maker's programs show from it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

class version_info {
public:
  // The running program's own version resource, read in place.
  version_info();
  // A file's version block (empty when the file has none or is missing).
  explicit version_info(const std::filesystem::path& file);

  version_info(const version_info& other);
  version_info(version_info&& other) noexcept;
  version_info& operator=(const version_info& other);
  version_info& operator=(version_info&& other) noexcept;
  ~version_info();

  // dwFileVersionMS << 32 | dwFileVersionLS; 0 without a fixed part.
  std::uint64_t file_version() const noexcept;

  // A string value of the first Unicode translation; empty when absent.
  std::wstring query_string(std::wstring_view name) const;
  std::wstring value(std::wstring_view name) const { return query_string(name); }

  std::wstring product_name() const { return query_string(L"ProductName"); }
  std::wstring product_version() const { return query_string(L"ProductVersion"); }
  std::wstring legal_copyright() const { return query_string(L"LegalCopyright"); }

  // The product name with the market names of some products, languages and
  // builds (current product code and current user-interface language).
  std::wstring market_product_name() const;

  // The market name, the product version and the pre-release, private and
  // debug marks.
  std::wstring display_name() const;

  // The fixed part, null when the block has none.
  const VS_FIXEDFILEINFO* fixed() const noexcept { return fixed_; }
  // Translation keys ("040004b0") of the block's UTF-16 translations.
  const std::vector<std::wstring>& keys() const noexcept { return keys_; }
  std::uint32_t size() const noexcept { return size_; }

private:
  void parse();

  std::vector<char> data_;
  const void* block_ = nullptr;
  std::uint32_t size_ = 0;
  const VS_FIXEDFILEINFO* fixed_ = nullptr;
  std::vector<std::wstring> keys_;
};

}  // namespace mv

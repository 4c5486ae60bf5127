// Version resources and the displayed product name.
#include "mv/version_info.hpp"

#include "mv/language.hpp"
#include "mv/product.hpp"
#include "mv/system_library.hpp"

#include <boost/algorithm/string/replace.hpp>

#include <cwchar>
#include <utility>

namespace mv {
namespace {

struct own_block {
  const void* data = nullptr;
  std::uint32_t size = 0;
};

// The program's own block points into the loaded image: read once, never freed.
own_block read_own_block() {
  own_block b;
  const HMODULE exe = GetModuleHandleW(nullptr);
  const HRSRC res = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */);
  if (!res) return b;
  const HGLOBAL loaded = LoadResource(exe, res);
  if (!loaded) return b;
  const DWORD size = SizeofResource(exe, res);
  const void* data = LockResource(loaded);
  if (!data || size == 0) return b;
  b.data = data;
  b.size = size;
  return b;
}

const own_block& program_block() {
  static const own_block block = read_own_block();
  return block;
}

constexpr std::uint32_t family_of(product_code code) noexcept { return code & 0xFFFFFF00u; }

// version.dll is bound at run time from the system folder, never imported (it
// is no known DLL). Without it every block reads as empty.
struct version_functions {
  details::system_library dll{L"version.dll"};
  decltype(&::GetFileVersionInfoSizeW) size = dll.entry<decltype(size)>("GetFileVersionInfoSizeW");
  decltype(&::GetFileVersionInfoW) read = dll.entry<decltype(read)>("GetFileVersionInfoW");
  decltype(&::VerQueryValueW) query = dll.entry<decltype(query)>("VerQueryValueW");
};

const version_functions& version_dll() {
  static const version_functions functions;
  return functions;
}

DWORD file_version_info_size(const wchar_t* file) {
  const auto size = version_dll().size;
  return size ? size(file, nullptr) : 0;
}

bool read_file_version_info(const wchar_t* file, DWORD length, void* data) {
  const auto read = version_dll().read;
  return read && read(file, 0, length, data);
}

bool query_version_value(const void* block, const wchar_t* path, void** value, UINT* length) {
  const auto query = version_dll().query;
  return query && query(block, path, value, length);
}

}  // namespace

version_info::version_info() {
  const own_block& own = program_block();
  block_ = own.data;
  size_ = own.size;
  parse();
}

version_info::version_info(const std::filesystem::path& file) {
  const DWORD n = file_version_info_size(file.c_str());
  if (n != 0) {
    data_.resize(n);
    if (!read_file_version_info(file.c_str(), n, data_.data())) data_.clear();
  }
  block_ = data_.empty() ? nullptr : data_.data();
  size_ = static_cast<std::uint32_t>(data_.size());
  parse();
}

version_info::version_info(const version_info& other)
    : data_(other.data_), size_(other.size_), keys_(other.keys_) {
  block_ = data_.empty() ? other.block_ : data_.data();
  if (other.fixed_)
    fixed_ = reinterpret_cast<const VS_FIXEDFILEINFO*>(
        static_cast<const char*>(block_) +
        (reinterpret_cast<const char*>(other.fixed_) - static_cast<const char*>(other.block_)));
}

version_info::version_info(version_info&& other) noexcept
    : data_(std::move(other.data_)),
      block_(std::exchange(other.block_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      fixed_(std::exchange(other.fixed_, nullptr)),
      keys_(std::move(other.keys_)) {
  other.data_.clear();
  other.keys_.clear();
}

version_info& version_info::operator=(const version_info& other) {
  if (this != &other) {
    version_info copy(other);
    *this = std::move(copy);
  }
  return *this;
}

version_info& version_info::operator=(version_info&& other) noexcept {
  if (this != &other) {
    data_ = std::move(other.data_);
    block_ = std::exchange(other.block_, nullptr);
    size_ = std::exchange(other.size_, 0);
    fixed_ = std::exchange(other.fixed_, nullptr);
    keys_ = std::move(other.keys_);
    other.data_.clear();
    other.keys_.clear();
  }
  return *this;
}

version_info::~version_info() = default;

void version_info::parse() {
  fixed_ = nullptr;
  keys_.clear();
  if (size_ == 0 || !block_) return;

  void* value = nullptr;
  UINT len = 0;
  // A root without a (complete, signed) fixed part counts as no fixed part.
  if (!query_version_value(block_, L"\\", &value, &len) || !value ||
      len < sizeof(VS_FIXEDFILEINFO) ||
      static_cast<const VS_FIXEDFILEINFO*>(value)->dwSignature != VS_FFI_SIGNATURE)
    return;
  fixed_ = static_cast<const VS_FIXEDFILEINFO*>(value);

  value = nullptr;
  len = 0;
  if (!query_version_value(block_, L"\\VarFileInfo\\Translation", &value, &len) || !value) return;
  const auto* entries = static_cast<const WORD*>(value);
  for (UINT i = 0; i < len / 4; ++i) {
    const WORD language = entries[2 * i];
    const WORD code_page = entries[2 * i + 1];
    if (code_page != 1200) continue;
    wchar_t key[9];
    std::swprintf(key, 9, L"%04hx%04hx", language, code_page);
    keys_.emplace_back(key);
  }
}

std::uint64_t version_info::file_version() const noexcept {
  if (!fixed_) return 0;
  return (std::uint64_t{fixed_->dwFileVersionMS} << 32) | fixed_->dwFileVersionLS;
}

std::wstring version_info::query_string(std::wstring_view name) const {
  if (!block_ || size_ == 0 || keys_.empty()) return {};
  std::wstring path = L"\\StringFileInfo\\";
  path += keys_.front();
  path += L'\\';
  path += name;
  void* value = nullptr;
  UINT len = 0;
  if (!query_version_value(block_, path.c_str(), &value, &len) || !value || len == 0) return {};
  std::wstring text(static_cast<const wchar_t*>(value), len);
  if (text.back() == L'\0') text.pop_back();
  return text;
}

std::wstring version_info::market_product_name() const {
  std::wstring name = product_name();
  const product_code code = current_product_code;
  const ui_language language = get_language_state().language;
  if (family_of(code) == 0x200) {
    // Decided by the first object the rule runs on, for the whole process.
    static const bool special = query_string(L"SpecialBuild") == L"Trevock";
    if (special && language == lang::german)
      boost::algorithm::replace_last(name, L"Sarlowe", L"Trevock");
    else if (language != lang::french)
      boost::algorithm::replace_last(name, L"Sarlowe", L"Brindel");
  } else if (family_of(code) == 0x100) {
    static const bool special = query_string(L"SpecialBuild") == L"Ostrell";
    if (special && language == lang::german)
      boost::algorithm::replace_last(name, L"Fennick", L"Ostrell");
  }
  return name;
}

std::wstring version_info::display_name() const {
  std::wstring name = market_product_name();
  const std::wstring version = product_version();
  if (!version.empty()) {
    name += L' ';
    name += version;
  }
  const DWORD flags = fixed_ ? (fixed_->dwFileFlags & fixed_->dwFileFlagsMask) : 0;
  if ((flags & VS_FF_PRERELEASE) && (get_language_state().lcid & 0x3FF) != 0x0C)
    boost::algorithm::replace_last(name, L"b\u00EAta", L"beta");
  if (flags & VS_FF_PRIVATEBUILD) name += L" \u2013 Private";
  if (flags & VS_FF_DEBUG) name += L" \u2013 Debug";
  return name;
}

}  // namespace mv

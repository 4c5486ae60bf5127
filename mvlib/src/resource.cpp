// Resource access: raw resources, string-table entries and resource texts.
#include <mv/resource.hpp>
#include <mv/language.hpp>

#include <windows.h>

#include <boost/format.hpp>

#include <stdexcept>

namespace mv {
namespace {

// The language's resource module; the executable when none is chosen yet.
HMODULE resource_module() {
  // Falls back to the executable and stores it in the shared language state. set_ui_language
  // clears the field again, so the choice is made afresh after each language switch.
  language_state& state = get_language_state();
  if (state.resource_module == nullptr) state.resource_module = ::GetModuleHandleW(nullptr);
  return state.resource_module;
}

// Entry `id & 15` of string block `(id >> 4) + 1` of one module.
bool find_string_in(HMODULE module, std::uint32_t id, string_resource_view& result) {
  // A string table holds 16 entries per block, numbered from 1. Example: id 35 is entry 35 & 15 =
  // 3 of block (35 >> 4) + 1 = 3.
  const auto block = static_cast<WORD>((id >> 4) + 1);
  HRSRC info = ::FindResourceW(module, MAKEINTRESOURCEW(block), MAKEINTRESOURCEW(6));  // RT_STRING
  if (info == nullptr) return false;
  HGLOBAL loaded = ::LoadResource(module, info);
  if (loaded == nullptr) return false;
  const auto* p = static_cast<const wchar_t*>(::LockResource(loaded));
  const DWORD size = ::SizeofResource(module, info);
  if (p == nullptr) return false;
  const wchar_t* const end = p + size / sizeof(wchar_t);
  for (std::uint32_t skip = id & 15; skip != 0 && p < end; --skip)
    p += 1 + static_cast<std::uint16_t>(*p);
  if (p >= end) return false;
  const auto length = static_cast<std::uint16_t>(*p);
  if (length > end - p - 1) return false;  // the entry would run past the block: a damaged table
  // The view points into the locked resource and is not null-terminated; its length bounds it.
  result = {p + 1, length};
  return true;
}

}  // namespace

// Searches the language module first and falls back to the executable. A missing, empty or
// unloadable resource gives an empty stream; otherwise the stream is built over the locked
// resource bytes.
basic_imemstream<char> load_resource_stream(const wchar_t* type, const wchar_t* name) {
  HMODULE module = resource_module();
  HRSRC info = ::FindResourceW(module, name, type);
  const HMODULE exe = ::GetModuleHandleW(nullptr);
  if (info == nullptr && module != exe) {
    module = exe;
    info = ::FindResourceW(module, name, type);
  }
  if (info == nullptr) return basic_imemstream<char>();
  HGLOBAL loaded = ::LoadResource(module, info);
  if (loaded == nullptr) return basic_imemstream<char>();
  const DWORD size = ::SizeofResource(module, info);
  if (size == 0) return basic_imemstream<char>();
  const void* bytes = ::LockResource(loaded);
  if (bytes == nullptr) return basic_imemstream<char>();
  return basic_imemstream<char>(static_cast<const char*>(bytes), size, std::ios_base::in);
}

string_resource_view find_string_resource(std::uint32_t id) {
  string_resource_view result{nullptr, 0};
  const HMODULE module = resource_module();
  // An empty entry counts as found, with text non-null and length 0, so it does not fall back to
  // the executable.
  if (find_string_in(module, id, result)) return result;
  const HMODULE exe = ::GetModuleHandleW(nullptr);
  if (module != exe && find_string_in(exe, id, result)) return result;
  return {nullptr, 0};
}

// ---------------------------------------------------------------------------

std::wstring_view string_id::view() const {
  // Id 0 names no text and gives an empty view without a lookup.
  if (id == 0) return {};
  const auto [text, length] = find_string_resource(id);
  if (text == nullptr) return {};
  return {text, length};
}

std::wstring string_id::str() const { return std::wstring(view()); }

// Fields are split at each separator. Example: "a|b|c" with index 2 gives "c". Index 3 throws, and
// index 0 of an empty text gives an empty string.
std::wstring string_id::field(std::uint32_t index, wchar_t separator) const {
  std::wstring_view text = view();
  while (!text.empty()) {
    const auto pos = text.find(separator);
    if (pos == std::wstring_view::npos) break;
    if (index == 0) return std::wstring(text.substr(0, pos));
    text.remove_prefix(pos + 1);
    --index;
  }
  if (index != 0) throw std::invalid_argument("invalid index");
  return std::wstring(text);
}

// The text must hold exactly one line feed. For "Title\nBody", the first line gives "Title" and
// the second gives "Body"; zero or two line feeds throw.
std::wstring_view string_line::view() const {
  const std::wstring_view text = id.view();
  const auto lf = text.find(L'\n');
  if (lf == std::wstring_view::npos || text.find(L'\n', lf + 1) != std::wstring_view::npos)
    throw std::invalid_argument("invalid format string");
  return second ? text.substr(lf + 1) : text.substr(0, lf);
}

std::wstring string_line::str() const { return std::wstring(view()); }

// ---------------------------------------------------------------------------

resource_string::resource_string(string_id id) noexcept
    // An id that does not fit a resource id names no text.
    : value_(id.id <= 0xFFFFu ? MAKEINTRESOURCEW(id.id) : nullptr) {}

// Copies only the pointer and drops the cached text, which c_str rebuilds on demand.
resource_string& resource_string::operator=(const resource_string& other) {
  if (this != &other) {
    value_ = other.value_;
    cache_.clear();
  }
  return *this;
}

bool resource_string::is_id() const noexcept { return value_ != nullptr && IS_INTRESOURCE(value_); }

// For an id, the text is reloaded into the cache on each call, so the returned pointer lasts only
// until the next c_str or assignment. Literal pointers are returned as stored.
const wchar_t* resource_string::c_str() const {
  if (value_ == nullptr) return L"";
  if (IS_INTRESOURCE(value_)) {
    cache_ = string_id(static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(value_))).str();
    return cache_.c_str();
  }
  return value_;
}

// ---------------------------------------------------------------------------

std::wstring format_text::str() const {
  struct source_of {
    std::wstring operator()(const string_id& id) const { return id.str(); }
    std::wstring operator()(const string_line& line) const { return line.str(); }
    std::wstring operator()(const std::wstring& literal) const { return literal; }
    std::wstring operator()(const string_field& f) const {
      return f.id.field(f.index, f.separator);
    }
  };
  std::wstring source = std::visit(source_of{}, text);
  // Without arguments the source is returned unparsed, so its % signs stay literal.
  if (arguments.empty()) return source;
  boost::wformat formatter(source);
  // Extra arguments beyond the directives are tolerated; a malformed format or too few arguments
  // still throw.
  formatter.exceptions(boost::io::all_error_bits & ~boost::io::too_many_args_bit);
  for (const auto& argument : arguments) {
    // Null argument entries are skipped and consume no directive.
    if (argument) argument->apply(formatter);
  }
  return formatter.str();
}

}  // namespace mv

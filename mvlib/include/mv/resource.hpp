// Access to the program's resources: a raw resource as a read-only memory
// stream, a string-table entry read in place, and small text types that let
// an operation take a text either literally or as a string-resource id.
//
// Every lookup searches the language's resource module first
// (mv::language_state::resource_module; the executable when not yet chosen)
// and the executable second. Missing resources are not errors: the stream is
// empty, the view is {null, 0}, the texts are empty.
#pragma once

#include <mv/memstream.hpp>

#include <boost/format/format_fwd.hpp>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mv {

// A read-only stream over the bytes of a resource, without a copy; type and
// name are texts or integer ids (MAKEINTRESOURCEW). Empty when the resource
// is missing, empty or cannot be loaded.
basic_imemstream<char> load_resource_stream(const wchar_t* type, const wchar_t* name);

// A string-table entry in place: its first UTF-16 unit inside the loaded
// module and its length (not terminated); {null, 0} when not found. A
// present empty entry is found, with length 0.
using string_resource_view = std::pair<const wchar_t*, std::uint32_t>;
string_resource_view find_string_resource(std::uint32_t id);

// A string-resource id used as a text; 0 means no text.
struct string_id {
  std::uint32_t id = 0;

  constexpr string_id() noexcept = default;
  constexpr explicit string_id(std::uint32_t value) noexcept : id(value) {}

  // The text; empty for id 0 or a missing string.
  std::wstring_view view() const;
  std::wstring str() const;

  // Field `index` of the text split at `separator` (k separators give
  // k + 1 fields); throws std::invalid_argument("invalid index").
  std::wstring field(std::uint32_t index, wchar_t separator) const;
};

// Writes the id's text (nothing for id 0 or a missing string).
std::wostream& operator<<(std::wostream& out, const string_id& id);

// One of the two lines of a text made of exactly two lines joined by LF.
struct string_line {
  string_id id;
  bool second = false;  // false: the first line

  // Throws std::invalid_argument("invalid format string") when the text
  // has no LF or more than one.
  std::wstring_view view() const;
  std::wstring str() const;
};

// One field of a text split at a separator.
struct string_field {
  string_id id;
  std::uint32_t index = 0;
  wchar_t separator = L',';
};

// A text given either as a pointer or as a string-resource id: a value below
// 0x10000 is an id, null is the empty text, anything else points to a
// terminated text owned by the caller.
class resource_string {
public:
  resource_string(const wchar_t* text_or_id = nullptr) noexcept : value_(text_or_id) {}
  resource_string(string_id id) noexcept;
  resource_string(const resource_string& other) : value_(other.value_) {}
  resource_string& operator=(const resource_string& other);

  bool is_id() const noexcept;
  // A terminated text: the pointer given, or the id's text loaded again on
  // every call (empty when missing). Valid until the next call.
  const wchar_t* c_str() const;

private:
  const wchar_t* value_;
  mutable std::wstring cache_;
};

// One argument of a format_text: feeds its value to the format object.
class format_argument {
public:
  virtual ~format_argument() = default;
  virtual void apply(boost::wformat& format) const = 0;
};

// A Boost.Format text taken from a string resource (whole, one line or one
// field) or given literally, with its arguments. The arguments are shared
// with the caller, so a format_text can be copied and kept.
struct format_text {
  std::variant<string_id, string_line, std::wstring, string_field> text;
  std::vector<std::shared_ptr<const format_argument>> arguments;

  // The source text unchanged when there are no arguments; else the text
  // formatted with them (surplus arguments ignored). Passes on Boost.Format's
  // exceptions and those of the text alternatives.
  std::wstring str() const;
};

}  // namespace mv

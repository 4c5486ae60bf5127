// The label text of the MFC extension controls.
#include <mv/format_label.hpp>

namespace mv {
namespace {
constexpr std::uint32_t label_pattern_id = 32229;
}

// The label pattern's inserts are filled with the two texts in order. A missing pattern resource
// is replaced by an empty pattern.
std::wstring format_label_text(const CString& first, const CString& second) {
  const auto [text, length] = find_string_resource(label_pattern_id);
  return format(text != nullptr ? text : L"", text != nullptr ? length : 0,
                std::wstring(first.GetString(), static_cast<std::size_t>(first.GetLength())),
                second.GetString());
}

CString format_label(const CString& first, const CString& second) {
  const std::wstring text = format_label_text(first, second);
  // The length is passed explicitly, so the CString holds exactly the formatted text.
  return CString(text.c_str(), static_cast<int>(text.size()));
}

}  // namespace mv

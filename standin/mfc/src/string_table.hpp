// The framework's string-table lookup (inside the framework library only).
#pragma once

#include <afx.h>

#include <string_view>

namespace afx_details {

// The whole text of a string resource of one module; empty when missing.
std::wstring_view find_string_in(HINSTANCE module, UINT id);

// The resource handle's text, else the executable's; empty when missing or
// empty in both.
std::wstring_view find_string(UINT id);

}  // namespace afx_details

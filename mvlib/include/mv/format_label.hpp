// The label text of the MFC extension controls: the library's label pattern
// filled with two texts, as a std::wstring or as an MFC CString.
#pragma once

#include <mv/format.hpp>

#include <afx.h>

#include <string>

namespace mv {

// The library's label pattern (string 32229) with first as %1% and second as
// %2%; empty when the pattern is missing.
std::wstring format_label_text(const CString& first, const CString& second);
CString format_label(const CString& first, const CString& second);

}  // namespace mv

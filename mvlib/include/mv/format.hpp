// Formatting of user texts with Boost.Format over wide strings (positional
// placeholders such as %1% and %|1$016x|), and the label text of the MFC
// extension controls.
#pragma once

#include <mv/resource.hpp>

#include <afx.h>

#include <boost/format.hpp>

#include <cstddef>
#include <string>

namespace mv {

// pattern[0, length) formatted with args in order. Surplus arguments are
// ignored; a malformed pattern (boost::io::bad_format_string) and missing
// arguments (boost::io::too_few_args) throw. A mv::string_id argument is
// written as its text.
template <class... Args>
std::wstring format(const wchar_t* pattern, std::size_t length, const Args&... args) {
  boost::wformat formatter(std::wstring(pattern, length));
  formatter.exceptions(boost::io::all_error_bits & ~boost::io::too_many_args_bit);
  (void)(formatter % ... % args);
  return formatter.str();
}

// The library's label pattern (string 32229) with first as %1% and second as
// %2%; empty when the pattern is missing.
std::wstring format_label_text(const CString& first, const CString& second);
CString format_label(const CString& first, const CString& second);

}  // namespace mv

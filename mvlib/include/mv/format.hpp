// Formatting of user texts with Boost.Format over wide strings (positional
// placeholders such as %1% and %|1$016x|). The label text of the MFC
// extension controls is in mv/format_label.hpp.
#pragma once

#include <mv/resource.hpp>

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

}  // namespace mv

// The user-facing text of any caught exception: the library's strings in the
// user-interface language, the system's texts in the system's.
#pragma once

#include <mv/error.hpp>

#include <boost/archive/archive_exception.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace mv {

// One line of text for a message box. Exceptions raised while composing it
// (memory, formatting, the framework's exception for a missing message
// string) pass to the caller.
std::wstring exception_message(const std::exception& e);

namespace details {

// By the error's category: the system text of a Win32 code or HRESULT, the
// library's text of a C run-time errno, else "No error message is
// available." with the value and the exception's text.
std::wstring system_error_message(const std::system_error& e);
std::wstring system_error_message(const boost::system::system_error& e);

// The framework's file text naming the one path, else the system-error text.
std::wstring filesystem_error_message(const std::filesystem::filesystem_error& e);

// The framework's file text of an error code (name may be null); empty when
// the framework has none.
std::wstring file_error_message(const std::error_code& code, const wchar_t* name);

std::wstring archive_exception_message(const archive_exception& e);

// The framework's archive text of a Boost archive exception code with the
// file's name (name may be null) as its insert.
std::wstring serialization_error_message(const boost::archive::archive_exception& e,
                                         const wchar_t* name);

// The exception's what() text as UTF-16: UTF-8 when well-formed, else the
// thread's ANSI code page.
std::wstring what_text(const std::exception& e);

}  // namespace details
}  // namespace mv

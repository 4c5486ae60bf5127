// Library start-up: the one-time steps that prepare a process for the library
// (error mode, process locale, start time, maker folders, common controls,
// application id, running-instance semaphore, COM error handler), and the
// application paths.
//
// A program takes the start-up by linking the object library `mv_startup`
// (an MFC program links `mv_mfc_startup`, which brings `mv_startup` along);
// their static objects run ahead of the program's own globals.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <mv/kernel_objects.hpp>

#include <boost/date_time/posix_time/ptime.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace mv {

// The application's identity: the version value "ApplicationId", else
// "ProductName", else the executable's stem. Empty before the start-up.
const std::wstring& application_id();

// Path of the running executable, read on every call.
std::filesystem::path module_path();

// The user's Documents folder, the common application-data folder + "Morvane"
// and the roaming application-data folder + "Morvane". The first call that
// succeeds fills a process-wide cache; none of them creates a folder. A folder
// that cannot be resolved throws std::system_error and is asked again later.
std::filesystem::path documents_folder();
std::filesystem::path common_data_folder();
std::filesystem::path user_data_folder();

// The moment the start-up ran: local time (microseconds) and the steady
// clock's reading then. Default values before the start-up.
boost::posix_time::ptime process_start_time();
std::chrono::steady_clock::time_point process_start_steady();

namespace details {

// Start-up entries. Each runs its step once per process and returns true.
bool initialize_runtime();
bool initialize_lib();

// The application step; runs only through the application once flag.
void initialize_application();
// Runs initialize_application under the application once flag (shared by
// the plain and the MFC flavour).
void run_application_step();

bool set_user_default_locale();
void capture_start_time();

// Makes the locale of the given name the global locale; a name the run time
// refuses falls back to the user-preferred locale, and when that is refused
// too, to the classic locale. True when the new global locale classifies
// narrow characters.
bool install_global_locale(const std::string& name);

// Version of Comctl32.dll: major << 16 | minor, 0 when it cannot be read.
std::uint32_t comctl32_version();

// The version the start-up check compares with 6.0: the reader's answer
// (comctl32_version unless a test installed another) with the Wine rule.
std::uint32_t effective_comctl32_version();
using comctl32_version_reader = std::uint32_t (*)();
// Replaces the version reader of the start-up check; null restores the
// default. Returns the previous reader.
comctl32_version_reader set_comctl32_version_reader(comctl32_version_reader reader);

// Wine's comctl32 reports 5.81 even when the manifest has loaded its version 6
// controls. Under Wine only, comctl32.dll redirected to the side-by-side
// version 6 assembly counts as version 6.0.
bool running_under_wine();
bool comctl32_redirected_to_v6();
std::uint32_t apply_wine_comctl32_rule(std::uint32_t version, bool under_wine,
                                       bool redirected_to_v6);

// The COM support classes' error handler: throws the HRESULT as
// std::system_error.
[[noreturn]] void __stdcall com_error_handler(HRESULT hr, IErrorInfo* info);

// The running-instance semaphore (mv::details::instance_semaphore) and its
// name (mv::details::instance_semaphore_name) live with the named kernel
// objects; the application step creates it.

// Full path of a module (null: the executable), asked with a buffer of the
// given capacity that grows until the whole path fits.
std::wstring module_file_name(HMODULE module, std::size_t capacity = MAX_PATH + 1);

// Shows "Initialization Error" and ends the process with exit code -11.
[[noreturn]] void initialization_error();

// Whether each start-up entry has returned (runtime, library, MFC flavour).
bool runtime_started();
bool lib_started();
bool mfc_lib_started();
void mark_mfc_lib_started();

}  // namespace details
}  // namespace mv

// The few foundation-library services of the user interface and the start-up
// that the setup application calls, behind one small header so that the
// engine does not depend on how the library spells them.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

namespace app_services {

// The application's identity string (it names the single-instance mutex).
std::wstring ApplicationId();
// Path of the running executable.
std::filesystem::path ModulePath();
// How many processes with this program's application id run, this one
// included (0 when that cannot be told).
unsigned RunningInstanceCount();
// A box with the text of an HRESULT or Win32 code.
void ErrorMessageBox(long code);
// Dispatches the messages waiting in the thread's queue.
void PumpMessages();
// Replaces the provider of the application icon of the library's windows.
void SetAppIconProvider(std::function<HICON()> provider);
// The icon the library's windows show (the provider's answer), or NULL.
HICON AppIcon();

}  // namespace app_services

// The command-line switches of the silent installation, shared by the elevated child that reads
// them and the worker that starts it.
#pragma once

#include <string>

inline constexpr const char* SwitchInstallGlobal = "installglobal";
inline constexpr const char* SwitchUSBDriver = "usbdriver";
inline constexpr const char* SwitchDesktopIcon = "desktopicon";

// The parameter text for the elevated child, such as "-installglobal -desktopicon".
std::wstring SilentInstallParameters(bool USBDrivers, bool DesktopIcon);

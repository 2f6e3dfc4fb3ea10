// The command-line switches of the silent installation, shared by the elevated child that reads
// them and the worker that starts it.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* SwitchInstallGlobal = "installglobal";
inline constexpr const char* SwitchUSBDriver = "usbdriver";
inline constexpr const char* SwitchDesktopIcon = "desktopicon";

// The switches for the elevated child, such as "-installglobal" and "-desktopicon".
std::vector<std::wstring> SilentInstallSwitches(bool USBDrivers, bool DesktopIcon);

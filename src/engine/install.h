// The installation procedure: everything that puts the product on the machine, in order.
#pragma once

#include "platform/platform.h"

#include <string>

// The path of a known folder. Throws "Unable to create target folder".
std::wstring GetKnownPath(platform::eKnownFolder FolderId);

// Installs the product for all users (Global) or the current user, with the USB driver setup
// and the desktop shortcut when asked. Throws one of the failure texts; the first failure ends
// the procedure and what earlier steps made stays.
void DoInstall(bool Global, bool USBDrivers, bool DesktopIcon);

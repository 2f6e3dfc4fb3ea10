// Runs the installation procedure and tells how it ended, for tests that compare outcomes.
#pragma once

#include "engine/install.h"

#include <string>

// The failure text DoInstall throws, or "" when it returns.
inline std::string InstallOutcome(bool Global, bool USBDrivers, bool DesktopIcon)
{
    try
    {
        DoInstall(Global, USBDrivers, DesktopIcon);
        return "";
    }
    catch (const char* text)
    {
        return text;
    }
}

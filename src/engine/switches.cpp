/*
 * Builds the elevated child's arguments, one list element per switch.
 */
#include "switches.h"

namespace
{
// Widens character by character, which suits plain ASCII names: "usbdriver" becomes L"-usbdriver".
std::wstring Switch(const char* Name)
{
    return L"-" + std::wstring(Name, Name + std::char_traits<char>::length(Name));
}
} // namespace

std::vector<std::wstring> SilentInstallSwitches(bool USBDrivers, bool DesktopIcon)
{
    std::vector<std::wstring> switches = {Switch(SwitchInstallGlobal)};
    if (USBDrivers)
        switches.push_back(Switch(SwitchUSBDriver));
    if (DesktopIcon)
        switches.push_back(Switch(SwitchDesktopIcon));
    return switches;
}

#include "switches.h"

namespace
{
std::wstring Switch(const char* Name)
{
    return L"-" + std::wstring(Name, Name + std::char_traits<char>::length(Name));
}
} // namespace

std::wstring SilentInstallParameters(bool USBDrivers, bool DesktopIcon)
{
    std::wstring parameters = Switch(SwitchInstallGlobal);
    if (USBDrivers)
        parameters += L" " + Switch(SwitchUSBDriver);
    if (DesktopIcon)
        parameters += L" " + Switch(SwitchDesktopIcon);
    return parameters;
}

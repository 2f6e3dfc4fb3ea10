// Prints "on" or "off": whether the system reports high contrast (SPI_GETHIGHCONTRAST), so that
// the window test can tell what this Wine makes of the flag in the registry.
#include <windows.h>

#include <cstdio>

int wmain()
{
    HIGHCONTRASTW highContrast = {};
    highContrast.cbSize = sizeof(highContrast);
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(highContrast), &highContrast, 0))
    {
        std::printf("SystemParametersInfo failed: %lu\n", GetLastError());
        return 1;
    }
    std::printf("%s\n", (highContrast.dwFlags & HCF_HIGHCONTRASTON) ? "on" : "off");
    return 0;
}

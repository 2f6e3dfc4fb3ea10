// The Windows layer's start-up and end.
#include "platform.h"
#include "platform_win.h"

#include <objbase.h>

namespace platform
{

namespace win
{
bool IsElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const cHandle tokenHandle(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}
} // namespace win

void StartUp()
{
    // Installers are started from download folders, where a planted DLL must not be picked up:
    // only System32 is searched, from before the toolkit loads any DLL on first use.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

void InitializeShellOnThread()
{
    CoInitialize(nullptr);
}

void ExitProcess(int Code)
{
    ::ExitProcess(UINT(Code));
}

} // namespace platform

// The control of the planted-DLL test: a program that imports the installer's delay-loaded DLLs
// the ordinary way. Started beside planted DLLs of those names, it loads them before its own code
// runs, which shows that the test would see a planted DLL if the installer loaded one.
#include <windows.h>

#include <bcrypt.h>
#include <commctrl.h>
#include <oleacc.h>
#include <uxtheme.h>

int main()
{
    DWORD handle = 0;
    unsigned char byte = 0;
    wchar_t role[8];
    // Called only so that each DLL is imported; the results do not matter.
    GetFileVersionInfoSizeW(L"kernel32.dll", &handle);
    IsThemeActive();
    GetRoleTextW(ROLE_SYSTEM_CLIENT, role, 8);
    BCryptGenRandom(nullptr, &byte, 1, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    InitCommonControls();
    return 0;
}

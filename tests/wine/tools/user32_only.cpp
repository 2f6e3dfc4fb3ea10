// The second control of the planted-DLL test: a program that imports nothing but the system's
// window library, as every windowed program does. The planted DLLs that it loads are loaded by
// that library itself (Wine's user32 imports version.dll and loads uxtheme.dll when it starts;
// Windows' user32 is a known DLL, whose dependencies come from the system's own copies).
#include <windows.h>

int main()
{
    return GetSystemMetrics(SM_CXSCREEN) > 0 ? 0 : 1;
}

/* A DLL that someone could plant beside the installer under the name of a system DLL: when it is
   loaded, it appends its name to the file named by OV_NI_DLL_MARKER. Every function it exports is
   one stub, so that a program importing the real DLL's functions still starts with it. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE Instance, DWORD Reason, LPVOID Reserved)
{
    (void)Reserved;
    if (Reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t marker[1024];
    char name[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(L"OV_NI_DLL_MARKER", marker, 1024);
    const DWORD nameLength = GetModuleFileNameA(Instance, name, MAX_PATH);
    if (length == 0 || length >= 1024 || nameLength == 0 || nameLength >= MAX_PATH)
        return TRUE;
    HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE)
    {
        DWORD written = 0;
        name[nameLength] = '\n';
        WriteFile(file, name, nameLength + 1, &written, NULL);
        CloseHandle(file);
    }
    return TRUE;
}

int MarkerStub(void)
{
    return 0;
}

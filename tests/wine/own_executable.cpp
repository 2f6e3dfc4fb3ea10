// Prints what the Windows layer answers for the program's own executable: its path, or "not
// found". With "swap" it first does what a new download over a running installer does: its own
// file is moved aside and another file is put under its name.
#include "platform/platform.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // As the installer does first: the running file's identity is noted.
    platform::StartUp();
    if (argc > 1 && std::strcmp(argv[1], "swap") == 0)
    {
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        const std::wstring aside = std::wstring(path, length) + L".old";
        if (length == 0 || length >= MAX_PATH || !MoveFileW(path, aside.c_str()) || !CopyFileW(aside.c_str(), path, TRUE))
        {
            std::printf("cannot swap the own file: error %lu\n", GetLastError());
            return 2;
        }
    }
    std::wstring path;
    if (platform::GetOwnExecutable(path))
        std::printf("found %ls\n", path.c_str());
    else
        std::printf("not found\n");
    return 0;
}

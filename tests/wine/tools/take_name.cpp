// Takes the name that installations once took turns on, as any program of any user could, and
// keeps it until it is ended: a mutex that it owns and never releases, or an event of that name.
// The file given is made once the name is taken.
//   take_name.exe mutex|event <file made when taken>
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    const std::wstring kind = argc == 3 ? argv[1] : L"";
    if (kind != L"mutex" && kind != L"event")
    {
        std::fprintf(stderr, "usage: take_name.exe mutex|event <file made when taken>\n");
        return 2;
    }
    const wchar_t* const name = L"Global\\ov_ni-installation";
    const HANDLE taken = kind == L"mutex" ? CreateMutexW(nullptr, TRUE, name) : CreateEventW(nullptr, TRUE, FALSE, name);
    if (taken == nullptr || GetLastError() == ERROR_ALREADY_EXISTS)
    {
        std::fprintf(stderr, "the name cannot be taken: error %lu\n", GetLastError());
        return 1;
    }
    const HANDLE made = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(made);
    Sleep(INFINITE);
    return 0;
}

// Starts a program the way a deployment tool might, waits for it and prints its whole 32-bit exit
// code ("exit code 0x00000000"), which Wine's own exit status cuts to 8 bits.
//   launch.exe [--unread-stderr] [--temp long|file|control] <program> [arguments]
// --unread-stderr: standard error is a pipe that nobody reads while the program runs; afterwards
//                  what waits in it is printed after the exit code.
// --temp: TEMP and TMP are unusable for the program: a path far longer than Windows' paths, an
//         existing file, or a path with control characters.
#include <windows.h>

#include <cstdio>
#include <string>

namespace
{
std::wstring UnusableTemp(const std::wstring& Kind)
{
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    if (Kind == L"long")
        return L"C:\\" + std::wstring(3000, L'a');
    if (Kind == L"file")
        return own;
    if (Kind == L"control")
        return L"C:\\te\x01mp\x7f\\x";
    return L"";
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    bool unreadStderr = false;
    int first = 1;
    for (; first < argc && argv[first][0] == L'-' && argv[first][1] == L'-'; ++first)
    {
        const std::wstring option = argv[first];
        if (option == L"--unread-stderr")
            unreadStderr = true;
        else if (option == L"--temp" && first + 1 < argc && !UnusableTemp(argv[first + 1]).empty())
        {
            const std::wstring temp = UnusableTemp(argv[++first]);
            SetEnvironmentVariableW(L"TEMP", temp.c_str());
            SetEnvironmentVariableW(L"TMP", temp.c_str());
        }
        else
            break;
    }
    if (first >= argc)
    {
        std::fprintf(stderr, "usage: launch.exe [--unread-stderr] [--temp long|file|control] <program> [arguments]\n");
        return 2;
    }
    std::wstring commandLine;
    for (int i = first; i < argc; ++i)
        commandLine += (i > first ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (unreadStderr)
    {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
            return 2;
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = writeEnd;
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[first], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    {
        std::fprintf(stderr, "the program did not start: error %lu\n", GetLastError());
        return 2;
    }
    if (writeEnd != nullptr)
        CloseHandle(writeEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    std::printf("exit code 0x%08lx\n", exitCode);
    DWORD waiting = 0;
    if (readEnd != nullptr && PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0)
    {
        std::string report(waiting, '\0');
        DWORD bytesRead = 0;
        ReadFile(readEnd, report.data(), waiting, &bytesRead, nullptr);
        std::fwrite(report.data(), 1, bytesRead, stdout);
    }
    return 0;
}

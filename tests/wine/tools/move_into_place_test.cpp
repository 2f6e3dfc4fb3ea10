// The Windows layer's last write step in a folder of the test's own, against a program that runs
// from the file being replaced: the test copies itself there and starts the copy, which waits.
//   move_into_place_test.exe <empty folder>
#include "platform/platform_win.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace
{
const wchar_t* const waitSwitch = L"--wait";

std::string ReadAll(const std::wstring& Path)
{
    std::ifstream file(Path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::wstring& Path, const std::string& Content)
{
    std::ofstream(Path.c_str(), std::ios::binary) << Content;
}

std::wstring OwnPath()
{
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// The names in Folder, without "." and "..".
std::set<std::wstring> Names(const std::wstring& Folder)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((Folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
            names.insert(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

void Clear(const std::wstring& Folder)
{
    for (const std::wstring& name : Names(Folder))
        DeleteFileW((Folder + L"\\" + name).c_str());
}

// "ov_ni.exe.<suffix>.old", the name under which the old program is moved aside.
bool IsAside(const std::wstring& Name)
{
    const std::wstring start = L"ov_ni.exe.";
    const std::wstring end = L".old";
    return Name.size() > start.size() + end.size() && Name.compare(0, start.size(), start) == 0 &&
           Name.compare(Name.size() - end.size(), end.size(), end) == 0;
}

// A copy of this program at Path, started and waiting; null when it could not be started.
HANDLE StartWaitingCopy(const std::wstring& Path)
{
    if (!CopyFileW(OwnPath().c_str(), Path.c_str(), FALSE))
        return nullptr;
    std::wstring commandLine = L"\"" + Path + L"\" " + waitSwitch;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(Path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    CloseHandle(process.hThread);
    // Its image is mapped once it waits for input idle or has run a moment.
    Sleep(500);
    return process.hProcess;
}

int failures = 0;

void Expect(bool Holds, const char* Case, const char* What)
{
    if (Holds)
        return;
    std::printf("FAIL [%s]: %s\n", Case, What);
    ++failures;
}

enum class eEarlier
{
    None,     // no file at the target yet
    Idle,     // an earlier file that nothing uses
    Running   // an earlier program that runs
};

struct cCase
{
    const char* name;
    eEarlier earlier;
    bool written;       // whether the new file exists (false: the move into place fails)
    bool succeeds;
};

const cCase cases[] = {
    {"first installation", eEarlier::None, true, true},
    {"earlier file replaced", eEarlier::Idle, true, true},
    {"running program replaced", eEarlier::Running, true, true},
    {"running program, new file missing: moved back", eEarlier::Running, false, false},
    {"idle file, new file missing: unchanged", eEarlier::Idle, false, false},
};
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc == 2 && std::wstring(argv[1]) == waitSwitch)
    {
        Sleep(INFINITE);
        return 0;
    }
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: move_into_place_test.exe <empty folder>\n");
        return 2;
    }
    const std::wstring folder = argv[1];
    const std::wstring target = folder + L"\\ov_ni.exe";
    const std::wstring written = folder + L"\\ov_ni.exe.1-2.tmp";
    const std::string newContent = "the new program";

    for (const cCase& c : cases)
    {
        Clear(folder);
        HANDLE running = nullptr;
        if (c.earlier == eEarlier::Idle)
            WriteAll(target, "the earlier program");
        if (c.earlier == eEarlier::Running)
        {
            running = StartWaitingCopy(target);
            Expect(running != nullptr, c.name, "the earlier program does not run");
        }
        const std::string earlier = ReadAll(target);
        if (c.written)
            WriteAll(written, newContent);

        Expect(platform::win::MoveIntoPlace(written, target) == c.succeeds, c.name, "wrong outcome");
        Expect(ReadAll(target) == (c.succeeds ? newContent : earlier), c.name,
               c.succeeds ? "the new file is not in place" : "the earlier file was changed");
        std::set<std::wstring> names = Names(folder);
        names.erase(L"ov_ni.exe");
        // A running program's old file may stay aside until it has ended; nothing else may be left.
        const bool onlyAnAside = names.empty() || (c.succeeds && c.earlier == eEarlier::Running && names.size() == 1 &&
                                                   IsAside(*names.begin()));
        Expect(onlyAnAside, c.name, "stray files beside ov_ni.exe");
        if (running != nullptr)
        {
            Expect(WaitForSingleObject(running, 0) == WAIT_TIMEOUT, c.name, "the running program has ended");
            TerminateProcess(running, 0);
            WaitForSingleObject(running, INFINITE);
            CloseHandle(running);
            // The next installation, once the program has ended, leaves nothing beside it.
            WriteAll(written, newContent);
            Expect(platform::win::MoveIntoPlace(written, target), c.name, "the next installation failed");
            Expect(Names(folder) == std::set<std::wstring>{L"ov_ni.exe"}, c.name,
                   "the next installation leaves files beside ov_ni.exe");
        }
    }

    // Only the files that an installation moved aside are deleted, not others of similar names.
    const char* const leftoverCase = "leftovers of an earlier installation";
    Clear(folder);
    const std::set<std::wstring> others = {L"ov_ni.exe.old", L"ov_ni.exe.tmp", L"other.exe.1-2.old", L"ov_ni.exe.x.old.txt"};
    for (const std::wstring& name : others)
        WriteAll(folder + L"\\" + name, "not ours");
    WriteAll(folder + L"\\ov_ni.exe.77-1234.old", "moved aside by an earlier installation");
    WriteAll(written, newContent);
    Expect(platform::win::MoveIntoPlace(written, target), leftoverCase, "failed");
    std::set<std::wstring> expected = others;
    expected.insert(L"ov_ni.exe");
    Expect(Names(folder) == expected, leftoverCase, "wrong files deleted or kept");

    Clear(folder);
    if (failures == 0)
        std::printf("all move-into-place cases passed\n");
    return failures == 0 ? 0 : 1;
}

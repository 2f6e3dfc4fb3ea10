// The Windows layer's last write step in a folder of the test's own, against a program that runs
// from the file being replaced: the test copies itself there and starts the copy, which waits.
// Then what runs that were cut short leave there, against the next installation's writer.
//   move_into_place_test.exe <empty folder>
// With --killed-replacement it leaves beside an installed program what a replacement killed
// between its two moves leaves: the program moved aside and no file under its name, and the
// temporary file of a run killed while writing.
//   move_into_place_test.exe --killed-replacement <installed program>
#include "platform/platform.h"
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

// "ov_ni.exe.<mark and suffix>.old", the name under which the old program is moved aside.
bool IsAside(const std::wstring& Name, const std::wstring& Folder)
{
    const std::wstring own = platform::win::OwnNameBeside(Folder + L"\\ov_ni.exe", platform::win::eOwnFile::MovedAside);
    const std::wstring start = own.substr(Folder.size() + 1, own.find_last_of(L'~') + 1 - Folder.size() - 1);
    const std::wstring end = L".old";
    return Name.size() > start.size() + end.size() && Name.compare(0, start.size(), start) == 0 &&
           Name.compare(Name.size() - end.size(), end.size(), end) == 0;
}

// The name that the run numbered Run of a killed installation left beside Target, as the Windows
// layer names its files: the run's number goes in front of the process number.
std::wstring KilledRunName(const std::wstring& Target, platform::win::eOwnFile Kind, int Run)
{
    std::wstring name = platform::win::OwnNameBeside(Target, Kind);
    return name.insert(name.find_last_of(L'~') + 1, std::to_wstring(Run));
}

void SetWriteTime(const std::wstring& Path, ULONGLONG Time)
{
    const HANDLE file = CreateFileW(Path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const FILETIME time{DWORD(Time), DWORD(Time >> 32)};
    SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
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
    if (argc == 3 && std::wstring(argv[1]) == L"--killed-replacement")
    {
        const std::wstring program = argv[2];
        const std::string content = ReadAll(program);
        WriteAll(platform::win::OwnNameBeside(program, platform::win::eOwnFile::Temporary), content.substr(0, content.size() / 2));
        return MoveFileW(program.c_str(), platform::win::OwnNameBeside(program, platform::win::eOwnFile::MovedAside).c_str()) ? 0 : 1;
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
                                                   IsAside(*names.begin(), folder));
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

    using platform::win::eOwnFile;
    // Only the files that an installation moved aside are deleted, not others of similar names:
    // a person's copies of earlier versions among them.
    const char* const leftoverCase = "leftovers of an earlier installation";
    Clear(folder);
    const std::set<std::wstring> others = {L"ov_ni.exe.old",         L"ov_ni.exe.tmp",        L"other.exe.1-2.old",
                                           L"ov_ni.exe.x.old.txt",   L"ov_ni.exe.2.7.old",    L"ov_ni.exe.backup.old",
                                           L"ov_ni.exe.1-2.old",     L"ov_ni.exe.77-1234.old", L"ov_ni.exe.3-4.tmp"};
    for (const std::wstring& name : others)
        WriteAll(folder + L"\\" + name, "not ours");
    WriteAll(KilledRunName(target, eOwnFile::MovedAside, 1), "moved aside by an earlier installation");
    WriteAll(written, newContent);
    Expect(platform::win::MoveIntoPlace(written, target), leftoverCase, "failed");
    std::set<std::wstring> expected = others;
    expected.insert(L"ov_ni.exe");
    Expect(Names(folder) == expected, leftoverCase, "wrong files deleted or kept");

    // A run killed between moving the old program aside and moving the new one in left no program
    // at all; more killed runs left their temporary files. The next installation puts the newest
    // complete program back before anything else, so that even a writer that then fails (here: one
    // that is given up) leaves it in place, and removes the rest of what is ours.
    const char* const killedCase = "killed between moving aside and moving in";
    Clear(folder);
    for (const std::wstring& name : others)
        WriteAll(folder + L"\\" + name, "not ours");
    const std::wstring older = KilledRunName(target, eOwnFile::MovedAside, 1);
    const std::wstring newer = KilledRunName(target, eOwnFile::MovedAside, 2);
    WriteAll(older, "an older program");
    WriteAll(newer, "the program before the killed run");
    SetWriteTime(older, 133000000000000000ULL);
    SetWriteTime(newer, 133100000000000000ULL);
    WriteAll(KilledRunName(target, eOwnFile::Temporary, 3), "the half-written program of a killed run");
    {
        platform::cProgramFileWriter givenUp(target, platform::eAudience::Everyone);
    }
    Expect(ReadAll(target) == "the program before the killed run", killedCase, "the newest program is not back");
    Expect(Names(folder) == expected, killedCase, "wrong files deleted or kept");
    Expect(platform::WriteProgramFile(target, newContent.data(), uint32_t(newContent.size()), platform::eAudience::Everyone),
           killedCase, "the next installation failed");
    Expect(ReadAll(target) == newContent && Names(folder) == expected, killedCase,
           "the next installation left the wrong files");

    // A temporary file that a live installation still writes is held open without delete sharing:
    // it stays, and a dead one goes.
    const char* const liveCase = "temporary file of a live installation";
    Clear(folder);
    const std::wstring live = KilledRunName(target, eOwnFile::Temporary, 4);
    const HANDLE liveFile = CreateFileW(live.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    Expect(liveFile != INVALID_HANDLE_VALUE, liveCase, "cannot make the live file");
    WriteAll(KilledRunName(target, eOwnFile::Temporary, 5), "dead");
    Expect(platform::WriteProgramFile(target, newContent.data(), uint32_t(newContent.size()), platform::eAudience::Everyone),
           liveCase, "the installation failed");
    Expect(Names(folder) == std::set<std::wstring>{L"ov_ni.exe", live.substr(folder.size() + 1)}, liveCase,
           "the live file was deleted, or the dead one kept");
    CloseHandle(liveFile);

    Clear(folder);
    if (failures == 0)
        std::printf("all move-into-place cases passed\n");
    return failures == 0 ? 0 : 1;
}

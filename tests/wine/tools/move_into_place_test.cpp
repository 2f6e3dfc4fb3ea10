// The Windows layer's program file writer, its last step above all, in a folder of the test's own:
// what is at the target (nothing, an idle file, a program that runs from it, a file held open for
// good or for a moment, a folder, a read-only file) against the outcome and what is left there.
// Then what runs that were cut short leave there, against the next installation's writer, also
// where the temporary names are longer than the classic path limit.
//   move_into_place_test.exe <empty folder>
// With --wait it waits for ever: the program that runs from the file being replaced.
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

// Empties Folder, one level of folders included.
void Clear(const std::wstring& Folder)
{
    for (const std::wstring& name : Names(Folder))
    {
        const std::wstring path = Folder + L"\\" + name;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        for (const std::wstring& inner : Names(path))
            DeleteFileW((path + L"\\" + inner).c_str());
        if (!RemoveDirectoryW(path.c_str()))
            DeleteFileW(path.c_str());
    }
}

// The name that the run numbered Run of a killed installation left beside Target, as the Windows
// layer names its temporary files: the run's number goes in front of the process number.
std::wstring KilledRunName(const std::wstring& Target, int Run)
{
    std::wstring name = platform::win::TemporaryNameBeside(Target);
    return name.insert(name.find_last_of(L'~') + 1, std::to_wstring(Run));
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
    // Its image is mapped once it has run a moment.
    Sleep(500);
    return process.hProcess;
}

// Holds the file at Path open, as another program reading it does, with every sharing allowed.
HANDLE HoldOpen(const std::wstring& Path)
{
    return CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

DWORD WINAPI CloseAfterAMoment(void* File)
{
    Sleep(300);
    CloseHandle(File);
    return 0;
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
    None,       // no file at the target yet
    Idle,       // an earlier file that nothing uses
    Running,    // an earlier program that runs
    HeldOpen,   // an earlier file that another program keeps open
    HeldBriefly, // an earlier file that another program closes after a moment
    Folder,     // a folder of the target's name, with a file in it
    ReadOnly    // a read-only earlier file
};

struct cCase
{
    const char* name;
    eEarlier earlier;
    bool succeeds;
};

const cCase cases[] = {
    {"first installation", eEarlier::None, true},
    {"earlier file replaced", eEarlier::Idle, true},
    {"running program stays", eEarlier::Running, false},
    {"file held open stays", eEarlier::HeldOpen, false},
    {"file held for a moment replaced", eEarlier::HeldBriefly, true},
    {"folder stays", eEarlier::Folder, false},
    {"read-only file stays", eEarlier::ReadOnly, false},
};

// Makes what the case finds at Target; the process or the handle that keeps it in use, if any.
HANDLE MakeEarlier(const cCase& Case, const std::wstring& Target)
{
    switch (Case.earlier)
    {
    case eEarlier::None:
        return nullptr;
    case eEarlier::Running:
        return StartWaitingCopy(Target);
    case eEarlier::Folder:
        CreateDirectoryW(Target.c_str(), nullptr);
        WriteAll(Target + L"\\inside", "a file in the folder");
        return nullptr;
    default:
        break;
    }
    WriteAll(Target, "the earlier program");
    if (Case.earlier == eEarlier::ReadOnly)
        SetFileAttributesW(Target.c_str(), FILE_ATTRIBUTE_READONLY);
    if (Case.earlier == eEarlier::HeldOpen)
        return HoldOpen(Target);
    if (Case.earlier == eEarlier::HeldBriefly)
    {
        const HANDLE file = HoldOpen(Target);
        const HANDLE closer = CreateThread(nullptr, 0, CloseAfterAMoment, file, 0, nullptr);
        CloseHandle(closer);
    }
    return nullptr;
}

// Everything at Target: the file's bytes, or the folder's names, and the attributes.
std::string StateOf(const std::wstring& Target)
{
    std::string state = std::to_string(GetFileAttributesW(Target.c_str()) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    for (const std::wstring& name : Names(Target))
        state += " " + std::string(name.begin(), name.end());
    return state + " " + ReadAll(Target);
}

bool WriteNew(const std::wstring& Target, const std::string& Content)
{
    return platform::WriteProgramFile(Target, Content.data(), uint32_t(Content.size()));
}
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
    const std::string newContent = "the new program";

    for (const cCase& c : cases)
    {
        Clear(folder);
        const HANDLE inUse = MakeEarlier(c, target);
        Expect((inUse != nullptr && inUse != INVALID_HANDLE_VALUE) ==
                   (c.earlier == eEarlier::Running || c.earlier == eEarlier::HeldOpen),
               c.name, "the earlier file is not in use as the case needs");
        const std::string earlier = StateOf(target);

        Expect(WriteNew(target, newContent) == c.succeeds, c.name, "wrong outcome");
        Expect(c.succeeds ? ReadAll(target) == newContent : StateOf(target) == earlier, c.name,
               c.succeeds ? "the new file is not in place" : "what was at the target was changed");
        // Nothing of the installation's is left beside it, whatever the outcome.
        Expect(Names(folder) == std::set<std::wstring>{L"ov_ni.exe"}, c.name, "stray files beside ov_ni.exe");
        if (c.earlier == eEarlier::Running)
        {
            Expect(WaitForSingleObject(inUse, 0) == WAIT_TIMEOUT, c.name, "the running program has ended");
            TerminateProcess(inUse, 0);
            WaitForSingleObject(inUse, INFINITE);
        }
        if (inUse != nullptr && inUse != INVALID_HANDLE_VALUE)
        {
            CloseHandle(inUse);
            // Once nothing uses the old file any more, the next installation replaces it.
            Expect(WriteNew(target, newContent) && ReadAll(target) == newContent, c.name,
                   "the next installation, with the old file unused, failed");
        }
    }

    // A writer that is given up before its last step leaves nothing, and the old file as it was.
    const char* const givenUpCase = "writer given up";
    Clear(folder);
    WriteAll(target, "the earlier program");
    {
        platform::cProgramFileWriter givenUp(target);
        Expect(givenUp.Write(newContent.data(), newContent.size()), givenUpCase, "the write failed");
    }
    Expect(ReadAll(target) == "the earlier program" && Names(folder) == std::set<std::wstring>{L"ov_ni.exe"},
           givenUpCase, "the old file changed, or the temporary file stayed");

    // Killed runs left their temporary files: the next writer deletes those beside its own target
    // and only them; not files of similar names (a person's copies of earlier versions among
    // them), nor the temporary file of another target in the same folder, nor one that a live
    // installation still writes, which it holds open without delete sharing.
    const char* const leftoverCase = "temporary files of killed runs";
    Clear(folder);
    std::set<std::wstring> others = {L"ov_ni.exe.old",       L"ov_ni.exe.tmp",     L"other.exe.1-2.tmp",
                                     L"ov_ni.exe.x.tmp.txt", L"ov_ni.exe.2.7.tmp", L"ov_ni.exe.backup.tmp",
                                     L"ov_ni.exe.1-2.tmp",   L"ov_ni.exe.77-1234.old"};
    others.insert(KilledRunName(folder + L"\\ov_ni.lnk", 1).substr(folder.size() + 1));
    for (const std::wstring& name : others)
        WriteAll(folder + L"\\" + name, "not ours");
    WriteAll(KilledRunName(target, 1), "the half-written program of a killed run");
    WriteAll(KilledRunName(target, 2), "another");
    const std::wstring live = KilledRunName(target, 3);
    const HANDLE liveFile = CreateFileW(live.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    Expect(liveFile != INVALID_HANDLE_VALUE, leftoverCase, "cannot make the live file");
    Expect(WriteNew(target, newContent), leftoverCase, "the installation failed");
    std::set<std::wstring> expected = others;
    expected.insert(L"ov_ni.exe");
    expected.insert(live.substr(folder.size() + 1));
    Expect(Names(folder) == expected, leftoverCase, "the wrong files were deleted or kept");
    CloseHandle(liveFile);

    // A target within the classic path limit whose temporary names reach beyond it: the file is
    // written and moved into place, and a killed run's file beside it is deleted.
    const char* const longCase = "temporary names beyond the path limit";
    Clear(folder);
    const std::wstring deep = folder + L"\\" + std::wstring(MAX_PATH - 13 - folder.size(), L'd');
    const std::wstring deepTarget = deep + L"\\ov_ni.exe";
    Expect(CreateDirectoryW(deep.c_str(), nullptr) && deepTarget.size() < MAX_PATH &&
               KilledRunName(deepTarget, 1).size() >= MAX_PATH,
           longCase, "cannot make the folder, or the names are not as the case needs");
    WriteAll(KilledRunName(deepTarget, 1), "the half-written program of a killed run");
    Expect(WriteNew(deepTarget, newContent) && ReadAll(deepTarget) == newContent &&
               Names(deep) == std::set<std::wstring>{L"ov_ni.exe"},
           longCase, "not written, or the killed run's file stayed");

    Clear(folder);
    if (failures == 0)
        std::printf("all move-into-place cases passed\n");
    return failures == 0 ? 0 : 1;
}

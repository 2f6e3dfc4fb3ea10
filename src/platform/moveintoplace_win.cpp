// The last step of writing a file on Windows: the complete file takes the place of the old one,
// also when the old one is a program that is running. And the clean-up after runs cut short.
#include "platform_win.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace platform::win
{

namespace
{
// Between the target's name and the run's own part of the name: "<target>.~ov_ni-5e0c7a91~".
const wchar_t* const ownMark = L".~ov_ni-5e0c7a91~";
// FileRenameInfoEx, which the MinGW headers show only for a Windows version they cannot name.
const auto fileRenameInfoEx = FILE_INFO_BY_HANDLE_CLASS(22);

const wchar_t* EndingOf(eOwnFile Kind)
{
    return Kind == eOwnFile::Temporary ? L".tmp" : L".old";
}

bool IsDigits(const std::wstring& Text)
{
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Whether Name is "<TargetName><mark><process>-<ticks><ending>", as OwnNameBeside makes them.
bool IsOwnName(const std::wstring& Name, const std::wstring& TargetName, eOwnFile Kind)
{
    const std::wstring start = TargetName + ownMark;
    const std::wstring ending = EndingOf(Kind);
    if (Name.size() <= start.size() + ending.size() || Name.compare(0, start.size(), start) != 0 ||
        Name.compare(Name.size() - ending.size(), ending.size(), ending) != 0)
        return false;
    const std::wstring middle = Name.substr(start.size(), Name.size() - start.size() - ending.size());
    const size_t dash = middle.find(L'-');
    return dash != std::wstring::npos && IsDigits(middle.substr(0, dash)) && IsDigits(middle.substr(dash + 1));
}

struct cOwnFile
{
    std::wstring mPath;
    FILETIME mWritten;
};

// The plain files of ours of that kind beside Target. The search also matches short 8.3 names;
// only the long names count.
std::vector<cOwnFile> OwnFilesBeside(const std::wstring& Target, eOwnFile Kind)
{
    const size_t nameStart = Target.find_last_of(L'\\') + 1;
    const std::wstring folder = Target.substr(0, nameStart);
    const std::wstring targetName = Target.substr(nameStart);
    std::vector<cOwnFile> files;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((Target + ownMark + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return files;
    do
    {
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            IsOwnName(found.cFileName, targetName, Kind))
            files.push_back({folder + found.cFileName, found.ftLastWriteTime});
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return files;
}

// Deletes the files of ours of that kind beside Target that nothing holds or runs any more.
void DeleteUnused(const std::wstring& Target, eOwnFile Kind)
{
    for (const cOwnFile& file : OwnFilesBeside(Target, Kind))
        DeleteFileW(file.mPath.c_str());
}

// Renames Written over Target with POSIX semantics, which also replaces a file that others have
// open with delete sharing, in one step. Only NTFS on Windows 10 and later knows it.
bool ReplaceWithPosixSemantics(const std::wstring& Written, const std::wstring& Target)
{
    const HANDLE file = CreateFileW(Written.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const size_t nameBytes = Target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(nameBytes);
    std::copy(Target.begin(), Target.end(), rename->FileName);
    const bool renamed = SetFileInformationByHandle(file, fileRenameInfoEx, rename, DWORD(buffer.size())) != 0;
    CloseHandle(file);
    return renamed;
}

// One step, so that a file is at Target at every moment. It fails when the old file is in use in
// a way that even a POSIX rename cannot replace, such as a running program.
bool Replace(const std::wstring& Written, const std::wstring& Target)
{
    return ReplaceWithPosixSemantics(Written, Target) ||
           MoveFileExW(Written.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
} // namespace

std::wstring OwnNameBeside(const std::wstring& Target, eOwnFile Kind)
{
    return Target + ownMark + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
           EndingOf(Kind);
}

void RecoverEarlierRuns(const std::wstring& Target)
{
    // A run killed between moving the old program aside and moving the new one in left none at
    // Target: the newest that was complete goes back first.
    const std::vector<cOwnFile> asides = OwnFilesBeside(Target, eOwnFile::MovedAside);
    if (!asides.empty() && GetFileAttributesW(Target.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetLastError() == ERROR_FILE_NOT_FOUND)
    {
        const cOwnFile& newest = *std::max_element(asides.begin(), asides.end(), [](const cOwnFile& a, const cOwnFile& b) {
            return CompareFileTime(&a.mWritten, &b.mWritten) < 0;
        });
        MoveFileExW(newest.mPath.c_str(), Target.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    DeleteUnused(Target, eOwnFile::Temporary);
    DeleteUnused(Target, eOwnFile::MovedAside);
}

bool MoveIntoPlace(const std::wstring& Written, const std::wstring& Target)
{
    DeleteUnused(Target, eOwnFile::MovedAside);
    if (Replace(Written, Target))
        return true;
    const std::wstring aside = OwnNameBeside(Target, eOwnFile::MovedAside);
    if (!MoveFileExW(Target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
        return false;
    // Until the next line has run, no file is at Target; a run killed here is put right by the
    // next one (RecoverEarlierRuns).
    if (!Replace(Written, Target))
    {
        // The outcome is the old program exactly as it was, or the new one.
        MoveFileExW(aside.c_str(), Target.c_str(), MOVEFILE_WRITE_THROUGH);
        return false;
    }
    if (!DeleteFileW(aside.c_str()) && IsElevated())
        MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return true;
}

} // namespace platform::win

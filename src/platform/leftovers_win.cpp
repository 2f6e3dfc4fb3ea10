// The names the Windows layer gives its files and folders for a while, and the clean-up that
// removes those of earlier runs that were cut short: only names with our mark, and only what
// nothing holds or runs any more. A program moved aside by a run killed mid-replacement is put back.
#include "platform.h"
#include "platform_win.h"

#include <algorithm>
#include <cwchar>
#include <vector>

namespace platform
{

namespace
{
using win::cFolderEntries;
using win::cHandle;
using win::eOwnFile;

// Between the target's name and the run's own part of the name: "<target>.~ov_ni-5e0c7a91~".
const wchar_t* const ownMark = L".~ov_ni-5e0c7a91~";
constexpr size_t launchFolderDigits = 32;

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
    const cPathParts target = SplitPath(Target);
    std::vector<cOwnFile> files;
    cFolderEntries entries(Target + ownMark + L"*");
    while (const WIN32_FIND_DATAW* found = entries.Next())
        if (!(found->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            IsOwnName(found->cFileName, target.mName, Kind))
            files.push_back({target.mFolder + found->cFileName, found->ftLastWriteTime});
    return files;
}

bool IsLaunchFolderName(const std::wstring& Name)
{
    const size_t start = std::wcslen(win::launchFolderStart);
    return Name.size() == start + launchFolderDigits && Name.compare(0, start, win::launchFolderStart) == 0 &&
           Name.find_first_not_of(L"0123456789abcdef", start) == std::wstring::npos;
}

// Removes an earlier run's launch folder with what is in it, unless its setup program still runs.
// While its files are deleted, the folder is held open without delete sharing, so that nobody can
// rename it and put another folder, or a link to one, under its name; a link is never followed.
void RemoveLaunchFolder(const std::wstring& Folder)
{
    cHandle folder(CreateFileW(Folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!folder.IsValid() || !GetFileInformationByHandle(folder.Get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    {
        cFolderEntries entries(Folder + L"\\*");
        while (const WIN32_FIND_DATAW* found = entries.Next())
            if (!(found->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                DeleteFileW((Folder + L"\\" + found->cFileName).c_str());
    }
    // Refused while anything is left in it, such as a setup program that runs. Whatever might
    // be under the name once the hold has ended, this removes at most an empty folder or a link.
    folder.Close();
    RemoveDirectoryW(Folder.c_str());
}
} // namespace

namespace win
{
const wchar_t* const launchFolderStart = L"ov_ni-";

std::wstring OwnNameBeside(const std::wstring& Target, eOwnFile Kind)
{
    return Target + ownMark + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
           EndingOf(Kind);
}

void DeleteUnused(const std::wstring& Target, eOwnFile Kind)
{
    for (const cOwnFile& file : OwnFilesBeside(Target, Kind))
        DeleteFileW(file.mPath.c_str());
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

void RemoveEarlierLaunchFolders(const std::wstring& Parent)
{
    cFolderEntries entries(Parent + launchFolderStart + L"*");
    while (const WIN32_FIND_DATAW* found = entries.Next())
        if ((found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsLaunchFolderName(found->cFileName))
            RemoveLaunchFolder(Parent + found->cFileName);
}
} // namespace win

bool RemoveLeftoversOfEarlierRuns(const std::vector<std::wstring>& Targets)
{
    for (const std::wstring& target : Targets)
        win::RecoverEarlierRuns(target);
    // Launch folders are made, and so can be removed, only where elevated runs keep them.
    std::wstring launchFolders;
    if (win::IsElevated() && win::GetSystemTempFolder(launchFolders))
        win::RemoveEarlierLaunchFolders(launchFolders);
    return true;
}

} // namespace platform

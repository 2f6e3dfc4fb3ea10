// The names the Windows layer gives its files and folders for a while, and the clean-up that
// removes those of earlier runs that were cut short: only names with our mark, and only what
// nothing holds or runs any more.
#include "platform.h"
#include "platform_win.h"

#include <algorithm>
#include <cwchar>

namespace platform
{

namespace
{
using win::cFolderEntries;
using win::cHandle;

// Between the target's name and the run's own part of the name: "<target>.~ov_ni-5e0c7a91~".
const wchar_t* const ownMark = L".~ov_ni-5e0c7a91~";
const wchar_t* const temporaryEnding = L".tmp";
constexpr size_t launchFolderDigits = 32;

bool IsDigits(const std::wstring& Text)
{
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Whether Name is "<TargetName><mark><process>-<ticks>.tmp", as TemporaryNameBeside makes them.
bool IsTemporaryName(const std::wstring& Name, const std::wstring& TargetName)
{
    const std::wstring start = TargetName + ownMark;
    const std::wstring ending = temporaryEnding;
    if (Name.size() <= start.size() + ending.size() || Name.compare(0, start.size(), start) != 0 ||
        Name.compare(Name.size() - ending.size(), ending.size(), ending) != 0)
        return false;
    const std::wstring middle = Name.substr(start.size(), Name.size() - start.size() - ending.size());
    const size_t dash = middle.find(L'-');
    return dash != std::wstring::npos && IsDigits(middle.substr(0, dash)) && IsDigits(middle.substr(dash + 1));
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

std::wstring TemporaryNameBeside(const std::wstring& Target)
{
    return Target + ownMark + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
           temporaryEnding;
}

void DeleteUnusedTemporaries(const std::wstring& Target)
{
    // The search also matches short 8.3 names; only the long names count. Plain files only.
    const cPathParts target = SplitPath(Target);
    cFolderEntries entries(Target + ownMark + L"*");
    while (const WIN32_FIND_DATAW* found = entries.Next())
        if (!(found->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            IsTemporaryName(found->cFileName, target.mName))
            DeleteFileW((target.mFolder + found->cFileName).c_str());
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
        win::DeleteUnusedTemporaries(target);
    // Launch folders are made, and so can be removed, only where elevated runs keep them.
    std::wstring launchFolders;
    if (win::IsElevated() && win::GetSystemTempFolder(launchFolders))
        win::RemoveEarlierLaunchFolders(launchFolders);
    return true;
}

} // namespace platform

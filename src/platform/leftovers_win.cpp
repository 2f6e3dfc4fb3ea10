// The names the Windows layer gives the files it writes for a while, and the clean-up that removes
// those of earlier runs that were cut short (and, through launchfolders_win.cpp, their launch
// folders): only names with our mark, and only what nothing holds or runs any more.
#include "platform.h"
#include "platform_win.h"

#include <algorithm>

namespace platform
{

namespace
{
using win::cFolderEntries;

// Between the target's name and the run's own part of the name: "<target>.~ov_ni-5e0c7a91~".
const wchar_t* const ownMark = L".~ov_ni-5e0c7a91~";
const wchar_t* const temporaryEnding = L".tmp";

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

} // namespace

namespace win
{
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

// The last step of writing a file on Windows: the complete file takes the place of the old one,
// also when the old one is a program that is running.
#include "platform_win.h"

#include <windows.h>

#include <cwchar>

namespace platform::win
{

namespace
{
// Marks the files that an earlier installation moved aside: "<name>.<suffix>.old".
const wchar_t* const asideEnding = L".old";

bool EndsWith(const std::wstring& Text, const std::wstring& Ending)
{
    return Text.size() >= Ending.size() && Text.compare(Text.size() - Ending.size(), Ending.size(), Ending) == 0;
}

// Deletes what earlier installations moved aside beside Target; a copy that still runs stays.
void DeleteEarlierAsides(const std::wstring& Target)
{
    const size_t nameStart = Target.find_last_of(L'\\') + 1;
    const std::wstring folder = Target.substr(0, nameStart);
    const std::wstring prefix = Target.substr(nameStart) + L".";
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((Target + L".*" + asideEnding).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
    {
        // The pattern also matches short 8.3 names; only our own long names count, with a suffix
        // between the program's name and the ending.
        const std::wstring name = found.cFileName;
        if (name.size() > prefix.size() + std::wcslen(asideEnding) && name.compare(0, prefix.size(), prefix) == 0 &&
            EndsWith(name, asideEnding) && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            DeleteFileW((folder + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool Replace(const std::wstring& Written, const std::wstring& Target)
{
    return MoveFileExW(Written.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
} // namespace

bool MoveIntoPlace(const std::wstring& Written, const std::wstring& Target)
{
    DeleteEarlierAsides(Target);
    // The plain replacement keeps a file at Target at every moment; it fails only when the old
    // file is in use, such as a running program.
    if (Replace(Written, Target))
        return true;
    const std::wstring aside = Target + L"." + UniqueSuffix() + asideEnding;
    if (!MoveFileExW(Target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
        return false;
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

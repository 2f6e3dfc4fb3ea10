// Folders on Windows: the shell's known folders, created when missing; the program folder; the
// temporary folder.
#include "platform.h"
#include "platform_win.h"

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace platform
{

const wchar_t PathSeparator = L'\\';

namespace
{
const KNOWNFOLDERID& KnownFolderId(eKnownFolder Folder)
{
    switch (Folder)
    {
    case eKnownFolder::ProgramFiles:
        return FOLDERID_ProgramFiles;
    case eKnownFolder::UserProgramFiles:
        return FOLDERID_UserProgramFiles;
    case eKnownFolder::CommonPrograms:
        return FOLDERID_CommonPrograms;
    case eKnownFolder::Programs:
        return FOLDERID_Programs;
    case eKnownFolder::PublicDesktop:
        return FOLDERID_PublicDesktop;
    case eKnownFolder::Desktop:
        break;
    }
    return FOLDERID_Desktop;
}

HRESULT LookUpKnownFolder(const KNOWNFOLDERID& FolderId, std::wstring& Path)
{
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FolderId, KF_FLAG_CREATE, nullptr, &path);
    if (SUCCEEDED(result))
        Path = path;
    CoTaskMemFree(path);
    return result;
}
} // namespace

bool GetKnownFolder(eKnownFolder Folder, std::wstring& Path)
{
    const HRESULT result = LookUpKnownFolder(KnownFolderId(Folder), Path);
    if (SUCCEEDED(result))
        return true;
    // A system that has no path for the per-user program files folder (Wine answers so) still has
    // the place where Windows keeps it; any other failure of the lookup is a failure.
    if (Folder != eKnownFolder::UserProgramFiles || result != E_INVALIDARG || FAILED(LookUpKnownFolder(FOLDERID_LocalAppData, Path)))
        return false;
    Path += L"\\Programs";
    return CreateDirectoryW(Path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool CreateFolder(const std::wstring& Path)
{
    return CreateDirectoryW(Path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool GetTempFolder(std::wstring& Folder)
{
    // An administrator's driver setup goes under the Windows folder's Temp, where only
    // administrators may delete and rename what others made: the user's TEMP, whatever it holds,
    // plays no part then.
    if (win::IsElevated())
    {
        if (!win::QueryPath(GetSystemWindowsDirectoryW, Folder))
            return false;
        Folder += L"\\Temp\\";
        return true;
    }
    return win::QueryPath([](wchar_t* Buffer, DWORD Length) { return GetTempPathW(Length, Buffer); }, Folder);
}

} // namespace platform

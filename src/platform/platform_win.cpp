// The Windows layer's start-up and end, and what its files share.
#include "platform.h"
#include "platform_win.h"

#include <objbase.h>
#include <sddl.h>

#include <vector>

namespace platform
{

namespace win
{
cSecurityAttributes::cSecurityAttributes(const wchar_t* Sddl) : mAttributes{sizeof mAttributes, nullptr, FALSE}
{
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl, SDDL_REVISION_1, &mAttributes.lpSecurityDescriptor,
                                                              nullptr))
        mAttributes.lpSecurityDescriptor = nullptr;
}

cSecurityAttributes::~cSecurityAttributes()
{
    LocalFree(mAttributes.lpSecurityDescriptor);
}

bool FinalPath(HANDLE File, std::wstring& Path)
{
    std::vector<wchar_t> buffer(32768);
    const DWORD length =
        GetFinalPathNameByHandleW(File, buffer.data(), DWORD(buffer.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= buffer.size())
        return false;
    Path.assign(buffer.data(), length);
    return true;
}
} // namespace win

void StartUp()
{
    // Installers are started from download folders, where a planted DLL must not be picked up:
    // only System32 is searched, from before the toolkit loads any DLL on first use.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    win::NoteRunningFile();
}

void InitializeShellOnThread()
{
    CoInitialize(nullptr);
}

void ExitProcess(int Code)
{
    ::ExitProcess(UINT(Code));
}

} // namespace platform

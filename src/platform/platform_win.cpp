// The Windows layer's start-up, standard error and end, and what its files share.
#include "platform.h"
#include "platform_win.h"

#include <objbase.h>
#include <sddl.h>

#include <algorithm>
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

void ReportOnStandardError(const std::string& Text)
{
    const HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return;
    // A pipe that nobody reads would hold a write for ever, so the pipe does not wait while the
    // report is written: a line that does not fit any more ends it. Whoever else holds the pipe
    // shares its mode, which is put back at once. A pipe whose mode cannot be set gets nothing.
    const bool pipe = GetFileType(output) == FILE_TYPE_PIPE;
    DWORD pipeState = 0;
    if (pipe && !GetNamedPipeHandleStateW(output, &pipeState, nullptr, nullptr, nullptr, nullptr, 0))
        return;
    const DWORD readMode = pipeState & PIPE_READMODE_MESSAGE;
    DWORD noWait = readMode | PIPE_NOWAIT;
    if (pipe && !SetNamedPipeHandleState(output, &noWait, nullptr, nullptr))
        return;
    size_t lineStart = 0;
    while (lineStart < Text.size())
    {
        const size_t lineEnd = std::min(Text.find('\n', lineStart), Text.size());
        const std::string line = Text.substr(lineStart, lineEnd - lineStart) + "\r\n";
        DWORD bytesWritten = 0;
        if (!WriteFile(output, line.data(), DWORD(line.size()), &bytesWritten, nullptr) || bytesWritten != line.size())
            break;
        lineStart = lineEnd + 1;
    }
    DWORD restored = readMode | (pipeState & PIPE_NOWAIT);
    if (pipe)
        SetNamedPipeHandleState(output, &restored, nullptr, nullptr);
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

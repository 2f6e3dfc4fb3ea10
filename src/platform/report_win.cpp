// Reports on standard error on Windows: whole lines with the platform's line ends, never waiting
// for a reader that does not read.
#include "platform.h"
#include "platform_win.h"

#include <algorithm>

namespace platform
{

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

} // namespace platform

// Reports on standard error on Linux: whole lines or none of a line, wherever the stream leads,
// never waiting for a reader that does not read, and never ended or stopped by the writing.
#include "platform.h"
#include "platform_posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

namespace
{
using posix::cFileDescriptor;

// The signals that writing a report could bring upon the process are ignored while it writes:
// SIGPIPE (a reader that has gone) and SIGXFSZ (a file beyond the size limit). An ignored signal
// is discarded, so none is left pending when the actions are put back.
class cReportSignalsIgnored
{
public:
    cReportSignalsIgnored()
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        for (size_t i = 0; i < signalCount; ++i)
            sigaction(signals[i], &ignore, &mPrevious[i]);
    }
    ~cReportSignalsIgnored()
    {
        for (size_t i = 0; i < signalCount; ++i)
            sigaction(signals[i], &mPrevious[i], nullptr);
    }
    cReportSignalsIgnored(const cReportSignalsIgnored&) = delete;
    cReportSignalsIgnored& operator=(const cReportSignalsIgnored&) = delete;

private:
    static constexpr size_t signalCount = 2;
    static constexpr int signals[signalCount] = {SIGPIPE, SIGXFSZ};
    struct sigaction mPrevious[signalCount];
};

// Standard error as a report writes to it: a file takes what is written at once, within the
// file-size limit; a socket is written to with calls that do not wait. A terminal gets nothing: it
// cannot tell whether it has room for a whole line, and one that is not read takes part of a line
// and refuses the rest. Anything else (a pipe) gets a description of its own that does not wait;
// the stream's own, shared with other processes, keeps its mode. A pipe without a reader cannot be
// opened so, and gets nothing.
class cReportStream
{
public:
    cReportStream()
    {
        struct stat status;
        if (fstat(STDERR_FILENO, &status) != 0)
            return;
        mFile = S_ISREG(status.st_mode);
        mSocket = S_ISSOCK(status.st_mode);
        mPipe = S_ISFIFO(status.st_mode);
        if (mFile || mSocket)
            mOutput = STDERR_FILENO;
        else if (!isatty(STDERR_FILENO))
        {
            mOwnDescription = cFileDescriptor(open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            mOutput = mOwnDescription.Get();
        }
    }

    // Writes the Length bytes of Line, all of them or, when the stream cannot take them now,
    // none. False when not all of it was written.
    bool WriteLine(const char* Line, size_t Length)
    {
        if (mOutput < 0 || (mFile && !FileHasRoomFor(Length)) || (mPipe && !PipeHasRoomFor(Length)))
            return false;
        for (size_t written = 0; written < Length;)
        {
            const ssize_t result = mSocket ? send(mOutput, Line + written, Length - written, MSG_DONTWAIT)
                                           : write(mOutput, Line + written, Length - written);
            if (result > 0)
                written += size_t(result);
            else if (result == 0 || errno != EINTR)
                return false;
        }
        return true;
    }

private:
    // Within the file-size limit, which a write beyond would meet halfway.
    bool FileHasRoomFor(size_t Length)
    {
        rlimit limit;
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return true;
        struct stat status;
        const int flags = fcntl(mOutput, F_GETFL);
        const off_t position = flags >= 0 && (flags & O_APPEND) != 0 ? (fstat(mOutput, &status) == 0 ? status.st_size : -1)
                                                                      : lseek(mOutput, 0, SEEK_CUR);
        return position >= 0 && rlim_t(position) + Length <= limit.rlim_cur;
    }

    // A pipe takes a line whole only where it has room for it now: its unread bytes may leave
    // part of the page at either end unused. A line longer than the pipe holds gets a pipe that
    // holds it, where the system allows; a pipe that is merely full gets nothing.
    bool PipeHasRoomFor(size_t Length)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        int unread = 0;
        const int capacity = fcntl(mOutput, F_GETPIPE_SZ);
        if (capacity < 0 || ioctl(mOutput, FIONREAD, &unread) != 0)
            return false;
        const size_t needed = (unread > 0 ? (size_t(unread) / page + 2) * page : 0) + Length;
        if (needed <= size_t(capacity))
            return true;
        return Length + 2 * page > size_t(capacity) && needed <= size_t(INT_MAX) &&
               fcntl(mOutput, F_SETPIPE_SZ, int(needed)) >= int(needed);
    }

    bool mFile = false;
    bool mSocket = false;
    bool mPipe = false;
    cFileDescriptor mOwnDescription;
    int mOutput = -1;
};
} // namespace

void ReportOnStandardError(const std::string& Text)
{
    const cReportSignalsIgnored signalsIgnored;
    cReportStream stream;
    for (size_t lineStart = 0; lineStart < Text.size();)
    {
        const size_t lineEnd = std::min(Text.find('\n', lineStart), Text.size() - 1);
        if (!stream.WriteLine(Text.data() + lineStart, lineEnd + 1 - lineStart))
            break;
        lineStart = lineEnd + 1;
    }
}

} // namespace platform

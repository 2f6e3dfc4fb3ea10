// The Linux layer's start-up, standard error, turn-taking and end, and what its files share:
// descriptors that close themselves, and the conversion between the installer's text and the
// file system's bytes.
#include "platform.h"
#include "platform_posix.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/strconv.h>

namespace platform
{

namespace posix
{
// A failure's errno outlives the clean-up of the descriptors given up because of it.
cFileDescriptor::~cFileDescriptor()
{
    const int error = errno;
    Close();
    errno = error;
}

cFileDescriptor& cFileDescriptor::operator=(cFileDescriptor&& Other) noexcept
{
    if (this != &Other)
    {
        Close();
        mDescriptor = Other.Release();
    }
    return *this;
}

int cFileDescriptor::Release()
{
    const int descriptor = mDescriptor;
    mDescriptor = -1;
    return descriptor;
}

bool cFileDescriptor::Close()
{
    const bool closed = !IsValid() || close(mDescriptor) == 0;
    mDescriptor = -1;
    return closed;
}

cFolderEntries::cFolderEntries(cFileDescriptor&& Folder) : mEntries(Folder.IsValid() ? fdopendir(Folder.Get()) : nullptr)
{
    if (mEntries != nullptr)
        Folder.Release();
}

cFolderEntries::~cFolderEntries()
{
    if (mEntries != nullptr)
        closedir(mEntries);
}

int cFolderEntries::Descriptor() const
{
    return dirfd(mEntries);
}

const char* cFolderEntries::Next()
{
    const dirent* entry = readdir(mEntries);
    return entry ? entry->d_name : nullptr;
}

// Every wide text here comes from FromUtf8 or from the program's own constants, so the conversion
// cannot fail; if it ever did, the empty path that results fails every use instead of naming
// another file.
std::string ToUtf8(const std::wstring& Text)
{
    const size_t length = wxConvUTF8.FromWChar(nullptr, 0, Text.data(), Text.size());
    if (length == wxCONV_FAILED)
        return {};
    std::string bytes(length, '\0');
    wxConvUTF8.FromWChar(&bytes[0], length, Text.data(), Text.size());
    return bytes;
}

// The toolkit's conversion refuses stray bytes but reads some overlong forms (E0 80 AF as "/"),
// so the text must also give back exactly the bytes it came from.
bool FromUtf8(const std::string& Bytes, std::wstring& Text)
{
    const size_t length = wxConvUTF8.ToWChar(nullptr, 0, Bytes.data(), Bytes.size());
    if (length == wxCONV_FAILED)
        return false;
    std::wstring text(length, L'\0');
    wxConvUTF8.ToWChar(&text[0], length, Bytes.data(), Bytes.size());
    if (ToUtf8(text) != Bytes)
        return false;
    Text = std::move(text);
    return true;
}

bool WriteAll(int File, const unsigned char* Data, size_t Size)
{
    while (Size > 0)
    {
        const ssize_t written = write(File, Data, Size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        Data += written;
        Size -= size_t(written);
    }
    return true;
}
} // namespace posix

// A program may be started with a standard descriptor closed. The first file it opened would then
// take that number, and whatever is written to standard error (a diagnostic of the toolkit, say)
// would land in the program being installed; a started program would get the toolkit's pipes as
// its standard streams. So /dev/null takes every missing one before anything else opens a file.
void StartUp()
{
    for (int stream = 0; stream <= 2; ++stream)
        if (fcntl(stream, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) != stream)
            return;
}

namespace
{
using posix::cFileDescriptor;

// How long a line that the stream began to take may need to be finished: only a reader that reads
// while another writer fills the same pipe makes it wait at all.
constexpr std::chrono::seconds finishLineTime(1);

// Holds back, in the calling thread, the signals that writing a report could bring upon the
// process: SIGPIPE (a reader that has gone), SIGXFSZ (a file beyond the size limit) and SIGTTOU
// (a terminal that stops background writers; held back, it lets the write through instead).
// Those that the report raised are taken back before the signals are let through again.
class cReportSignalsHeld
{
public:
    cReportSignalsHeld()
    {
        sigemptyset(&mSignals);
        for (const int signal : {SIGPIPE, SIGXFSZ, SIGTTOU})
            sigaddset(&mSignals, signal);
        pthread_sigmask(SIG_BLOCK, &mSignals, &mPrevious);
        sigpending(&mPendingBefore);
    }
    ~cReportSignalsHeld()
    {
        sigset_t pending;
        sigpending(&pending);
        for (const int signal : {SIGPIPE, SIGXFSZ})
            if (sigismember(&pending, signal) && !sigismember(&mPendingBefore, signal))
            {
                sigset_t raised;
                sigemptyset(&raised);
                sigaddset(&raised, signal);
                const timespec now = {0, 0};
                sigtimedwait(&raised, nullptr, &now);
            }
        pthread_sigmask(SIG_SETMASK, &mPrevious, nullptr);
    }
    cReportSignalsHeld(const cReportSignalsHeld&) = delete;
    cReportSignalsHeld& operator=(const cReportSignalsHeld&) = delete;

private:
    sigset_t mSignals;
    sigset_t mPrevious;
    sigset_t mPendingBefore;
};

// Standard error as a report writes to it: whole lines, or none of a line, and never a wait for
// a reader that does not read. A file takes what is written at once (within the file-size
// limit); a socket is written to with calls that do not wait. Anything else (a pipe, a
// terminal) gets a description of its own that does not wait; the stream's own, shared with
// other processes, keeps its mode. A pipe without a reader cannot be opened so, and gets nothing.
class cReportStream
{
public:
    cReportStream()
    {
        struct stat status;
        if (fstat(STDERR_FILENO, &status) != 0)
            return;
        mKind = S_ISREG(status.st_mode) ? eKind::File : S_ISSOCK(status.st_mode) ? eKind::Socket
                : S_ISFIFO(status.st_mode)                                        ? eKind::Pipe
                                                                                  : eKind::Other;
        if (mKind == eKind::File || mKind == eKind::Socket)
            mOutput = STDERR_FILENO;
        else
        {
            mOwnDescription = cFileDescriptor(open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            mOutput = mOwnDescription.Get();
        }
    }

    bool IsValid() const { return mOutput >= 0; }

    // Writes the Length bytes of Line, all of them or, when the stream cannot take them now,
    // none. A line begun is finished until Deadline. False when not all of it was written.
    bool WriteLine(const char* Line, size_t Length, std::chrono::steady_clock::time_point Deadline)
    {
        if (!HasRoomFor(Length))
            return false;
        for (size_t written = 0; written < Length;)
        {
            const ssize_t result = WriteSome(Line + written, Length - written);
            if (result > 0)
                written += size_t(result);
            else if (result == 0 || (errno != EINTR && (written == 0 || !WaitForRoom(Deadline))))
                return false;
        }
        return true;
    }

private:
    enum class eKind
    {
        File,
        Socket,
        Pipe,
        Other
    };

    ssize_t WriteSome(const char* Data, size_t Size)
    {
        if (mKind == eKind::Socket)
            return send(mOutput, Data, Size, MSG_DONTWAIT | MSG_NOSIGNAL);
        return write(mOutput, Data, Size);
    }

    bool HasRoomFor(size_t Length)
    {
        if (mKind == eKind::File)
            return FileHasRoomFor(Length);
        if (mKind == eKind::Pipe)
            return PipeHasRoomFor(Length);
        return true;
    }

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
        const size_t taken = unread > 0 ? (size_t(unread) / page + 2) * page : 0;
        const size_t needed = taken + Length;
        if (needed <= size_t(capacity))
            return true;
        return Length + 2 * page > size_t(capacity) && needed <= size_t(INT_MAX) &&
               fcntl(mOutput, F_SETPIPE_SZ, int(needed)) >= int(needed);
    }

    bool WaitForRoom(std::chrono::steady_clock::time_point Deadline)
    {
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        pollfd output = {mOutput, POLLOUT, 0};
        return left.count() > 0 && poll(&output, 1, int(left.count())) > 0 && (output.revents & POLLOUT) != 0;
    }

    eKind mKind = eKind::Other;
    cFileDescriptor mOwnDescription;
    int mOutput = -1;
};
} // namespace

// Installations on Linux need not wait for each other: each writes its files under names of its
// own and renames them into place.
struct cInstallationLock::cLock
{
};

cInstallationLock::cInstallationLock() = default;

cInstallationLock::~cInstallationLock() = default;

void ReportOnStandardError(const std::string& Text)
{
    const cReportSignalsHeld signalsHeld;
    cReportStream stream;
    if (!stream.IsValid())
        return;
    const auto deadline = std::chrono::steady_clock::now() + finishLineTime;
    for (size_t lineStart = 0; lineStart < Text.size();)
    {
        const size_t lineEnd = std::min(Text.find('\n', lineStart), Text.size() - 1);
        if (!stream.WriteLine(Text.data() + lineStart, lineEnd + 1 - lineStart, deadline))
            break;
        lineStart = lineEnd + 1;
    }
}

void InitializeShellOnThread()
{
}

void ExitProcess(int Code)
{
    std::fflush(nullptr);
    _exit(Code);
}

} // namespace platform

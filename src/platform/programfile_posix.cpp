// Program files on Linux: written under a temporary name of ours beside the target, locked while
// written, and renamed over the target once complete.
#include "platform.h"
#include "platform_posix.h"

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{

const wchar_t* const ExecutableSuffix = L"";

namespace
{
using posix::cFileDescriptor;

constexpr size_t readPieceSize = size_t(256) << 10;
} // namespace

// Written under a temporary name beside the target and renamed over it once complete, so a
// failure leaves the old file untouched and a running copy keeps its own inode. Everything
// happens in the target's folder as it was opened, never through its path again. A file-size
// limit is a failed write like a full disk, not the end of the process: SIGXFSZ is ignored
// meanwhile.
struct cProgramFileWriter::cFile
{
    cFileDescriptor mFolder;
    std::string mName;
    std::string mTemporary;
    cFileDescriptor mHandle;
    off_t mWritten = 0;
    struct sigaction mFileSizeAction;

    ~cFile()
    {
        if (mHandle.IsValid())
            unlinkat(mFolder.Get(), mTemporary.c_str(), 0);
        mHandle.Close();
        mFolder.Close();
        sigaction(SIGXFSZ, &mFileSizeAction, nullptr);
    }

    // Creates and locks the temporary file. The lock tells a clean-up that the file is in use;
    // a file that a clean-up removed between its creation and the lock is not used.
    bool CreateLockedTemporary()
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const auto create = [this](const std::string& Name) {
                return openat(mFolder.Get(), Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            };
            mHandle = cFileDescriptor(posix::MakeUniquelyNamed(posix::TemporaryNameStem(mName), mTemporary, create));
            if (!mHandle.IsValid())
                return false;
            struct stat status;
            if (flock(mHandle.Get(), LOCK_EX) == 0 && fstat(mHandle.Get(), &status) == 0 && status.st_nlink > 0)
                return true;
            mHandle.Close();
        }
        return false;
    }
};

cProgramFileWriter::cProgramFileWriter(const std::wstring& Path, eAudience Audience) : mFile(new cFile())
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &mFile->mFileSizeAction);
    const cPathParts target = SplitPath(Path);
    mFile->mName = posix::ToUtf8(target.mName);
    mFile->mFolder = posix::OpenFolder(posix::ToUtf8(target.mFolder));
    if (!mFile->mFolder.IsValid() || !mFile->CreateLockedTemporary() ||
        fchmod(mFile->mHandle.Get(), Audience == eAudience::Everyone ? 0755 : 0700) != 0)
        mFile.reset();
}

cProgramFileWriter::~cProgramFileWriter() = default;

bool cProgramFileWriter::Write(const void* Data, size_t Size)
{
    if (!mFile)
        return false;
    if (!posix::WriteAll(mFile->mHandle.Get(), static_cast<const unsigned char*>(Data), Size))
    {
        mFile.reset();
        return false;
    }
    // The disk starts on this piece while the next one is inflated, so the flush at the end has
    // little left to wait for. Only a hint: the flush alone makes the file durable.
    sync_file_range(mFile->mHandle.Get(), mFile->mWritten, off_t(Size), SYNC_FILE_RANGE_WRITE);
    mFile->mWritten += off_t(Size);
    return true;
}

bool cProgramFileWriter::Commit()
{
    // Renamed while still open and locked, so no clean-up takes it for a leftover meanwhile.
    if (!mFile || fsync(mFile->mHandle.Get()) != 0 ||
        renameat(mFile->mFolder.Get(), mFile->mTemporary.c_str(), mFile->mFolder.Get(), mFile->mName.c_str()) != 0)
    {
        mFile.reset();
        return false;
    }
    fsync(mFile->mFolder.Get());
    const bool closed = mFile->mHandle.Close();
    mFile.reset();
    return closed;
}

bool ReadFileInPieces(const std::wstring& Path, const std::function<bool(const void* Piece, size_t Size)>& Sink)
{
    const cFileDescriptor file(open(posix::ToUtf8(Path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsValid())
        return false;
    std::vector<unsigned char> piece(readPieceSize);
    bool read = true;
    for (ssize_t size; read && (size = ::read(file.Get(), piece.data(), piece.size())) != 0;)
        read = size > 0 ? Sink(piece.data(), size_t(size)) : errno == EINTR;
    return read;
}

} // namespace platform

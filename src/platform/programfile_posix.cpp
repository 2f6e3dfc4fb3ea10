// Program files on Linux: written under a marked temporary name beside the target, locked while
// written, and renamed over the target once complete.
#include "platform.h"
#include "platform_posix.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

const wchar_t* const ExecutableSuffix = L"";

namespace
{
using posix::cFileDescriptor;

// Hidden, beside the target, and marked with what no person would type, so that the clean-up,
// which looks for the mark, never takes someone's file for ours: ".<target>.~ov_ni-7e1f~"
// followed by the six letters or digits that mkostemp chooses.
std::string TemporaryStem(const std::string& Target)
{
    const size_t nameStart = Target.rfind('/') + 1;
    return Target.substr(0, nameStart) + "." + Target.substr(nameStart) + ".~ov_ni-7e1f~";
}

// Removes what runs cut short left beside Target: our own marked files, which no live writer
// holds locked. No link is followed.
void RemoveLeftoversBeside(const std::string& Target)
{
    const std::string stem = TemporaryStem(Target);
    const size_t nameStart = stem.rfind('/') + 1;
    const std::string nameStem = stem.substr(nameStart);
    DIR* folder = opendir(stem.substr(0, nameStart).c_str());
    if (folder == nullptr)
        return;
    while (const dirent* entry = readdir(folder))
    {
        const std::string name = entry->d_name;
        if (name.size() != nameStem.size() + 6 || name.compare(0, nameStem.size(), nameStem) != 0)
            continue;
        const cFileDescriptor file(openat(dirfd(folder), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status;
        if (file.IsValid() && fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
            flock(file.Get(), LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(folder), name.c_str(), 0);
    }
    closedir(folder);
}
} // namespace

// Renamed over the target once complete, so a failure leaves the old file untouched and a
// running copy keeps its own inode. A file-size limit is a failed write like a full disk, not the
// end of the process: SIGXFSZ is ignored meanwhile.
struct cProgramFileWriter::cFile
{
    std::string mTarget;
    std::string mTemporary;
    cFileDescriptor mHandle;
    off_t mWritten = 0;
    struct sigaction mFileSizeAction;

    ~cFile()
    {
        if (mHandle.IsValid())
            unlink(mTemporary.c_str());
        mHandle.Close();
        sigaction(SIGXFSZ, &mFileSizeAction, nullptr);
    }

    // Creates and locks the temporary file. The lock tells a clean-up that the file is in use;
    // a file that a clean-up removed between its creation and the lock is not used.
    bool CreateLockedTemporary()
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            mTemporary = TemporaryStem(mTarget) + "XXXXXX";
            mHandle = cFileDescriptor(mkostemp(&mTemporary[0], O_CLOEXEC));
            struct stat status;
            if (mHandle.IsValid() && flock(mHandle.Get(), LOCK_EX) == 0 && fstat(mHandle.Get(), &status) == 0 &&
                status.st_nlink > 0)
                return true;
            mHandle.Close();
        }
        return false;
    }
};

cProgramFileWriter::cProgramFileWriter(const std::wstring& Path, bool NewFolder) : mFile(new cFile())
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &mFile->mFileSizeAction);
    mFile->mTarget = posix::ToUtf8(Path);
    if (!NewFolder)
        RemoveLeftoversBeside(mFile->mTarget);
    if (!mFile->CreateLockedTemporary())
        mFile.reset();
}

cProgramFileWriter::~cProgramFileWriter() = default;

bool cProgramFileWriter::Write(const void* Data, size_t Size)
{
    const auto* bytes = static_cast<const unsigned char*>(Data);
    for (size_t left = Size; mFile && left > 0;)
    {
        const ssize_t written = write(mFile->mHandle.Get(), bytes + (Size - left), left);
        if (written > 0)
            left -= size_t(written);
        else if (written == 0 || errno != EINTR)
            mFile.reset();
    }
    if (!mFile)
        return false;
    // The disk starts on this piece while the next one is inflated, so the flush at the end has
    // little left to wait for. Only a hint: the flush alone makes the file durable.
    sync_file_range(mFile->mHandle.Get(), mFile->mWritten, off_t(Size), SYNC_FILE_RANGE_WRITE);
    mFile->mWritten += off_t(Size);
    return true;
}

bool cProgramFileWriter::Commit()
{
    // Private to its writer (mkostemp's 0600) until it is complete, so no other user can open a
    // killed run's file and hold a lock on it that keeps it from the clean-up; open to everyone
    // only right before the rename. Renamed while still open and locked, so no clean-up takes it
    // for a leftover meanwhile.
    const bool committed = mFile && fsync(mFile->mHandle.Get()) == 0 && fchmod(mFile->mHandle.Get(), 0755) == 0 &&
                           rename(mFile->mTemporary.c_str(), mFile->mTarget.c_str()) == 0 && mFile->mHandle.Close();
    mFile.reset();
    return committed;
}

} // namespace platform

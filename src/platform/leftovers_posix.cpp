// The names the Linux layer gives its files and folders for a while, and the clean-up that
// removes those of earlier runs that were cut short: only names with our marker, and only what
// no running installer or setup program holds.
#include "platform.h"
#include "platform_posix.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{

namespace
{
using posix::cFileDescriptor;
using posix::cFolderEntries;

// What LockIfFree found.
enum class eLeftover
{
    Free,          // ours and unused: the caller holds its lock
    NotOurs,       // another kind, another owner, a link, or in use
    NotExamined    // no file descriptor was left to look
};

bool OutOfDescriptors()
{
    return errno == EMFILE || errno == ENFILE;
}

// Stem followed by the six letters or digits that MakeUniquelyNamed chose.
bool HasStem(const std::string& Name, const std::string& Stem)
{
    return Name.size() == Stem.size() + 6 && Name.compare(0, Stem.size(), Stem) == 0 &&
           std::all_of(Name.begin() + long(Stem.size()), Name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The names in Folder that carry Stem. They are read first, so that examining them takes one
// descriptor at a time. False when the folder could not be read for want of a descriptor.
bool NamesWithStem(const cFileDescriptor& Folder, const std::string& Stem, std::vector<std::string>& Names)
{
    cFolderEntries entries(cFileDescriptor(openat(Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!entries.IsValid())
        return !OutOfDescriptors();
    while (const char* name = entries.Next())
        if (HasStem(name, Stem))
            Names.push_back(name);
    return true;
}

// Opens our own entry Name in Folder, of the kind Kind, and takes its lock if it is free.
eLeftover LockIfFree(const cFileDescriptor& Folder, const std::string& Name, mode_t Kind, int Flags, cFileDescriptor& Entry)
{
    struct stat named;
    if (fstatat(Folder.Get(), Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || (named.st_mode & S_IFMT) != Kind ||
        named.st_uid != geteuid())
        return eLeftover::NotOurs;
    Entry = cFileDescriptor(openat(Folder.Get(), Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | Flags));
    if (!Entry.IsValid())
        return OutOfDescriptors() ? eLeftover::NotExamined : eLeftover::NotOurs;
    struct stat opened;
    if (flock(Entry.Get(), LOCK_EX | LOCK_NB) == 0 && fstat(Entry.Get(), &opened) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
        return eLeftover::Free;
    Entry.Close();
    return eLeftover::NotOurs;
}

// Removes the temporaries beside Path that no running installer holds: files written to become
// it, and folders made to become it with what was put into them. False when one could not be
// examined.
bool RemoveTemporariesOf(const std::string& Path)
{
    const size_t separator = Path.rfind('/');
    const cFileDescriptor folder = posix::OpenFolder(separator == 0 ? "/" : Path.substr(0, separator));
    if (!folder.IsValid())
        return !OutOfDescriptors();
    std::vector<std::string> names;
    bool examined = NamesWithStem(folder, posix::TemporaryNameStem(Path.substr(separator + 1)), names);
    for (const std::string& name : names)
    {
        struct stat status;
        const bool isFolder = fstatat(folder.Get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
        cFileDescriptor entry;
        const eLeftover leftover = LockIfFree(folder, name, isFolder ? S_IFDIR : S_IFREG, isFolder ? O_DIRECTORY : 0, entry);
        examined = examined && leftover != eLeftover::NotExamined;
        if (leftover != eLeftover::Free)
            continue;
        if (isFolder)
            posix::RemoveEverythingIn(entry);
        unlinkat(folder.Get(), name.c_str(), isFolder ? AT_REMOVEDIR : 0);
    }
    return examined;
}

// Removes the launch folders of earlier runs whose lock is free: no installer writes into them
// and no setup program started from them runs (it inherits the lock). Everything in them goes
// with them: the setup program that a completed run left, and what it unpacked there.
bool RemoveEarlierLaunchFolders()
{
    std::wstring tempFolder;
    std::string place;
    const cFileDescriptor placeFolder =
        GetTempFolder(tempFolder) ? posix::OpenLaunchPlace(posix::ToUtf8(tempFolder), place) : cFileDescriptor();
    if (!placeFolder.IsValid())
        return !OutOfDescriptors();
    std::vector<std::string> names;
    bool examined = NamesWithStem(placeFolder, posix::LaunchFolderStem(), names);
    for (const std::string& name : names)
    {
        cFileDescriptor folder;
        const eLeftover leftover = LockIfFree(placeFolder, name, S_IFDIR, O_DIRECTORY, folder);
        examined = examined && leftover != eLeftover::NotExamined;
        // Held, and so locked, until it is gone.
        if (leftover != eLeftover::Free)
            continue;
        posix::RemoveEverythingIn(folder);
        unlinkat(placeFolder.Get(), name.c_str(), AT_REMOVEDIR);
    }
    return examined;
}
} // namespace

namespace posix
{
const char* const ownMarker = "~ov_ni-7e1f~";

std::string TemporaryNameStem(const std::string& TargetName)
{
    return "." + TargetName + "." + ownMarker;
}

std::string LaunchFolderStem()
{
    return std::string("ov_ni-") + ownMarker;
}

void RemoveEverythingIn(const cFileDescriptor& Folder)
{
    struct stat folder;
    if (fstat(Folder.Get(), &folder) != 0)
        return;
    cFolderEntries entries(cFileDescriptor(openat(Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!entries.IsValid())
        return;
    while (const char* name = entries.Next())
    {
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || unlinkat(Folder.Get(), name, 0) == 0 ||
            errno != EISDIR)
            continue;
        const cFileDescriptor subfolder(openat(Folder.Get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (!subfolder.IsValid() || fstat(subfolder.Get(), &status) != 0 || status.st_dev != folder.st_dev)
            continue;
        RemoveEverythingIn(subfolder);
        unlinkat(Folder.Get(), name, AT_REMOVEDIR);
    }
}

bool RandomLetters(char* Letters, size_t Count)
{
    const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[16];
    if (Count > sizeof bytes || getrandom(bytes, Count, 0) != ssize_t(Count))
        return false;
    for (size_t i = 0; i < Count; ++i)
        Letters[i] = alphabet[bytes[i] % 62];
    return true;
}
} // namespace posix

bool RemoveLeftoversOfEarlierRuns(const std::vector<std::wstring>& Targets)
{
    // Beside each target, and beside every folder above it, which an installation may have made.
    std::set<std::string> paths;
    for (const std::wstring& target : Targets)
        for (std::string path = posix::ToUtf8(target); path.size() > 1 && path[0] == '/'; path.resize(path.rfind('/')))
            paths.insert(path);
    bool examined = true;
    for (const std::string& path : paths)
        examined = RemoveTemporariesOf(path) && examined;
    return RemoveEarlierLaunchFolders() && examined;
}

} // namespace platform

// Reaching folders on Linux: with root's rights only through folders that no other user can
// change, and the folders this process made, for giving them back after a failure.
#include "platform.h"
#include "platform_posix.h"

#include <algorithm>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
std::mutex gFoldersMadeLock;
std::vector<std::string> gFoldersMade;

// Owned by root or by us, and writable by nobody else: in a sticky folder (such as /tmp) others
// may add their own names, but not rename or remove ours.
bool NoOtherUserCanChange(int Folder)
{
    struct stat status;
    if (fstat(Folder, &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    const bool sticky = (status.st_mode & S_ISVTX) != 0;
    return (status.st_uid == 0 || status.st_uid == geteuid()) && ((status.st_mode & S_IWOTH) == 0 || sticky) &&
           ((status.st_mode & S_IWGRP) == 0 || status.st_gid == 0 || sticky);
}

// Closes File and gives back the errno of the failure that made the caller give it up.
int GiveUp(int File, int Error)
{
    if (File >= 0)
        close(File);
    errno = Error;
    return -1;
}

// Opens the folder Name in Parent, making it with exactly Mode when it is missing and Create is set.
int OpenOrMake(int Parent, const std::string& Name, const std::string& Path, bool Create, mode_t Mode, int NoFollow)
{
    const int folder = openat(Parent, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | NoFollow);
    if (folder >= 0 || errno != ENOENT || !Create)
        return folder;
    if (mkdirat(Parent, Name.c_str(), Mode) != 0)
        return errno == EEXIST ? openat(Parent, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | NoFollow) : -1;
    posix::NoteFolderMade(Path);
    // Exactly Mode, whatever the umask; on the folder just made, never through a link.
    const int made = openat(Parent, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (made >= 0 && fchmod(made, Mode) != 0)
        return GiveUp(made, errno);
    return made;
}
} // namespace

namespace posix
{
bool WithRootRights()
{
    return geteuid() == 0;
}

int OpenFolder(const std::string& Path, bool Create, mode_t Mode)
{
    if (Path.empty() || Path[0] != '/')
        return GiveUp(-1, ENOENT);
    const bool strict = WithRootRights();
    const int noFollow = strict ? O_NOFOLLOW : 0;
    int folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    std::string walked;
    for (size_t start = 1; start <= Path.size();)
    {
        const size_t end = std::min(Path.find('/', start), Path.size());
        const std::string name = Path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        // A way back up could leave the folders that were checked.
        if (strict && name == "..")
            return GiveUp(folder, EPERM);
        walked += "/" + name;
        if (strict && !NoOtherUserCanChange(folder))
            return GiveUp(folder, EPERM);
        const int next = OpenOrMake(folder, name, walked, Create, Mode, noFollow);
        const int error = errno;
        close(folder);
        if (next < 0)
            return GiveUp(-1, strict && error == ELOOP ? EPERM : error);
        folder = next;
    }
    if (strict && !NoOtherUserCanChange(folder))
        return GiveUp(folder, EPERM);
    return folder;
}

void NoteFolderMade(const std::string& Path)
{
    const std::lock_guard<std::mutex> locker(gFoldersMadeLock);
    gFoldersMade.push_back(Path);
}
} // namespace posix

void RemoveEmptyFoldersMadeByThisRun()
{
    const std::lock_guard<std::mutex> locker(gFoldersMadeLock);
    for (auto folder = gFoldersMade.rbegin(); folder != gFoldersMade.rend(); ++folder)
        rmdir(folder->c_str());
    gFoldersMade.clear();
}

} // namespace platform

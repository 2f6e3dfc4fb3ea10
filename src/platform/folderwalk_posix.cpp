// The Linux layer's way to a folder: with root's rights only through folders (and root's own
// links) that no other user can change, by mode or access list; and folders made whole under a
// marked name, given their mode, before they take their own.
#include "platform_posix.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace
{
using posix::cFileDescriptor;

// As many links as the system follows in one path.
constexpr int maxLinksFollowed = 40;

// Whether the folder's access list lets a user or group other than root (or us) write to it, as
// far as the list's mask lets the entry act; true when the list cannot be read.
bool AccessListLetsOthersWrite(const cFileDescriptor& Folder)
{
    const char* const name = "system.posix_acl_access";
    const ssize_t size = fgetxattr(Folder.Get(), name, nullptr, 0);
    if (size < 0)
        return errno != ENODATA && errno != ENOTSUP;
    // A version, then entries of a 16-bit tag, 16-bit permissions and a 32-bit id, little-endian.
    std::vector<unsigned char> list(size_t(size) + 8);
    const ssize_t read = fgetxattr(Folder.Get(), name, list.data(), list.size());
    if (read < 4 || (read - 4) % 8 != 0)
        return true;
    const auto field = [&](size_t Offset, size_t Bytes) {
        uint32_t value = 0;
        for (size_t i = 0; i < Bytes; ++i)
            value |= uint32_t(list[Offset + i]) << (8 * i);
        return value;
    };
    constexpr uint32_t namedUser = 0x02, namedGroup = 0x08, mask = 0x10, write = 0x2;
    uint32_t maskPermissions = 0x7;
    for (size_t entry = 4; entry < size_t(read); entry += 8)
        if (field(entry, 2) == mask)
            maskPermissions = field(entry + 2, 2);
    for (size_t entry = 4; entry < size_t(read); entry += 8)
    {
        const uint32_t tag = field(entry, 2);
        const uint32_t id = field(entry + 4, 4);
        const bool stranger = (tag == namedUser && id != 0 && id != geteuid()) || (tag == namedGroup && id != 0);
        if (stranger && (field(entry + 2, 2) & maskPermissions & write) != 0)
            return true;
    }
    return false;
}

// Owned by root or by us, and writable by nobody else, by its mode or its access list: in a
// sticky folder (such as /tmp) others may add their own names, but not rename or remove ours.
bool NoOtherUserCanChange(const cFileDescriptor& Folder)
{
    struct stat status;
    if (fstat(Folder.Get(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    const bool sticky = (status.st_mode & S_ISVTX) != 0;
    return (status.st_uid == 0 || status.st_uid == geteuid()) &&
           (sticky || ((status.st_mode & S_IWOTH) == 0 && ((status.st_mode & S_IWGRP) == 0 || status.st_gid == 0) &&
                       !AccessListLetsOthersWrite(Folder)));
}

// No descriptor, with errno set to the reason the caller gives up.
cFileDescriptor GiveUp(int Error)
{
    errno = Error;
    return cFileDescriptor();
}

// The entry Name in Folder as a path descriptor: a link itself when NoFollow is set. When it is
// missing and Create is set, it is made first as a folder with exactly Mode.
cFileDescriptor OpenOrMake(const cFileDescriptor& Folder, const std::string& Name, bool Create, mode_t Mode, int NoFollow)
{
    const int flags = O_PATH | O_CLOEXEC | NoFollow;
    cFileDescriptor entry(openat(Folder.Get(), Name.c_str(), flags));
    if (entry.IsValid() || errno != ENOENT || !Create)
        return entry;
    // Made whole under a name of its own, or meanwhile by another installation.
    if (posix::MakeFolder(Folder, Name, Mode, true) == posix::eMadeFolder::Failed)
        return cFileDescriptor();
    return cFileDescriptor(openat(Folder.Get(), Name.c_str(), flags));
}

// The names of Path, in order, without the empty ones and ".".
std::deque<std::string> NamesIn(const std::string& Path)
{
    std::deque<std::string> names;
    for (size_t start = 0; start <= Path.size();)
    {
        const size_t end = std::min(Path.find('/', start), Path.size());
        const std::string name = Path.substr(start, end - start);
        start = end + 1;
        if (!name.empty() && name != ".")
            names.push_back(name);
    }
    return names;
}

// What the link held by Link says, in Target.
bool ReadLink(const cFileDescriptor& Link, std::string& Target)
{
    char buffer[PATH_MAX];
    const ssize_t length = readlinkat(Link.Get(), "", buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return false;
    Target.assign(buffer, size_t(length));
    return true;
}

// Makes the folder Name in Parent, as MakeFolder says, where a file system cannot rename without
// replacing (NFS): made under its name, then given Mode.
posix::eMadeFolder MakeFolderInPlace(const cFileDescriptor& Parent, const std::string& Name, mode_t Mode, bool ExactMode)
{
    if (mkdirat(Parent.Get(), Name.c_str(), Mode) != 0)
        return errno == EEXIST ? posix::eMadeFolder::Existed : posix::eMadeFolder::Failed;
    const cFileDescriptor made(openat(Parent.Get(), Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return made.IsValid() && (!ExactMode || fchmod(made.Get(), Mode) == 0) ? posix::eMadeFolder::Made
                                                                            : posix::eMadeFolder::Failed;
}
} // namespace

namespace posix
{
bool WithRootRights()
{
    return geteuid() == 0;
}

cFileDescriptor OpenFolder(const std::string& Path, bool Create, mode_t Mode)
{
    if (Path.empty() || Path[0] != '/')
        return GiveUp(ENOENT);
    // With root's rights links are followed here, not by the system: only those that root owns
    // in a folder that no other user can change, and then through their targets' folders, each
    // checked the same way.
    const bool strict = WithRootRights();
    cFileDescriptor folder(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsValid())
        return folder;
    std::deque<std::string> names = NamesIn(Path);
    int linksFollowed = 0;
    while (!names.empty())
    {
        const std::string name = names.front();
        names.pop_front();
        if (strict && !NoOtherUserCanChange(folder))
            return GiveUp(EPERM);
        const cFileDescriptor entry = OpenOrMake(folder, name, Create, Mode, strict ? O_NOFOLLOW : 0);
        struct stat status;
        if (!entry.IsValid() || fstat(entry.Get(), &status) != 0)
            return GiveUp(errno);
        if (S_ISLNK(status.st_mode))
        {
            std::string target;
            if (status.st_uid != 0)
                return GiveUp(EPERM);
            if (++linksFollowed > maxLinksFollowed || !ReadLink(entry, target))
                return GiveUp(ELOOP);
            if (target[0] == '/')
                folder = cFileDescriptor(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const std::deque<std::string> targetNames = NamesIn(target);
            names.insert(names.begin(), targetNames.begin(), targetNames.end());
            continue;
        }
        if (!S_ISDIR(status.st_mode))
            return GiveUp(ENOTDIR);
        // ".." leads to the folder's parent as it is, which is checked like any other.
        folder = cFileDescriptor(openat(entry.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!folder.IsValid())
            return folder;
    }
    if (strict && !NoOtherUserCanChange(folder))
        return GiveUp(EPERM);
    return folder;
}

eMadeFolder MakeFolder(const cFileDescriptor& Parent, const std::string& Name, mode_t Mode, bool ExactMode,
                       const std::function<bool(const std::string& TemporaryName)>& Fill)
{
    struct stat existing;
    if (fstatat(Parent.Get(), Name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return eMadeFolder::Existed;
    std::string temporary;
    cFileDescriptor folder;
    // A folder that a clean-up removed between its making and the lock is not used.
    for (int attempt = 0; attempt < 3 && !folder.IsValid(); ++attempt)
    {
        if (MakeUniquelyNamed(TemporaryNameStem(Name), temporary, [&](const std::string& Temporary) {
                return mkdirat(Parent.Get(), Temporary.c_str(), Mode);
            }) < 0)
            return eMadeFolder::Failed;
        folder = cFileDescriptor(openat(Parent.Get(), temporary.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (folder.IsValid() && (flock(folder.Get(), LOCK_EX) != 0 || fstat(folder.Get(), &status) != 0 || status.st_nlink == 0))
            folder.Close();
    }
    if (!folder.IsValid())
        return eMadeFolder::Failed;
    const bool filled = (!ExactMode || fchmod(folder.Get(), Mode) == 0) && (!Fill || Fill(temporary));
    if (filled && renameat2(Parent.Get(), temporary.c_str(), Parent.Get(), Name.c_str(), RENAME_NOREPLACE) == 0)
    {
        fsync(Parent.Get());
        return eMadeFolder::Made;
    }
    const int error = errno;
    RemoveEverythingIn(folder);
    unlinkat(Parent.Get(), temporary.c_str(), AT_REMOVEDIR);
    if (filled && error == EINVAL && !Fill)
        return MakeFolderInPlace(Parent, Name, Mode, ExactMode);
    errno = error;
    return filled && error == EEXIST ? eMadeFolder::Existed : eMadeFolder::Failed;
}

} // namespace posix
} // namespace platform

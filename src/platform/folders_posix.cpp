// Folders on Linux: the XDG base folders, /opt and the system's application and skeleton
// folders; reached with root's rights only through folders (and root's own links) that no other
// user can change; made whole, with modes that follow their place, before they take their names.
#include "platform.h"
#include "platform_posix.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform
{

const wchar_t PathSeparator = L'/';

namespace
{
using posix::cFileDescriptor;

// The length of the temporary folder's path that a platform path buffer holds.
constexpr size_t pathBufferLength = 1024;
constexpr mode_t machineWideFolderMode = 0755;
constexpr mode_t ownFolderMode = 0700;
// As many links as the system follows in one path.
constexpr int maxLinksFollowed = 40;

std::string Environment(const char* Name)
{
    const char* value = std::getenv(Name);
    return value ? value : "";
}

std::string HomeFolder()
{
    std::string home = Environment("HOME");
    if (home.empty())
        if (const passwd* user = getpwuid(getuid()))
            home = user->pw_dir;
    return home;
}

// An XDG base folder: the variable's value when it is an absolute path, else the default
// below the home folder.
std::string XdgFolder(const char* Variable, const char* DefaultBelowHome)
{
    const std::string value = Environment(Variable);
    return !value.empty() && value[0] == '/' ? value : HomeFolder() + DefaultBelowHome;
}

// Below the home folder, as GLib joins them: one "/" between the two.
std::string InHomeFolder(const std::string& Path)
{
    std::string home = HomeFolder();
    const size_t start = Path.find_first_not_of('/');
    if (start == std::string::npos)
        return home;
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + (home.back() == '/' ? "" : "/") + Path.substr(start);
}

// XDG_DESKTOP_DIR from user-dirs.dirs, read as xdg-user-dirs and GLib read it, so that the entry
// goes where the desktop shows it: blanks before the name and around the "="; a value in double
// quotes, up to the last quote on the line, that starts with $HOME (then below the home folder)
// or with "/"; one trailing "/" dropped. The last such line counts; without one, ~/Desktop.
std::string DesktopFolder()
{
    std::ifstream userDirs(XdgFolder("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs");
    const std::string key = "XDG_DESKTOP_DIR";
    const char* const blanks = " \t";
    std::string desktop = InHomeFolder("Desktop");
    for (std::string line; std::getline(userDirs, line);)
    {
        size_t at = line.find_first_not_of(blanks);
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0)
            continue;
        at = line.find_first_not_of(blanks, at + key.size());
        if (at == std::string::npos || line[at] != '=' || (at = line.find_first_not_of(blanks, at + 1)) == std::string::npos ||
            line[at] != '"')
            continue;
        const size_t end = line.rfind('"');
        std::string value = line.substr(at + 1, end - at - 1);
        const bool inHome = value.compare(0, 5, "$HOME") == 0;
        if (end == at || (!inHome && (value.empty() || value[0] != '/')))
            continue;
        if (inHome)
            value.erase(0, 5);
        if (!value.empty() && value.back() == '/')
            value.pop_back();
        desktop = inHome ? InHomeFolder(value) : value;
    }
    return desktop;
}

std::string KnownFolderPath(eKnownFolder Folder)
{
    switch (Folder)
    {
    case eKnownFolder::ProgramFiles:
        return "/opt";
    case eKnownFolder::UserProgramFiles:
        return XdgFolder("XDG_DATA_HOME", "/.local/share");
    case eKnownFolder::CommonPrograms:
        return "/usr/local/share/applications";
    case eKnownFolder::Programs:
        return XdgFolder("XDG_DATA_HOME", "/.local/share") + "/applications";
    case eKnownFolder::PublicDesktop:
        return "/etc/skel/Desktop";
    case eKnownFolder::Desktop:
        return DesktopFolder();
    }
    return {};
}

// The mode of a folder the installer makes at Path. In the machine-wide places every user must
// be able to start the program and read its entries, whatever the umask of the administrator;
// the user's own folders are private to the user, as the XDG base folders are meant to be.
mode_t FolderModeFor(const std::string& Path)
{
    for (const eKnownFolder folder : {eKnownFolder::ProgramFiles, eKnownFolder::CommonPrograms, eKnownFolder::PublicDesktop})
    {
        const std::string place = KnownFolderPath(folder);
        if (Path.compare(0, place.size(), place) == 0 && (Path.size() == place.size() || Path[place.size()] == '/'))
            return machineWideFolderMode;
    }
    return ownFolderMode;
}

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

bool CreateFolderTree(const std::string& Path)
{
    return OpenFolder(Path, true, FolderModeFor(Path)).IsValid();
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

bool PutIntoFolder(const std::string& FolderPath, const std::function<bool(const std::string& Folder)>& Put)
{
    const std::string path = FolderPath.size() > 1 && FolderPath.back() == '/' ? FolderPath.substr(0, FolderPath.size() - 1) : FolderPath;
    if (OpenFolder(path).IsValid())
        return Put(path + "/");
    if (errno != ENOENT)
        return false;
    const size_t separator = path.rfind('/');
    const std::string parentPath = path.substr(0, separator == 0 ? 1 : separator);
    const std::string name = path.substr(separator + 1);
    if (!CreateFolderTree(parentPath))
        return false;
    const cFileDescriptor parent = OpenFolder(parentPath);
    const std::string parentFolder = separator == 0 ? "/" : parentPath + "/";
    switch (MakeFolder(parent, name, FolderModeFor(path), true,
                       [&](const std::string& Temporary) { return Put(parentFolder + Temporary + "/"); }))
    {
    case eMadeFolder::Made:
        return true;
    case eMadeFolder::Existed:
        return Put(path + "/");
    case eMadeFolder::Failed:
        break;
    }
    return false;
}

} // namespace posix

bool GetKnownFolder(eKnownFolder Folder, std::wstring& Path)
{
    const std::string path = KnownFolderPath(Folder);
    std::wstring text;
    if (path.empty() || path[0] != '/' || !posix::FromUtf8(path, text))
        return false;
    // A desktop is made only when a shortcut is saved onto it: looking it up must leave no
    // empty Desktop behind, in /etc/skel for every future account.
    const bool desktop = Folder == eKnownFolder::Desktop || Folder == eKnownFolder::PublicDesktop;
    if (!desktop && !posix::CreateFolderTree(path))
        return false;
    Path = text;
    return true;
}

eCreateFolder CreateFolder(const std::wstring& Path)
{
    const cPathParts parts = SplitPath(Path);
    const cFileDescriptor parent = posix::OpenFolder(posix::ToUtf8(parts.mFolder));
    if (!parent.IsValid())
        return eCreateFolder::Failed;
    // Open to everyone in the machine-wide places whatever the umask; the user's own as the umask says.
    const bool machineWide = FolderModeFor(posix::ToUtf8(Path)) == machineWideFolderMode;
    switch (posix::MakeFolder(parent, posix::ToUtf8(parts.mName), 0755, machineWide))
    {
    case posix::eMadeFolder::Made:
        return eCreateFolder::Created;
    case posix::eMadeFolder::Existed:
        return eCreateFolder::AlreadyExists;
    case posix::eMadeFolder::Failed:
        break;
    }
    return eCreateFolder::Failed;
}

void RemoveEmptyFolder(const std::wstring& Path)
{
    rmdir(posix::ToUtf8(Path).c_str());
}

bool GetTempFolder(std::wstring& Folder)
{
    std::string folder = Environment("TMPDIR");
    if (folder.empty())
        folder = "/tmp";
    if (folder.back() != '/')
        folder += '/';
    if (folder[0] != '/' || folder.size() >= pathBufferLength)
        return false;
    return posix::FromUtf8(folder, Folder);
}

} // namespace platform

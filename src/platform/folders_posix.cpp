// Folders on Linux: the XDG base folders, /opt and the system's application and skeleton
// folders; reached with root's rights only through folders that no other user can change; made
// with modes that follow their place; noted, for giving them back after a failure.
#include "platform.h"
#include "platform_posix.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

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

// XDG_DESKTOP_DIR from user-dirs.dirs: a line XDG_DESKTOP_DIR="$HOME/Desktop" or an absolute path.
std::string DesktopFolder()
{
    std::ifstream userDirs(XdgFolder("XDG_CONFIG_HOME", "/.config") + "/user-dirs.dirs");
    const std::string key = "XDG_DESKTOP_DIR=\"";
    for (std::string line; std::getline(userDirs, line);)
    {
        if (line.compare(0, key.size(), key) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        const std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // "$HOME" alone is xdg-user-dirs' way of saying that the desktop is the home folder.
        if (value == "$HOME")
            return HomeFolder();
        if (value.compare(0, 6, "$HOME/") == 0)
            return HomeFolder() + value.substr(5);
        if (!value.empty() && value[0] == '/')
            return value;
    }
    return HomeFolder() + "/Desktop";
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

// Owned by root or by us, and writable by nobody else: in a sticky folder (such as /tmp) others
// may add their own names, but not rename or remove ours.
bool NoOtherUserCanChange(const cFileDescriptor& Folder)
{
    struct stat status;
    if (fstat(Folder.Get(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    const bool sticky = (status.st_mode & S_ISVTX) != 0;
    return (status.st_uid == 0 || status.st_uid == geteuid()) && ((status.st_mode & S_IWOTH) == 0 || sticky) &&
           ((status.st_mode & S_IWGRP) == 0 || status.st_gid == 0 || sticky);
}

// No descriptor, with errno set to the reason the caller gives up.
cFileDescriptor GiveUp(int Error)
{
    errno = Error;
    return cFileDescriptor();
}

// Opens the folder Name in Parent, making it with exactly Mode when it is missing and Create is set.
cFileDescriptor OpenOrMake(const cFileDescriptor& Parent, const std::string& Name, bool Create, mode_t Mode, int NoFollow)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    cFileDescriptor folder(openat(Parent.Get(), Name.c_str(), flags | NoFollow));
    if (folder.IsValid() || errno != ENOENT || !Create)
        return folder;
    if (mkdirat(Parent.Get(), Name.c_str(), Mode) != 0)
        return errno == EEXIST ? cFileDescriptor(openat(Parent.Get(), Name.c_str(), flags | NoFollow)) : cFileDescriptor();
    // Exactly Mode, whatever the umask; on the folder just made, never through a link.
    cFileDescriptor made(openat(Parent.Get(), Name.c_str(), flags | O_NOFOLLOW));
    if (made.IsValid() && fchmod(made.Get(), Mode) != 0)
        return GiveUp(errno);
    return made;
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
    const bool strict = WithRootRights();
    const int noFollow = strict ? O_NOFOLLOW : 0;
    cFileDescriptor folder(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsValid())
        return folder;
    for (size_t start = 1; start <= Path.size();)
    {
        const size_t end = std::min(Path.find('/', start), Path.size());
        const std::string name = Path.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".")
            continue;
        // A way back up could leave the folders that were checked.
        if (strict && name == "..")
            return GiveUp(EPERM);
        if (strict && !NoOtherUserCanChange(folder))
            return GiveUp(EPERM);
        cFileDescriptor next = OpenOrMake(folder, name, Create, Mode, noFollow);
        if (!next.IsValid())
            return GiveUp(strict && errno == ELOOP ? EPERM : errno);
        folder = std::move(next);
    }
    if (strict && !NoOtherUserCanChange(folder))
        return GiveUp(EPERM);
    return folder;
}

bool CreateFolderTree(const std::string& Path)
{
    return OpenFolder(Path, true, FolderModeFor(Path)).IsValid();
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
    const std::string path = posix::ToUtf8(Path);
    const std::string name = posix::ToUtf8(parts.mName);
    if (mkdirat(parent.Get(), name.c_str(), 0755) != 0)
        return errno == EEXIST ? eCreateFolder::AlreadyExists : eCreateFolder::Failed;
    const cFileDescriptor made(openat(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made.IsValid() && (FolderModeFor(path) != machineWideFolderMode || fchmod(made.Get(), machineWideFolderMode) == 0))
        return eCreateFolder::Created;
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

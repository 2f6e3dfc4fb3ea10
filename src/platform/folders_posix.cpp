// Folders on Linux: the XDG base folders, /opt and the system's application and skeleton
// folders, with modes that follow their place.
#include "platform.h"
#include "platform_posix.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{

const wchar_t PathSeparator = L'/';

namespace
{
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

bool IsFolder(const std::string& Path)
{
    struct stat status;
    return stat(Path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Creates the folder at the absolute Path and every missing folder above it with Mode, as the
// shell makes a known folder; with Exact the folders made get Mode whatever the umask. False when
// Path is no folder afterwards.
bool CreateFolderTree(const std::string& Path, mode_t Mode, bool Exact)
{
    for (size_t end = Path.find('/', 1);; end = Path.find('/', end + 1))
    {
        const std::string folder = Path.substr(0, end);
        if (mkdir(folder.c_str(), Mode) == 0 ? Exact && chmod(folder.c_str(), Mode) != 0 : errno != EEXIST)
            return false;
        if (end == std::string::npos)
            break;
    }
    return IsFolder(Path);
}

// Every user must be able to start the program and read its entries whatever the umask of the
// administrator: the installer's own folders in the machine-wide places are made when missing and
// get their mode on every run, so that one that a run cut short made with the umask's mode gets it
// too. A file of that name is left as it is.
bool OpenToEveryone(const std::string& Folder)
{
    return (mkdir(Folder.c_str(), machineWideFolderMode) == 0 || errno == EEXIST) &&
           (!IsFolder(Folder) || chmod(Folder.c_str(), machineWideFolderMode) == 0);
}
} // namespace

bool GetKnownFolder(eKnownFolder Folder, std::wstring& Path)
{
    const std::string path = KnownFolderPath(Folder);
    if (path.empty() || path[0] != '/' || !posix::FromUtf8(path, Path))
        return false;
    switch (Folder)
    {
    case eKnownFolder::ProgramFiles:
        return CreateFolderTree(path, machineWideFolderMode, true);
    case eKnownFolder::CommonPrograms:
    case eKnownFolder::PublicDesktop:
        return CreateFolderTree(path.substr(0, path.rfind('/')), machineWideFolderMode, true) && OpenToEveryone(path) &&
               IsFolder(path);
    default:
        // The user's own folders are private to the user, as the XDG base folders are meant to be.
        return CreateFolderTree(path, ownFolderMode, false);
    }
}

bool CreateFolder(const std::wstring& Path)
{
    const std::string path = posix::ToUtf8(Path);
    // The program folder for all users, as the machine-wide folders above.
    if (posix::ToUtf8(SplitPath(Path).mFolder) == KnownFolderPath(eKnownFolder::ProgramFiles) + "/")
        return OpenToEveryone(path);
    return mkdir(path.c_str(), machineWideFolderMode) == 0 || errno == EEXIST;
}

bool GetTempFolder(std::wstring& Folder)
{
    // Root's driver setup goes under the system's /tmp, whatever TMPDIR names.
    const std::string tmpdir = geteuid() == 0 ? "" : Environment("TMPDIR");
    Folder = L"/tmp/";
    if (tmpdir.empty())
        return true;
    const std::string folder = tmpdir.back() == '/' ? tmpdir : tmpdir + '/';
    return folder[0] == '/' && folder.size() < pathBufferLength && posix::FromUtf8(folder, Folder);
}

} // namespace platform

// Folders on Linux: the XDG base folders, /opt and the system's application and skeleton
// folders, with modes that follow their place; the way to them is folderwalk_posix.cpp's.
#include "platform.h"
#include "platform_posix.h"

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

} // namespace

namespace posix
{
bool CreateFolderTree(const std::string& Path)
{
    return OpenFolder(Path, true, FolderModeFor(Path)).IsValid();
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

// The installer's platform layer on Linux, following the freedesktop conventions: programs
// under the XDG data folder or /opt, desktop entries for shortcuts, pkexec for administrator rights.
#include "platform.h"
#include "platform_posix.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <wx/strconv.h>

namespace platform
{

namespace posix
{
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

const wchar_t PathSeparator = L'/';
const wchar_t* const ExecutableSuffix = L"";
const wchar_t* const ShortcutSuffix = L".desktop";

namespace
{
// The length of the temporary folder's path that a platform path buffer holds.
constexpr size_t pathBufferLength = 1024;
constexpr size_t readPieceSize = size_t(256) << 10;

// A program may be started with a standard descriptor closed. The first file it opened would then
// take that number, and whatever is written to standard error (a diagnostic of the toolkit, say)
// would land in the program being installed; a started program would get the toolkit's pipes as
// its standard streams. So /dev/null takes every missing one before anything else opens a file.
bool OpenMissingStandardStreams()
{
    for (int stream = 0; stream <= 2; ++stream)
        if (fcntl(stream, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) != stream)
            return false;
    return true;
}
[[maybe_unused]] const bool gStandardStreamsOpen = OpenMissingStandardStreams();

using posix::FromUtf8;
using posix::ToUtf8;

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

constexpr mode_t machineWideFolderMode = 0755;
constexpr mode_t ownFolderMode = 0700;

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

// Creates Path and any missing parents with exactly Mode, as the folder lookup of the shell
// does; folders that exist already keep their modes.
bool CreateFolderTree(const std::string& Path, mode_t Mode)
{
    const int folder = posix::OpenFolder(Path, true, Mode);
    if (folder < 0)
        return false;
    close(folder);
    return true;
}

// The desktop entry form of an Exec argument: quoted, with the characters that are special
// inside quotes escaped, then escaped once more as a string value; a literal % is doubled and
// line breaks become escapes, so a path cannot add lines to the entry.
std::string QuoteExecArgument(const std::string& Argument)
{
    std::string quoted = "\"";
    for (const char c : Argument)
    {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        if (c == '\\')
            quoted += "\\\\\\";
        if (c == '\n' || c == '\t' || c == '\r')
            quoted += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
        else
            quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return quoted + "\"";
}

} // namespace

bool GetKnownFolder(eKnownFolder Folder, std::wstring& Path)
{
    const std::string path = KnownFolderPath(Folder);
    std::wstring text;
    if (path.empty() || path[0] != '/' || !FromUtf8(path, text))
        return false;
    // A desktop is made only when a shortcut is saved onto it: looking it up must leave no
    // empty Desktop behind, in /etc/skel for every future account.
    const bool desktop = Folder == eKnownFolder::Desktop || Folder == eKnownFolder::PublicDesktop;
    if (!desktop && !CreateFolderTree(path, FolderModeFor(path)))
        return false;
    Path = text;
    return true;
}

eCreateFolder CreateFolder(const std::wstring& Path)
{
    const std::string path = ToUtf8(Path);
    const size_t nameStart = path.find_last_of('/') + 1;
    const int parent = posix::OpenFolder(path.substr(0, nameStart));
    if (parent < 0)
        return eCreateFolder::Failed;
    const std::string name = path.substr(nameStart);
    eCreateFolder outcome = eCreateFolder::Failed;
    if (mkdirat(parent, name.c_str(), 0755) != 0)
        outcome = errno == EEXIST ? eCreateFolder::AlreadyExists : eCreateFolder::Failed;
    else
    {
        posix::NoteFolderMade(path);
        const int made = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (made >= 0 && (FolderModeFor(path) != machineWideFolderMode || fchmod(made, machineWideFolderMode) == 0))
            outcome = eCreateFolder::Created;
        if (made >= 0)
            close(made);
    }
    close(parent);
    return outcome;
}

// Written under a temporary name beside the target and renamed over it once complete, so a
// failure leaves the old file untouched and a running copy keeps its own inode. Everything
// happens in the target's folder as it was opened, never through its path again. A file-size
// limit is a failed write like a full disk, not the end of the process: SIGXFSZ is ignored
// meanwhile.
struct cProgramFileWriter::cFile
{
    int mFolder = -1;
    std::string mName;
    std::string mTemporary;
    int mHandle = -1;
    off_t mWritten = 0;
    struct sigaction mFileSizeAction;

    ~cFile()
    {
        if (mHandle >= 0)
        {
            unlinkat(mFolder, mTemporary.c_str(), 0);
            close(mHandle);
        }
        if (mFolder >= 0)
            close(mFolder);
        sigaction(SIGXFSZ, &mFileSizeAction, nullptr);
    }

    // Creates and locks the temporary file. The lock tells a clean-up that the file is in use;
    // a file that a clean-up removed between its creation and the lock is not used.
    bool CreateLockedTemporary()
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            mHandle = posix::MakeUniquelyNamed(posix::TemporaryNameStem(mName), mTemporary, [this](const std::string& Name) {
                return openat(mFolder, Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            });
            if (mHandle < 0)
                return false;
            struct stat status;
            if (flock(mHandle, LOCK_EX) == 0 && fstat(mHandle, &status) == 0 && status.st_nlink > 0)
                return true;
            close(mHandle);
            mHandle = -1;
        }
        return false;
    }
};

cProgramFileWriter::cProgramFileWriter(const std::wstring& Path, eAudience Audience) : mFile(new cFile())
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &mFile->mFileSizeAction);
    const std::string target = ToUtf8(Path);
    const size_t nameStart = target.find_last_of('/') + 1;
    mFile->mName = target.substr(nameStart);
    mFile->mFolder = posix::OpenFolder(target.substr(0, nameStart));
    if (mFile->mFolder < 0 || !mFile->CreateLockedTemporary() ||
        fchmod(mFile->mHandle, Audience == eAudience::Everyone ? 0755 : 0700) != 0)
        mFile.reset();
}

cProgramFileWriter::~cProgramFileWriter() = default;

bool cProgramFileWriter::Write(const void* Data, size_t Size)
{
    if (!mFile)
        return false;
    if (!posix::WriteAll(mFile->mHandle, static_cast<const unsigned char*>(Data), Size))
    {
        mFile.reset();
        return false;
    }
    // The disk starts on this piece while the next one is inflated, so the flush at the end has
    // little left to wait for. Only a hint: the flush alone makes the file durable.
    sync_file_range(mFile->mHandle, mFile->mWritten, off_t(Size), SYNC_FILE_RANGE_WRITE);
    mFile->mWritten += off_t(Size);
    return true;
}

bool cProgramFileWriter::Commit()
{
    // Renamed while still open and locked, so no clean-up takes it for a leftover meanwhile.
    if (!mFile || fsync(mFile->mHandle) != 0 ||
        renameat(mFile->mFolder, mFile->mTemporary.c_str(), mFile->mFolder, mFile->mName.c_str()) != 0)
    {
        mFile.reset();
        return false;
    }
    fsync(mFile->mFolder);
    const bool closed = close(mFile->mHandle) == 0;
    mFile->mHandle = -1;
    mFile.reset();
    return closed;
}

void RemoveEmptyFolder(const std::wstring& Path)
{
    rmdir(ToUtf8(Path).c_str());
}

bool SaveShortcut(const std::wstring& Target, const std::wstring& LinkPath)
{
    // A string value of a desktop entry may hold no control characters but those it has escapes
    // for: an entry with another one is invalid, and launchers refuse it.
    const std::string target = ToUtf8(Target);
    if (std::any_of(target.begin(), target.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == '\x7f';
        }))
        return false;
    const std::string folder = ToUtf8(LinkPath.substr(0, LinkPath.find_last_of(L'/')));
    if (!CreateFolderTree(folder, FolderModeFor(folder)))
        return false;
    const std::wstring name = LinkPath.substr(LinkPath.find_last_of(L'/') + 1);
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" +
                              ToUtf8(name.substr(0, name.size() - std::wstring(ShortcutSuffix).size())) +
                              "\nExec=" + QuoteExecArgument(target) + "\n";
    // Launchers run desktop entries on the desktop only when they are executable.
    return WriteProgramFile(LinkPath, entry.data(), uint32_t(entry.size()), eAudience::Everyone);
}

bool GetOwnExecutable(std::wstring& Path)
{
    // Linux paths reach PATH_MAX; readlink cuts a longer one short, which the length shows.
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || size_t(length) >= sizeof buffer)
        return false;
    const std::string path(buffer, size_t(length));
    // The path must still name the very file that runs: not a file planted as "<path> (deleted)"
    // after the running one was removed, nor a new copy downloaded over it.
    struct stat running;
    struct stat named;
    if (stat("/proc/self/exe", &running) != 0 || stat(path.c_str(), &named) != 0 || running.st_dev != named.st_dev ||
        running.st_ino != named.st_ino)
        return false;
    return FromUtf8(path, Path);
}

bool ReadFileInPieces(const std::wstring& Path, const std::function<bool(const void* Piece, size_t Size)>& Sink)
{
    const int file = open(ToUtf8(Path).c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    std::vector<unsigned char> piece(readPieceSize);
    bool read = true;
    for (ssize_t size; read && (size = ::read(file, piece.data(), piece.size())) != 0;)
        read = size > 0 ? Sink(piece.data(), size_t(size)) : errno == EINTR;
    close(file);
    return read;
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
    return FromUtf8(folder, Folder);
}

// Installations on Linux need not wait for each other: each writes its files under names of its
// own and renames them into place.
struct cInstallationLock::cLock
{
};

cInstallationLock::cInstallationLock() = default;

cInstallationLock::~cInstallationLock() = default;

void ReportOnStandardError(const std::string& Text)
{
    struct stat status;
    if (fstat(STDERR_FILENO, &status) != 0)
        return;
    // A file takes what is written at once. Anything else (a pipe that nobody reads, a stopped
    // terminal) could hold a write for ever, so it gets a description of its own that does not
    // wait; the stream's own, shared with other processes, keeps its mode. A pipe without a
    // reader cannot be opened so, and gets nothing instead of a SIGPIPE.
    const int output = S_ISREG(status.st_mode) ? STDERR_FILENO
                                               : open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (output < 0)
        return;
    size_t lineStart = 0;
    while (lineStart < Text.size())
    {
        const size_t lineEnd = std::min(Text.find('\n', lineStart), Text.size() - 1);
        const size_t length = lineEnd + 1 - lineStart;
        if (write(output, Text.data() + lineStart, length) != ssize_t(length))
            break;
        lineStart = lineEnd + 1;
    }
    if (output != STDERR_FILENO)
        close(output);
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

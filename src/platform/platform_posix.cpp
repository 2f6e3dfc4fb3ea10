// The installer's platform layer on Linux, following the freedesktop conventions: programs
// under the XDG data folder or /opt, desktop entries for shortcuts, pkexec for administrator rights.
#include "platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <wx/strconv.h>

extern char** environ;

namespace platform
{

const wchar_t PathSeparator = L'/';
const wchar_t* const ExecutableSuffix = L"";
const wchar_t* const ShortcutSuffix = L".desktop";

namespace
{
// The length of the temporary folder's path that a platform path buffer holds.
constexpr size_t pathBufferLength = 1024;
// pkexec's own exit codes: authorisation refused or dismissed, or pkexec could not run.
constexpr int pkexecNotAuthorised = 126;
constexpr int pkexecFailed = 127;
const char* const pkexecPath = "/usr/bin/pkexec";

// The installer's wide text as the file system's bytes. Every wide text here comes from
// FromUtf8 or from the program's own constants, so the conversion cannot fail; if it ever did,
// the empty path that results fails every use instead of naming another file.
std::string ToUtf8(const std::wstring& Text)
{
    const size_t length = wxConvUTF8.FromWChar(nullptr, 0, Text.data(), Text.size());
    if (length == wxCONV_FAILED)
        return {};
    std::string bytes(length, '\0');
    wxConvUTF8.FromWChar(&bytes[0], length, Text.data(), Text.size());
    return bytes;
}

// The file system's bytes as the installer's wide text. Paths are bytes: one that is not UTF-8
// is refused rather than read as other characters. The toolkit's conversion refuses stray bytes
// but reads some overlong forms (E0 80 AF as "/"), so the text must also give back exactly the
// bytes it came from.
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

bool IsFolder(const std::string& Path)
{
    struct stat status;
    return stat(Path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Creates Path and any missing parents with exactly Mode, as the folder lookup of the shell
// does; folders that exist already keep their modes.
bool CreateFolderTree(const std::string& Path, mode_t Mode)
{
    if (IsFolder(Path))
        return true;
    const size_t parentEnd = Path.find_last_of('/');
    if (parentEnd != std::string::npos && parentEnd > 0 && !CreateFolderTree(Path.substr(0, parentEnd), Mode))
        return false;
    if (mkdir(Path.c_str(), Mode) == 0)
        return chmod(Path.c_str(), Mode) == 0;
    return errno == EEXIST && IsFolder(Path);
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

// A temporary file of ours beside the file named TargetName: "." TargetName "." and the six
// letters or digits that mkostemp chooses.
bool IsTemporaryNameOf(const std::string& Name, const std::string& TargetName)
{
    const std::string prefix = "." + TargetName + ".";
    return Name.size() == prefix.size() + 6 && Name.compare(0, prefix.size(), prefix) == 0 &&
           std::all_of(Name.begin() + long(prefix.size()), Name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Removes the temporary files of ours beside Target that a run which was killed left behind.
// A writer holds a lock on its file until the file has its final name, so a file whose lock is
// free belongs to no running writer; only our own regular files are touched.
void RemoveLeftoversOf(const std::string& Target)
{
    const size_t nameStart = Target.find_last_of('/') + 1;
    const std::string folder = Target.substr(0, nameStart);
    const std::string targetName = Target.substr(nameStart);
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr)
        return;
    while (const dirent* entry = readdir(entries))
    {
        const std::string path = folder + entry->d_name;
        struct stat named;
        if (!IsTemporaryNameOf(entry->d_name, targetName) || lstat(path.c_str(), &named) != 0 ||
            !S_ISREG(named.st_mode) || named.st_uid != geteuid())
            continue;
        const int file = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0)
            continue;
        struct stat opened;
        if (flock(file, LOCK_EX | LOCK_NB) == 0 && fstat(file, &opened) == 0 && lstat(path.c_str(), &named) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino)
            unlink(path.c_str());
        close(file);
    }
    closedir(entries);
}

// Creates and locks a new temporary file beside Target; -1 on failure. A file that a clean-up
// removed between its creation and the lock is not used.
int CreateLockedTemporary(const std::string& Target, std::string& Temporary)
{
    const size_t nameStart = Target.find_last_of('/') + 1;
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        Temporary = Target.substr(0, nameStart) + "." + Target.substr(nameStart) + ".XXXXXX";
        const int file = mkostemp(&Temporary[0], O_CLOEXEC);
        if (file < 0)
            return -1;
        struct stat status;
        if (flock(file, LOCK_EX) == 0 && fstat(file, &status) == 0 && status.st_nlink > 0)
            return file;
        close(file);
    }
    return -1;
}

void SyncFolderOf(const std::string& Path)
{
    const int folder = open(Path.substr(0, Path.find_last_of('/') + 1).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0)
    {
        fsync(folder);
        close(folder);
    }
}

int WaitFor(pid_t Child)
{
    int status = 0;
    while (waitpid(Child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

std::vector<std::string> SplitAtBlanks(const std::string& Text)
{
    std::vector<std::string> words;
    size_t start = 0;
    while ((start = Text.find_first_not_of(' ', start)) != std::string::npos)
    {
        const size_t end = Text.find(' ', start);
        words.push_back(Text.substr(start, end - start));
        start = end;
    }
    return words;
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

pid_t Spawn(const std::vector<std::string>& Arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : Arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The started program, perhaps with administrator rights, gets none of the installer's
    // open files but the standard three.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child = 0;
    const int result = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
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
    if (mkdir(path.c_str(), 0755) != 0)
        return errno == EEXIST ? eCreateFolder::AlreadyExists : eCreateFolder::Failed;
    if (FolderModeFor(path) == machineWideFolderMode && chmod(path.c_str(), machineWideFolderMode) != 0)
        return eCreateFolder::Failed;
    return eCreateFolder::Created;
}

// Written under a temporary name beside the target and renamed over it once complete, so a
// failure leaves the old file untouched and a running copy keeps its own inode. A file-size limit
// is a failed write like a full disk, not the end of the process: SIGXFSZ is ignored meanwhile.
struct cProgramFileWriter::cFile
{
    std::string mTarget;
    std::string mTemporary;
    int mHandle = -1;
    off_t mWritten = 0;
    struct sigaction mFileSizeAction;

    ~cFile()
    {
        if (mHandle >= 0)
        {
            unlink(mTemporary.c_str());
            close(mHandle);
        }
        sigaction(SIGXFSZ, &mFileSizeAction, nullptr);
    }
};

cProgramFileWriter::cProgramFileWriter(const std::wstring& Path, eAudience Audience) : mFile(new cFile())
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &mFile->mFileSizeAction);
    mFile->mTarget = ToUtf8(Path);
    RemoveLeftoversOf(mFile->mTarget);
    mFile->mHandle = CreateLockedTemporary(mFile->mTarget, mFile->mTemporary);
    if (mFile->mHandle < 0 || fchmod(mFile->mHandle, Audience == eAudience::Everyone ? 0755 : 0700) != 0)
        mFile.reset();
}

cProgramFileWriter::~cProgramFileWriter() = default;

bool cProgramFileWriter::Write(const void* Data, size_t Size)
{
    if (!mFile)
        return false;
    if (!WriteAll(mFile->mHandle, static_cast<const unsigned char*>(Data), Size))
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
    if (!mFile || fsync(mFile->mHandle) != 0 || rename(mFile->mTemporary.c_str(), mFile->mTarget.c_str()) != 0)
    {
        mFile.reset();
        return false;
    }
    SyncFolderOf(mFile->mTarget);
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
    const std::string folder = ToUtf8(LinkPath.substr(0, LinkPath.find_last_of(L'/')));
    if (!CreateFolderTree(folder, FolderModeFor(folder)))
        return false;
    const std::wstring name = LinkPath.substr(LinkPath.find_last_of(L'/') + 1);
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" +
                              ToUtf8(name.substr(0, name.size() - std::wstring(ShortcutSuffix).size())) +
                              "\nExec=" + QuoteExecArgument(ToUtf8(Target)) + "\n";
    // Launchers run desktop entries on the desktop only when they are executable.
    return WriteProgramFile(LinkPath, entry.data(), uint32_t(entry.size()), eAudience::Everyone);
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

bool PrepareLaunchFolder(const std::wstring& TempFolder, std::wstring& Folder)
{
    std::string folder = ToUtf8(TempFolder) + "ov_ni-XXXXXX";
    if (mkdtemp(&folder[0]) == nullptr)
        return false;
    return FromUtf8(folder + "/", Folder);
}

void RunProgramAndWait(const std::wstring& Path)
{
    const pid_t child = Spawn({ToUtf8(Path)});
    if (child > 0)
        WaitFor(child);
}

bool GetOwnExecutable(std::wstring& Path)
{
    char buffer[pathBufferLength];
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

eChildOutcome RunElevatedAndWait(const std::wstring& Executable, const std::wstring& Parameters)
{
    const bool viaPkexec = geteuid() != 0;
    std::vector<std::string> arguments;
    if (viaPkexec)
        arguments.push_back(pkexecPath);
    arguments.push_back(ToUtf8(Executable));
    for (const std::string& parameter : SplitAtBlanks(ToUtf8(Parameters)))
        arguments.push_back(parameter);

    const pid_t child = Spawn(arguments);
    if (child <= 0)
        return eChildOutcome::NotStarted;
    const int status = WaitFor(child);
    if (status < 0)
        return eChildOutcome::NotStarted;
    if (!WIFEXITED(status))
        return eChildOutcome::Failed;
    const int code = WEXITSTATUS(status);
    if (viaPkexec && (code == pkexecNotAuthorised || code == pkexecFailed))
        return eChildOutcome::NotStarted;
    return code == 0 ? eChildOutcome::Succeeded : eChildOutcome::Failed;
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

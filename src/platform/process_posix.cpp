// Starting programs on Linux: the driver setup from the launch folder the installer holds, and
// the installer itself with root's rights, through pkexec when the user is not root, as a sealed
// copy of the file that was checked.
#include "platform.h"
#include "platform_posix.h"

#include <climits>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform
{
namespace
{
using posix::cFileDescriptor;

// pkexec's own exit codes: authorisation refused or dismissed, or pkexec could not run.
constexpr int pkexecNotAuthorised = 126;
constexpr int pkexecFailed = 127;
const char* const pkexecPath = "/usr/bin/pkexec";
// The descriptor under which a started program gets what it is started through: its folder, or
// the file itself.
constexpr int handedDescriptor = 3;
const std::string handedFile = "/proc/self/fd/" + std::to_string(handedDescriptor);
#ifndef MFD_EXEC
constexpr unsigned int MFD_EXEC = 0x0010U;
#endif

// The launch folder this run made, held open and locked from its making until the process ends,
// so that no clean-up of another run takes it for a leftover while its program is written or runs.
struct cLaunchFolder
{
    std::string mPath; // ends with "/"
    cFileDescriptor mFolder;
};
cLaunchFolder gLaunchFolder;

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

// Starts Executable with Arguments (the first is the program's name for itself). The started
// program, perhaps with root's rights, gets none of the installer's open files but the standard
// three and Handed as descriptor 3; it starts in Handed when that is a folder and InHanded is set.
pid_t Spawn(const std::string& Executable, const std::vector<std::string>& Arguments, int Handed, bool InHanded)
{
    std::vector<char*> argv;
    for (const std::string& argument : Arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, Handed, handedDescriptor);
    if (InHanded)
        posix_spawn_file_actions_addfchdir_np(&actions, handedDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, handedDescriptor + 1);
    pid_t child = 0;
    const int result = posix_spawn(&child, Executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
}

// A copy of the running installer's file that nobody can change any more: memory sealed against
// writing, growing and shrinking. pkexec looks its path up again only after the administrator
// has agreed; started through this copy, it can only start the installer that asked.
cFileDescriptor SealedCopyOfOwnFile()
{
    const cFileDescriptor running(open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
    if (!running.IsValid())
        return cFileDescriptor();
    const unsigned int flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    // Kernels before 6.3 know no MFD_EXEC; there, such memory is executable anyway.
    cFileDescriptor copy(memfd_create("ov_ni-setup", flags | MFD_EXEC));
    if (!copy.IsValid() && errno == EINVAL)
        copy = cFileDescriptor(memfd_create("ov_ni-setup", flags));
    bool copied = copy.IsValid();
    std::vector<unsigned char> piece(size_t(256) << 10);
    for (ssize_t size; copied && (size = read(running.Get(), piece.data(), piece.size())) != 0;)
        copied = size > 0 ? posix::WriteAll(copy.Get(), piece.data(), size_t(size)) : errno == EINTR;
    if (copied && fcntl(copy.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0)
        return copy;
    return cFileDescriptor();
}
} // namespace

namespace posix
{
cFileDescriptor OpenLaunchPlace(const std::string& TempFolder, std::string& Place)
{
    Place = TempFolder;
    cFileDescriptor folder = OpenFolder(TempFolder);
    // With root's rights a temporary folder that another user can change is no place: the
    // system's own /tmp, owned by root and sticky, is.
    if (folder.IsValid() || errno != EPERM || TempFolder == "/tmp/")
        return folder;
    Place = "/tmp/";
    return OpenFolder(Place);
}
} // namespace posix

bool PrepareLaunchFolder(const std::wstring& TempFolder, std::wstring& Folder)
{
    std::string place;
    const cFileDescriptor placeFolder = posix::OpenLaunchPlace(posix::ToUtf8(TempFolder), place);
    if (!placeFolder.IsValid())
        return false;
    std::string name;
    cFileDescriptor folder;
    // A folder that a clean-up removed between its making and the lock is not used.
    for (int attempt = 0; attempt < 3 && !folder.IsValid(); ++attempt)
    {
        if (posix::MakeUniquelyNamed(posix::LaunchFolderStem(), name, [&](const std::string& Name) {
                return mkdirat(placeFolder.Get(), Name.c_str(), 0700);
            }) < 0)
            break;
        folder = cFileDescriptor(openat(placeFolder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (folder.IsValid() && (flock(folder.Get(), LOCK_EX) != 0 || fstat(folder.Get(), &status) != 0 ||
                                 status.st_nlink == 0 || fchmod(folder.Get(), 0700) != 0))
            folder.Close();
    }
    if (!folder.IsValid())
        return false;
    gLaunchFolder = {place + name + "/", std::move(folder)};
    return posix::FromUtf8(gLaunchFolder.mPath, Folder);
}

void RunProgramAndWait(const std::wstring& Path)
{
    const cPathParts program = SplitPath(Path);
    const std::string folderPath = posix::ToUtf8(program.mFolder);
    const bool held = gLaunchFolder.mFolder.IsValid() && folderPath == gLaunchFolder.mPath;
    cFileDescriptor opened = held ? cFileDescriptor() : posix::OpenFolder(folderPath);
    const int folder = held ? gLaunchFolder.mFolder.Get() : opened.Get();
    if (folder < 0)
        return;
    // Looked up in the folder the program starts in, which is the one held open.
    const pid_t child = Spawn("./" + posix::ToUtf8(program.mName), {posix::ToUtf8(Path)}, folder, true);
    opened.Close();
    if (child > 0)
        WaitFor(child);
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
    return posix::FromUtf8(path, Path);
}

// The executable's path only showed that the file still runs: what starts is the sealed copy.
eChildOutcome RunElevatedAndWait(const std::wstring&, const std::wstring& Parameters)
{
    const bool viaPkexec = !posix::WithRootRights();
    cFileDescriptor copy = SealedCopyOfOwnFile();
    if (!copy.IsValid())
        return eChildOutcome::NotStarted;
    std::vector<std::string> arguments;
    if (viaPkexec)
        arguments.push_back(pkexecPath);
    arguments.push_back(handedFile);
    for (const std::string& parameter : SplitAtBlanks(posix::ToUtf8(Parameters)))
        arguments.push_back(parameter);

    const pid_t child = Spawn(arguments.front(), arguments, copy.Get(), false);
    copy.Close();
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

} // namespace platform

// Starting programs on Linux: the driver setup from the launch folder the installer holds, and
// the installer itself with root's rights, through pkexec when the user is not root.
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
    int mFolder = -1;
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
int SealedCopyOfOwnFile()
{
    const int running = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (running < 0)
        return -1;
    const unsigned int flags = MFD_CLOEXEC | MFD_ALLOW_SEALING;
    // Kernels before 6.3 know no MFD_EXEC; there, such memory is executable anyway.
    int copy = memfd_create("ov_ni-setup", flags | MFD_EXEC);
    if (copy < 0 && errno == EINVAL)
        copy = memfd_create("ov_ni-setup", flags);
    bool copied = copy >= 0;
    std::vector<unsigned char> piece(size_t(256) << 10);
    for (ssize_t size; copied && (size = read(running, piece.data(), piece.size())) != 0;)
        copied = size > 0 ? posix::WriteAll(copy, piece.data(), size_t(size)) : errno == EINTR;
    close(running);
    if (copied && fcntl(copy, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0)
        return copy;
    if (copy >= 0)
        close(copy);
    return -1;
}
} // namespace

bool PrepareLaunchFolder(const std::wstring& TempFolder, std::wstring& Folder)
{
    std::string place;
    const int placeFolder = posix::OpenLaunchPlace(posix::ToUtf8(TempFolder), place);
    if (placeFolder < 0)
        return false;
    std::string name;
    int folder = -1;
    // A folder that a clean-up removed between its making and the lock is not used.
    for (int attempt = 0; attempt < 3 && folder < 0; ++attempt)
    {
        if (posix::MakeUniquelyNamed(posix::LaunchFolderStem(), name, [&](const std::string& Name) {
                return mkdirat(placeFolder, Name.c_str(), 0700);
            }) < 0)
            break;
        folder = openat(placeFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        if (folder >= 0 && (flock(folder, LOCK_EX) != 0 || fstat(folder, &status) != 0 || status.st_nlink == 0 ||
                            fchmod(folder, 0700) != 0))
        {
            close(folder);
            folder = -1;
        }
    }
    close(placeFolder);
    if (folder < 0)
        return false;
    posix::NoteFolderMade(place + name);
    if (gLaunchFolder.mFolder >= 0)
        close(gLaunchFolder.mFolder);
    gLaunchFolder = {place + name + "/", folder};
    return posix::FromUtf8(gLaunchFolder.mPath, Folder);
}

void RunProgramAndWait(const std::wstring& Path)
{
    const std::string path = posix::ToUtf8(Path);
    const size_t nameStart = path.find_last_of('/') + 1;
    const bool held = gLaunchFolder.mFolder >= 0 && path.compare(0, nameStart, gLaunchFolder.mPath) == 0;
    const int folder = held ? gLaunchFolder.mFolder : posix::OpenFolder(path.substr(0, nameStart));
    if (folder < 0)
        return;
    // Looked up in the folder the program starts in, which is the one held open.
    const pid_t child = Spawn("./" + path.substr(nameStart), {path}, folder, true);
    if (!held)
        close(folder);
    if (child > 0)
        WaitFor(child);
}

// The executable's path only showed that the file still runs: what starts is the sealed copy.
eChildOutcome RunElevatedAndWait(const std::wstring&, const std::wstring& Parameters)
{
    const bool viaPkexec = !posix::WithRootRights();
    const int copy = SealedCopyOfOwnFile();
    if (copy < 0)
        return eChildOutcome::NotStarted;
    std::vector<std::string> arguments;
    if (viaPkexec)
        arguments.push_back(pkexecPath);
    arguments.push_back(handedFile);
    for (const std::string& parameter : SplitAtBlanks(posix::ToUtf8(Parameters)))
        arguments.push_back(parameter);

    const pid_t child = Spawn(arguments.front(), arguments, copy, false);
    close(copy);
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

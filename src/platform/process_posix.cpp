// Starting programs on Linux: the driver setup from a new folder of the user's alone, and the
// installer itself with root's rights, through pkexec when the user is not root.
#include "platform.h"
#include "platform_posix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <spawn.h>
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

// Starts Arguments[0] with Arguments (the first is the program's name for itself), working in
// Folder when one is given, and waits until it has ended: its wait status, or -1 when it did not
// start. The started program, perhaps with root's rights, gets none of the installer's open files
// but the standard three.
int SpawnAndWait(const std::vector<std::string>& Arguments, const std::string& Folder = "")
{
    std::vector<char*> argv;
    for (const std::string& argument : Arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!Folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, Folder.c_str());
    pid_t child = 0;
    const int result = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}
} // namespace

bool PrepareLaunchFolder(const std::wstring& TempFolder, std::wstring& Folder)
{
    // Made with mode 0700 under a name of its own: in a folder that others may write to (/tmp),
    // nobody else can enter it, nor rename it (the folder is sticky) or put a file into it.
    std::string folder = posix::ToUtf8(TempFolder) + "ov_ni-XXXXXX";
    return mkdtemp(&folder[0]) != nullptr && posix::FromUtf8(folder + "/", Folder);
}

void RunProgramAndWait(const std::wstring& Path)
{
    SpawnAndWait({posix::ToUtf8(Path)}, posix::ToUtf8(SplitPath(Path).mFolder));
}

bool GetOwnExecutable(std::wstring& Path)
{
    // Linux paths reach PATH_MAX; readlink cuts a longer one short, which the length shows.
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    return length > 0 && size_t(length) < sizeof buffer && posix::FromUtf8(std::string(buffer, size_t(length)), Path);
}

eChildOutcome RunElevatedAndWait(const std::wstring& Executable, const std::vector<std::wstring>& Switches)
{
    // The path must still name the very file that runs: not a file put there after the running
    // one was removed or replaced (a new download over it).
    const std::string executable = posix::ToUtf8(Executable);
    struct stat running;
    struct stat named;
    if (stat("/proc/self/exe", &running) != 0 || stat(executable.c_str(), &named) != 0 || running.st_dev != named.st_dev ||
        running.st_ino != named.st_ino)
        return eChildOutcome::NotStarted;
    // pkexec's prompt names the program by this path, so the administrator sees what they allow.
    const bool viaPkexec = geteuid() != 0;
    std::vector<std::string> arguments;
    if (viaPkexec)
        arguments.push_back(pkexecPath);
    arguments.push_back(executable);
    for (const std::wstring& argument : Switches)
        arguments.push_back(posix::ToUtf8(argument));

    const int status = SpawnAndWait(arguments);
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

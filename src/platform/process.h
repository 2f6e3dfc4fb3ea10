// Starting programs: the driver setup, and the installer itself with administrator rights.
#pragma once

#include <string>
#include <vector>

namespace platform
{

// The folder, ending with a separator, into which the driver setup is written and from which it
// is started. Where the temporary folder TempFolder (from GetTempFolder) may be shared with other
// users, a new folder made in it for this run, under a name nobody can guess, that from its first
// moment only administrators (on Linux: the user alone) may enter; otherwise TempFolder itself.
// The folder is left in place afterwards.
bool PrepareLaunchFolder(const std::wstring& TempFolder, std::wstring& Folder);

// Starts the program at Path without arguments, working in the folder that holds it (its launch
// folder, not the installer's working folder, which others may add files to), and waits until it
// has ended. A program that cannot be started is not waited for; its outcome is not read.
void RunProgramAndWait(const std::wstring& Path);

// Full path of the running program's own executable. False when unknown or too long for the
// platform.
bool GetOwnExecutable(std::wstring& Path);

enum class eChildOutcome
{
    Succeeded,  // ended with exit code 0
    Failed,     // ended with another code, or was killed
    NotStarted  // administrator rights refused, or the program could not be started
};
// Starts Executable, the running program's own file from GetOwnExecutable, with administrator
// rights and the arguments Switches, and waits without time limit until it has ended.
eChildOutcome RunElevatedAndWait(const std::wstring& Executable, const std::vector<std::wstring>& Switches);

} // namespace platform

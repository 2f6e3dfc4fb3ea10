// Starting programs: the driver setup from a launch folder of its own, and the installer itself
// with administrator rights, each the very file that was written or checked.
#pragma once

#include <string>

namespace platform
{

// A folder, ending with a separator, into which a program can be written and then started
// without another user being able to swap it in between. TempFolder is the user's temporary
// folder, from GetTempFolder; the folder is inside it unless that is a place other users can
// change (then it is in a place that only the administrator can change, or there is none).
bool PrepareLaunchFolder(const std::wstring& TempFolder, std::wstring& Folder);

// Starts the program at Path, in a launch folder, without arguments and waits until it has
// ended. Where the platform allows, it starts in its launch folder as its working folder, and
// through that folder held open rather than by looking the path up again. A program that cannot
// be started is not waited for; its outcome is not read.
void RunProgramAndWait(const std::wstring& Path);

// Full path of the running program's own executable, checked to name the very file that runs
// (ask right before starting it). False when unknown, too long for the platform, or naming
// another file. Where the platform can hold a file and its folders against renames (Windows), the
// path is the file's own with every link resolved, and the file and every folder of that path
// stay so held until the process ends, so that what is started by that path is the file that was
// checked.
bool GetOwnExecutable(std::wstring& Path);

enum class eChildOutcome
{
    Succeeded,  // ended with exit code 0
    Failed,     // ended with another code, or was killed
    NotStarted  // administrator rights refused, or the program could not be started
};
// Starts Executable, the running program's own file from GetOwnExecutable, with administrator
// rights and the blank-separated switches in Parameters, and waits without time limit until it
// has ended. Where the platform allows, what is started is an unchangeable copy of the file that
// runs, not whatever is at the path by the time the administrator has agreed.
eChildOutcome RunElevatedAndWait(const std::wstring& Executable, const std::wstring& Parameters);

} // namespace platform

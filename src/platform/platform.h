// What the installer needs from the operating system, said in the installer's own terms: one
// header per concept, each implemented once per platform in <concept>_posix.cpp and
// <concept>_win.cpp, chosen by CMake; no platform types here. This header gathers them, and says
// what concerns the running process as a whole (platform_posix.cpp, platform_win.cpp).
#pragma once

#include "folders.h"
#include "leftovers.h"
#include "process.h"
#include "programfile.h"
#include "shortcut.h"

#include <memory>
#include <string>

namespace platform
{

// Puts in force what must hold before the program does anything else; called first at start-up,
// before the toolkit initialises. On Linux every standard stream that is closed gets the null
// device, so that no file the installer opens takes its number. On Windows DLLs are looked up in
// System32 only, so that none planted beside the installer (in a download folder) is loaded, and
// the identity of the running file is noted for GetOwnExecutable.
void StartUp();

// While one lives, no other installation of the product runs on this machine, by any user: its
// construction waits without time limit until the one before has ended. Linux needs no such wait
// (every file is written under a name of its own and renamed into place) and takes none.
class cInstallationLock
{
public:
    cInstallationLock();
    ~cInstallationLock();
    cInstallationLock(const cInstallationLock&) = delete;
    cInstallationLock& operator=(const cInstallationLock&) = delete;

private:
    struct cLock; // the platform's own; null when none is held
    std::unique_ptr<cLock> mLock;
};

// Writes Text, lines that end with '\n', to standard error with the platform's line ends, each
// line whole or none of it, and never waits for a reader that does not read: where the stream
// cannot take a line at once (a pipe that nobody reads), that line and the rest are dropped.
// Writing can neither end nor stop the process (a reader that has gone, a file-size limit, a
// terminal that stops background writers). Nothing is written where there is no standard error.
void ReportOnStandardError(const std::string& Text);

// Prepares the calling thread for the shell services that create shortcuts and start programs.
void InitializeShellOnThread();

// Ends the process at once with Code; nothing else of the program runs afterwards.
[[noreturn]] void ExitProcess(int Code);

} // namespace platform

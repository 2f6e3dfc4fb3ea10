// What the installer needs from the operating system, said in the installer's own terms: one
// header per concept, each implemented once per platform in <concept>_posix.cpp and
// <concept>_win.cpp, chosen by CMake; no platform types here. This header gathers them, and says
// what concerns the running process as a whole (platform_posix.cpp, platform_win.cpp).
#pragma once

#include "folders.h"
#include "process.h"
#include "programfile.h"
#include "report.h"
#include "shortcut.h"

namespace platform
{

// Puts in force what must hold before the program does anything else; called first at start-up,
// before the toolkit initialises. On Linux every standard stream that is closed gets the null
// device, so that no file the installer opens takes its number. On Windows DLLs are looked up in
// System32 only, so that none planted beside the installer (in a download folder) is loaded.
void StartUp();

// Prepares the calling thread for the shell services that create shortcuts and start programs.
void InitializeShellOnThread();

// Ends the process at once with Code; nothing else of the program runs afterwards.
[[noreturn]] void ExitProcess(int Code);

} // namespace platform

// Where the process starts on each platform (entry_posix.cpp, entry_win.cpp): the program's
// arguments as bytes, and where the window mode reports the arguments that it ignores.
#pragma once

#include <string>
#include <vector>

// The arguments after the program's own name: on Linux exactly the bytes given, on Windows the
// system's wide arguments in UTF-8.
std::vector<std::string> ProgramArguments();

// The window mode's report, as the toolkit reports to a window program's user: standard error on
// Linux, a message box on Windows.
void ReportInWindowMode(const std::string& Report);

// The installer's command line. Every argument counts on its own: one of the switches, spelled
// exactly after "-" or "/", wherever it stands; anything else is reported and ignored. Arguments
// and reports are the arguments' own bytes, whatever their encoding (UTF-8 on Windows).
#pragma once

#include <string>
#include <vector>

struct cCommandLine
{
    bool mInstallGlobal = false;
    bool mUSBDriver = false;
    bool mDesktopIcon = false;
    // The arguments that are none of the switches, in the order given.
    std::vector<std::string> mIgnored;
};

// Arguments: the program's arguments after its own name.
cCommandLine ReadCommandLine(const std::vector<std::string>& Arguments);

// One line for each ignored argument, in the words of the toolkit's command-line parser; empty when
// none was ignored.
std::string ReportIgnoredArguments(const cCommandLine& CommandLine);

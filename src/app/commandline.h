// The installer's command line. Every argument counts on its own: one of the switches, spelled
// exactly after "-" or "/", wherever it stands; anything else is reported and ignored.
#pragma once

#include <wx/string.h>

#include <vector>

class wxMessageOutput;

struct cCommandLine
{
    bool mInstallGlobal = false;
    bool mUSBDriver = false;
    bool mDesktopIcon = false;
    // The arguments that are none of the switches, in the order given.
    std::vector<wxString> mIgnored;
};

cCommandLine ReadCommandLine(int Argc, const wxChar* const* Argv);

// Reports the ignored arguments through Output, in the words of the toolkit's command-line
// parser, as one message.
void ReportIgnoredArguments(const cCommandLine& CommandLine, wxMessageOutput& Output);

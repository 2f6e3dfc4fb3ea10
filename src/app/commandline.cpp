#include "commandline.h"

#include "engine/switches.h"

#include <wx/intl.h>
#include <wx/msgout.h>

namespace
{
bool IsSwitchCharacter(wxUniChar Character)
{
    // The Windows switch characters everywhere, so scripts and documentation work on both.
    return Character == '-' || Character == '/';
}

// One line about an ignored argument, in the words of the toolkit's command-line parser. The
// parser itself is not asked: it reads switches out of the beginning of an argument and stops
// at the first argument it cannot use.
wxString ReportOf(const wxString& Argument)
{
    if (Argument.length() < 2 || Argument == "--" || !IsSwitchCharacter(Argument[0]))
        return wxString::Format(_("Unexpected parameter '%s'"), Argument);
    if (Argument.StartsWith("--"))
        return wxString::Format(_("Unknown long option '%s'"), Argument.Mid(2));
    return wxString::Format(_("Unknown option '%s'"), Argument.Mid(1));
}
} // namespace

cCommandLine ReadCommandLine(int Argc, const wxChar* const* Argv)
{
    cCommandLine commandLine;
    const std::pair<const char*, bool*> switches[] = {{SwitchInstallGlobal, &commandLine.mInstallGlobal},
                                                      {SwitchUSBDriver, &commandLine.mUSBDriver},
                                                      {SwitchDesktopIcon, &commandLine.mDesktopIcon}};
    for (int i = 1; i < Argc; ++i)
    {
        const wxString argument(Argv[i]);
        bool* found = nullptr;
        if (argument.length() > 1 && IsSwitchCharacter(argument[0]))
            for (const auto& [name, flag] : switches)
                if (argument.compare(1, wxString::npos, name) == 0)
                    found = flag;
        if (found)
            *found = true;
        else
            commandLine.mIgnored.push_back(argument);
    }
    return commandLine;
}

void ReportIgnoredArguments(const cCommandLine& CommandLine, wxMessageOutput& Output)
{
    // One message for all of them: a window program on Windows shows each as a message box.
    wxString report;
    for (const wxString& argument : CommandLine.mIgnored)
        report += ReportOf(argument) + "\n";
    if (!report.empty())
        Output.Output(report);
}

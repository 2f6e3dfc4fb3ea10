#include "commandline.h"

#include "engine/switches.h"

namespace
{
bool IsSwitchCharacter(char Character)
{
    // The Windows switch characters everywhere, so scripts and documentation work on both.
    return Character == '-' || Character == '/';
}

// One line about an ignored argument, in the words of the toolkit's command-line parser. The
// parser itself is not asked: it reads switches out of the beginning of an argument, stops at the
// first argument it cannot use, and works on text converted in the locale's encoding, which
// changes or loses bytes that are not text in it.
std::string ReportOf(const std::string& Argument)
{
    if (Argument.length() < 2 || Argument == "--" || !IsSwitchCharacter(Argument[0]))
        return "Unexpected parameter '" + Argument + "'\n";
    if (Argument.compare(0, 2, "--") == 0)
        return "Unknown long option '" + Argument.substr(2) + "'\n";
    return "Unknown option '" + Argument.substr(1) + "'\n";
}
} // namespace

cCommandLine ReadCommandLine(const std::vector<std::string>& Arguments)
{
    cCommandLine commandLine;
    const std::pair<const char*, bool*> switches[] = {{SwitchInstallGlobal, &commandLine.mInstallGlobal},
                                                      {SwitchUSBDriver, &commandLine.mUSBDriver},
                                                      {SwitchDesktopIcon, &commandLine.mDesktopIcon}};
    for (const std::string& argument : Arguments)
    {
        bool* found = nullptr;
        if (argument.length() > 1 && IsSwitchCharacter(argument[0]))
            for (const auto& [name, flag] : switches)
                if (argument.compare(1, std::string::npos, name) == 0)
                    found = flag;
        if (found)
            *found = true;
        else
            commandLine.mIgnored.push_back(argument);
    }
    return commandLine;
}

std::string ReportIgnoredArguments(const cCommandLine& CommandLine)
{
    std::string report;
    for (const std::string& argument : CommandLine.mIgnored)
        report += ReportOf(argument);
    return report;
}

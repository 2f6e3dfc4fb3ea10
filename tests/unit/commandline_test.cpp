// The command-line rules over the real parser: which switches an argument list holds, which mode
// that gives, and the exact report about the other arguments, which keeps their own bytes.
#include "app/commandline.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

namespace
{
enum class eMode
{
    Window, // no -installglobal: the window opens with its own defaults
    Silent  // the all-users installation without a window
};

// One argument list with everything the parser must make of it. The two switch fields hold what
// was found, even in a row whose mode is Window.
struct CommandLineCase
{
    const char* name;
    std::vector<std::string> arguments;
    eMode mode;
    bool usbDriver;
    bool desktopIcon;
    // The exact text: one line for each argument that is not a switch, in the order given and
    // ended by a newline, or empty if there is none.
    std::string report;
};

// A switch counts only if the whole name matches after one dash or slash: "-usbdrivers" and
// "-installglobal=1" are reported, not shortened. Only the first character is taken off, so
// "//installglobal" is reported as '/installglobal'. "--" is itself an unexpected parameter and
// ends nothing: "-desktopicon" after it still counts. In new rows with bytes, note that a hex
// escape swallows every hex digit behind it, so text starting with 0-9 or a-f needs a separate
// literal.
const CommandLineCase commandLineCases[] = {
    {"no arguments", {}, eMode::Window, false, false, ""},
    {"alone", {"-installglobal"}, eMode::Silent, false, false, ""},
    {"usb driver", {"-installglobal", "-usbdriver"}, eMode::Silent, true, false, ""},
    {"desktop icon", {"-installglobal", "-desktopicon"}, eMode::Silent, false, true, ""},
    {"all, any order", {"-desktopicon", "-usbdriver", "-installglobal"}, eMode::Silent, true, true, ""},
    {"slash switches", {"/installglobal", "/desktopicon"}, eMode::Silent, false, true, ""},
    {"all after slashes", {"/installglobal", "/usbdriver", "/desktopicon"}, eMode::Silent, true, true, ""},
    {"dash and slash mixed", {"/installglobal", "-usbdriver"}, eMode::Silent, true, false, ""},
    {"a switch twice", {"-installglobal", "-installglobal"}, eMode::Silent, false, false, ""},
    {"unknown option too", {"-installglobal", "-bogus"}, eMode::Silent, false, false, "Unknown option 'bogus'\n"},
    {"parameter in between", {"-installglobal", "foo", "-usbdriver", "-desktopicon"}, eMode::Silent, true, true,
     "Unexpected parameter 'foo'\n"},
    {"unknown option first", {"-foo", "-installglobal"}, eMode::Silent, false, false, "Unknown option 'foo'\n"},
    {"after the end mark", {"-installglobal", "--", "-desktopicon"}, eMode::Silent, false, true,
     "Unexpected parameter '--'\n"},
    {"extended switch names", {"-installglobal", "-usbdrivers", "-desktopicons"}, eMode::Silent, false, false,
     "Unknown option 'usbdrivers'\nUnknown option 'desktopicons'\n"},
    {"glued switches", {"-installglobalusbdriver"}, eMode::Window, false, false,
     "Unknown option 'installglobalusbdriver'\n"},
    {"glued text", {"-installglobalXYZ"}, eMode::Window, false, false, "Unknown option 'installglobalXYZ'\n"},
    {"glued text after a slash", {"/installglobalXYZ"}, eMode::Window, false, false,
     "Unknown option 'installglobalXYZ'\n"},
    {"switch with a value", {"-installglobal=1"}, eMode::Window, false, false, "Unknown option 'installglobal=1'\n"},
    {"wrong case", {"-InstallGlobal", "-desktopicon"}, eMode::Window, false, true, "Unknown option 'InstallGlobal'\n"},
    {"long option", {"--installglobal"}, eMode::Window, false, false, "Unknown long option 'installglobal'\n"},
    {"double slash", {"//installglobal"}, eMode::Window, false, false, "Unknown option '/installglobal'\n"},
    {"switch name without its character", {"installglobal"}, eMode::Window, false, false,
     "Unexpected parameter 'installglobal'\n"},
    // Found, but the window never takes them: it opens with its own defaults.
    {"switches without the mode", {"-usbdriver", "-desktopicon"}, eMode::Window, true, true, ""},
    {"a lone dash, a lone slash and nothing", {"-", "/", ""}, eMode::Window, false, false,
     "Unexpected parameter '-'\nUnexpected parameter '/'\nUnexpected parameter ''\n"},
    {"every kind reported, in order",
     {"-bogus", "foo", "-installglobal", "-usbdrivers", "--desktopicon", "-installglobalXYZ", "--", "/InstallGlobal"},
     eMode::Silent, false, false,
     "Unknown option 'bogus'\nUnexpected parameter 'foo'\nUnknown option 'usbdrivers'\n"
     "Unknown long option 'desktopicon'\nUnknown option 'installglobalXYZ'\nUnexpected parameter '--'\n"
     "Unknown option 'InstallGlobal'\n"},
    // The arguments' own bytes, in whatever encoding they come.
    {"UTF-8 text", {"-installglobal", "\xC3\xA9", "-\xE2\x9C\x93"}, eMode::Silent, false, false,
     "Unexpected parameter '\xC3\xA9'\nUnknown option '\xE2\x9C\x93'\n"},
    {"bytes that are not UTF-8, then switches", {"\xFF", "-\xC3", "-installglobal", "-usbdriver"}, eMode::Silent,
     true, false, "Unexpected parameter '\xFF'\nUnknown option '\xC3'\n"},
    {"a switch with an encoded twin", {"-installglobal\xC2\xA0", "-desktopicon"}, eMode::Window, false, true,
     "Unknown option 'installglobal\xC2\xA0'\n"},
};

// The parser works on bytes, so no locale changes what it finds or reports.
const char* const locales[] = {"C", "C.UTF-8"};

// Runs the whole table once in each locale. The expected values are the same in both, so a parser
// that converted the bytes through the locale would fail the rows with text outside ASCII.
TEST(CommandLine, FindsExactSwitchesAnywhereAndReportsEveryOtherArgumentWithItsOwnBytes)
{
    for (const char* locale : locales)
    {
        // setlocale returns null and keeps the old locale if the wanted one is not installed.
        // Without this fatal check the table would pass a second time in the wrong locale.
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        for (const CommandLineCase& c : commandLineCases)
        {
            // The trace names both the row and the locale, since the same row runs twice.
            SCOPED_TRACE(std::string(c.name) + " in the locale " + locale);
            const cCommandLine commandLine = ReadCommandLine(c.arguments);
            // The mode follows from mInstallGlobal alone. "-usbdriver -desktopicon" sets both
            // other flags and still gives Window.
            EXPECT_EQ(commandLine.mInstallGlobal ? eMode::Silent : eMode::Window, c.mode);
            EXPECT_EQ(commandLine.mUSBDriver, c.usbDriver);
            EXPECT_EQ(commandLine.mDesktopIcon, c.desktopIcon);
            // The report is made from the parsed result, so the parser has to keep the ignored
            // arguments with their kind, order and bytes.
            EXPECT_EQ(ReportIgnoredArguments(commandLine), c.report);
        }
    }
    // The locale belongs to the whole process. "C" is what a program starts with, so later tests
    // find the usual state.
    std::setlocale(LC_ALL, "C");
}
} // namespace

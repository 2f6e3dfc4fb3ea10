#include "app.h"

#include "commandline.h"
#include "engine/install.h"
#include "entry.h"
#include "platform/platform.h"
#include "ui/frame.h"

#include <wx/log.h>
#include <wx/utils.h>

namespace
{
// A failed silent installation tells its caller nothing but exit code 1; a caller that wants the
// reason (a fleet tool that reports it per host) sets this variable to 1.
bool FailureReportAsked()
{
    wxString value;
    return wxGetEnv("OV_NI_REPORT_FAILURE", &value) && value == "1";
}
} // namespace

// The entry point is each platform's own (entry_posix.cpp, entry_win.cpp).
wxIMPLEMENT_APP_NO_MAIN(cApp);

bool cApp::Initialize(int& argc, wxChar** argv)
{
    platform::StartUp();
    // The entry point kept the toolkit quiet while it converted the arguments.
    wxLog::EnableLogging(true);
    if (ReadCommandLine(ProgramArguments()).mInstallGlobal)
        return wxAppConsole::Initialize(argc, argv);
    return wxApp::Initialize(argc, argv);
}

bool cApp::OnInit()
{
    const cCommandLine commandLine = ReadCommandLine(ProgramArguments());
    const std::string report = ReportIgnoredArguments(commandLine);
    if (!commandLine.mInstallGlobal)
    {
        if (!report.empty())
            ReportInWindowMode(report);
        // The switches never preset the window: it starts with its own defaults.
        cFrame* frame = new cFrame();
        frame->Show(true);
        SetTopWindow(frame);
        return true;
    }
    // A silent installation never waits for a person: it runs unattended, often where nobody
    // sees the screen, so its report goes to standard error where there is one, and otherwise
    // nowhere; never into a message box, nor into a pipe that nobody reads.
    if (!report.empty())
        platform::ReportOnStandardError(report);
    try
    {
        DoInstall(true, commandLine.mUSBDriver, commandLine.mDesktopIcon);
    }
    catch (const char* Failure)
    {
        if (FailureReportAsked())
            platform::ReportOnStandardError(std::string(Failure) + "\n");
        platform::ExitProcess(1);
    }
    catch (...)
    {
        // Anything else (no memory left): the exit code alone tells.
        platform::ExitProcess(1);
    }
    platform::ExitProcess(0);
}

#include "app.h"

#include "commandline.h"
#include "standarderror.h"
#include "engine/install.h"
#include "platform/platform.h"
#include "ui/frame.h"

#include <wx/msgout.h>

wxIMPLEMENT_APP(cApp);

bool cApp::Initialize(int& argc, wxChar** argv)
{
    platform::StartUp();
    if (ReadCommandLine(argc, argv).mInstallGlobal)
        return wxAppConsole::Initialize(argc, argv);
    return wxApp::Initialize(argc, argv);
}

bool cApp::OnInit()
{
    const cCommandLine commandLine = ReadCommandLine(argc, argv);
    if (!commandLine.mInstallGlobal)
    {
        // Reported the toolkit's usual way for a window program: on Windows a message box.
        if (wxMessageOutput* output = wxMessageOutput::Get())
            ReportIgnoredArguments(commandLine, *output);
        // The switches never preset the window: it starts with its own defaults.
        cFrame* frame = new cFrame();
        frame->Show(true);
        SetTopWindow(frame);
        return true;
    }
    // A silent installation never waits for a person: it runs unattended, often where nobody
    // sees the screen, so its report goes to standard error where there is one, and otherwise
    // nowhere; never into a message box, nor into a pipe that nobody reads.
    cUnwaitingStandardError standardError;
    ReportIgnoredArguments(commandLine, standardError);
    try
    {
        DoInstall(true, commandLine.mUSBDriver, commandLine.mDesktopIcon);
    }
    catch (const char* Failure)
    {
        // The reason goes with the exit code, for the script or fleet tool that started it.
        standardError.Output(Failure);
        platform::ExitProcess(1);
    }
    catch (...)
    {
        // Anything else (no memory left): the exit code alone tells.
        platform::ExitProcess(1);
    }
    platform::ExitProcess(0);
}

#include "app.h"

#include "engine/install.h"
#include "engine/switches.h"
#include "platform/platform.h"
#include "ui/frame.h"

#include <wx/cmdline.h>
#include <wx/msgout.h>

wxIMPLEMENT_APP(cApp);

namespace
{
void AddSwitches(wxCmdLineParser& Parser)
{
    // The Windows switch characters everywhere, so scripts and documentation work on both.
    Parser.SetSwitchChars("-/");
    for (const char* name : {SwitchInstallGlobal, SwitchUSBDriver, SwitchDesktopIcon})
        Parser.AddSwitch(name, wxEmptyString, wxEmptyString, 0);
}

// Swallows the parser's reports while the mode is chosen; OnInit parses again and reports them.
class cSilentMessageOutput : public wxMessageOutput
{
public:
    void Output(const wxString&) override {}
};

bool IsSilentInstallation(int argc, wxChar** argv)
{
    wxCmdLineParser parser(argc, argv);
    AddSwitches(parser);
    cSilentMessageOutput silent;
    wxMessageOutput* previous = wxMessageOutput::Set(&silent);
    parser.Parse(false);
    wxMessageOutput::Set(previous);
    return parser.Found(SwitchInstallGlobal);
}
} // namespace

bool cApp::Initialize(int& argc, wxChar** argv)
{
    if (IsSilentInstallation(argc, argv))
        return wxAppConsole::Initialize(argc, argv);
    return wxApp::Initialize(argc, argv);
}

bool cApp::OnInit()
{
    wxCmdLineParser parser(argc, argv);
    AddSwitches(parser);
    parser.Parse(false);
    if (!parser.Found(SwitchInstallGlobal))
    {
        // The switches never preset the window: it starts with its own defaults.
        cFrame* frame = new cFrame();
        frame->Show(true);
        SetTopWindow(frame);
        return true;
    }
    const bool USBDriver = parser.Found(SwitchUSBDriver);
    const bool desktopIcon = parser.Found(SwitchDesktopIcon);
    try
    {
        DoInstall(true, USBDriver, desktopIcon);
    }
    catch (...)
    {
        // A failure text or anything else: the caller learns the outcome from the exit code alone.
        platform::ExitProcess(1);
    }
    platform::ExitProcess(0);
}

// The worker that runs one installation off the GUI thread and reports its end with one event.
#pragma once

#include <wx/event.h>
#include <wx/thread.h>

#include <string>

// The failure text of the last installation; empty means success. Written by the worker before
// it queues its completion event, read by the window when that event arrives.
extern std::string gInstallationErrorMessage;

// Queued once, without payload, when an installation has ended.
extern const wxEventTypeTag<wxThreadEvent> wxEVT_COMMAND_INSTALLATIONTHREAD_COMPLETED;

class cInstallationThread : public wxThread
{
public:
    cInstallationThread(wxEvtHandler* Handler, bool Global, bool USBDrivers, bool DesktopIcon);

protected:
    ExitCode Entry() override;

private:
    void InstallForCurrentUser();
    void InstallForAllUsers();
    void NotifyCompletion();

    wxEvtHandler* mHandler;
    bool mGlobal;
    bool mUSBDrivers;
    bool mDesktopIcon;
};

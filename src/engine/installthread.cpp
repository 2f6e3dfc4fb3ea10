/*
 * Runs one installation on its own thread: directly for the current user, or for all users by
 * starting this same executable elevated with the silent switches and waiting for it. Both ways
 * fail by throwing a text, which Entry stores before it queues the completion event, so the
 * handler finds the text ready.
 */
#include "installthread.h"

#include "failures.h"
#include "install.h"
#include "platform/platform.h"
#include "switches.h"

std::string gInstallationErrorMessage;
const wxEventTypeTag<wxThreadEvent> wxEVT_COMMAND_INSTALLATIONTHREAD_COMPLETED(wxNewEventType());

// A detached thread deletes itself when it ends: create it with new, never wait on it, and keep
// Handler alive until the event is queued.
cInstallationThread::cInstallationThread(wxEvtHandler* Handler, bool Global, bool USBDrivers, bool DesktopIcon)
    : wxThread(wxTHREAD_DETACHED), mHandler(Handler), mGlobal(Global), mUSBDrivers(USBDrivers),
      mDesktopIcon(DesktopIcon)
{
}

wxThread::ExitCode cInstallationThread::Entry()
{
    try
    {
        if (mGlobal)
            InstallForAllUsers();
        else
            InstallForCurrentUser();
    }
    catch (const char* ErrorMessage)
    {
        gInstallationErrorMessage = ErrorMessage;
    }
    catch (...)
    {
        // The window waits for exactly one event; it must come whatever went wrong.
        gInstallationErrorMessage = failure::Unexpected;
    }
    NotifyCompletion();
    return 0;
}

void cInstallationThread::InstallForCurrentUser()
{
    platform::InitializeShellOnThread();
    DoInstall(false, mUSBDrivers, mDesktopIcon);
}

void cInstallationThread::InstallForAllUsers()
{
    std::wstring driverPath;
    if (!platform::GetOwnExecutable(driverPath))
        throw failure::FindInstallationProcess;
    // The child's own failure text does not come back, only its outcome.
    switch (platform::RunElevatedAndWait(driverPath, SilentInstallSwitches(mUSBDrivers, mDesktopIcon)))
    {
    case platform::eChildOutcome::Succeeded:
        return;
    case platform::eChildOutcome::Failed:
        throw failure::InstallationProcessFailed;
    case platform::eChildOutcome::NotStarted:
        throw failure::SwitchToAdminRights;
    }
}

void cInstallationThread::NotifyCompletion()
{
    wxQueueEvent(mHandler, new wxThreadEvent(wxEVT_COMMAND_INSTALLATIONTHREAD_COMPLETED, wxID_ANY));
}

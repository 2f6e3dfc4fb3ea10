// Runs an installation worker under a real event loop and counts its completion events.
#pragma once

#include "engine/installthread.h"

#include <wx/evtloop.h>

class cCompletionWaiter : public wxEvtHandler
{
public:
    cCompletionWaiter() { Bind(wxEVT_COMMAND_INSTALLATIONTHREAD_COMPLETED, &cCompletionWaiter::OnCompleted, this); }

    // Starts a worker for this handler and runs the event loop until its event has arrived;
    // then lets the worker end and handles whatever else it queued. Returns the event count.
    int Run(bool Global, bool USBDrivers, bool DesktopIcon)
    {
        gInstallationErrorMessage.clear();
        // The console loop: these tests run without a display.
        wxConsoleEventLoop loop;
        wxEventLoopActivator activator(&loop);
        mLoop = &loop;
        if ((new cInstallationThread(this, Global, USBDrivers, DesktopIcon))->Run() != wxTHREAD_NO_ERROR)
            return -1;
        loop.Run();
        mLoop = nullptr;
        wxMilliSleep(50);
        ProcessPendingEvents();
        return mCount;
    }

    int Count() const { return mCount; }

private:
    void OnCompleted(wxThreadEvent&)
    {
        ++mCount;
        if (mLoop)
            mLoop->Exit();
    }

    wxConsoleEventLoop* mLoop = nullptr;
    int mCount = 0;
};

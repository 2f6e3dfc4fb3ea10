// The real window of the Windows build in its installing state, read from inside its process, where
// the system menu that greys the title bar's close button can be read (Wine shows that state
// neither to the X server nor to other processes). The window installs for the current user with
// the USB driver; the driver stand-in is held by the file that OV_NI_DRIVER_HOLD names until this
// program creates it. Prints one line per failed expectation; exit code 0 when all hold.
//   installing_state.exe   (with OV_NI_DRIVER_HOLD and OV_NI_DRIVER_RECORD set)
#include "closebutton.h"
#include "frame_controls.h"
#include "engine/installthread.h"
#include "ui/frame.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/init.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
using frame_controls::Find;
using frame_controls::Installing;

int failures = 0;

void Expect(bool Holds, const char* What)
{
    if (Holds)
        return;
    std::printf("FAIL: %s\n", What);
    ++failures;
}

// Lets the window handle its events for Duration, or until it has left the installing state.
void DeliverEvents(const cFrame& Frame, std::chrono::seconds Duration, bool UntilFinished)
{
    const auto end = std::chrono::steady_clock::now() + Duration;
    while (std::chrono::steady_clock::now() < end && !(UntilFinished && !Installing(Frame)))
    {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool FileExists(const wxString& Variable)
{
    wxString path;
    return wxGetEnv(Variable, &path) && GetFileAttributesW(path.wc_str()) != INVALID_FILE_ATTRIBUTES;
}

void Release()
{
    wxString hold;
    if (wxGetEnv("OV_NI_DRIVER_HOLD", &hold))
        CloseHandle(CreateFileW(hold.wc_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
}
} // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv) || !wxGetEnv("OV_NI_DRIVER_HOLD", nullptr))
        return 2;
    cFrame* frame = new cFrame();
    frame->Show();
    DeliverEvents(*frame, std::chrono::seconds(1), false);
    Expect(IsCloseButtonEnabled(*frame), "the close button is not enabled in the ready state");

    Find<cCheckbox>(*frame, "usbDriver")->SetValue(true);
    wxButton* button = Find<wxButton>(*frame, "button");
    wxCommandEvent press(wxEVT_BUTTON, button->GetId());
    press.SetEventObject(button);
    button->ProcessWindowEvent(press);

    // The driver setup is held: the installation cannot end, whatever time passes.
    DeliverEvents(*frame, std::chrono::seconds(3), true);
    Expect(Installing(*frame), "the installation ended while the driver setup was held");
    Expect(!IsCloseButtonEnabled(*frame), "the close button is enabled while installing");
    Expect(!Find<cCheckbox>(*frame, "usbDriver")->IsEnabled(), "the options are enabled while installing");
    Expect(!frame->Close(), "a close request was accepted while installing");
    Expect(!wxTheApp->IsScheduledForDestruction(frame), "the window goes while installing");
    Expect(Find(*frame, "statusSymbol")->GetLabel() == "     ", "the status symbol is not blank while installing");
    Expect(!FileExists("OV_NI_DRIVER_RECORD"), "the held driver setup has recorded a run");

    Release();
    DeliverEvents(*frame, std::chrono::seconds(120), true);
    Expect(!Installing(*frame), "the installation did not end once the driver setup was let go");
    Expect(FileExists("OV_NI_DRIVER_RECORD"), "the outcome came before the driver setup had ended");
    Expect(IsCloseButtonEnabled(*frame), "the close button is still disabled after the installation");
    Expect(Find(*frame, "statusSymbol")->GetLabel() == wxString::FromUTF8("\xE2\x9C\x93"),
           "the installation did not succeed");
    frame->Destroy();
    wxTheApp->ProcessIdle();
    wxEntryCleanup();
    if (failures == 0)
        std::printf("the installing state holds until the outcome\n");
    return failures == 0 ? 0 : 1;
}

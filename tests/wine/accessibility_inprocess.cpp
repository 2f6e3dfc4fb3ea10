// The installer window's options read through the system's accessibility entry point
// (AccessibleObjectFromWindow) inside the window's own process, for where the system cannot carry
// the call from another process (Wine 8): the same readings as accessibility_probe.exe, in the
// same format, at the same steps, each after a line "== <step>". Keys go to the focused control
// as Windows messages through the toolkit's event loop.
#include "accessibility_read.h"
#include "ui/frame.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{
using namespace accessibility_read;

void DeliverEvents(wxGUIEventLoop& Loop)
{
    for (int round = 0; round < 20; ++round)
    {
        while (Loop.Pending())
            Loop.Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A key pressed and released on the focused window, as the keyboard delivers it.
void PressKey(wxGUIEventLoop& Loop, WPARAM Key)
{
    const HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, Key, 1);
    PostMessageW(focus, WM_KEYUP, Key, 1 | (3u << 30));
    DeliverEvents(Loop);
}

// The object of each control that has a name, in the window's order; the caller releases them.
std::vector<IAccessible*> Objects(cFrame* Frame)
{
    std::vector<IAccessible*> objects;
    for (wxWindow* control : Frame->FindWindow("panel")->GetChildren())
    {
        IAccessible* object = nullptr;
        if (AccessibleObjectFromWindow(control->GetHWND(), OBJID_CLIENT, IID_IAccessible,
                                       reinterpret_cast<void**>(&object)) == S_OK &&
            !Text(object, &IAccessible::get_accName).empty())
            objects.push_back(object);
        else if (object)
            object->Release();
    }
    return objects;
}

void Read(cFrame* Frame, const char* Step)
{
    std::printf("== %s\n", Step);
    for (IAccessible* object : Objects(Frame))
    {
        std::printf("%s\n", Line(object).c_str());
        object->Release();
    }
}

void DefaultAction(cFrame* Frame, const char* Name)
{
    for (IAccessible* object : Objects(Frame))
    {
        if (Text(object, &IAccessible::get_accName) == Name && object->accDoDefaultAction(Self()) != S_OK)
            std::printf("accDoDefaultAction failed: %s\n", Name);
        object->Release();
    }
}
} // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv))
        return 1;
    cFrame* frame = new cFrame();
    frame->Show();
    wxGUIEventLoop loop;
    wxEventLoopActivator activator(&loop);
    DeliverEvents(loop);
    wxWindow* const desktopIcon = frame->FindWindow("desktopIcon");
    wxWindow* const currentUser = frame->FindWindow("currentUser");

    Read(frame, "at start");
    // Where Tab puts the focus; the Tab order itself is the keyboard cases' business.
    desktopIcon->SetFocus();
    PressKey(loop, VK_SPACE);
    Read(frame, "after Tab and Space");
    currentUser->SetFocus();
    PressKey(loop, VK_DOWN);
    DefaultAction(frame, "Create desktop icon");
    DefaultAction(frame, "Install FTDI USB driver");
    DeliverEvents(loop);
    Read(frame, "after Tab, Down and two default actions");
    // Disabled as the installation leaves them.
    for (wxWindow* control : frame->FindWindow("panel")->GetChildren())
        control->Disable();
    Read(frame, "after the installation");
    DefaultAction(frame, "Create desktop icon");

    delete frame;
    wxEntryCleanup();
    return 0;
}

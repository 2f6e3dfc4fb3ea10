// Prints where the installer window puts its controls once it is on the screen, one line
// "name x y width height" each, under the names the window gives them, after a line with its size,
// so that the end-to-end test can click them in the real installer; then, for each option,
// "<name>-symbol" and "<name>-label", where the contrast test finds its symbol and its label. The
// layout follows only from the fonts and the display, which both programs share; the test
// compares the sizes of the two windows to be sure.
#include "ui/frame.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
// GTK measures the labels again in their own fonts once the window is shown, and the window
// grows to fit: the layout is final when the size has stopped changing.
void LetTheLayoutSettle(wxWindow* Window)
{
    wxGUIEventLoop loop;
    wxEventLoopActivator activator(&loop);
    wxSize size;
    for (int stableRounds = 0; stableRounds < 50;)
    {
        while (loop.Pending())
            loop.Dispatch();
        wxTheApp->ProcessIdle();
        stableRounds = Window->GetClientSize() == size ? stableRounds + 1 : 0;
        size = Window->GetClientSize();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    LetTheLayoutSettle(frame);
    // The controls lie on the panel that fills the window, so their places are the window's.
    const wxWindowList& controls = frame->FindWindow("panel")->GetChildren();
    std::printf("window 0 0 %d %d\n", frame->GetClientSize().x, frame->GetClientSize().y);
    for (const wxWindow* control : controls)
    {
        const wxRect rect = control->GetRect();
        std::printf("%s %d %d %d %d\n", control->GetName().utf8_str().data(), rect.x, rect.y, rect.width, rect.height);
    }
    for (const wxWindow* control : controls)
    {
        const wxRect rect = control->GetRect();
        if (const cCheckbox* option = dynamic_cast<const cCheckbox*>(control))
        {
            const std::string name = control->GetName().utf8_string();
            const int textX = int(option->GetTextX());
            std::printf("%s-symbol %d %d %d %d\n", name.c_str(), rect.x, rect.y, textX, rect.height);
            std::printf("%s-label %d %d %d %d\n", name.c_str(), rect.x + textX, rect.y, rect.width - textX, rect.height);
        }
    }
    delete frame;
    wxEntryCleanup();
    return 0;
}

// For the window tests: a shown installer window, read as its user sees it (labels, symbol
// colour, which controls are enabled, the cursor, the close button), and its button pressed.
#pragma once

#include "closebutton.h"
#include "frame_controls.h"
#include "ui/frame.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/stattext.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace frame_probe
{
using frame_controls::Find;
using frame_controls::Installing;

enum class eCursor
{
    Default,   // none set: the toolkit's arrow
    Hourglass, // the stock wait cursor
    Standard,  // the stock arrow, set explicitly
    Other
};

struct cState
{
    std::string mButton;
    bool mButtonEnabled;
    int mEnabledOptionsAndNotes; // of the four options and the two notes
    bool mCloseButtonEnabled;
    std::string mStatusText;
    std::string mStatusSymbol;
    wxColour mSymbolColour;
    eCursor mCursor;

    bool operator==(const cState& Other) const
    {
        return mButton == Other.mButton && mButtonEnabled == Other.mButtonEnabled &&
               mEnabledOptionsAndNotes == Other.mEnabledOptionsAndNotes &&
               mCloseButtonEnabled == Other.mCloseButtonEnabled && mStatusText == Other.mStatusText &&
               mStatusSymbol == Other.mStatusSymbol && mSymbolColour == Other.mSymbolColour &&
               mCursor == Other.mCursor;
    }
};

inline void PrintTo(const cState& State, std::ostream* Stream)
{
    *Stream << "{button \"" << State.mButton << "\" " << (State.mButtonEnabled ? "enabled" : "disabled") << ", "
            << State.mEnabledOptionsAndNotes << " options and notes enabled, close button "
            << (State.mCloseButtonEnabled ? "enabled" : "disabled") << ", status \"" << State.mStatusSymbol
            << "\" in " << State.mSymbolColour.GetAsString(wxC2S_CSS_SYNTAX).utf8_string() << " and \""
            << State.mStatusText << "\", cursor " << int(State.mCursor) << "}";
}

const wxColour SelectedColour(0, 144, 31);
const cState Ready{"Install", true, 6, true, " ", "     ", SelectedColour, eCursor::Default};
const cState InstallingState{"Install", false, 0, false, "Installing...", "     ", SelectedColour, eCursor::Hourglass};
const cState Succeeded{"Exit", true, 0, true, "Installation complete.", "\xE2\x9C\x93", wxColour(0, 144, 32),
                       eCursor::Standard};
const cState Failed{"Exit", true, 0, true, "Installation failed.", "X", wxColour(160, 0, 0), eCursor::Standard};

inline eCursor ReadCursor(const wxWindow& Window)
{
    const wxCursor& cursor = Window.GetCursor();
    if (!cursor.IsOk())
        return eCursor::Default;
    if (cursor.IsSameAs(*wxStockGDI::GetCursor(wxStockGDI::CURSOR_HOURGLASS)))
        return eCursor::Hourglass;
    if (cursor.IsSameAs(*wxStockGDI::GetCursor(wxStockGDI::CURSOR_STANDARD)))
        return eCursor::Standard;
    return eCursor::Other;
}

// The controls on the panel that fills the window, in the order the window creates them, which is
// their order on the screen.
inline std::vector<wxWindow*> Controls(const cFrame& Frame)
{
    const wxWindowList& controls = Find(Frame, "panel")->GetChildren();
    return {controls.begin(), controls.end()};
}

inline cState ReadState(const cFrame& Frame)
{
    int enabled = 0;
    for (const char* name : frame_controls::OptionsAndNotes)
        if (Find(Frame, name)->IsEnabled())
            ++enabled;
    const wxButton* button = Find<wxButton>(Frame, "button");
    const wxStaticText* symbol = Find<wxStaticText>(Frame, "statusSymbol");
    return {button->GetLabel().utf8_string(),
            button->IsEnabled(),
            enabled,
            IsCloseButtonEnabled(Frame),
            Find(Frame, "statusText")->GetLabel().utf8_string(),
            symbol->GetLabel().utf8_string(),
            symbol->GetForegroundColour(),
            ReadCursor(Frame)};
}

// As a click on the button delivers it.
inline void PressButton(const cFrame& Frame)
{
    wxButton* button = Find<wxButton>(Frame, "button");
    wxCommandEvent press(wxEVT_BUTTON, button->GetId());
    press.SetEventObject(button);
    button->ProcessWindowEvent(press);
}

// Lets queued events, such as the worker's, reach the window until Done holds; false when it
// still does not after a generous time.
template <typename Condition> bool DeliverEventsUntil(Condition Done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        wxTheApp->ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
class FrameTest : public testing::Test
{
protected:
    void SetUp() override { mFrame = NewFrame(); }

    void TearDown() override { DestroyFrame(); }

    // As the toolkit does after a close: the window goes when the application is next idle.
    void DestroyFrame()
    {
        if (mFrame)
            mFrame->Destroy();
        wxTheApp->ProcessIdle();
        mFrame = nullptr;
    }

    static cFrame* NewFrame()
    {
        cFrame* frame = new cFrame();
        frame->Show();
        return frame;
    }

    std::vector<wxWindow*> Children() const { return Controls(*mFrame); }

    template <typename Control = wxWindow> Control* Named(const char* Name) const
    {
        return Find<Control>(*mFrame, Name);
    }

    cFrame* mFrame = nullptr;
};
} // namespace frame_probe

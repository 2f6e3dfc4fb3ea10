// For the window tests: a shown installer window, read as its user sees it (labels, symbol
// colour, which controls are enabled, the cursor, the close button), and its button pressed.
#pragma once

#include "closebutton.h"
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

struct cFrameTestAccess
{
    static wxStaticText* StatusIcon(const cFrame& Frame) { return Frame.mStatusIcon; }
    static wxStaticText* StatusText(const cFrame& Frame) { return Frame.mStatusText; }
    static wxButton* Button(const cFrame& Frame) { return Frame.mButton; }
    static bool Installing(const cFrame& Frame) { return Frame.mInstalling; }
};

namespace frame_probe
{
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
    bool mInstalling;

    bool operator==(const cState& Other) const
    {
        return mButton == Other.mButton && mButtonEnabled == Other.mButtonEnabled &&
               mEnabledOptionsAndNotes == Other.mEnabledOptionsAndNotes &&
               mCloseButtonEnabled == Other.mCloseButtonEnabled && mStatusText == Other.mStatusText &&
               mStatusSymbol == Other.mStatusSymbol && mSymbolColour == Other.mSymbolColour &&
               mCursor == Other.mCursor && mInstalling == Other.mInstalling;
    }
};

inline void PrintTo(const cState& State, std::ostream* Stream)
{
    *Stream << "{button \"" << State.mButton << "\" " << (State.mButtonEnabled ? "enabled" : "disabled") << ", "
            << State.mEnabledOptionsAndNotes << " options and notes enabled, close button "
            << (State.mCloseButtonEnabled ? "enabled" : "disabled") << ", status \"" << State.mStatusSymbol
            << "\" in " << State.mSymbolColour.GetAsString(wxC2S_CSS_SYNTAX).utf8_string() << " and \""
            << State.mStatusText << "\", cursor " << int(State.mCursor) << ", installing " << State.mInstalling
            << "}";
}

const wxColour SelectedColour(0, 144, 31);
const cState Ready{"Install", true, 6, true, " ", "     ", SelectedColour, eCursor::Default, false};
const cState Installing{"Install", false, 0, false, "Installing...", "     ", SelectedColour, eCursor::Hourglass,
                        true};
const cState Succeeded{"Exit", true, 0, true, "Installation complete.", "\xE2\x9C\x93", wxColour(0, 144, 32),
                       eCursor::Standard, false};
const cState Failed{"Exit", true, 0, true, "Installation failed.", "X", wxColour(160, 0, 0), eCursor::Standard,
                    false};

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

// The notes are the static texts that explain an option.
inline bool IsNote(const wxWindow& Window)
{
    return dynamic_cast<const wxStaticText*>(&Window) && Window.GetLabel().StartsWith("Requires admin rights");
}

// The controls in the order the window creates them, which is their order on the screen: the
// children of the panel that fills the window.
inline std::vector<wxWindow*> Controls(const cFrame& Frame)
{
    const wxWindowList& controls = Frame.GetChildren().front()->GetChildren();
    return {controls.begin(), controls.end()};
}

inline cState ReadState(const cFrame& Frame)
{
    int enabled = 0;
    for (const wxWindow* child : Controls(Frame))
        if ((dynamic_cast<const cCheckbox*>(child) || IsNote(*child)) && child->IsEnabled())
            ++enabled;
    const wxButton* button = cFrameTestAccess::Button(Frame);
    const wxStaticText* symbol = cFrameTestAccess::StatusIcon(Frame);
    return {button->GetLabel().utf8_string(),
            button->IsEnabled(),
            enabled,
            IsCloseButtonEnabled(Frame),
            cFrameTestAccess::StatusText(Frame)->GetLabel().utf8_string(),
            symbol->GetLabel().utf8_string(),
            symbol->GetForegroundColour(),
            ReadCursor(Frame),
            cFrameTestAccess::Installing(Frame)};
}

// As a click on the button delivers it.
inline void PressButton(const cFrame& Frame)
{
    wxButton* button = cFrameTestAccess::Button(Frame);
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

    cFrame* mFrame = nullptr;
};
} // namespace frame_probe

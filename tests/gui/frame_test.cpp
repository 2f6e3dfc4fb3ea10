// The installer window in the real toolkit: its measures and layout, the ready state, and the
// outcome shown when the completion event arrives. The runs with a real worker are in
// frame_linux_test.cpp.
#include "engine/installthread.h"
#include "frame_probe.h"
#include "ov_ni_version.h"

#include <wx/settings.h>

#include <vector>

namespace
{
using namespace frame_probe;

// A row pairs a character height with its half, its 1.25-fold and its 1.6-fold, the fraction
// dropped. For 23 that is 11.5, 28.75 and 36.8, so 11, 28 and 36.
struct MeasuresCase
{
    uint32_t charHeight;
    cFrameMeasures expected;
};

const MeasuresCase measuresCases[] = {
    {23, {11, 28, 36}}, // the default font of Windows at 1.5 times
    {24, {12, 30, 38}},
    {17, {8, 21, 27}},
    {5, {2, 6, 8}}, // 1.6 · 5 is a hair above 8 in double precision; it still truncates to 8
    {1, {0, 1, 1}},
    {0, {0, 0, 0}},
};

TEST(FrameMeasures, AreTheCharacterHeightHalvedAndTimesOneAndAQuarterAndOnePointSixRoundedDown)
{
    for (const MeasuresCase& c : measuresCases)
    {
        // The trace names the height in a failure message, and since the checks below are not
        // fatal, one wrong row does not hide the rest.
        SCOPED_TRACE(c.charHeight);
        const cFrameMeasures actual = ComputeFrameMeasures(c.charHeight);
        EXPECT_EQ(actual.mHalf, c.expected.mHalf);
        EXPECT_EQ(actual.mShort, c.expected.mShort);
        EXPECT_EQ(actual.mLong, c.expected.mLong);
    }
}

TEST_F(FrameTest, ANewWindowIsReadyWithTheDesktopIconAndTheCurrentUserChosen)
{
    EXPECT_EQ(mFrame->GetTitle(), OV_NI_INSTALLER_TITLE);
    EXPECT_EQ(mFrame->GetBackgroundColour(), wxColour(255, 255, 255));
    // The panel that carries the controls for the keyboard is the window's only child, white and
    // as large as the window, so the window looks the same with it.
    const wxWindow* panel = Named("panel");
    // Fatal, because front() on the next line needs a child to exist.
    ASSERT_EQ(mFrame->GetChildren().size(), 1u);
    EXPECT_EQ(mFrame->GetChildren().front(), panel);
    EXPECT_EQ(panel->GetBackgroundColour(), wxColour(255, 255, 255));
    EXPECT_EQ(panel->GetRect(), wxRect(wxPoint(0, 0), mFrame->GetClientSize()));
    EXPECT_EQ(ReadState(*mFrame), Ready);

    // The status line counts as two children, statusSymbol and statusText, so the sum is 1 + 4 + 2
    // + 2 + 1 = 10.
    EXPECT_EQ(Children().size(), 10u) << "the headline, four options, two notes, the status line and the button";
    const std::vector<std::pair<const char*, bool>> options = {
        {"desktopIcon", true},
        {"currentUser", true},
        {"allUsers", false},
        {"usbDriver", false},
    };
    for (const auto& [name, checked] : options)
    {
        SCOPED_TRACE(name);
        const cCheckbox* option = Named<cCheckbox>(name);
        // Stops the test before a null option is dereferenced on the next line.
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(option->GetValue(), checked);
    }
    EXPECT_EQ(Named("allUsersNote")->GetLabel(),
              "Requires admin rights during initial installation as\nwell as installation of updates.");
    EXPECT_EQ(Named("usbDriverNote")->GetLabel(),
              "Requires admin rights. Only necessary if the PC is\nnot connected to the internet when the ov_ni\n"
              "USB port is connected for the first time; otherwise\nthe driver will be installed automatically.");
}

TEST_F(FrameTest, FontsAreTheDefaultOneAndAHalfTimesBoldForTheHeadlineAndSmallerForTheNotes)
{
    // A plain frame supplies the toolkit's default size, so the factors hold on a machine with any
    // font. With a default of 10 points the window must have 15 and the notes 12.
    const double base = wxFrame(nullptr, wxID_ANY, "").GetFont().GetFractionalPointSize();
    EXPECT_DOUBLE_EQ(mFrame->GetFont().GetFractionalPointSize(), 1.5 * base);
    EXPECT_EQ(Named("headline")->GetFont(), mFrame->GetFont().Bold());
    for (const char* note : {"allUsersNote", "usbDriverNote"})
        EXPECT_DOUBLE_EQ(Named(note)->GetFont().GetFractionalPointSize(), 1.2 * base) << note;
    for (const char* control : {"desktopIcon", "currentUser", "allUsers", "usbDriver", "statusSymbol", "button"})
        EXPECT_EQ(Named(control)->GetFont(), mFrame->GetFont()) << control;
}

TEST_F(FrameTest, TheLayoutKeepsEveryGapAndMarginInTheMeasuresOfTheCharacterHeight)
{
    // The expected gaps come from the height the window really has, so the test depends on no
    // particular font or screen scaling.
    const cFrameMeasures m = ComputeFrameMeasures(mFrame->GetCharHeight());
    const int margin = int(m.mLong);
    // The offset of the text inside a checkbox. A note is expected at margin plus this offset,
    // which lines it up with the words of its option and not with the box.
    const auto textX = [&](const char* Option) { return int(Named<cCheckbox>(Option)->GetTextX()); };

    struct Row
    {
        const char* name;
        int x;
        int gapAbove; // from the bottom of the row before, or from the top of the window
    };
    // The rows must stay in their order from top to bottom, because each gap is measured from the
    // row before. A gap of 0 puts a note directly under its option.
    const Row rows[] = {
        {"headline", margin + int(m.mHalf), int(m.mHalf)},
        {"desktopIcon", margin, int(m.mHalf + m.mShort)},
        {"currentUser", margin, int(m.mShort)},
        {"allUsers", margin, int(m.mHalf)},
        {"allUsersNote", margin + textX("allUsers"), 0},
        {"usbDriver", margin, int(m.mShort)},
        {"usbDriverNote", margin + textX("usbDriver"), 0},
    };
    int bottom = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const wxRect rect = Named(row.name)->GetRect();
        EXPECT_EQ(rect.x, row.x);
        EXPECT_EQ(rect.y - bottom, row.gapAbove);
        // GetBottom is the last pixel row inside the rectangle. With y = 10 and height 20 it is
        // 29, so the next row's gap counts from 30.
        bottom = rect.GetBottom() + 1;
    }

    const wxRect symbol = Named("statusSymbol")->GetRect();
    const wxRect text = Named("statusText")->GetRect();
    const wxRect button = Named("button")->GetRect();
    const wxSize client = mFrame->GetClientSize();
    EXPECT_EQ(symbol.x, margin + int(m.mHalf));
    EXPECT_EQ(symbol.GetSize(), Named("statusSymbol")->GetMinSize()) << "the symbol keeps the width of its blanks";
    EXPECT_EQ(text.x, symbol.GetRight() + 1);
    EXPECT_EQ(button.x, text.GetRight() + 1);
    EXPECT_EQ(button.GetRight() + 1, client.x - margin);
    // The three controls may differ in height, so the row reaches from the highest top to the
    // lowest bottom. The gap above it is measured from the last note, where the loop left bottom.
    const int rowTop = std::min({symbol.y, text.y, button.y});
    const int rowBottom = std::max({symbol.GetBottom(), text.GetBottom(), button.GetBottom()}) + 1;
    EXPECT_EQ(rowTop - bottom, int(m.mLong));
    EXPECT_EQ(client.y - rowBottom, int(m.mShort));
    EXPECT_EQ(mFrame->GetMinSize(), mFrame->GetSize()) << "the window is fitted to the layout";
}

struct CompletionCase
{
    const char* name;
    const char* errorMessage;
    // A reference to the shared state, so the test must copy it before adapting a field.
    const cState& expected;
    const char* standardOutput;
};

const CompletionCase completionCases[] = {
    {"success", "", Succeeded, ""},
    {"failure", "Unable to create link", Failed, "Unable to create link\n"},
};

TEST_F(FrameTest, TheCompletionEventShowsTheOutcomeAndPrintsOnlyAFailureAndExitThenCloses)
{
    // Every case builds a window of its own, so the one the fixture provided has to go first.
    DestroyFrame();
    for (const CompletionCase& c : completionCases)
    {
        SCOPED_TRACE(c.name);
        mFrame = NewFrame();
        // The outcome travels in this global and not in the event: empty means success, other text
        // is the failure shown and printed. It must be set before the event is handled.
        gInstallationErrorMessage = c.errorMessage;
        testing::internal::CaptureStdout();
        // Queueing takes ownership of the event and returns without calling the handler, which
        // runs only in ProcessPendingEvents below.
        wxQueueEvent(mFrame, new wxThreadEvent(wxEVT_COMMAND_INSTALLATIONTHREAD_COMPLETED));
        EXPECT_EQ(ReadState(*mFrame), Ready) << "the event waits in the queue";
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.standardOutput);
        // Cleared only after the handler has run, so that the text does not reach a later case or
        // test.
        gInstallationErrorMessage.clear();
        cState expected = c.expected;
        // The handler leaves the options alone; here no "Install" has disabled them.
        expected.mEnabledOptionsAndNotes = Ready.mEnabledOptionsAndNotes;
        EXPECT_EQ(ReadState(*mFrame), expected);

        PressButton(*mFrame);
        // A closed top-level window is deleted later, not at once, so the pointer can still be
        // compared here.
        EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(mFrame)) << "\"Exit\" closes the window";
        DestroyFrame();
    }
}
} // namespace

// The installer window in the real toolkit: its measures and layout, the ready state, and the
// outcome shown when the completion event arrives. The runs with a real worker are in
// frame_linux_test.cpp.
#include "engine/installthread.h"
#include "frame_probe.h"

#include <wx/settings.h>

#include <vector>

namespace
{
using namespace frame_probe;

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
        SCOPED_TRACE(c.charHeight);
        const cFrameMeasures actual = ComputeFrameMeasures(c.charHeight);
        EXPECT_EQ(actual.mHalf, c.expected.mHalf);
        EXPECT_EQ(actual.mShort, c.expected.mShort);
        EXPECT_EQ(actual.mLong, c.expected.mLong);
    }
}

TEST_F(FrameTest, ANewWindowIsReadyWithTheDesktopIconAndTheCurrentUserChosen)
{
    EXPECT_EQ(mFrame->GetTitle(), "ov_ni 2.8 Software Installer");
    EXPECT_EQ(mFrame->GetBackgroundColour(), wxColour(255, 255, 255));
    // The panel that carries the controls for the keyboard is the window's only child, white and
    // as large as the window, so the window looks the same with it.
    ASSERT_EQ(mFrame->GetChildren().size(), 1u);
    const wxWindow* panel = mFrame->GetChildren().front();
    EXPECT_EQ(panel->GetBackgroundColour(), wxColour(255, 255, 255));
    EXPECT_EQ(panel->GetRect(), wxRect(wxPoint(0, 0), mFrame->GetClientSize()));
    EXPECT_EQ(ReadState(*mFrame), Ready);

    const std::vector<wxWindow*> children = Children();
    ASSERT_EQ(children.size(), 10u);
    const std::vector<std::pair<const char*, bool>> options = {
        {"Create desktop icon", true},
        {"Install for current user only", true},
        {"Install for all users", false},
        {"Install FTDI USB driver", false},
    };
    const std::vector<cCheckbox*> checkboxes = {dynamic_cast<cCheckbox*>(children[1]),
                                                dynamic_cast<cCheckbox*>(children[2]),
                                                dynamic_cast<cCheckbox*>(children[3]),
                                                dynamic_cast<cCheckbox*>(children[5])};
    for (size_t i = 0; i < options.size(); ++i)
    {
        SCOPED_TRACE(options[i].first);
        ASSERT_NE(checkboxes[i], nullptr);
        EXPECT_EQ(checkboxes[i]->GetValue(), options[i].second);
    }
    EXPECT_EQ(children[4]->GetLabel(),
              "Requires admin rights during initial installation as\nwell as installation of updates.");
    EXPECT_EQ(children[6]->GetLabel(),
              "Requires admin rights. Only necessary if the PC is\nnot connected to the internet when the ov_ni\n"
              "USB port is connected for the first time; otherwise\nthe driver will be installed automatically.");
}

TEST_F(FrameTest, FontsAreTheDefaultOneAndAHalfTimesBoldForTheHeadlineAndSmallerForTheNotes)
{
    const double base = wxFrame(nullptr, wxID_ANY, "").GetFont().GetFractionalPointSize();
    const std::vector<wxWindow*> children = Children();
    EXPECT_DOUBLE_EQ(mFrame->GetFont().GetFractionalPointSize(), 1.5 * base);
    EXPECT_EQ(children[0]->GetFont(), mFrame->GetFont().Bold());
    for (wxWindow* note : {children[4], children[6]})
        EXPECT_DOUBLE_EQ(note->GetFont().GetFractionalPointSize(), 1.2 * base);
    for (wxWindow* control : {children[1], children[2], children[3], children[5], children[7], children[9]})
        EXPECT_EQ(control->GetFont(), mFrame->GetFont());
}

TEST_F(FrameTest, TheLayoutKeepsEveryGapAndMarginInTheMeasuresOfTheCharacterHeight)
{
    const cFrameMeasures m = ComputeFrameMeasures(mFrame->GetCharHeight());
    const std::vector<wxWindow*> children = Children();
    const int margin = int(m.mLong);
    const auto textX = [&](size_t Option) { return int(dynamic_cast<cCheckbox*>(children[Option])->GetTextX()); };

    struct Row
    {
        const char* name;
        size_t child;
        int x;
        int gapAbove; // from the bottom of the row before, or from the top of the window
    };
    const Row rows[] = {
        {"headline", 0, margin + int(m.mHalf), int(m.mHalf)},
        {"desktop icon", 1, margin, int(m.mHalf + m.mShort)},
        {"current user", 2, margin, int(m.mShort)},
        {"all users", 3, margin, int(m.mHalf)},
        {"note of all users", 4, margin + textX(3), 0},
        {"USB driver", 5, margin, int(m.mShort)},
        {"note of USB driver", 6, margin + textX(5), 0},
    };
    int bottom = 0;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const wxRect rect = children[row.child]->GetRect();
        EXPECT_EQ(rect.x, row.x);
        EXPECT_EQ(rect.y - bottom, row.gapAbove);
        bottom = rect.GetBottom() + 1;
    }

    const wxRect symbol = children[7]->GetRect();
    const wxRect text = children[8]->GetRect();
    const wxRect button = children[9]->GetRect();
    const wxSize client = mFrame->GetClientSize();
    EXPECT_EQ(symbol.x, margin + int(m.mHalf));
    EXPECT_EQ(symbol.GetSize(), children[7]->GetMinSize()) << "the symbol keeps the width of its blanks";
    EXPECT_EQ(text.x, symbol.GetRight() + 1);
    EXPECT_EQ(button.x, text.GetRight() + 1);
    EXPECT_EQ(button.GetRight() + 1, client.x - margin);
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
    const cState& expected;
    const char* standardOutput;
};

const CompletionCase completionCases[] = {
    {"success", "", Succeeded, ""},
    {"failure", "Unable to create link", Failed, "Unable to create link\n"},
};

TEST_F(FrameTest, TheCompletionEventShowsTheOutcomeAndPrintsOnlyAFailureAndExitThenCloses)
{
    DestroyFrame();
    for (const CompletionCase& c : completionCases)
    {
        SCOPED_TRACE(c.name);
        mFrame = NewFrame();
        gInstallationErrorMessage = c.errorMessage;
        testing::internal::CaptureStdout();
        wxQueueEvent(mFrame, new wxThreadEvent(wxEVT_COMMAND_INSTALLATIONTHREAD_COMPLETED));
        EXPECT_EQ(ReadState(*mFrame), Ready) << "the event waits in the queue";
        wxTheApp->ProcessPendingEvents();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.standardOutput);
        gInstallationErrorMessage.clear();
        cState expected = c.expected;
        // The handler leaves the options alone; here no "Install" has disabled them.
        expected.mEnabledOptionsAndNotes = Ready.mEnabledOptionsAndNotes;
        EXPECT_EQ(ReadState(*mFrame), expected);

        PressButton(*mFrame);
        EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(mFrame)) << "\"Exit\" closes the window";
        DestroyFrame();
    }
}
} // namespace

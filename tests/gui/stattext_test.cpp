// The self-drawn label in the real toolkit: its minimum size follows its text and its font.
#include "ui/stattext.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

namespace
{
// Gives each test a white frame with one label in it.
class StaticTextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        mFrame = new wxFrame(nullptr, wxID_ANY, "headline");
        mFrame->SetBackgroundColour(*wxWHITE);
        mHeadline = new cStaticText(mFrame, "A headline");
    }

    // The frame owns the label and deletes it as its child, so mHeadline must not be deleted as
    // well.
    void TearDown() override { delete mFrame; }

    wxFrame* mFrame = nullptr;
    cStaticText* mHeadline = nullptr;
};

TEST_F(StaticTextTest, StartsWithTheParentsBackgroundAndTheSizeOfItsText)
{
    EXPECT_EQ(mHeadline->GetMinSize(), mHeadline->GetTextExtent("A headline"));
    EXPECT_EQ(mHeadline->GetBackgroundColour(), *wxWHITE);
    // Changed after the label was made, to show that the label does not follow its parent.
    mFrame->SetBackgroundColour(*wxBLUE);
    EXPECT_EQ(mHeadline->GetBackgroundColour(), *wxWHITE) << "the colour is a copy taken once";
}

TEST_F(StaticTextTest, SetFontMeasuresAgainOnlyWhenTheFontChanges)
{
    const wxSize before = mHeadline->GetMinSize();
    const wxFont bold = mFrame->GetFont().Scaled(1.5).Bold();
    EXPECT_TRUE(mHeadline->SetFont(bold));
    const wxSize inBold = mHeadline->GetMinSize();
    EXPECT_EQ(inBold, mHeadline->GetTextExtent("A headline"));
    EXPECT_GT(inBold.x, before.x);

    // A size that no measuring of this text would give. If it survives the second SetFont, nothing
    // was measured; a new measurement would have overwritten it.
    mHeadline->SetMinSize(wxSize(1, 1));
    EXPECT_FALSE(mHeadline->SetFont(bold));
    EXPECT_EQ(mHeadline->GetMinSize(), wxSize(1, 1)) << "the same font is not measured again";
}

TEST_F(StaticTextTest, SetLabelMeasuresTheNewTextAtOnce)
{
    // Kept for the last check, which shows that the size really moved with the text.
    const wxSize before = mHeadline->GetMinSize();
    mHeadline->SetLabel("Installation complete.");
    EXPECT_EQ(mHeadline->GetMinSize(), mHeadline->GetTextExtent("Installation complete."));
    EXPECT_NE(mHeadline->GetMinSize(), before);
}
} // namespace

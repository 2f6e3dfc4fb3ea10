// The window's colour schemes: the contrast measure, and which colours the system's settings give.
#include "ui/colourscheme.h"

#include <gtest/gtest.h>

namespace
{
// These colours stand before the tables that copy them, since globals of one file are initialised
// in the order of their definition.
const wxColour white(255, 255, 255);
const wxColour black(0, 0, 0);

struct RatioCase
{
    wxColour first;
    wxColour second;
    // Rounded to two decimals; the test's tolerance makes up for the rounding.
    double expected;
};

// The measure runs from 1.0 for equal colours to 21.0 for black and white: (1 + 0.05) / (0 +
// 0.05).
const RatioCase ratioCases[] = {
    {black, white, 21.0},
    {white, black, 21.0},             // either order
    {wxColour(0, 144, 31), white, 4.19}, // the accent: enough for a symbol, not for text
    {wxColour(160, 0, 0), white, 8.42},
    {wxColour(0x76, 0x76, 0x76), white, 4.54},
    {wxColour(0xEE, 0xEE, 0xEC), white, 1.16}, // the dark Adwaita's text on white
    {wxColour(45, 45, 45), wxColour(45, 45, 45), 1.0},
};

TEST(ContrastRatio, IsWcagsRatioOfTheRelativeLuminances)
{
    for (const RatioCase& c : ratioCases)
    {
        SCOPED_TRACE(c.first.GetAsString(wxC2S_HTML_SYNTAX) + " " + c.second.GetAsString(wxC2S_HTML_SYNTAX));
        // Half a unit of the second decimal: 4.19 accepts 4.185 to 4.195.
        EXPECT_NEAR(ContrastRatio(c.first, c.second), c.expected, 0.005);
    }
}

const wxColour wineGrey(0xA6, 0xA6, 0xA6); // the faintest default grey, 2.4:1 on white
// GTK's dark Adwaita: dark window, light text.
const cSystemColours darkTheme{false, wxColour(0x2D, 0x2D, 0x2D), white, wxColour(0x15, 0x53, 0x9E),
                               wxColour(0x91, 0x91, 0x90)};
// Windows' "High Contrast Black".
const cSystemColours windowsHighContrast{true, black, white, wxColour(0x1A, 0xEB, 0xFF), wxColour(0x3F, 0xF2, 0x3F)};
// GTK's HighContrastInverse, whose highlight is a dark blue that vanishes on its window colour.
const cSystemColours gtkHighContrastInverse{true, wxColour(0x2D, 0x2D, 0x2D), white, wxColour(0x0F, 0x3B, 0x71),
                                            wxColour(0x91, 0x91, 0x91)};

// The settings a system reports and the whole scheme they must lead to. Both are filled by
// position, so a row has to follow the member order of the two structs.
struct SchemeCase
{
    const char* name;
    cSystemColours system;
    cColourScheme expected;
};

// A disabled grey is replaced only when it nearly vanishes on white: wineGrey at 2.4:1 stays,
// while the bright green at about 1.5:1 becomes (109, 109, 109). In the last row the highlight
// reaches only about 1.2:1 on its window, so accent and both outcome colours fall back to the
// white text. The invalid wxColour() ending the high-contrast rows means that no button face is
// given.
const SchemeCase schemeCases[] = {
    {"light theme",
     {false, white, black, wxColour(0x35, 0x84, 0xE4), wineGrey},
     {false, white, black, wxColour(0, 144, 31), wineGrey, wxColour(0, 144, 32), wxColour(160, 0, 0),
      wxColour(240, 240, 240)}},
    {"dark theme keeps the white window",
     darkTheme,
     {false, white, black, wxColour(0, 144, 31), wxColour(0x91, 0x91, 0x90), wxColour(0, 144, 32),
      wxColour(160, 0, 0), wxColour(240, 240, 240)}},
    {"colours inverted without high contrast keep the white window with a grey that shows on it",
     {false, black, white, wxColour(0x1A, 0xEB, 0xFF), wxColour(0x3F, 0xF2, 0x3F)},
     {false, white, black, wxColour(0, 144, 31), wxColour(109, 109, 109), wxColour(0, 144, 32),
      wxColour(160, 0, 0), wxColour(240, 240, 240)}},
    {"high contrast takes the system's colours",
     windowsHighContrast,
     {true, black, white, wxColour(0x1A, 0xEB, 0xFF), wxColour(0x3F, 0xF2, 0x3F), wxColour(0x1A, 0xEB, 0xFF),
      wxColour(0x1A, 0xEB, 0xFF), wxColour()}},
    {"high contrast with a faint highlight takes the text colour for the symbols",
     gtkHighContrastInverse,
     {true, wxColour(0x2D, 0x2D, 0x2D), white, white, wxColour(0x91, 0x91, 0x91), white, white, wxColour()}},
};

TEST(ColourScheme, IsWhiteWithTheDesignsColoursUnlessTheSystemAsksForHighContrast)
{
    for (const SchemeCase& c : schemeCases)
    {
        SCOPED_TRACE(c.name);
        const cColourScheme actual = ChooseColourScheme(c.system);
        // Compared member by member, so that a failure names the colour that differs.
        EXPECT_EQ(actual.mHighContrast, c.expected.mHighContrast);
        EXPECT_EQ(actual.mBackground, c.expected.mBackground);
        EXPECT_EQ(actual.mText, c.expected.mText);
        EXPECT_EQ(actual.mAccent, c.expected.mAccent);
        EXPECT_EQ(actual.mDisabled, c.expected.mDisabled);
        // Differs from the accent only by one in blue, 32 against 31, so a mix-up of the two still
        // fails here.
        EXPECT_EQ(actual.mSucceeded, c.expected.mSucceeded);
        EXPECT_EQ(actual.mFailed, c.expected.mFailed);
        EXPECT_EQ(actual.mButtonFace, c.expected.mButtonFace);
    }
}

TEST(ColourScheme, ATextKeepsItsOwnColourOnlyWhereItIsReadable)
{
    // Built from a dark theme, yet its background is white, so the colours below are judged
    // against white.
    const cColourScheme light = ChooseColourScheme(darkTheme);
    EXPECT_EQ(light.TextColour(wxColour(0x2E, 0x34, 0x36)), wxColour(0x2E, 0x34, 0x36)) << "Adwaita's text";
    EXPECT_EQ(light.TextColour(wxColour(0xEE, 0xEE, 0xEC)), black) << "the dark theme's text on white";
    // The limit lies between this grey and 0x767676, which has 4.54:1 in ratioCases.
    EXPECT_EQ(light.TextColour(wxColour(0x77, 0x77, 0x77)), black) << "4.48:1 is just too little";
    // The light text that is lost on white calls for a light button face; the dark text of the
    // next line does not.
    EXPECT_TRUE(light.NeedsLightButton(wxColour(0xEE, 0xEE, 0xEC)));
    EXPECT_FALSE(light.NeedsLightButton(wxColour(0x2E, 0x34, 0x36)));

    const cColourScheme highContrast = ChooseColourScheme(windowsHighContrast);
    EXPECT_EQ(highContrast.TextColour(white), white);
    EXPECT_EQ(highContrast.TextColour(black), white) << "black text on the black window";
    // Black has 1:1 on this background, and still no light face is asked for under high contrast.
    EXPECT_FALSE(highContrast.NeedsLightButton(black)) << "the system draws its own buttons";
}
} // namespace

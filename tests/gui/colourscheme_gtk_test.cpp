// The window follows a theme that changes while it is open, as when the desktop switches to a
// dark or a high-contrast theme: GTK's settings change, and the window takes the new colours.
#include "frame_probe.h"
#include "ui/colourscheme.h"

#include <gtk/gtk.h>
#include <wx/settings.h>

#include <cstdlib>

namespace
{
using namespace frame_probe;

// What the desktop's settings daemon does: GTK reloads the theme and the toolkit tells the window.
void SwitchTheme(const char* Name, bool PreferDark)
{
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", Name, "gtk-application-prefer-dark-theme",
                 gboolean(PreferDark), nullptr);
}

struct cColours
{
    wxColour mBackground;
    wxColour mForeground;
    bool operator==(const cColours& Other) const
    {
        return mBackground == Other.mBackground && mForeground == Other.mForeground;
    }
};

class ThemeChangeTest : public FrameTest
{
protected:
    void SetUp() override
    {
        if (std::getenv("GTK_THEME"))
            GTEST_SKIP() << "GTK_THEME is set, and it overrides the theme this test switches";
        SwitchTheme("Adwaita", false);
        FrameTest::SetUp();
    }

    void TearDown() override
    {
        SwitchTheme("Adwaita", false);
        FrameTest::TearDown();
    }

    // Lets the theme's change reach the window; true once the panel has Background.
    bool WaitForBackground(const wxColour& Background)
    {
        const wxWindow* panel = Named("panel");
        for (int round = 0; round < 1000 && panel->GetBackgroundColour() != Background; ++round)
            wxTheApp->Yield();
        return panel->GetBackgroundColour() == Background;
    }

    std::vector<cColours> ReadColours() const
    {
        std::vector<cColours> colours;
        for (const wxWindow* control : Children())
            colours.push_back({control->GetBackgroundColour(), control->GetForegroundColour()});
        return colours;
    }

    // Every text and the status symbol readable on the panel; the button is drawn by the theme.
    void ExpectReadable()
    {
        const wxColour background = Named("panel")->GetBackgroundColour();
        EXPECT_EQ(mFrame->GetBackgroundColour(), background);
        for (const wxWindow* control : Children())
        {
            if (control == Named("button") || dynamic_cast<const cCheckbox*>(control))
                continue;
            SCOPED_TRACE(control->GetLabel().utf8_string());
            EXPECT_EQ(control->GetBackgroundColour(), background);
            const double least = control == Named("statusSymbol") ? SymbolContrast : TextContrast;
            EXPECT_GE(ContrastRatio(control->GetForegroundColour(), background), least);
        }
    }
};

TEST_F(ThemeChangeTest, TheWindowTakesTheColoursOfADarkOrHighContrastThemeChosenWhileItIsOpenAndBack)
{
    const std::vector<cColours> before = ReadColours();
    wxButton* button = Named<wxButton>("button");

    SwitchTheme("HighContrastInverse", false);
    ASSERT_TRUE(WaitForBackground(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)))
        << "high contrast: the window keeps " << mFrame->GetBackgroundColour().GetAsString(wxC2S_HTML_SYNTAX);
    EXPECT_LT(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW).Red(), 128) << "an inverse theme is dark";
    ExpectReadable();
    EXPECT_FALSE(button->UseBackgroundColour()) << "high contrast keeps the theme's button";

    SwitchTheme("Adwaita", true);
    ASSERT_TRUE(WaitForBackground(wxColour(255, 255, 255))) << "the dark theme keeps the white window";
    ExpectReadable();
    EXPECT_TRUE(button->UseBackgroundColour()) << "the dark theme's button gets a light face";
    EXPECT_GE(ContrastRatio(button->GetForegroundColour(), button->GetBackgroundColour()), TextContrast);

    SwitchTheme("Adwaita", false);
    for (int round = 0; round < 1000 && button->UseBackgroundColour(); ++round)
        wxTheApp->Yield();
    EXPECT_FALSE(button->UseBackgroundColour()) << "the light theme's own button again";
    EXPECT_TRUE(ReadColours() == before) << "the light theme gives the colours of the start again";
}
} // namespace

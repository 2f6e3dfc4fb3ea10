#include "colourscheme.h"

#include "systemcolours.h"

#include <wx/gdicmn.h>
#include <wx/settings.h>

#include <cmath>

namespace
{
const wxColour SelectedColour(0, 144, 31);
const wxColour SucceededColour(0, 144, 32);
const wxColour FailedColour(160, 0, 0);
// The classic light face of Windows' buttons, and the grey of its disabled text.
const wxColour LightButtonFace(240, 240, 240);
const wxColour DisabledGrey(109, 109, 109);

double RelativeLuminance(const wxColour& Colour)
{
    const auto linear = [](unsigned char Channel) {
        const double c = Channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(Colour.Red()) + 0.7152 * linear(Colour.Green()) + 0.0722 * linear(Colour.Blue());
}
} // namespace

double ContrastRatio(const wxColour& First, const wxColour& Second)
{
    const double first = RelativeLuminance(First);
    const double second = RelativeLuminance(Second);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

wxColour cColourScheme::TextColour(const wxColour& Own) const
{
    return ContrastRatio(Own, mBackground) >= TextContrast ? Own : mText;
}

bool cColourScheme::NeedsLightButton(const wxColour& ButtonText) const
{
    return !mHighContrast && ContrastRatio(ButtonText, mBackground) < TextContrast;
}

cColourScheme ChooseColourScheme(const cSystemColours& System)
{
    if (!System.mHighContrast)
    {
        const wxColour& white = *wxStockGDI::GetColour(wxStockGDI::COLOUR_WHITE);
        const wxColour disabled =
            ContrastRatio(System.mGrayText, white) >= DisabledContrast ? System.mGrayText : DisabledGrey;
        return {false, white, *wxBLACK, SelectedColour, disabled, SucceededColour, FailedColour, LightButtonFace};
    }
    // Some themes' highlight is a background for selected text and all but vanishes on the
    // window's colour; the symbols then take the text's colour, their shapes telling the states.
    const wxColour accent =
        ContrastRatio(System.mHighlight, System.mWindow) >= SymbolContrast ? System.mHighlight : System.mWindowText;
    // The outcome's symbol, a check mark or an X, says what happened without its colour.
    return {true, System.mWindow, System.mWindowText, accent, System.mGrayText, accent, accent, wxColour()};
}

cColourScheme ReadColourScheme()
{
    return ChooseColourScheme({SystemAsksForHighContrast(), wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW),
                               wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT),
                               wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT),
                               wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT)});
}

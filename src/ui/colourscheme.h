// The colours of the installer window: white with dark text and a green accent as designed, or
// the system's own colours when the system asks for high contrast. A text keeps its own colour
// where that is readable on the window's background, so a dark theme cannot make it white on white.
#pragma once

#include <wx/colour.h>

// The contrast ratio of two opaque colours as WCAG 2 defines it: 1 (the same) to 21 (black on white).
double ContrastRatio(const wxColour& First, const wxColour& Second);

// WCAG 2's least contrast of text, and of symbols and focus marks, against their background.
constexpr double TextContrast = 4.5;
constexpr double SymbolContrast = 3.0;
// Disabled texts need none in WCAG; this keeps the system's grey on white in the default themes
// (Wine's gives 2.4:1, GTK's Adwaita 2.9:1) and refuses one made for a dark window.
constexpr double DisabledContrast = 2.0;

// What the system tells of its colours.
struct cSystemColours
{
    bool mHighContrast;
    wxColour mWindow;
    wxColour mWindowText;
    wxColour mHighlight;
    wxColour mGrayText;
};

struct cColourScheme
{
    bool mHighContrast;
    wxColour mBackground; // the window, its panel and every control but the button
    wxColour mText;       // the options' labels and empty symbols; any text that is not readable
    wxColour mAccent;     // checked symbols, and the status symbol before an outcome
    wxColour mDisabled;   // disabled options: the system's grey, where it shows on the background
    wxColour mSucceeded;  // the status symbol after a successful installation
    wxColour mFailed;     // the status symbol after a failed one
    wxColour mButtonFace; // the face of a button whose own text is not readable on the background

    // Own where it is readable on the background, otherwise mText.
    wxColour TextColour(const wxColour& Own) const;
    // Whether a button whose own text has the colour ButtonText needs mButtonFace and mText: a
    // button made for a dark window, on the white background.
    bool NeedsLightButton(const wxColour& ButtonText) const;
};

cColourScheme ChooseColourScheme(const cSystemColours& System);

// The scheme for what the system reports now.
cColourScheme ReadColourScheme();

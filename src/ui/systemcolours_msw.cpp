#include "systemcolours.h"

#include <wx/dc.h>
#include <wx/renderer.h>

#include <windows.h>

bool SystemAsksForHighContrast()
{
    HIGHCONTRASTW highContrast = {};
    highContrast.cbSize = sizeof(highContrast);
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(highContrast), &highContrast, 0) &&
           (highContrast.dwFlags & HCF_HIGHCONTRASTON);
}

void DrawFocusMark(wxWindow* Window, wxDC& Dc, const wxRect& Area, const wxColour&)
{
    // Windows inverts the pixels under its dotted mark, which shows on any background.
    wxRendererNative::Get().DrawFocusRect(Window, Dc, Area);
}

#include "systemcolours.h"

#include <gtk/gtk.h>
#include <wx/dc.h>
#include <wx/utils.h>

bool SystemAsksForHighContrast()
{
    // GTK_THEME ("name" or "name:variant") overrides the theme that the desktop sets; GNOME's
    // high-contrast setting chooses the themes HighContrast and HighContrastInverse.
    wxString theme;
    if (!wxGetEnv("GTK_THEME", &theme))
    {
        gchar* name = nullptr;
        g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
        theme = wxString::FromUTF8(name ? name : "");
        g_free(name);
    }
    return theme.BeforeFirst(':').Lower().Contains("highcontrast");
}

void DrawFocusMark(wxWindow*, wxDC& Dc, const wxRect& Area, const wxColour& Text)
{
    // GTK's own mark is its text colour at 30 % opacity: 1.8:1 on white, and all but invisible
    // with a dark theme's light text. The same dotted line, in the text's own colour.
    Dc.SetPen(wxPen(Text, 1, wxPENSTYLE_DOT));
    Dc.SetBrush(*wxTRANSPARENT_BRUSH);
    Dc.DrawRectangle(wxRect(Area).Deflate(2));
}

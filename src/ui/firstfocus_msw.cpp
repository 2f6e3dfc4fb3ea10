#include "firstfocus.h"

#include <wx/window.h>

void FocusWhenShown(wxWindow* Frame, wxWindow* Panel, wxWindow* Control)
{
    // Focusing a control of a hidden window activates the window there and then, before it can be
    // shown: under Wine that is several milliseconds before the window appears. Showing it
    // activates it anyway, and the activation gives the focus to the control noted here, before
    // anything is painted.
    Frame->WXSetPendingFocus(Control);
    Panel->WXSetPendingFocus(Control);
}

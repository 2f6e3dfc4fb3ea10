#include "firstfocus.h"

#include <wx/window.h>

void FocusWhenShown(wxWindow*, wxWindow*, wxWindow* Control)
{
    // GTK only notes the focus of a window that is not shown yet, and gives it when it is.
    Control->SetFocus();
}

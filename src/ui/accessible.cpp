// What the screen reader answers of both platforms have in common.
#include "accessible.h"

#include <wx/window.h>

wxString DescribeNotes(const std::vector<wxWindow*>& Notes)
{
    wxString description;
    for (const wxWindow* note : Notes)
    {
        wxString text = note->GetLabel();
        text.Replace("\n", " ");
        description += (description.empty() ? "" : " ") + text;
    }
    return description;
}

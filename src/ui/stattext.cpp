#include "stattext.h"

#include "accessible.h"

#include <wx/dcclient.h>

cStaticText::cStaticText(wxWindow* Parent, const wxString& Label)
    : wxWindow(Parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, wxPanelNameStr), mLabel(Label)
{
    // A copy taken once: the text is drawn without a background of its own and must blend in.
    SetBackgroundColour(Parent->GetBackgroundColour());
    Bind(wxEVT_PAINT, &cStaticText::OnPaint, this);
    UpdateSize();
    MakeAccessible(this);
}

void cStaticText::SetLabel(const wxString& Label)
{
    mLabel = Label;
    UpdateSize();
}

bool cStaticText::SetFont(const wxFont& Font)
{
    if (!wxWindow::SetFont(Font))
        return false;
    UpdateSize();
    return true;
}

bool cStaticText::AcceptsFocus() const
{
    return false;
}

void cStaticText::OnPaint(wxPaintEvent&)
{
    // The paint context already carries the window's font and colour, and draws the text
    // transparently over the background the toolkit has erased.
    wxPaintDC dc(this);
    dc.DrawText(mLabel, 0, 0);
}

void cStaticText::UpdateSize()
{
    // Only the minimum changes; the parent's next layout applies it.
    SetMinSize(GetTextExtent(mLabel));
}

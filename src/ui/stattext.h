// A self-drawn one-line text label whose minimum size is always the extent of its text in its
// current font, so that the parent's sizer gives it exactly that room (the window's headline).
#pragma once

#include <wx/window.h>

class cStaticText : public wxWindow
{
public:
    cStaticText(wxWindow* Parent, const wxString& Label);

    // The text lives only in mLabel; the window's own label is never set.
    void SetLabel(const wxString& Label) override;
    bool SetFont(const wxFont& Font) override;

    // A label is read, not operated: the focus passes it by.
    bool AcceptsFocus() const override;

    void OnPaint(wxPaintEvent& Event);

private:
    // Screen readers read the text.
    friend class cStaticTextAccessible;

    void UpdateSize();

    wxString mLabel;
};

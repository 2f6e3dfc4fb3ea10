// The options and the headline as screen readers see them on Windows: the toolkit hands these
// objects to anyone who asks a window for its IAccessible (WM_GETOBJECT).
#include "accessible.h"

#include "checkbox.h"
#include "stattext.h"

#include <wx/access.h>

#if !wxUSE_ACCESSIBILITY
#error "the toolkit is built without accessibility support (wxUSE_ACCESSIBILITY): screen readers would find unnamed windows"
#endif

// Everything is about the control itself: it has no parts of its own that a reader could visit.
class cCheckboxAccessible : public wxWindowAccessible
{
public:
    explicit cCheckboxAccessible(cCheckbox* Option) : wxWindowAccessible(Option), mOption(Option) {}

    wxAccStatus GetName(int ChildId, wxString* Name) override
    {
        if (ChildId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        *Name = wxString::FromUTF8(mOption->mLabel);
        return wxACC_OK;
    }

    // The notes, read as one line each: their line breaks are only the layout's.
    wxAccStatus GetDescription(int ChildId, wxString* Description) override
    {
        if (ChildId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        wxString notes;
        for (const wxWindow* note : mOption->mAssociatedWindows)
        {
            wxString text = note->GetLabel();
            text.Replace("\n", " ");
            notes += (notes.empty() ? "" : " ") + text;
        }
        if (notes.empty())
            return wxACC_NOT_IMPLEMENTED;
        *Description = notes;
        return wxACC_OK;
    }

    wxAccStatus GetRole(int ChildId, wxAccRole* Role) override
    {
        if (ChildId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        *Role = mOption->mType == cCheckbox::Radio ? wxROLE_SYSTEM_RADIOBUTTON : wxROLE_SYSTEM_CHECKBUTTON;
        return wxACC_OK;
    }

    wxAccStatus GetState(int ChildId, long* State) override
    {
        if (ChildId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        *State = mOption->GetValue() ? wxACC_STATE_SYSTEM_CHECKED : 0;
        if (!mOption->IsEnabled())
            *State |= wxACC_STATE_SYSTEM_UNAVAILABLE;
        else
            *State |= wxACC_STATE_SYSTEM_FOCUSABLE | (mOption->HasFocus() ? wxACC_STATE_SYSTEM_FOCUSED : 0);
        return wxACC_OK;
    }

    wxAccStatus GetDefaultAction(int ChildId, wxString* ActionName) override
    {
        if (ChildId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        if (mOption->mType == cCheckbox::Radio)
            *ActionName = "Select";
        else
            *ActionName = mOption->GetValue() ? "Uncheck" : "Check";
        return wxACC_OK;
    }

    // A click, as the mouse and the Space key make it; a disabled option takes none.
    wxAccStatus DoDefaultAction(int ChildId) override
    {
        if (ChildId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        if (!mOption->IsEnabled())
            return wxACC_FAIL;
        mOption->Click();
        return wxACC_OK;
    }

private:
    cCheckbox* mOption;
};

class cStaticTextAccessible : public wxWindowAccessible
{
public:
    explicit cStaticTextAccessible(cStaticText* Text) : wxWindowAccessible(Text), mText(Text) {}

    wxAccStatus GetName(int ChildId, wxString* Name) override
    {
        if (ChildId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        *Name = mText->mLabel;
        return wxACC_OK;
    }

    wxAccStatus GetRole(int ChildId, wxAccRole* Role) override
    {
        if (ChildId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        *Role = wxROLE_SYSTEM_STATICTEXT;
        return wxACC_OK;
    }

    wxAccStatus GetState(int ChildId, long* State) override
    {
        if (ChildId != wxACC_SELF)
            return wxACC_NOT_IMPLEMENTED;
        *State = wxACC_STATE_SYSTEM_READONLY;
        return wxACC_OK;
    }

private:
    cStaticText* mText;
};

void MakeAccessible(cCheckbox* Option)
{
    Option->SetAccessible(new cCheckboxAccessible(Option));
}

void MakeAccessible(cStaticText* Text)
{
    Text->SetAccessible(new cStaticTextAccessible(Text));
}

void ReportStateChange(cCheckbox* Option)
{
    wxAccessible::NotifyEvent(wxACC_EVENT_OBJECT_STATECHANGE, Option, wxOBJID_CLIENT, wxACC_SELF);
}

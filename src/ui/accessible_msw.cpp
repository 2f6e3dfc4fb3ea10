// The options and the headline as screen readers see them on Windows: the toolkit hands these
// objects to anyone who asks a window for its IAccessible (WM_GETOBJECT).
#include "accessible.h"

#include "checkbox.h"
#include "stattext.h"

#include <wx/access.h>

#if !wxUSE_ACCESSIBILITY
#error "the toolkit is built without accessibility support (wxUSE_ACCESSIBILITY): screen readers would find unnamed windows"
#endif

namespace
{
// The controls have no parts of their own that a reader could visit: every answer is about the
// control itself, and questions about anything else are left to the toolkit.
template <typename Value, typename Answer> wxAccStatus AnswerForSelf(int ChildId, Value* Result, Answer Get)
{
    if (ChildId != wxACC_SELF)
        return wxACC_NOT_IMPLEMENTED;
    *Result = Get();
    return wxACC_OK;
}
} // namespace

class cCheckboxAccessible : public wxWindowAccessible
{
public:
    explicit cCheckboxAccessible(cCheckbox* Option) : wxWindowAccessible(Option), mOption(Option) {}

    wxAccStatus GetName(int ChildId, wxString* Name) override
    {
        return AnswerForSelf(ChildId, Name, [this] { return wxString::FromUTF8(mOption->mLabel); });
    }

    wxAccStatus GetDescription(int ChildId, wxString* Description) override
    {
        const wxString notes = DescribeNotes(mOption->mAssociatedWindows);
        if (notes.empty())
            return wxACC_NOT_IMPLEMENTED;
        return AnswerForSelf(ChildId, Description, [&notes] { return notes; });
    }

    wxAccStatus GetRole(int ChildId, wxAccRole* Role) override
    {
        return AnswerForSelf(ChildId, Role, [this] {
            return mOption->mType == cCheckbox::Radio ? wxROLE_SYSTEM_RADIOBUTTON : wxROLE_SYSTEM_CHECKBUTTON;
        });
    }

    wxAccStatus GetState(int ChildId, long* State) override
    {
        return AnswerForSelf(ChildId, State, [this] {
            const long checked = mOption->GetValue() ? wxACC_STATE_SYSTEM_CHECKED : 0;
            if (!mOption->IsEnabled())
                return checked | wxACC_STATE_SYSTEM_UNAVAILABLE;
            return checked | wxACC_STATE_SYSTEM_FOCUSABLE | (mOption->HasFocus() ? wxACC_STATE_SYSTEM_FOCUSED : 0);
        });
    }

    wxAccStatus GetDefaultAction(int ChildId, wxString* ActionName) override
    {
        return AnswerForSelf(ChildId, ActionName, [this] {
            if (mOption->mType == cCheckbox::Radio)
                return wxString("Select");
            return wxString(mOption->GetValue() ? "Uncheck" : "Check");
        });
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
        return AnswerForSelf(ChildId, Name, [this] { return mText->mLabel; });
    }

    wxAccStatus GetRole(int ChildId, wxAccRole* Role) override
    {
        return AnswerForSelf(ChildId, Role, [] { return wxROLE_SYSTEM_STATICTEXT; });
    }

    wxAccStatus GetState(int ChildId, long* State) override
    {
        return AnswerForSelf(ChildId, State, [] { return long(wxACC_STATE_SYSTEM_READONLY); });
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

// The options and the headline as screen readers see them on Linux. GTK gives every widget an ATK
// object, which its AT-SPI bridge hands to Orca; the toolkit's own widget class would answer as an
// unnamed panel, so these controls get an ATK object of ours (atkobject_gtk.cpp) that answers from
// the control, as said here.
#include "accessible.h"

#include "atkobject_gtk.h"
#include "checkbox.h"
#include "stattext.h"

#include <string>

class cCheckboxAccessible : public cClickableAnswers
{
public:
    explicit cCheckboxAccessible(cCheckbox* Option) : mOption(Option) {}

    AtkRole GetRole() const override
    {
        return mOption->mType == cCheckbox::Radio ? ATK_ROLE_RADIO_BUTTON : ATK_ROLE_CHECK_BOX;
    }

    std::string GetName() const override
    {
        return mOption->mLabel;
    }

    std::string GetDescription() const override
    {
        return DescribeNotes(mOption->mAssociatedWindows).utf8_string();
    }

    // GTK lets only the radio group's selected member take the focus from Tab, but the arrow keys
    // reach every member: every enabled option can be focused, as on Windows.
    void AdjustStates(AtkStateSet* States) const override
    {
        atk_state_set_add_state(States, ATK_STATE_CHECKABLE);
        if (mOption->GetValue())
            atk_state_set_add_state(States, ATK_STATE_CHECKED);
        if (mOption->IsEnabled())
            atk_state_set_add_state(States, ATK_STATE_FOCUSABLE);
        else
            atk_state_set_remove_state(States, ATK_STATE_FOCUSABLE);
    }

    // A click, as the mouse and the Space key make it; a disabled option takes none.
    bool Click() override
    {
        if (!mOption->IsEnabled())
            return false;
        mOption->Click();
        return true;
    }

private:
    cCheckbox* mOption;
};

class cStaticTextAccessible : public cAnswers
{
public:
    explicit cStaticTextAccessible(cStaticText* Text) : mText(Text) {}

    AtkRole GetRole() const override
    {
        return ATK_ROLE_LABEL;
    }

    std::string GetName() const override
    {
        return mText->mLabel.utf8_string();
    }

    std::string GetDescription() const override
    {
        return {};
    }

    // The toolkit's widget could take the focus, but the window never gives it to a label.
    void AdjustStates(AtkStateSet* States) const override
    {
        atk_state_set_remove_state(States, ATK_STATE_FOCUSABLE);
    }

private:
    cStaticText* mText;
};

void MakeAccessible(cCheckbox* Option)
{
    GiveAnswers(Option, new cCheckboxAccessible(Option));
}

void MakeAccessible(cStaticText* Text)
{
    GiveAnswers(Text, new cStaticTextAccessible(Text));
}

void ReportStateChange(cCheckbox* Option)
{
    // Nobody has asked for the option yet, so nobody listens.
    if (AtkObject* object = ExistingAtkObject(Option->GetHandle()))
        atk_object_notify_state_change(object, ATK_STATE_CHECKED, Option->GetValue());
}

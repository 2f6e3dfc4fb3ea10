// The options that exclude each other: one of them selected at a time, and one tab stop for the
// group, which the arrow keys move through.
#include "checkbox.h"

#include <algorithm>

void cCheckboxGroup::Add(cCheckbox* Checkbox)
{
    mCheckboxes.push_back(Checkbox);
    UpdateTabStop();
}

void cCheckboxGroup::DeselectExcept(cCheckbox* Checkbox)
{
    for (cCheckbox* member : mCheckboxes)
        if (member != Checkbox)
            member->SetValue(false);
}

void cCheckboxGroup::Enable(bool Enable)
{
    for (cCheckbox* member : mCheckboxes)
        member->Enable(Enable);
}

cCheckbox* cCheckboxGroup::GetTabStop() const
{
    for (cCheckbox* member : mCheckboxes)
        if (member->GetValue())
            return member;
    return mCheckboxes.empty() ? nullptr : mCheckboxes.front();
}

cCheckbox* cCheckboxGroup::GetNeighbour(const cCheckbox* Checkbox, bool Forward) const
{
    const size_t count = mCheckboxes.size();
    const size_t index = size_t(std::find(mCheckboxes.begin(), mCheckboxes.end(), Checkbox) - mCheckboxes.begin());
    for (size_t step = 1; step < count; ++step)
    {
        cCheckbox* member = mCheckboxes[(index + (Forward ? step : count - step)) % count];
        if (member->IsEnabled())
            return member;
    }
    return mCheckboxes[index];
}

void cCheckboxGroup::UpdateTabStop()
{
    // Windows' navigation asks CanBeFocused each time; GTK moves the focus along the chain it was
    // given once and skips only the windows marked as unable to take it.
    const cCheckbox* tabStop = GetTabStop();
    for (cCheckbox* member : mCheckboxes)
        member->SetCanFocus(member == tabStop);
}

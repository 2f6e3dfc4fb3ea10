// The ATK objects that GTK hands to screen readers for the self-drawn controls: GTK's own ones
// for widgets, answering from the control instead of as the toolkit's unnamed panel. What each
// control answers is in accessible_gtk.cpp.
#pragma once

#include <gtk/gtk.h>

#include <string>

class wxWindow;

// What one control tells screen readers. Owned by the control's widget, and dropped as the
// control is destroyed: the ATK object may outlive both and then answers as GTK would.
class cAnswers
{
public:
    virtual ~cAnswers() = default;

    virtual AtkRole GetRole() const = 0;
    virtual std::string GetName() const = 0;
    virtual std::string GetDescription() const = 0;
    // Corrects what GTK reports for the widget.
    virtual void AdjustStates(AtkStateSet* States) const = 0;

    // ATK hands out texts that the object keeps: the last ones asked for live here.
    std::string mNameText;
    std::string mDescriptionText;
};

// A control that a screen reader can click, as a user does.
class cClickableAnswers : public cAnswers
{
public:
    // False when the control takes no click now.
    virtual bool Click() = 0;
};

// Gives Control its answers, which its widget owns from now on, until the control is destroyed:
// the ATK object may outlive both and then answers as GTK would.
void GiveAnswers(wxWindow* Control, cAnswers* Answers);

// The ATK object of the widget, null when nobody has asked for it yet.
AtkObject* ExistingAtkObject(GtkWidget* Widget);

// The installer's only window: the options, the status line and the button that first starts the
// installation on the worker thread and, once it has ended, closes the window.
#pragma once

#include "checkbox.h"
#include "colourscheme.h"

#include <wx/frame.h>

#include <cstdint>

class cInstallationThread;
class wxButton;
class wxStaticText;
class wxThreadEvent;

// The spacers, borders and margins of the window, all derived from the height of its characters
// so that the layout scales with the font.
struct cFrameMeasures
{
    uint32_t mHalf;  // ⌊ch/2⌋: the headline's border, the gap between the radio buttons
    uint32_t mShort; // ⌊1.25·ch⌋: between the option blocks and below the bottom row
    uint32_t mLong;  // ⌊1.6·ch⌋: above the bottom row, and the left and right margins
};
cFrameMeasures ComputeFrameMeasures(uint32_t CharHeight);

class cFrame : public wxFrame
{
public:
    cFrame();
    ~cFrame() override;

    void OnClose(wxCloseEvent& Event);
    void OnButtonPressed(wxCommandEvent& Event);
    void OnInstallationThreadComplete(wxThreadEvent& Event);
    void OnSysColourChanged(wxSysColourChangedEvent& Event);

private:
    void EnableControls(bool Enable);
    void ApplyColourScheme(const cColourScheme& Colours);

    cCheckboxGroup mRadioGroup;
    cCheckbox* mInstallUSB;
    cCheckbox* mDesktopIcon;
    cCheckbox* mInstallGlobal;
    wxStaticText* mStatusIcon;
    wxStaticText* mStatusText;
    wxButton* mButton;
    cInstallationThread* mInstallationThread;
    bool mInstalling;
};

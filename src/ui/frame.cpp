#include "frame.h"

#include "engine/installthread.h"
#include "engine/product.h"
#include "firstfocus.h"
#include "icon.h"
#include "platform/platform.h"
#include "stattext.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdio>

namespace
{
const char* const InstallLabel = "Install";
const char* const ExitLabel = "Exit";
const char* const InstallingText = "Installing...";
const char* const SucceededText = "Installation complete.";
const char* const FailedText = "Installation failed.";
const char* const SucceededSymbol = "\xE2\x9C\x93"; // U+2713 CHECK MARK
const char* const FailedSymbol = "X";
// The outcome when the worker cannot even be started, so that no completion event will come.
const char* const StartFailure = "Unable to start installation";

// The same text for the title bar and the headline.
wxString TitleText()
{
    return wxString(constProgramname) + " " + constProgramVersion + " Software Installer";
}

// A note under an option: smaller than the options, indented to the option's label, and enabled
// and clicked together with it.
void AddNote(wxWindow* Parent, wxSizer* Sizer, cCheckbox* Option, const wxString& Text, const char* Name)
{
    wxStaticText* note = new wxStaticText(Parent, 0, Text, wxDefaultPosition, wxDefaultSize, 0);
    note->SetName(Name);
    note->SetFont(Parent->GetFont().Scaled(0.8f));
    Option->AddWindow(note);
    Sizer->Add(note, 0, wxLEFT, Option->GetTextX());
}

// A text keeps its own colour, the theme's, wherever that is readable on the background. A colour
// given in its place holds for every state, so a disabled text gets the disabled colour.
void ColourText(wxWindow* Text, const cColourScheme& Colours)
{
    if (Text->UseForegroundColour())
        Text->SetForegroundColour(wxNullColour);
    const wxColour own = Text->GetForegroundColour();
    if (Colours.TextColour(own) != own)
        Text->SetForegroundColour(Text->IsEnabled() ? Colours.mText : Colours.mDisabled);
}

// The outcome that the symbol shows decides its colour.
wxColour StatusSymbolColour(const wxStaticText* Symbol, const cColourScheme& Colours)
{
    if (Symbol->GetLabel() == wxString::FromUTF8(SucceededSymbol))
        return Colours.mSucceeded;
    if (Symbol->GetLabel() == FailedSymbol)
        return Colours.mFailed;
    return Colours.mAccent;
}
} // namespace

cFrameMeasures ComputeFrameMeasures(uint32_t CharHeight)
{
    return {CharHeight / 2, static_cast<uint32_t>(CharHeight * 1.25), static_cast<uint32_t>(CharHeight * 1.6)};
}

cFrame::cFrame()
    : wxFrame(nullptr, 0, TitleText(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_FRAME_STYLE),
      mInstallUSB(nullptr), mDesktopIcon(nullptr), mInstallGlobal(nullptr), mStatusIcon(nullptr),
      mStatusText(nullptr), mButton(nullptr), mInstallationThread(nullptr), mInstalling(false)
{
    SetIcon(LoadWindowIcon());
    const cColourScheme colours = ReadColourScheme();
    SetBackgroundColour(colours.mBackground);
    // Set before any control exists, so that every control inherits the larger font.
    SetFont(GetFont().Scaled(1.5f));
    const cFrameMeasures measures = ComputeFrameMeasures(GetCharHeight());
    // The controls live on a panel, which moves the focus on Tab (a frame does not on Windows);
    // it has the window's colour and lies exactly over it.
    wxPanel* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    // Every control has a name by which tests and tools find it.
    panel->SetName("panel");
    panel->SetBackgroundColour(GetBackgroundColour());

    wxBoxSizer* outersiz = new wxBoxSizer(wxVERTICAL);
    wxBoxSizer* topsiz = new wxBoxSizer(wxVERTICAL);

    cStaticText* headline = new cStaticText(panel, TitleText());
    headline->SetName("headline");
    headline->SetFont(GetFont().Bold());
    topsiz->Add(headline, 0, wxALL, measures.mHalf);
    topsiz->AddSpacer(measures.mShort);

    mDesktopIcon = new cCheckbox(panel, "Create desktop icon", colours.mAccent, cCheckbox::Check, nullptr);
    mDesktopIcon->SetName("desktopIcon");
    mDesktopIcon->SetValue(true);
    topsiz->Add(mDesktopIcon, 0, 0, 0);
    topsiz->AddSpacer(measures.mShort);

    cCheckbox* b2 = new cCheckbox(panel, "Install for current user only", colours.mAccent, cCheckbox::Radio,
                                  &mRadioGroup);
    b2->SetName("currentUser");
    b2->SetValue(true);
    topsiz->Add(b2, 0, 0, 0);
    mInstallGlobal = new cCheckbox(panel, "Install for all users", colours.mAccent, cCheckbox::Radio, &mRadioGroup);
    mInstallGlobal->SetName("allUsers");
    topsiz->Add(mInstallGlobal, 0, wxTOP, measures.mHalf);
    AddNote(panel, topsiz, mInstallGlobal,
            "Requires admin rights during initial installation as\nwell as installation of updates.", "allUsersNote");
    topsiz->AddSpacer(measures.mShort);

    mInstallUSB = new cCheckbox(panel, "Install FTDI USB driver", colours.mAccent, cCheckbox::Check, nullptr);
    mInstallUSB->SetName("usbDriver");
    topsiz->Add(mInstallUSB, 0, 0, 0);
    AddNote(panel, topsiz, mInstallUSB,
            wxString("Requires admin rights. Only necessary if the PC is\nnot connected to the internet when the ") +
                constProgramname +
                "\nUSB port is connected for the first time; otherwise\nthe driver will be installed automatically.",
            "usbDriverNote");
    topsiz->AddSpacer(measures.mLong);

    wxBoxSizer* blsiz = new wxBoxSizer(wxHORIZONTAL);
    mStatusIcon = new wxStaticText(panel, wxID_ANY, "     ", wxDefaultPosition, wxDefaultSize, 0);
    mStatusIcon->SetName("statusSymbol");
    // Keeps the width of the blanks when the symbol replaces them, so the text never moves. At least
    // the extent in the window's font, since GTK measures the control in the default font until the
    // window is shown; at least the control's own size, which Windows makes a pixel larger.
    wxSize symbolSize = mStatusIcon->GetTextExtent(mStatusIcon->GetLabel());
    symbolSize.IncTo(mStatusIcon->GetSize());
    mStatusIcon->SetMinSize(symbolSize);
    blsiz->Add(mStatusIcon, 0, wxALIGN_CENTER_VERTICAL, 0);
    mStatusText = new wxStaticText(panel, wxID_ANY, " ", wxDefaultPosition, wxDefaultSize, 0);
    mStatusText->SetName("statusText");
    blsiz->Add(mStatusText, 1, wxALIGN_CENTER_VERTICAL, 0);
    mButton = new wxButton(panel, wxID_ANY, InstallLabel, wxDefaultPosition, wxDefaultSize, 0);
    mButton->SetName("button");
    mButton->Bind(wxEVT_BUTTON, &cFrame::OnButtonPressed, this);
    blsiz->Add(mButton, 0, 0, 0);
    topsiz->Add(blsiz, 0, wxEXPAND | wxLEFT, measures.mHalf);
    topsiz->AddSpacer(measures.mShort);

    outersiz->Add(topsiz, 1, wxALIGN_CENTER | wxLEFT | wxRIGHT, measures.mLong);
    panel->SetSizer(outersiz);
    wxBoxSizer* panelsiz = new wxBoxSizer(wxVERTICAL);
    panelsiz->Add(panel, 1, wxEXPAND);
    SetSizerAndFit(panelsiz);
    ApplyColourScheme(colours);
    // Enter installs with the defaults, as before the options took the focus.
    FocusWhenShown(this, panel, mButton);

    Bind(wxEVT_COMMAND_INSTALLATIONTHREAD_COMPLETED, &cFrame::OnInstallationThreadComplete, this);
    Bind(wxEVT_CLOSE_WINDOW, &cFrame::OnClose, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, &cFrame::OnSysColourChanged, this);
}

cFrame::~cFrame()
{
    if (!mInstalling)
        return;
    // Only a close that cannot be vetoed (the end of the session) gets here while the worker
    // runs. The process ends here, before the worker could queue its event to this destroyed
    // window or meet a toolkit that is shutting down (which does not wait for a detached thread).
    // Files are renamed into place once complete, so ending the worker mid-way leaves none
    // half-written under its name.
    platform::ExitProcess(1);
}

void cFrame::OnClose(wxCloseEvent& Event)
{
    if (mInstalling && Event.CanVeto())
    {
        Event.Veto(true);
        return;
    }
    Event.Skip(true);
}

void cFrame::OnButtonPressed(wxCommandEvent&)
{
    if (mButton->GetLabel() == ExitLabel)
    {
        Close();
        return;
    }
    EnableControls(false);
    SetCursor(*wxStockGDI::GetCursor(wxStockGDI::CURSOR_HOURGLASS));
    mInstallationThread =
        new cInstallationThread(this, mInstallGlobal->GetValue(), mInstallUSB->GetValue(), mDesktopIcon->GetValue());
    mInstalling = true;
    if (mInstallationThread->Run() != wxTHREAD_NO_ERROR)
    {
        // No worker runs, so no completion event will come: the window ends the installation
        // itself as a failed one, the same way as the worker's event does.
        delete mInstallationThread;
        mInstallationThread = nullptr;
        gInstallationErrorMessage = StartFailure;
        wxThreadEvent completion(wxEVT_COMMAND_INSTALLATIONTHREAD_COMPLETED);
        OnInstallationThreadComplete(completion);
    }
}

void cFrame::OnInstallationThreadComplete(wxThreadEvent&)
{
    Freeze();
    if (gInstallationErrorMessage.empty())
    {
        mStatusText->SetLabel(SucceededText);
        mStatusIcon->SetLabel(wxString::FromUTF8(SucceededSymbol));
    }
    else
    {
        // C stdio rather than iostreams: the Windows build would carry the whole stream and locale
        // machinery of the C++ library for this one line.
        std::printf("%s\n", gInstallationErrorMessage.c_str());
        std::fflush(stdout);
        mStatusText->SetLabel(FailedText);
        mStatusIcon->SetLabel(FailedSymbol);
    }
    mStatusIcon->SetForegroundColour(StatusSymbolColour(mStatusIcon, ReadColourScheme()));
    EnableCloseButton(true);
    mButton->SetLabel(ExitLabel);
    mButton->Enable(true);
    SetCursor(*wxStockGDI::GetCursor(wxStockGDI::CURSOR_STANDARD));
    mInstalling = false;
    Thaw();
}

void cFrame::EnableControls(bool Enable)
{
    Freeze();
    mInstallUSB->Enable(Enable);
    mDesktopIcon->Enable(Enable);
    mRadioGroup.Enable(Enable);
    mButton->Enable(Enable);
    // A note whose colour the scheme gave turns grey only by being given the disabled one.
    ApplyColourScheme(ReadColourScheme());
    EnableCloseButton(false);
    mStatusText->SetLabel(InstallingText);
    Thaw();
}

void cFrame::OnSysColourChanged(wxSysColourChangedEvent& Event)
{
    ApplyColourScheme(ReadColourScheme());
    Refresh();
    // The toolkit passes the change on to the children.
    Event.Skip();
}

void cFrame::ApplyColourScheme(const cColourScheme& Colours)
{
    Freeze();
    SetBackgroundColour(Colours.mBackground);
    // The panel that fills the window, and the controls on it.
    for (wxWindow* panel : GetChildren())
    {
        panel->SetBackgroundColour(Colours.mBackground);
        for (wxWindow* control : panel->GetChildren())
        {
            if (control == mButton)
                continue;
            control->SetBackgroundColour(Colours.mBackground);
            if (cCheckbox* option = dynamic_cast<cCheckbox*>(control))
                option->SetColours(Colours.mText, Colours.mAccent, Colours.mDisabled);
            else if (control == mStatusIcon)
                mStatusIcon->SetForegroundColour(StatusSymbolColour(mStatusIcon, Colours));
            else
                ColourText(control, Colours);
        }
    }
    // A dark theme's button would be a dark block on the white panel.
    if (mButton->UseBackgroundColour())
    {
        mButton->SetBackgroundColour(wxNullColour);
        mButton->SetForegroundColour(wxNullColour);
    }
    if (Colours.NeedsLightButton(mButton->GetForegroundColour()))
    {
        mButton->SetBackgroundColour(Colours.mButtonFace);
        mButton->SetForegroundColour(Colours.mText);
    }
    Thaw();
}

// The installer window's controls found by the names that the window gives them, for the window
// tests and the tools that read the window inside its process.
#pragma once

#include <wx/button.h>
#include <wx/window.h>

namespace frame_controls
{
// The options and their notes, in their order on the screen.
inline const char* const OptionsAndNotes[] = {"desktopIcon", "currentUser",  "allUsers",
                                              "allUsersNote", "usbDriver",   "usbDriverNote"};

// The control of that name, as the type asked for; null when there is none of that type.
template <typename Control = wxWindow> Control* Find(const wxWindow& Frame, const char* Name)
{
    return dynamic_cast<Control*>(Frame.FindWindow(Name));
}

// Whether the window is installing: its button is disabled from "Install" until the outcome.
inline bool Installing(const wxWindow& Frame)
{
    return !Find<wxButton>(Frame, "button")->IsEnabled();
}
} // namespace frame_controls

// The control that has the keyboard focus when the window first appears. CMake builds one of
// firstfocus_gtk.cpp and firstfocus_msw.cpp.
#pragma once

class wxWindow;

// Gives Control, a child of Panel in the top-level window Frame, the focus once the window is
// shown; called before it is shown.
void FocusWhenShown(wxWindow* Frame, wxWindow* Panel, wxWindow* Control);

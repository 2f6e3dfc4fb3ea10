// What the window needs from the platform's colour settings: whether the user asked for high
// contrast, and a focus mark that shows on the window's colours. CMake builds one of
// systemcolours_gtk.cpp and systemcolours_msw.cpp.
#pragma once

class wxColour;
class wxDC;
class wxRect;
class wxWindow;

bool SystemAsksForHighContrast();

// Marks the keyboard focus around Area of Window, where Text is the colour of the window's text.
void DrawFocusMark(wxWindow* Window, wxDC& Dc, const wxRect& Area, const wxColour& Text);

// What screen readers learn of the self-drawn controls: each control answers for itself, through
// the toolkit's accessibility support on Windows and through GTK's ATK objects elsewhere.
// CMake builds one of accessible_msw.cpp and accessible_gtk.cpp, and accessible.cpp for both.
#pragma once

#include <wx/string.h>

#include <vector>

class cCheckbox;
class cStaticText;
class wxWindow;

// An option reads as a check box or radio button with its label, its note and its state.
void MakeAccessible(cCheckbox* Option);
// The text reads as static text.
void MakeAccessible(cStaticText* Text);
// Tells screen readers at once that the option has been checked or unchecked.
void ReportStateChange(cCheckbox* Option);

// An option's description: its notes, read as one line each, since their line breaks are only the
// layout's. Empty without notes.
wxString DescribeNotes(const std::vector<wxWindow*>& Notes);

// What screen readers learn of the self-drawn controls. Where the toolkit has accessibility
// support (the Windows build) each control answers for itself; elsewhere these do nothing.
// CMake builds one of accessible_msw.cpp and accessible_none.cpp.
#pragma once

class cCheckbox;
class cStaticText;

// An option reads as a check box or radio button with its label, its note and its state.
void MakeAccessible(cCheckbox* Option);
// The text reads as static text.
void MakeAccessible(cStaticText* Text);
// Tells screen readers at once that the option has been checked or unchecked.
void ReportStateChange(cCheckbox* Option);

// Standard error as the silent installation reports through it: it never waits, so that a pipe
// that nobody reads cannot hold up an installation; what the stream cannot take is dropped.
#pragma once

#include <wx/msgout.h>

class cUnwaitingStandardError : public wxMessageOutput
{
public:
    void Output(const wxString& Text) override;
};

// The application object: chooses between the installer window and the silent installation.
#pragma once

#include <wx/app.h>

class cApp : public wxApp
{
public:
    // The silent installation starts only the toolkit's base, so that it also runs where there
    // is no display: from a script on a server, or as the elevated child, which gets none.
    bool Initialize(int& argc, wxChar** argv) override;
    bool OnInit() override;
};

wxDECLARE_APP(cApp);

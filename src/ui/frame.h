// The installer's main window.
#pragma once

#include <wx/frame.h>

class cFrame : public wxFrame
{
public:
    cFrame();
};

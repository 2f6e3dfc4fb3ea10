// A bare frame with one line of text, titled "ov_ni 2.8 label frame": between the bare frame
// program and the installer's window. The first text to be measured or drawn starts the font
// machinery (fontconfig, Pango), which a frame without text never does.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/stattext.h>

class cLabelFrameApp : public wxApp
{
public:
    bool OnInit() override
    {
        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "ov_ni 2.8 label frame");
        new wxStaticText(frame, wxID_ANY, "ov_ni 2.8");
        frame->Show(true);
        return true;
    }
};

wxIMPLEMENT_APP(cLabelFrameApp);

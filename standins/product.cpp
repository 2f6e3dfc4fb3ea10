// Stand-in for the product executable in development builds: one window titled like the product.
#include <wx/app.h>
#include <wx/frame.h>

class cStandinApp : public wxApp
{
public:
    bool OnInit() override
    {
        (new wxFrame(nullptr, wxID_ANY, OV_NI_STANDIN_TITLE))->Show(true);
        return true;
    }
};

wxIMPLEMENT_APP(cStandinApp);

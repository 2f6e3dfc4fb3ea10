// Loads the toolkit's libraries and returns at once: the cost of library loading alone, as the
// installer pays it before its own code runs. The toolkit calls below never run; they keep both
// libraries (base and core) among the program's dependencies.
#include <wx/app.h>
#include <wx/frame.h>

int main(int argc, char** argv)
{
    if (argc > 1000)
    {
        wxEntryStart(argc, argv);
        (new wxFrame(nullptr, wxID_ANY, "never"))->Show(true);
    }
    return 0;
}

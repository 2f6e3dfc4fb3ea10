// Runs the tests inside the real GUI toolkit, on the X display that xvfb-run provides.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A GUI application object, so that the toolkit connects to the display and not just its base.
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv))
    {
        std::fprintf(stderr, "The GUI toolkit did not start: these tests need an X display (run them under xvfb-run).\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    wxEntryCleanup();
    return result;
}

#include "entry.h"

#include <wx/app.h>
#include <wx/msgout.h>

#include <windows.h>

#include <shellapi.h>

// The toolkit's own WinMain, which builds the application's arguments from the wide command line.
wxIMPLEMENT_WXWIN_MAIN;

namespace
{
std::string ToUTF8(const wchar_t* Text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string bytes(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Text, -1, &bytes[0], size, nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}
} // namespace

std::vector<std::string> ProgramArguments()
{
    // Split as the toolkit splits the command line for the application's arguments.
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> bytes;
    for (int i = 1; arguments && i < count; ++i)
        bytes.push_back(ToUTF8(arguments[i]));
    LocalFree(arguments);
    return bytes;
}

void ReportInWindowMode(const std::string& Report)
{
    // One message for all lines: a window program shows each as a message box.
    if (wxMessageOutput* output = wxMessageOutput::Get())
        output->Output(wxString::FromUTF8(Report));
}

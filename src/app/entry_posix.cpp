#include "entry.h"

#include "platform/platform.h"

#include <wx/init.h>
#include <wx/log.h>

namespace
{
std::vector<std::string> gArguments;
} // namespace

// The toolkit converts the arguments into text in the locale's encoding before the application
// exists: it changes bytes that are not text in it (the C locale) and drops, with a time-stamped
// warning of its own, an argument that does not convert. The installer keeps the bytes as given
// and reports every argument itself, so the toolkit's logging is off until cApp::Initialize.
int main(int argc, char** argv)
{
    gArguments.assign(argv + 1, argv + argc);
    wxLog::EnableLogging(false);
    return wxEntry(argc, argv);
}

std::vector<std::string> ProgramArguments()
{
    return gArguments;
}

void ReportInWindowMode(const std::string& Report)
{
    platform::ReportOnStandardError(Report);
}

#include "standarderror.h"

#include "platform/platform.h"

#include <wx/string.h>

void cUnwaitingStandardError::Output(const wxString& Text)
{
    // The same bytes as the toolkit's standard error output would write.
    const wxString lines = Text.EndsWith("\n") ? Text : Text + "\n";
    const wxScopedCharBuffer bytes = lines.mb_str(wxConvWhateverWorks);
    platform::ReportOnStandardError(std::string(bytes.data(), bytes.length()));
}

// The GTK build of the toolkit has no accessibility support of its own (wxUSE_ACCESSIBILITY is 0):
// screen readers see only what GTK tells them of its native widgets. The README says what that is.
#include "accessible.h"

void MakeAccessible(cCheckbox*)
{
}

void MakeAccessible(cStaticText*)
{
}

void ReportStateChange(cCheckbox*)
{
}

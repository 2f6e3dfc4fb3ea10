// What the files of the Windows layer share; not part of the installer's platform interface.
#pragma once

#include <string>

namespace platform::win
{

// Whether the process runs with an administrator's full rights.
bool IsElevated();

// Distinguishes the names this run makes from those of any other run at the same time.
std::wstring UniqueSuffix();

// Moves the complete file Written to Target, replacing the file there. A running program's file
// cannot be replaced, but it can be renamed: the old file is then moved aside within its folder
// under a name of ours, and deleted as soon as nothing runs it any more (at once when possible,
// else by the next installation, and when elevated also at the next restart). Either the new file
// ends at Target or, on failure, Target is exactly as it was and Written is left to the caller.
bool MoveIntoPlace(const std::wstring& Written, const std::wstring& Target);

} // namespace platform::win

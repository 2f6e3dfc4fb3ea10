// What the files of the Windows layer share; not part of the installer's platform interface.
#pragma once

#include <string>

namespace platform::win
{

// Whether the process runs with an administrator's full rights.
bool IsElevated();

// The files that an installation keeps beside one of its targets for a while.
enum class eOwnFile
{
    Temporary, // being written, until it takes the target's place
    MovedAside // the old file, moved out of the way of the new one
};

// A name of this run's own for such a file beside Target. It carries a mark that no person would
// type, so that a clean-up never takes a person's file (say "ov_ni.exe.2.7.old") for one of ours.
std::wstring OwnNameBeside(const std::wstring& Target, eOwnFile Kind);

// Puts right what runs that were cut short left beside Target, before this run changes anything
// there. When Target is missing, the newest file that a replacement had moved aside takes its
// place again. Then the files of ours that nothing uses any more are deleted: a file that a live
// installation still writes is held open without delete sharing, and a running program's file
// cannot be deleted, so those stay.
void RecoverEarlierRuns(const std::wstring& Target);

// Moves the complete file Written to Target, replacing the file there. A running program's file
// cannot be replaced, but it can be renamed: the old file is then moved aside within its folder
// under a name of ours, and deleted as soon as nothing runs it any more (at once when possible,
// else by the next installation, and when elevated also at the next restart). Either the new file
// ends at Target or, on failure, Target is exactly as it was and Written is left to the caller.
bool MoveIntoPlace(const std::wstring& Written, const std::wstring& Target);

} // namespace platform::win

// What runs that were cut short (killed, or ended by a power cut) leave behind, and how the next
// installation removes it.
//
// The rule, on both platforms: every file or folder that the installer keeps for a while under a
// name of its own carries a marker that no person would type: a file being written beside its
// target (the program, a shortcut, the driver setup), on Linux a folder being made beside its
// place (with what goes into it first), and the launch folder of a driver setup with what is in
// it. The next installation removes those that carry the marker and that nothing
// uses any more: a live writer holds its file, and a launch folder is in use while its setup
// program is written or runs (Linux holds a lock on it; on Windows installations take turns, and
// the file of a running program cannot be deleted). A name without the marker is never touched, however much it looks like ours
// ("ov_ni.exe.2.7.old", ".ov_ni.backup"), and no link is followed. The driver setup that a run
// completed stays where it was written; in a launch folder, until a next installation removes it.
//
// Both remove them at the start of an installation, whatever its options: beside every file that
// the installation writes, whether or not this run writes it (on Linux also beside every folder
// above it), and every earlier launch folder.
// Where the platforms differ, and why:
// - Linux: a leftover that cannot be examined (no file descriptor left) fails the installation
//   rather than being passed over in silence.
// - Windows: a file that cannot be deleted counts as in use (Windows refuses to delete a file
//   that is open without delete sharing or that runs), so nothing fails for it. Launch folders
//   are removed by elevated runs alone: only administrators may change the place they are in.
//   Windows alone also moves a running program aside to replace it (Linux renames over it in one
//   step); a run cut short between the two moves is healed first: the newest complete program
//   moved aside goes back under its name. The program file's writer does the same for its own
//   file just before it writes it: it also writes the driver setup into the user's temporary
//   folder, which is no target of this clean-up.
#pragma once

#include <string>
#include <vector>

namespace platform
{

// Removes what earlier runs that were cut short left beside Targets (the files this installation
// writes, whether or not this run writes each of them) and their launch folders, as the rule
// above says. False when some leftover could not be examined.
bool RemoveLeftoversOfEarlierRuns(const std::vector<std::wstring>& Targets);

} // namespace platform

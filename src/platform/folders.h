// The folders the installer puts things into: found by the role they play for the user, and made
// when missing.
#pragma once

#include <string>

namespace platform
{

// The folders the installer puts things into, by the role they play for the user.
enum class eKnownFolder
{
    ProgramFiles,     // programs for all users
    UserProgramFiles, // programs of the current user
    CommonPrograms,   // start menu of all users
    Programs,         // start menu of the current user
    PublicDesktop,    // desktop of all users
    Desktop           // desktop of the current user
};

// Put between a folder and the next name of a path.
extern const wchar_t PathSeparator;

// A path split at its last separator.
struct cPathParts
{
    std::wstring mFolder; // ends with the separator; empty when the path has none
    std::wstring mName;
};
inline cPathParts SplitPath(const std::wstring& Path)
{
    const size_t nameStart = Path.find_last_of(PathSeparator) + 1;
    return {Path.substr(0, nameStart), Path.substr(nameStart)};
}

// The folder's path without a trailing separator; the folder is created first when missing.
// False when the folder cannot be had.
bool GetKnownFolder(eKnownFolder Folder, std::wstring& Path);

// Creates one folder level with the default rights. True also when a folder or a file of that
// name is already there.
bool CreateFolder(const std::wstring& Path);

// The temporary folder, ending with a separator: the user's own, or, for a run with
// administrator rights, the system's. False when it is unknown or its path does not fit the
// platform's path buffer.
bool GetTempFolder(std::wstring& Folder);

} // namespace platform

// What the installer needs from the operating system, said in the installer's own terms.
// One implementation per platform (platform_win.cpp, platform_posix.cpp); no platform types here.
#pragma once

#include <cstdint>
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
// Appended to the product name for the installed program and for a shortcut.
extern const wchar_t* const ExecutableSuffix;
extern const wchar_t* const ShortcutSuffix;

// The folder's path without a trailing separator; the folder is created first when missing.
// False when the folder cannot be had.
bool GetKnownFolder(eKnownFolder Folder, std::wstring& Path);

enum class eCreateFolder
{
    Created,
    AlreadyExists, // a folder or a file of that name is already there
    Failed
};
// Creates one folder level with the default rights.
eCreateFolder CreateFolder(const std::wstring& Path);

// Who may read and start a written program.
enum class eAudience
{
    Everyone,
    OwnerOnly
};
// Replaces the file at Path with exactly Size bytes of Data, all or nothing: on failure no
// partial file is left and a file already at Path is unchanged.
bool WriteProgramFile(const std::wstring& Path, const void* Data, uint32_t Size, eAudience Audience);

// Saves a shortcut at LinkPath that starts Target, replacing one of the same name.
bool SaveShortcut(const std::wstring& Target, const std::wstring& LinkPath);

// The user's temporary folder, ending with a separator. False when it is unknown or its
// path does not fit the platform's path buffer.
bool GetTempFolder(std::wstring& Folder);

// A folder, ending with a separator, into which a program can be written and then started
// without another user being able to swap it in between. TempFolder is the user's temporary
// folder, from GetTempFolder; the folder is inside it unless the platform knows a safer place.
bool PrepareLaunchFolder(const std::wstring& TempFolder, std::wstring& Folder);

// Starts the program at Path without arguments and waits until it has ended. A program that
// cannot be started is not waited for; its outcome is not read.
void RunProgramAndWait(const std::wstring& Path);

// Full path of the running program's own executable. False when unknown or cut short.
bool GetOwnExecutable(std::wstring& Path);

enum class eChildOutcome
{
    Succeeded,  // ended with exit code 0
    Failed,     // ended with another code, or was killed
    NotStarted  // administrator rights refused, or the program could not be started
};
// Starts Executable with administrator rights and the blank-separated switches in Parameters,
// and waits without time limit until it has ended.
eChildOutcome RunElevatedAndWait(const std::wstring& Executable, const std::wstring& Parameters);

// Prepares the calling thread for the shell services that create shortcuts and start programs.
void InitializeShellOnThread();

// Ends the process at once with Code; nothing else of the program runs afterwards.
[[noreturn]] void ExitProcess(int Code);

} // namespace platform

// What the installer needs from the operating system, said in the installer's own terms.
// One implementation per platform (platform_win.cpp, platform_posix.cpp); no platform types here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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

// The folder's path without a trailing separator; the folder is created first when missing,
// except where a desktop is made only when SaveShortcut puts a shortcut onto it. False when
// the folder cannot be had.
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
// A program file written in pieces. The bytes go to a new file beside Path, which takes Path's
// place in Commit, once complete and flushed: until then a file already at Path is unchanged,
// and a writer that ends without a successful Commit leaves no file behind.
class cProgramFileWriter
{
public:
    cProgramFileWriter(const std::wstring& Path, eAudience Audience);
    ~cProgramFileWriter();
    cProgramFileWriter(const cProgramFileWriter&) = delete;
    cProgramFileWriter& operator=(const cProgramFileWriter&) = delete;

    // Appends Size bytes. False when they could not all be written, or the file could not be
    // made; the file is then given up and every later call fails.
    bool Write(const void* Data, size_t Size);
    // Flushes the file and puts it in Path's place. False when that or an earlier step failed.
    bool Commit();

private:
    struct cFile; // the platform's own; null once given up or committed
    std::unique_ptr<cFile> mFile;
};

// Replaces the file at Path with exactly Size bytes of Data, all or nothing: on failure no
// partial file is left and a file already at Path is unchanged.
inline bool WriteProgramFile(const std::wstring& Path, const void* Data, uint32_t Size, eAudience Audience)
{
    cProgramFileWriter file(Path, Audience);
    return file.Write(Data, Size) && file.Commit();
}

// Removes the folder at Path if it is empty.
void RemoveEmptyFolder(const std::wstring& Path);

// Removes the folders that this process made (program, shortcut and launch folders, and known
// folders that a lookup created) and that are empty, the deepest first: what a failed first
// installation leaves behind.
void RemoveEmptyFoldersMadeByThisRun();

// Removes what earlier runs that were cut short left beside Targets (the files this installation
// writes, whether or not this run writes each of them) and their launch folders that no running
// installer or setup program uses. Only names that carry the installer's own marker are touched.
// False when some leftover could not be examined (no file descriptor was left for it).
bool RemoveLeftoversOfEarlierRuns(const std::vector<std::wstring>& Targets);

// Hands the file at Path to Sink in pieces. False when it cannot be read whole or Sink stops.
bool ReadFileInPieces(const std::wstring& Path, const std::function<bool(const void* Piece, size_t Size)>& Sink);

// Saves a shortcut at LinkPath that starts Target, replacing one of the same name; creates the
// shortcut's folder first when it is missing.
bool SaveShortcut(const std::wstring& Target, const std::wstring& LinkPath);

// The user's temporary folder, ending with a separator. False when it is unknown or its
// path does not fit the platform's path buffer. Where PrepareLaunchFolder puts an administrator's
// folder elsewhere (Windows), an administrator gets that place and the user's is not looked up.
bool GetTempFolder(std::wstring& Folder);

// A folder, ending with a separator, into which a program can be written and then started
// without another user being able to swap it in between. TempFolder is the user's temporary
// folder, from GetTempFolder; the folder is inside it unless that is a place other users can
// change (then it is in a place that only the administrator can change, or there is none).
bool PrepareLaunchFolder(const std::wstring& TempFolder, std::wstring& Folder);

// Starts the program at Path, in a launch folder, without arguments and waits until it has
// ended. Where the platform allows, it starts in its launch folder as its working folder, and
// through that folder held open rather than by looking the path up again. A program that cannot
// be started is not waited for; its outcome is not read.
void RunProgramAndWait(const std::wstring& Path);

// Full path of the running program's own executable, checked to name the very file that runs
// (ask right before starting it). False when unknown, too long for the platform, or naming
// another file. Where the platform can hold a file against renames (Windows), the file stays so
// held until the process ends, so that what is started by that path is the file that was checked.
bool GetOwnExecutable(std::wstring& Path);

enum class eChildOutcome
{
    Succeeded,  // ended with exit code 0
    Failed,     // ended with another code, or was killed
    NotStarted  // administrator rights refused, or the program could not be started
};
// Starts Executable, the running program's own file from GetOwnExecutable, with administrator
// rights and the blank-separated switches in Parameters, and waits without time limit until it
// has ended. Where the platform allows, what is started is an unchangeable copy of the file that
// runs, not whatever is at the path by the time the administrator has agreed.
eChildOutcome RunElevatedAndWait(const std::wstring& Executable, const std::wstring& Parameters);

// While one lives, no other installation of the product runs on this machine, by any user: its
// construction waits without time limit until the one before has ended. Linux needs no such wait
// (every file is written under a name of its own and renamed into place) and takes none.
class cInstallationLock
{
public:
    cInstallationLock();
    ~cInstallationLock();
    cInstallationLock(const cInstallationLock&) = delete;
    cInstallationLock& operator=(const cInstallationLock&) = delete;

private:
    struct cLock; // the platform's own; null when none is held
    std::unique_ptr<cLock> mLock;
};

// Writes Text, lines that end with '\n', to standard error with the platform's line ends, and
// never waits: where the stream cannot take a line at once (a pipe that nobody reads), the rest
// is dropped. Nothing is written where there is no standard error.
void ReportOnStandardError(const std::string& Text);

// Prepares the calling thread for the shell services that create shortcuts and start programs.
void InitializeShellOnThread();

// Ends the process at once with Code; nothing else of the program runs afterwards.
[[noreturn]] void ExitProcess(int Code);

} // namespace platform

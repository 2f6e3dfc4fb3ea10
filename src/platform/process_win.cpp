// Starting programs on Windows through ShellExecuteEx: the driver setup from its launch folder,
// which an elevated run makes where only administrators can change it, and the installer itself
// with "runas", held open from its check so that the file started is the file that was checked.
#include "platform.h"
#include "platform_win.h"

#include <bcrypt.h>
#include <shellapi.h>

#include <array>
#include <optional>

namespace platform
{

namespace
{
using win::cHandle;

// Starts File through the shell with Verb (null for the file's default verb), in Folder (null
// for the installer's own working folder); the process handle, or null when the program did not
// start.
HANDLE ShellStart(const wchar_t* Verb, const std::wstring& File, const std::wstring& Parameters, const wchar_t* Folder)
{
    SHELLEXECUTEINFOW ShExecInfo{};
    ShExecInfo.cbSize = sizeof ShExecInfo;
    ShExecInfo.fMask = SEE_MASK_NOCLOSEPROCESS;
    ShExecInfo.hwnd = nullptr;
    ShExecInfo.lpVerb = Verb;
    ShExecInfo.lpFile = File.c_str();
    ShExecInfo.lpParameters = Parameters.c_str();
    ShExecInfo.lpDirectory = Folder;
    ShExecInfo.nShow = SW_SHOW;
    ShExecInfo.hInstApp = nullptr;
    ShellExecuteExW(&ShExecInfo);
    return ShExecInfo.hProcess;
}

// A name that nobody can know in advance: 128 bits from the system's random number generator.
bool RandomName(std::wstring& Name)
{
    unsigned char bytes[16];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return false;
    const wchar_t* const digits = L"0123456789abcdef";
    Name.clear();
    for (unsigned char byte : bytes)
        Name += {digits[byte >> 4], digits[byte & 15]};
    return true;
}

// The module's path as it was loaded; it does not follow a rename of the file.
bool GetModulePath(std::wstring& Path)
{
    return win::QueryPath([](wchar_t* Buffer, DWORD Length) { return GetModuleFileNameW(nullptr, Buffer, Length); }, Path);
}

// Which file a handle or a path names: its volume and its index there, the same through every
// path to it.
using tFileIdentity = std::array<DWORD, 3>;
std::optional<tFileIdentity> FileIdentity(const cHandle& File)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!File.IsValid() || !GetFileInformationByHandle(File.Get(), &information))
        return std::nullopt;
    return tFileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
}

std::optional<tFileIdentity> FileIdentity(const std::wstring& Path)
{
    return FileIdentity(cHandle(CreateFileW(Path.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                            0, nullptr)));
}

// The executable file as the program started (NoteRunningFile). Windows lets the file of a running
// program be renamed, and the module's path stays; a file put under that name later (a new
// download) is not the program that runs, and must not be started with administrator rights in
// its place.
std::optional<tFileIdentity> gStartingFileIdentity;

// The program's own file, once checked for the elevated start: held open from the check until the
// process ends, with read sharing alone. Others can read and start it (the elevated child is this
// very file), but nobody can rename, replace or write it, so the path that is started is the file
// that was checked. Windows does not rename a folder either while a file in it is open.
std::optional<cHandle> gOwnFileHold;
} // namespace

namespace win
{
bool IsElevated()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const cHandle tokenHandle(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

void NoteRunningFile()
{
    std::wstring path;
    if (GetModulePath(path))
        gStartingFileIdentity = FileIdentity(path);
}
} // namespace win

bool PrepareLaunchFolder(const std::wstring& TempFolder, std::wstring& Folder)
{
    if (!win::IsElevated())
    {
        Folder = TempFolder;
        return true;
    }
    // An elevated installer must not run a file that a process without rights could swap between
    // its write and its start. The user's own temporary folder is no place for it: the user's
    // processes may rename a folder there and put their own under its name. So the folder goes
    // where only administrators may delete and rename, under a name nobody can guess, with an
    // access list that lets only administrators and the system write from its first moment.
    std::wstring parent;
    if (!win::GetSystemTempFolder(parent))
        return false;
    win::cSecurityAttributes attributes(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
    if (!attributes.IsValid())
        return false;
    std::wstring folder;
    bool created = false;
    // A name that is taken (by chance, or by someone who got there first) is never reused.
    for (int attempt = 0; attempt < 16 && !created; ++attempt)
    {
        std::wstring name;
        if (!RandomName(name))
            break;
        folder = parent + win::launchFolderStart + name;
        created = CreateDirectoryW(folder.c_str(), attributes.Get()) != 0;
        if (!created && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (!created)
        return false;
    Folder = folder + L"\\";
    return true;
}

void RunProgramAndWait(const std::wstring& Path)
{
    // The program's own folder is its working folder, not the installer's, which is often a
    // download folder that the user can write to and that the program would search for its DLLs.
    const std::wstring folder = SplitPath(Path).mFolder;
    const cHandle process(ShellStart(nullptr, Path, L"", folder.c_str()));
    if (process.IsValid())
        WaitForSingleObject(process.Get(), INFINITE);
}

bool GetOwnExecutable(std::wstring& Path)
{
    std::wstring path;
    if (!gStartingFileIdentity || !GetModulePath(path))
        return false;
    cHandle hold(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
    if (FileIdentity(hold) != gStartingFileIdentity)
        return false;
    gOwnFileHold.emplace(std::move(hold));
    Path = path;
    return true;
}

eChildOutcome RunElevatedAndWait(const std::wstring& Executable, const std::wstring& Parameters)
{
    const cHandle process(ShellStart(L"runas", Executable, Parameters, nullptr));
    if (!process.IsValid())
        return eChildOutcome::NotStarted;
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.Get(), &exitCode))
        return eChildOutcome::NotStarted;
    return exitCode == 0 ? eChildOutcome::Succeeded : eChildOutcome::Failed;
}

} // namespace platform

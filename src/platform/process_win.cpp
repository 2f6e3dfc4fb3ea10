// Starting programs on Windows through ShellExecuteEx: the driver setup from its launch folder,
// which an elevated run makes where only administrators can change it, and the installer itself
// with "runas", held open from its check so that the file started is the file that was checked.
#include "platform.h"
#include "platform_win.h"

#include <shellapi.h>

#include <array>
#include <optional>
#include <vector>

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

// The program's own file and every folder of its path below the root, once checked for the
// elevated start: held open from the check until the process ends. The file with read sharing
// alone: others can read and start it (the elevated child is this very file), but nobody can
// rename, replace or write it. The folders without delete sharing: none can be renamed or
// removed, and none can be made a link elsewhere (a folder that holds something cannot be). So the
// path that is started, every link in it resolved, leads to the file that was checked.
struct cOwnFileHold
{
    cHandle mFile;
    std::vector<cHandle> mFolders;
};
std::optional<cOwnFileHold> gOwnFileHold;

// How often the check is made when a folder of the path is renamed between its steps (by a
// program racing it), a moment apart.
constexpr int ownFileAttempts = 10;
constexpr DWORD ownFilePause = 20; // milliseconds

const std::wstring uncStart = L"\\\\?\\UNC\\";

// Where the folders of a final path ("\\?\C:\..." or "\\?\UNC\server\share\...") begin: after its
// root, which cannot be renamed; npos when there is none.
size_t FoldersStart(const std::wstring& FinalPath)
{
    if (FinalPath.compare(0, uncStart.size(), uncStart) != 0)
        return FinalPath.size() > 7 && FinalPath[6] == L'\\' ? 7 : std::wstring::npos;
    const size_t server = FinalPath.find(L'\\', uncStart.size());
    const size_t share = server == std::wstring::npos ? server : FinalPath.find(L'\\', server + 1);
    return share == std::wstring::npos ? share : share + 1;
}

// Holds each folder of the final path of a file, from the top down, checked to be a plain folder
// whose own final path is its place in the path. False when one cannot be held so.
bool HoldFoldersOf(const std::wstring& FinalPath, std::vector<cHandle>& Folders)
{
    const size_t start = FoldersStart(FinalPath);
    if (start == std::wstring::npos)
        return false;
    for (size_t end = FinalPath.find(L'\\', start); end != std::wstring::npos; end = FinalPath.find(L'\\', end + 1))
    {
        const std::wstring folderPath = FinalPath.substr(0, end);
        cHandle folder(CreateFileW(folderPath.c_str(), FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        FILE_ATTRIBUTE_TAG_INFO tag{};
        std::wstring path;
        if (!folder.IsValid() || !GetFileInformationByHandleEx(folder.Get(), FileAttributeTagInfo, &tag, sizeof tag) ||
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
            !win::FinalPath(folder.Get(), path) || !win::IsSamePath(path, folderPath))
            return false;
        Folders.push_back(std::move(folder));
    }
    return true;
}

// The path that the shell starts for a final path: without the "\\?\" start.
std::wstring StartablePath(const std::wstring& FinalPath)
{
    if (FinalPath.compare(0, uncStart.size(), uncStart) == 0)
        return L"\\\\" + FinalPath.substr(uncStart.size());
    return FinalPath.substr(4);
}

// One attempt of GetOwnExecutable: the final path of the file at the module's path, which must
// be the one that runs; the folders of that path held; then the file at that path, through the
// held folders, checked to be the one that runs again, and held.
bool HoldOwnFile(std::wstring& Path)
{
    std::wstring modulePath;
    std::wstring finalPath;
    std::vector<cHandle> folders;
    if (!GetModulePath(modulePath))
        return false;
    const cHandle found(CreateFileW(modulePath.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (FileIdentity(found) != gStartingFileIdentity || !win::FinalPath(found.Get(), finalPath) ||
        !HoldFoldersOf(finalPath, folders))
        return false;
    cHandle file(CreateFileW(finalPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (FileIdentity(file) != gStartingFileIdentity)
        return false;
    gOwnFileHold.emplace(cOwnFileHold{std::move(file), std::move(folders)});
    Path = StartablePath(finalPath);
    return true;
}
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
    return win::GetSystemTempFolder(parent) && win::MakeLaunchFolder(parent, Folder);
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
    if (!gStartingFileIdentity)
        return false;
    for (int attempt = 1; attempt <= ownFileAttempts; ++attempt)
    {
        if (HoldOwnFile(Path))
            return true;
        Sleep(ownFilePause);
    }
    return false;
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

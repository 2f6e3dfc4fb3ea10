// The installer's platform layer on Windows: the shell's known folders and shell links, files
// written with the kernel's calls, programs started through ShellExecuteEx.
#include "platform.h"
#include "platform_win.h"

#include <windows.h>

#include <bcrypt.h>
#include <knownfolders.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <optional>
#include <vector>

namespace platform
{

const wchar_t PathSeparator = L'\\';
const wchar_t* const ExecutableSuffix = L".exe";
const wchar_t* const ShortcutSuffix = L".lnk";

namespace
{
constexpr DWORD pathBufferLength = 1024;

// Installers are started from download folders, where a planted DLL must not be picked up:
// only System32 is searched, from before the program's own code runs.
[[maybe_unused]] const bool gDllSearchRestricted = SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;

// Closes a kernel handle on every path.
class cHandle
{
public:
    explicit cHandle(HANDLE Handle) : mHandle(Handle) {}
    ~cHandle()
    {
        if (IsValid())
            CloseHandle(mHandle);
    }
    cHandle(cHandle&& Other) noexcept : mHandle(Other.mHandle) { Other.mHandle = nullptr; }
    cHandle(const cHandle&) = delete;
    cHandle& operator=(const cHandle&) = delete;

    bool IsValid() const { return mHandle != nullptr && mHandle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return mHandle; }
    bool Close()
    {
        const bool closed = CloseHandle(mHandle) != 0;
        mHandle = nullptr;
        return closed;
    }

private:
    HANDLE mHandle;
};

const KNOWNFOLDERID& KnownFolderId(eKnownFolder Folder)
{
    switch (Folder)
    {
    case eKnownFolder::ProgramFiles:
        return FOLDERID_ProgramFiles;
    case eKnownFolder::UserProgramFiles:
        return FOLDERID_UserProgramFiles;
    case eKnownFolder::CommonPrograms:
        return FOLDERID_CommonPrograms;
    case eKnownFolder::Programs:
        return FOLDERID_Programs;
    case eKnownFolder::PublicDesktop:
        return FOLDERID_PublicDesktop;
    case eKnownFolder::Desktop:
        break;
    }
    return FOLDERID_Desktop;
}

bool LookUpKnownFolder(const KNOWNFOLDERID& FolderId, std::wstring& Path)
{
    PWSTR path = nullptr;
    if (FAILED(SHGetKnownFolderPath(FolderId, KF_FLAG_CREATE, nullptr, &path)))
        return false;
    Path = path;
    CoTaskMemFree(path);
    return true;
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

// A path that the system writes into a buffer of ours: Query(buffer, length) returns the path's
// length, 0 on failure. A longer path is answered with the size it needs, or cut short to fill
// the buffer, so a length that reaches the buffer's is a failure too.
template <typename tQuery> bool QueryPath(tQuery Query, std::wstring& Path)
{
    wchar_t buffer[pathBufferLength];
    const DWORD result = Query(buffer, pathBufferLength);
    if (result == 0 || result >= pathBufferLength)
        return false;
    Path.assign(buffer, result);
    return true;
}

// The Windows folder's Temp, where only administrators may delete and rename what others made.
bool GetSystemTempFolder(std::wstring& Folder)
{
    if (!QueryPath(GetSystemWindowsDirectoryW, Folder))
        return false;
    Folder += L"\\Temp\\";
    return true;
}

// The module's path as it was loaded; it does not follow a rename of the file.
bool GetModulePath(std::wstring& Path)
{
    return QueryPath([](wchar_t* Buffer, DWORD Length) { return GetModuleFileNameW(nullptr, Buffer, Length); }, Path);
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

std::optional<tFileIdentity> ModuleFileIdentity()
{
    std::wstring path;
    return GetModulePath(path) ? FileIdentity(path) : std::nullopt;
}

// The executable file as the program starts. Windows lets the file of a running program be
// renamed, and the module's path stays; a file put under that name later (a new download) is not
// the program that runs, and must not be started with administrator rights in its place.
const std::optional<tFileIdentity> gStartingFileIdentity = ModuleFileIdentity();

// The program's own file, once checked for the elevated start: held open from the check until the
// process ends, with read sharing alone. Others can read and start it (the elevated child is this
// very file), but nobody can rename, replace or write it, so the path that is started is the file
// that was checked. Windows does not rename a folder either while a file in it is open.
std::optional<cHandle> gOwnFileHold;

// One WriteFile call writes at most this many bytes; larger pieces take several.
constexpr size_t writeCallLimit = size_t(1) << 30;
constexpr size_t readPieceSize = size_t(256) << 10;

// The program folder, when this process made it (one installation per process).
std::vector<std::wstring> gFoldersMade;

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
} // namespace win

bool GetKnownFolder(eKnownFolder Folder, std::wstring& Path)
{
    if (LookUpKnownFolder(KnownFolderId(Folder), Path))
        return true;
    // Systems without the per-user program files folder (Wine, for one) still have the place
    // where Windows keeps it.
    if (Folder != eKnownFolder::UserProgramFiles || !LookUpKnownFolder(FOLDERID_LocalAppData, Path))
        return false;
    Path += L"\\Programs";
    return CreateDirectoryW(Path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

eCreateFolder CreateFolder(const std::wstring& Path)
{
    if (CreateDirectoryW(Path.c_str(), nullptr))
    {
        gFoldersMade.push_back(Path);
        return eCreateFolder::Created;
    }
    return GetLastError() == ERROR_ALREADY_EXISTS ? eCreateFolder::AlreadyExists : eCreateFolder::Failed;
}

// Written under a temporary name beside the target and moved over it once on disk, so a
// failure leaves the old file as it was. Who may read it follows from the folder.
struct cProgramFileWriter::cFile
{
    std::wstring mTarget;
    std::wstring mTemporary; // empty once moved into place
    cHandle mHandle;

    ~cFile()
    {
        if (mHandle.IsValid())
            mHandle.Close();
        if (!mTemporary.empty())
            DeleteFileW(mTemporary.c_str());
    }
};

cProgramFileWriter::cProgramFileWriter(const std::wstring& Path, eAudience)
{
    win::RecoverEarlierRuns(Path);
    // Held without any sharing until it is closed to be moved into place: a clean-up of another
    // run cannot delete it meanwhile.
    const std::wstring temporary = win::OwnNameBeside(Path, win::eOwnFile::Temporary);
    const HANDLE filehandle =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (filehandle != INVALID_HANDLE_VALUE)
        mFile.reset(new cFile{Path, temporary, cHandle(filehandle)});
}

cProgramFileWriter::~cProgramFileWriter() = default;

bool cProgramFileWriter::Write(const void* Data, size_t Size)
{
    const auto* bytes = static_cast<const unsigned char*>(Data);
    while (mFile && Size > 0)
    {
        const DWORD count = DWORD(std::min<size_t>(Size, writeCallLimit));
        DWORD bytesWritten = 0;
        const BOOL writeresult = WriteFile(mFile->mHandle.Get(), bytes, count, &bytesWritten, nullptr);
        if (!writeresult || bytesWritten != count)
            mFile.reset();
        bytes += count;
        Size -= count;
    }
    return mFile != nullptr;
}

bool cProgramFileWriter::Commit()
{
    const bool committed = mFile && FlushFileBuffers(mFile->mHandle.Get()) && mFile->mHandle.Close() &&
                           win::MoveIntoPlace(mFile->mTemporary, mFile->mTarget);
    if (committed)
        mFile->mTemporary.clear();
    mFile.reset();
    return committed;
}

void RemoveEmptyFolder(const std::wstring& Path)
{
    RemoveDirectoryW(Path.c_str());
}

void RemoveEmptyFoldersMadeByThisRun()
{
    for (auto folder = gFoldersMade.rbegin(); folder != gFoldersMade.rend(); ++folder)
        RemoveDirectoryW(folder->c_str());
}

bool RemoveLeftoversOfEarlierRuns(const std::vector<std::wstring>&)
{
    // What a replacement moved aside is deleted as the file is moved into place (MoveIntoPlace).
    return true;
}

bool ReadFileInPieces(const std::wstring& Path, const std::function<bool(const void* Piece, size_t Size)>& Sink)
{
    const cHandle file(CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return false;
    std::vector<unsigned char> piece(readPieceSize);
    for (;;)
    {
        DWORD bytesRead = 0;
        if (!ReadFile(file.Get(), piece.data(), DWORD(piece.size()), &bytesRead, nullptr))
            return false;
        if (bytesRead == 0)
            return true;
        if (!Sink(piece.data(), bytesRead))
            return false;
    }
}

// Saved under a name of its own and moved into place, so that installations at the same time
// never write one file together, and no half-written shortcut is ever under the final name.
bool SaveShortcut(const std::wstring& Target, const std::wstring& LinkPath)
{
    win::RecoverEarlierRuns(LinkPath);
    const std::wstring temporary = win::OwnNameBeside(LinkPath, win::eOwnFile::Temporary);
    bool error = false;
    IShellLinkW* shellLink = nullptr;
    HRESULT hres =
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, reinterpret_cast<void**>(&shellLink));
    if (FAILED(hres))
        return false;
    shellLink->SetPath(Target.c_str());
    IPersistFile* persistFile = nullptr;
    hres = shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persistFile));
    if (FAILED(hres))
        error = true;
    else
    {
        hres = persistFile->Save(temporary.c_str(), TRUE);
        error = FAILED(hres);
        persistFile->Release();
    }
    shellLink->Release();
    if (!error && win::MoveIntoPlace(temporary, LinkPath))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

bool GetTempFolder(std::wstring& Folder)
{
    // An administrator's driver setup goes under the Windows folder's Temp (PrepareLaunchFolder),
    // so the user's TEMP, whatever it holds, plays no part then.
    if (win::IsElevated())
        return GetSystemTempFolder(Folder);
    return QueryPath([](wchar_t* Buffer, DWORD Length) { return GetTempPathW(Length, Buffer); }, Folder);
}

namespace
{
const wchar_t* const launchFolderStart = L"ov_ni-";
constexpr size_t launchFolderDigits = 32;

bool IsLaunchFolderName(const std::wstring& Name)
{
    const size_t start = std::wcslen(launchFolderStart);
    return Name.size() == start + launchFolderDigits && Name.compare(0, start, launchFolderStart) == 0 &&
           Name.find_first_not_of(L"0123456789abcdef", start) == std::wstring::npos;
}

// Removes an earlier run's launch folder with what is in it, unless its setup program still runs.
// While its files are deleted, the folder is held open without delete sharing, so that nobody can
// rename it and put another folder, or a link to one, under its name; a link is never followed.
void RemoveLaunchFolder(const std::wstring& Folder)
{
    cHandle folder(CreateFileW(Folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!folder.IsValid() || !GetFileInformationByHandle(folder.Get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((Folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
            if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                DeleteFileW((Folder + L"\\" + found.cFileName).c_str());
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // Refused while anything is left in it, such as a setup program that runs. Whatever might
    // be under the name once the hold has ended, this removes at most an empty folder or a link.
    folder.Close();
    RemoveDirectoryW(Folder.c_str());
}

// The launch folders that earlier elevated runs made in Parent: "ov_ni-" and 32 hexadecimal digits.
void RemoveEarlierLaunchFolders(const std::wstring& Parent)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((Parent + launchFolderStart + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsLaunchFolderName(found.cFileName))
            RemoveLaunchFolder(Parent + found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
}
} // namespace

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
    if (!GetSystemTempFolder(parent))
        return false;
    RemoveEarlierLaunchFolders(parent);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    std::wstring folder;
    bool created = false;
    // A name that is taken (by chance, or by someone who got there first) is never reused.
    for (int attempt = 0; attempt < 16 && !created; ++attempt)
    {
        std::wstring name;
        if (!RandomName(name))
            break;
        folder = parent + launchFolderStart + name;
        created = CreateDirectoryW(folder.c_str(), &attributes) != 0;
        if (!created && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    LocalFree(descriptor);
    if (!created)
        return false;
    Folder = folder + L"\\";
    return true;
}

void RunProgramAndWait(const std::wstring& Path)
{
    // The program's own folder is its working folder, not the installer's, which is often a
    // download folder that the user can write to and that the program would search for its DLLs.
    const std::wstring folder = Path.substr(0, Path.find_last_of(L'\\') + 1);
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

// The machine-wide mutex of the product's installations, which every user may wait for and
// release; whoever creates it first gives it that access list.
struct cInstallationLock::cLock
{
    cHandle mMutex;
};

cInstallationLock::cInstallationLock()
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00100001;;;WD)(A;;GA;;;BA)(A;;GA;;;SY)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
        return;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    cHandle mutex(CreateMutexExW(&attributes, L"Global\\ov_ni-installation", 0, SYNCHRONIZE | MUTEX_MODIFY_STATE));
    LocalFree(descriptor);
    // Without the mutex (another program took its name) the installation runs all the same.
    if (!mutex.IsValid())
        return;
    // Abandoned: an installation that held it was killed. What it left is put right as this one
    // writes (RecoverEarlierRuns).
    const DWORD waited = WaitForSingleObject(mutex.Get(), INFINITE);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        mLock.reset(new cLock{std::move(mutex)});
}

cInstallationLock::~cInstallationLock()
{
    if (mLock)
        ReleaseMutex(mLock->mMutex.Get());
}

void StartUp()
{
}

void ReportOnStandardError(const std::string& Text)
{
    const HANDLE output = GetStdHandle(STD_ERROR_HANDLE);
    if (output == nullptr || output == INVALID_HANDLE_VALUE)
        return;
    // A pipe that nobody reads would hold a write for ever, so the pipe does not wait while the
    // report is written: a line that does not fit any more ends it. Whoever else holds the pipe
    // shares its mode, which is put back at once. A pipe whose mode cannot be set gets nothing.
    const bool pipe = GetFileType(output) == FILE_TYPE_PIPE;
    DWORD pipeState = 0;
    if (pipe && !GetNamedPipeHandleStateW(output, &pipeState, nullptr, nullptr, nullptr, nullptr, 0))
        return;
    const DWORD readMode = pipeState & PIPE_READMODE_MESSAGE;
    DWORD noWait = readMode | PIPE_NOWAIT;
    if (pipe && !SetNamedPipeHandleState(output, &noWait, nullptr, nullptr))
        return;
    size_t lineStart = 0;
    while (lineStart < Text.size())
    {
        const size_t lineEnd = std::min(Text.find('\n', lineStart), Text.size());
        const std::string line = Text.substr(lineStart, lineEnd - lineStart) + "\r\n";
        DWORD bytesWritten = 0;
        if (!WriteFile(output, line.data(), DWORD(line.size()), &bytesWritten, nullptr) || bytesWritten != line.size())
            break;
        lineStart = lineEnd + 1;
    }
    DWORD restored = readMode | (pipeState & PIPE_NOWAIT);
    if (pipe)
        SetNamedPipeHandleState(output, &restored, nullptr, nullptr);
}

void InitializeShellOnThread()
{
    CoInitialize(nullptr);
}

void ExitProcess(int Code)
{
    ::ExitProcess(UINT(Code));
}

} // namespace platform

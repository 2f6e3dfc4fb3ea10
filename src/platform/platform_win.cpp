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

// Which file a path names: its volume and its index there, the same through every path to it.
using tFileIdentity = std::array<DWORD, 3>;
std::optional<tFileIdentity> FileIdentity(const std::wstring& Path)
{
    const cHandle file(CreateFileW(Path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.IsValid() || !GetFileInformationByHandle(file.Get(), &information))
        return std::nullopt;
    return tFileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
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

// One WriteFile call writes at most this many bytes; larger pieces take several.
constexpr size_t writeCallLimit = size_t(1) << 30;
constexpr size_t readPieceSize = size_t(256) << 10;

// The program folder, when this process made it (one installation per process).
std::vector<std::wstring> gFoldersMade;

// Starts File through the shell with Verb (null for the file's default verb); the process
// handle, or null when the program did not start.
HANDLE ShellStart(const wchar_t* Verb, const std::wstring& File, const std::wstring& Parameters)
{
    SHELLEXECUTEINFOW ShExecInfo{};
    ShExecInfo.cbSize = sizeof ShExecInfo;
    ShExecInfo.fMask = SEE_MASK_NOCLOSEPROCESS;
    ShExecInfo.hwnd = nullptr;
    ShExecInfo.lpVerb = Verb;
    ShExecInfo.lpFile = File.c_str();
    ShExecInfo.lpParameters = Parameters.c_str();
    ShExecInfo.lpDirectory = nullptr;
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

std::wstring UniqueSuffix()
{
    return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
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
    const std::wstring temporary = Path + L"." + win::UniqueSuffix() + L".tmp";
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

bool SaveShortcut(const std::wstring& Target, const std::wstring& LinkPath)
{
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
        hres = persistFile->Save(LinkPath.c_str(), TRUE);
        error = FAILED(hres);
        persistFile->Release();
    }
    shellLink->Release();
    return !error;
}

bool GetTempFolder(std::wstring& Folder)
{
    return QueryPath([](wchar_t* Buffer, DWORD Length) { return GetTempPathW(Length, Buffer); }, Folder);
}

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
        folder = parent + L"ov_ni-" + name;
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
    const cHandle process(ShellStart(nullptr, Path, L""));
    if (process.IsValid())
        WaitForSingleObject(process.Get(), INFINITE);
}

bool GetOwnExecutable(std::wstring& Path)
{
    std::wstring path;
    if (!gStartingFileIdentity || !GetModulePath(path) || FileIdentity(path) != gStartingFileIdentity)
        return false;
    Path = path;
    return true;
}

eChildOutcome RunElevatedAndWait(const std::wstring& Executable, const std::wstring& Parameters)
{
    const cHandle process(ShellStart(L"runas", Executable, Parameters));
    if (!process.IsValid())
        return eChildOutcome::NotStarted;
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.Get(), &exitCode))
        return eChildOutcome::NotStarted;
    return exitCode == 0 ? eChildOutcome::Succeeded : eChildOutcome::Failed;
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

// Starting programs on Windows through ShellExecuteEx: the driver setup, which an elevated run
// writes into a folder of its own that only administrators can change, and the installer itself
// with "runas".
#include "platform.h"
#include "platform_win.h"

#include <bcrypt.h>
#include <sddl.h>
#include <shellapi.h>

namespace platform
{

namespace
{
using win::cHandle;

// Only administrators and the system may do anything in a launch folder, from its first moment.
const wchar_t* const launchFolderAccess = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// Starts File through the shell with Verb (null for the file's default verb), working in Directory
// (null: the system's choice); the process handle, or null when the program did not start.
HANDLE ShellStart(const wchar_t* Verb, const std::wstring& File, const std::wstring& Parameters,
                  const wchar_t* Directory)
{
    SHELLEXECUTEINFOW ShExecInfo{};
    ShExecInfo.cbSize = sizeof ShExecInfo;
    ShExecInfo.fMask = SEE_MASK_NOCLOSEPROCESS;
    ShExecInfo.hwnd = nullptr;
    ShExecInfo.lpVerb = Verb;
    ShExecInfo.lpFile = File.c_str();
    ShExecInfo.lpParameters = Parameters.c_str();
    ShExecInfo.lpDirectory = Directory;
    ShExecInfo.nShow = SW_SHOW;
    ShExecInfo.hInstApp = nullptr;
    ShellExecuteExW(&ShExecInfo);
    return ShExecInfo.hProcess;
}

// A name that nobody can know in advance: "ov_ni-" and 128 bits from the system's random number
// generator as 32 hexadecimal digits.
bool RandomName(std::wstring& Name)
{
    unsigned char bytes[16];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return false;
    const wchar_t* const digits = L"0123456789abcdef";
    Name = L"ov_ni-";
    for (unsigned char byte : bytes)
        Name += {digits[byte >> 4], digits[byte & 15]};
    return true;
}
} // namespace

bool PrepareLaunchFolder(const std::wstring& TempFolder, std::wstring& Folder)
{
    // The user's own temporary folder is the user's alone: the setup goes there, as it always has.
    if (!win::IsElevated())
    {
        Folder = TempFolder;
        return true;
    }
    // Other users may create entries in the Windows folder's Temp, but not change what
    // administrators made there: a new folder under a name nobody can guess, which lets only
    // administrators and the system in, cannot be swapped between the setup's write and its start.
    SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(launchFolderAccess, SDDL_REVISION_1,
                                                              &attributes.lpSecurityDescriptor, nullptr))
        return false;
    std::wstring name;
    const bool made = RandomName(name) && CreateDirectoryW((TempFolder + name).c_str(), &attributes);
    LocalFree(attributes.lpSecurityDescriptor);
    Folder = TempFolder + name + L"\\";
    return made;
}

void RunProgramAndWait(const std::wstring& Path)
{
    const cHandle process(ShellStart(nullptr, Path, L"", SplitPath(Path).mFolder.c_str()));
    if (process.IsValid())
        WaitForSingleObject(process.Get(), INFINITE);
}

bool GetOwnExecutable(std::wstring& Path)
{
    return win::QueryPath([](wchar_t* Buffer, DWORD Length) { return GetModuleFileNameW(nullptr, Buffer, Length); }, Path);
}

eChildOutcome RunElevatedAndWait(const std::wstring& Executable, const std::vector<std::wstring>& Switches)
{
    std::wstring parameters;
    for (const std::wstring& argument : Switches)
        parameters += (parameters.empty() ? L"" : L" ") + argument;
    const cHandle process(ShellStart(L"runas", Executable, parameters, nullptr));
    if (!process.IsValid())
        return eChildOutcome::NotStarted;
    WaitForSingleObject(process.Get(), INFINITE);
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.Get(), &exitCode))
        return eChildOutcome::NotStarted;
    return exitCode == 0 ? eChildOutcome::Succeeded : eChildOutcome::Failed;
}

} // namespace platform

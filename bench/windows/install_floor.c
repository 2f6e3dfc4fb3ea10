/* The floor of the silent all-users installation on Windows: the least that a program of the
 * installer's toolchain does for it, in the installer's order, and nothing of the installer's own:
 *   install_floor.exe
 * starts COM on its main thread as the toolkit does (OleInitialize), looks up the program files
 * and the common Start-menu programs folders, creates <program files>\ov_ni, inflates the same
 * embedded gzip member with zlib into ov_ni.exe there in pieces of 256 KiB, flushes and closes
 * it, then saves the shortcut <common programs>\ov_ni.lnk to it through the shell link's
 * IPersistFile; exit code 0, or 1 when anything failed. No temporary names, no clean-up of
 * earlier runs, no check of what is in the way. Built once per product, against that installer
 * build's generated header. */
#define COBJMACROS
#include <windows.h>

#include <knownfolders.h>
#include <ole2.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wchar.h>

#include "inflate_product.h"

/* Folder\Name into Path (MAX_PATH characters); nonzero when it fits. */
static int JoinPath(const wchar_t* Folder, const wchar_t* Name, wchar_t* Path)
{
    const size_t folderLength = wcslen(Folder);
    const size_t nameLength = wcslen(Name);
    if (folderLength + 1 + nameLength >= MAX_PATH)
        return 0;
    wmemcpy(Path, Folder, folderLength);
    Path[folderLength] = L'\\';
    wmemcpy(Path + folderLength + 1, Name, nameLength + 1);
    return 1;
}

/* <known folder>\Name into Path, as JoinPath. */
static int PathInKnownFolder(REFKNOWNFOLDERID Folder, const wchar_t* Name, wchar_t* Path)
{
    PWSTR folder = NULL;
    if (FAILED(SHGetKnownFolderPath(Folder, KF_FLAG_CREATE, NULL, &folder)))
        return 0;
    const int joined = JoinPath(folder, Name, Path);
    CoTaskMemFree(folder);
    return joined;
}

static int WriteProgram(const wchar_t* Folder, const wchar_t* Path)
{
    if (!CreateDirectoryW(Folder, NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
        return 0;
    HANDLE file = CreateFileW(Path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    const int intact = InflateProduct(file);
    return CloseHandle(file) && intact;
}

static int SaveShortcut(const wchar_t* Target, const wchar_t* LinkPath)
{
    IShellLinkW* shellLink = NULL;
    if (FAILED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW, (void**)&shellLink)))
        return 0;
    IPersistFile* persistFile = NULL;
    const int saved = SUCCEEDED(IShellLinkW_SetPath(shellLink, Target)) &&
                      SUCCEEDED(IShellLinkW_QueryInterface(shellLink, &IID_IPersistFile, (void**)&persistFile)) &&
                      SUCCEEDED(IPersistFile_Save(persistFile, LinkPath, TRUE));
    if (persistFile != NULL)
        IPersistFile_Release(persistFile);
    IShellLinkW_Release(shellLink);
    return saved;
}

static int Install(void)
{
    wchar_t folder[MAX_PATH], program[MAX_PATH], link[MAX_PATH];
    return PathInKnownFolder(&FOLDERID_ProgramFiles, L"ov_ni", folder) &&
           PathInKnownFolder(&FOLDERID_CommonPrograms, L"ov_ni.lnk", link) && JoinPath(folder, L"ov_ni.exe", program) &&
           WriteProgram(folder, program) && SaveShortcut(program, link);
}

int main(void)
{
    if (FAILED(OleInitialize(NULL)))
        return 1;
    const int installed = Install();
    OleUninitialize();
    return installed ? 0 : 1;
}

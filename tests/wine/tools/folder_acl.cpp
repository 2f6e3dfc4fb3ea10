// Reads a folder's access list back with the system's own calls, prints it in SDDL, and ends with
// exit code 0 only when the list is protected (nothing inherited from the parent folder) and grants
// write access to Administrators and SYSTEM alone. With --create it first makes the folder with
// such a list, the control that shows whether the system keeps a folder's access list at all.
//   folder_acl.exe [--create] <folder>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <string>

namespace
{
// Every right that changes the folder, its entries or its access list.
constexpr ACCESS_MASK writeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool IsWellKnown(PSID Sid, WELL_KNOWN_SID_TYPE Type)
{
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(Type, nullptr, buffer, &size) && EqualSid(Sid, buffer);
}

// Makes Folder with a protected access list that lets Administrators and SYSTEM alone in.
bool CreateControlFolder(const wchar_t* Folder)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool created = CreateDirectoryW(Folder, &attributes) != 0;
    LocalFree(descriptor);
    return created;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool create = argc == 3 && std::wstring(argv[1]) == L"--create";
    if (argc != 2 && !create)
    {
        std::fprintf(stderr, "usage: folder_acl.exe [--create] <folder>\n");
        return 2;
    }
    if (create && !CreateControlFolder(argv[2]))
    {
        std::fprintf(stderr, "the control folder cannot be made\n");
        return 2;
    }
    const wchar_t* folder = argv[argc - 1];
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor) != ERROR_SUCCESS)
    {
        std::fprintf(stderr, "the access list cannot be read\n");
        return 1;
    }
    wchar_t* sddl = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &sddl, nullptr))
    {
        std::printf("%ls\n", sddl);
        LocalFree(sddl);
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    bool sound = dacl != nullptr && GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                 (control & SE_DACL_PROTECTED);
    if (!sound)
        std::fprintf(stderr, "no access list, or not a protected one\n");
    bool administratorsWrite = false;
    for (DWORD i = 0; sound && i < dacl->AceCount; ++i)
    {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) || ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        const ACCESS_ALLOWED_ACE* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        if (!(allowed->Mask & writeRights))
            continue;
        if (IsWellKnown(sid, WinBuiltinAdministratorsSid))
            administratorsWrite = true;
        else if (!IsWellKnown(sid, WinLocalSystemSid))
        {
            std::fprintf(stderr, "entry %lu grants write access to someone else\n", i);
            sound = false;
        }
    }
    if (sound && !administratorsWrite)
    {
        std::fprintf(stderr, "Administrators may not write\n");
        sound = false;
    }
    LocalFree(descriptor);
    return sound ? 0 : 1;
}

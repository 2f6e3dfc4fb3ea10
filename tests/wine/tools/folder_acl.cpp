// Reads a folder's access list back with the system's own calls, prints it in SDDL, and ends with
// exit code 0 only when the list is protected (nothing inherited from the parent folder) and grants
// write access to Administrators and SYSTEM alone.
//   folder_acl.exe <folder>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>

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
} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: folder_acl.exe <folder>\n");
        return 2;
    }
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(argv[1], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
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

// The launch folders of elevated runs under the Windows folder's Temp: made and held open by their
// run until it ends, and removed whole by a later elevated run, only when administrators alone
// can have changed them and nothing in them is in use. Ordinary users may make folders there too:
// nothing that one of them made is entered, nothing is reached by a path looked up again, and no
// link or other reparse point is followed.
#include "platform.h"
#include "platform_win.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <winternl.h>

#include <cwchar>
#include <optional>
#include <vector>

namespace platform
{

namespace
{
using win::cHandle;
using win::IsEntryOf;
using win::OpenInside;

constexpr size_t launchFolderDigits = 32;
// Only administrators and the system may do anything in a launch folder, from its first moment.
const wchar_t* const launchFolderAccess = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
// Every right that changes a folder, its entries or its access list.
constexpr ACCESS_MASK changeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                     FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                     GENERIC_ALL;

// This run's launch folder, held until the process ends: without delete sharing, so that nobody
// can rename it and the clean-up of another run leaves it alone; without delete access itself, so
// that the setup program can still make it its working folder.
std::optional<cHandle> gLaunchFolderHold;
std::wstring gLaunchFolder; // its path, ending with a separator

// A name that nobody can know in advance: 128 bits from the system's random number generator.
bool RandomName(std::wstring& Name)
{
    unsigned char bytes[16];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return false;
    const wchar_t* const digits = L"0123456789abcdef";
    Name = win::launchFolderStart;
    for (unsigned char byte : bytes)
        Name += {digits[byte >> 4], digits[byte & 15]};
    return true;
}

bool IsLaunchFolderName(const std::wstring& Name)
{
    const size_t start = std::wcslen(win::launchFolderStart);
    return Name.size() == start + launchFolderDigits && Name.compare(0, start, win::launchFolderStart) == 0 &&
           Name.find_first_not_of(L"0123456789abcdef", start) == std::wstring::npos;
}

// A security descriptor as the system hands it out, freed with its holder.
struct cDescriptor
{
    PSID mOwner = nullptr;
    PACL mAccess = nullptr;
    PSECURITY_DESCRIPTOR mDescriptor = nullptr;

    explicit cDescriptor(HANDLE Object)
    {
        if (GetSecurityInfo(Object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &mOwner,
                            nullptr, &mAccess, nullptr, &mDescriptor) != ERROR_SUCCESS)
            mOwner = nullptr;
    }
    ~cDescriptor() { LocalFree(mDescriptor); }
    cDescriptor(const cDescriptor&) = delete;
    cDescriptor& operator=(const cDescriptor&) = delete;
};

bool IsWellKnown(PSID Sid, WELL_KNOWN_SID_TYPE Type)
{
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(Type, nullptr, buffer, &size) && EqualSid(Sid, buffer);
}

// Whether only administrators can have changed the folder: its owner is the Administrators
// group, the system or the owner of the place it is in (who could change that place anyway), and
// its access list lets nobody else write, delete or change the list.
bool OnlyAdministratorsCanChange(HANDLE Folder, PSID PlaceOwner)
{
    const auto trusted = [&](PSID Sid) {
        return IsWellKnown(Sid, WinBuiltinAdministratorsSid) || IsWellKnown(Sid, WinLocalSystemSid) ||
               EqualSid(Sid, PlaceOwner);
    };
    const cDescriptor folder(Folder);
    if (folder.mOwner == nullptr || folder.mAccess == nullptr || !trusted(folder.mOwner))
        return false;
    for (DWORD i = 0; i < folder.mAccess->AceCount; ++i)
    {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(folder.mAccess, i, reinterpret_cast<void**>(&ace)))
            return false;
        if (ace->AceType == ACCESS_DENIED_ACE_TYPE)
            continue;
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
            return false;
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        if ((allowed->Mask & changeRights) && !trusted(&allowed->SidStart))
            return false;
    }
    return true;
}

// Removes the earlier launch folder Name of the place held as Place, whole, when administrators
// alone can have changed it and nothing in it is in use.
void RemoveLaunchFolder(HANDLE Place, const std::wstring& PlacePath, PSID PlaceOwner, const std::wstring& Name)
{
    // With delete access and no delete sharing: refused while the run that made it holds it, or a
    // setup program has it as its working folder; and nobody can rename it meanwhile.
    cHandle folder(OpenInside(Place, Name,
                              DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL,
                              FILE_SHARE_READ, FILE_OPEN, FILE_DIRECTORY_FILE));
    DWORD attributes = 0;
    if (!folder.IsValid() || !IsEntryOf(folder.Get(), PlacePath, Name, attributes) ||
        !OnlyAdministratorsCanChange(folder.Get(), PlaceOwner))
        return;
    win::DeleteFolderWhole(std::move(folder), PlacePath + L"\\" + Name, attributes);
}
} // namespace

namespace win
{
const wchar_t* const launchFolderStart = L"ov_ni-";

bool MakeLaunchFolder(const std::wstring& Parent, std::wstring& Folder)
{
    const cHandle place(CreateFileW(Parent.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    cSecurityAttributes attributes(launchFolderAccess);
    if (!place.IsValid() || !attributes.IsValid())
        return false;
    // A name that is taken (by chance, or by someone who got there first) is never reused. The
    // folder is made and held in one step: no other run's clean-up can take it for an earlier one.
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        std::wstring name;
        if (!RandomName(name))
            return false;
        cHandle folder(OpenInside(place.Get(), name, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  FILE_CREATE, FILE_DIRECTORY_FILE, attributes.Get()->lpSecurityDescriptor));
        if (folder.IsValid())
        {
            gLaunchFolderHold.emplace(std::move(folder));
            gLaunchFolder = Folder = Parent + name + L"\\";
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

void LetGoOfLaunchFolder(const std::wstring& Folder)
{
    if (gLaunchFolderHold && IsSamePath(Folder, gLaunchFolder))
        gLaunchFolderHold.reset();
}

void RemoveEarlierLaunchFolders(const std::wstring& Parent)
{
    const cHandle place(CreateFileW(Parent.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring placePath;
    std::vector<cListedEntry> entries;
    if (!place.IsValid() || !FinalPath(place.Get(), placePath) || !ListEntries(place.Get(), entries))
        return;
    const cDescriptor placeSecurity(place.Get());
    if (placeSecurity.mOwner == nullptr)
        return;
    for (const cListedEntry& entry : entries)
        if ((entry.mAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.mAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            IsLaunchFolderName(entry.mName))
            RemoveLaunchFolder(place.Get(), placePath, placeSecurity.mOwner, entry.mName);
}
} // namespace win

} // namespace platform

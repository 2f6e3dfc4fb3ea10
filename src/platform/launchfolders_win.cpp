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

constexpr size_t launchFolderDigits = 32;
// Only administrators and the system may do anything in a launch folder, from its first moment.
const wchar_t* const launchFolderAccess = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
// How deep a launch folder's tree may go; a deeper one is left as it is.
constexpr int deepestLevel = 16;
// Every right that changes a folder, its entries or its access list.
constexpr ACCESS_MASK changeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                     FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                     GENERIC_ALL;

// This run's launch folder, held until the process ends: without delete sharing, so that nobody
// can rename it and the clean-up of another run leaves it alone; without delete access itself, so
// that the setup program can still make it its working folder.
std::optional<cHandle> gLaunchFolderHold;
std::wstring gLaunchFolder; // its path, ending with a separator

// Opens, or with FILE_CREATE makes, Name in the folder held as Folder: the name is looked up in
// that very folder, and a reparse point as the last part is not followed. The reason of a failure
// is left for GetLastError.
HANDLE OpenInside(HANDLE Folder, const std::wstring& Name, ACCESS_MASK Access, ULONG Sharing, ULONG Disposition,
                  ULONG Options, PSECURITY_DESCRIPTOR Security = nullptr)
{
    UNICODE_STRING name;
    name.Buffer = const_cast<wchar_t*>(Name.c_str());
    name.Length = name.MaximumLength = USHORT(Name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, Folder, Security);
    IO_STATUS_BLOCK status{};
    HANDLE handle = nullptr;
    const NTSTATUS result =
        NtCreateFile(&handle, Access | SYNCHRONIZE, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL, Sharing,
                     Disposition, Options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(result))
        return handle;
    SetLastError(RtlNtStatusToDosError(result));
    return INVALID_HANDLE_VALUE;
}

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

struct cListedEntry
{
    std::wstring mName;
    DWORD mAttributes;
};

// The entries of the folder held as Folder, read through that handle; false when it cannot be read.
bool ListEntries(HANDLE Folder, std::vector<cListedEntry>& Entries)
{
    std::vector<LONGLONG> buffer(8192); // 64 KiB, aligned as the entries need
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    for (;;)
    {
        if (!GetFileInformationByHandleEx(Folder, kind, buffer.data(), DWORD(buffer.size() * sizeof(LONGLONG))))
            return GetLastError() == ERROR_NO_MORE_FILES;
        kind = FileIdBothDirectoryInfo;
        const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
        for (;;)
        {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes);
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..")
                Entries.push_back({name, entry->FileAttributes});
            if (entry->NextEntryOffset == 0)
                break;
            bytes += entry->NextEntryOffset;
        }
    }
}

// Whether the open Entry is the entry Name of the folder whose final path is FolderPath, and no
// reparse point: under a link, or through one, it is elsewhere. Its attributes go to Attributes.
bool IsEntryOf(HANDLE Entry, const std::wstring& FolderPath, const std::wstring& Name, DWORD& Attributes)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    std::wstring path;
    if (!GetFileInformationByHandleEx(Entry, FileAttributeTagInfo, &tag, sizeof tag) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !win::FinalPath(Entry, path))
        return false;
    Attributes = tag.FileAttributes;
    return win::IsSamePath(path, FolderPath + L"\\" + Name);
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

// An entry of a launch folder, held without any sharing until it is deleted or let go.
struct cHeldEntry
{
    cHandle mHandle;
    bool mFolder;
    DWORD mAttributes;
    bool mMadeWritable = false;
};

bool SetAttributes(HANDLE Entry, DWORD Attributes)
{
    FILE_BASIC_INFO basic{}; // times of zero stay as they are
    basic.FileAttributes = Attributes != 0 ? Attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(Entry, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool SetDeleted(HANDLE Entry, bool Deleted)
{
    FILE_DISPOSITION_INFO disposition{Deleted};
    return SetFileInformationByHandle(Entry, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Marks the entry to go when it is closed, a read-only one made writable first. Windows refuses
// the mark for a program that runs, and for a folder that still holds something.
bool MarkDeleted(cHeldEntry& Entry)
{
    if ((Entry.mAttributes & FILE_ATTRIBUTE_READONLY) && !Entry.mMadeWritable)
    {
        if (!SetAttributes(Entry.mHandle.Get(), Entry.mAttributes & ~FILE_ATTRIBUTE_READONLY))
            return false;
        Entry.mMadeWritable = true;
    }
    return SetDeleted(Entry.mHandle.Get(), true);
}

void Unmark(cHeldEntry& Entry)
{
    SetDeleted(Entry.mHandle.Get(), false);
    if (Entry.mMadeWritable)
        SetAttributes(Entry.mHandle.Get(), Entry.mAttributes);
}

// Holds everything below the folder held as Folder, whose final path is FolderPath: each entry
// opened inside its own folder's handle, without sharing, so that nothing else has it open
// meanwhile, and checked to be where its name says; a folder after what it holds. False when an
// entry is in use (open elsewhere), a reparse point or elsewhere: then the tree stays as it is.
bool HoldTree(HANDLE Folder, const std::wstring& FolderPath, int Level, std::vector<cHeldEntry>& Held)
{
    std::vector<cListedEntry> entries;
    if (Level > deepestLevel || !ListEntries(Folder, entries))
        return false;
    for (const cListedEntry& entry : entries)
    {
        if (entry.mAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return false;
        const bool folder = (entry.mAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        cHandle handle(OpenInside(Folder, entry.mName,
                                  DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (folder ? FILE_LIST_DIRECTORY : 0), 0,
                                  FILE_OPEN, folder ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE));
        DWORD attributes = 0;
        if (!handle.IsValid() || !IsEntryOf(handle.Get(), FolderPath, entry.mName, attributes) ||
            (folder && !HoldTree(handle.Get(), FolderPath + L"\\" + entry.mName, Level + 1, Held)))
            return false;
        Held.push_back({std::move(handle), folder, attributes});
    }
    return true;
}

// Deletes what HoldTree holds, whole or not at all: every file is marked first, and when one
// refuses (a program runs from it), every mark and attribute is put back. The folders go once
// their files are gone, the deepest first, the launch folder itself last.
void DeleteHeldTree(std::vector<cHeldEntry>& Held)
{
    for (size_t marked = 0; marked < Held.size(); ++marked)
    {
        if (Held[marked].mFolder || MarkDeleted(Held[marked]))
            continue;
        Unmark(Held[marked]);
        for (size_t i = 0; i < marked; ++i)
            if (!Held[i].mFolder)
                Unmark(Held[i]);
        return;
    }
    for (cHeldEntry& entry : Held)
        if (!entry.mFolder)
            entry.mHandle.Close();
    for (cHeldEntry& entry : Held)
        if (entry.mFolder && (!MarkDeleted(entry) || !entry.mHandle.Close()))
            return;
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
    std::vector<cHeldEntry> held;
    if (!HoldTree(folder.Get(), PlacePath + L"\\" + Name, 1, held))
        return;
    held.push_back({std::move(folder), true, attributes});
    DeleteHeldTree(held);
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

// A folder's tree reached only through handles: each entry opened inside its folder's handle and
// listed through it, checked to be where its name says, never through a link or other reparse
// point; and deleted whole or not at all.
#include "platform.h"
#include "platform_win.h"

#include <winternl.h>

namespace platform
{

namespace
{
using win::cHandle;
using win::cListedEntry;
using win::IsEntryOf;
using win::ListEntries;
using win::OpenInside;

// How deep a tree may go; a deeper one is left as it is.
constexpr int deepestLevel = 16;

// An entry of the tree, held without any sharing until it is deleted or let go.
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

} // namespace

namespace win
{
HANDLE OpenInside(HANDLE Folder, const std::wstring& Name, ACCESS_MASK Access, ULONG Sharing, ULONG Disposition,
                  ULONG Options, PSECURITY_DESCRIPTOR Security)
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

void DeleteFolderWhole(cHandle&& Folder, const std::wstring& FolderPath, DWORD Attributes)
{
    std::vector<cHeldEntry> held;
    if (!HoldTree(Folder.Get(), FolderPath, 1, held))
        return;
    held.push_back({std::move(Folder), true, Attributes});
    DeleteHeldTree(held);
}
} // namespace win

} // namespace platform

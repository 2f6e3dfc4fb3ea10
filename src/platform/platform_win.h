// What the files of the Windows layer share; not part of the installer's platform interface.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform::win
{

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

// The entries of a folder that match a pattern ("<folder>\*"), one at a time; the search ends
// with its holder.
class cFolderEntries
{
public:
    explicit cFolderEntries(const std::wstring& Pattern) : mSearch(FindFirstFileW(Pattern.c_str(), &mFound)) {}
    ~cFolderEntries()
    {
        if (mSearch != INVALID_HANDLE_VALUE)
            FindClose(mSearch);
    }
    cFolderEntries(const cFolderEntries&) = delete;
    cFolderEntries& operator=(const cFolderEntries&) = delete;

    // The next entry, null at the end.
    const WIN32_FIND_DATAW* Next()
    {
        if (mSearch == INVALID_HANDLE_VALUE)
            return nullptr;
        if (mFirst)
        {
            mFirst = false;
            return &mFound;
        }
        return FindNextFileW(mSearch, &mFound) ? &mFound : nullptr;
    }

private:
    WIN32_FIND_DATAW mFound;
    HANDLE mSearch;
    bool mFirst = true;
};

// Security attributes from an access list in the system's text form, freed with their holder.
class cSecurityAttributes
{
public:
    explicit cSecurityAttributes(const wchar_t* Sddl);
    ~cSecurityAttributes();
    cSecurityAttributes(const cSecurityAttributes&) = delete;
    cSecurityAttributes& operator=(const cSecurityAttributes&) = delete;

    // False when the text could not be read: then there are no attributes to use.
    bool IsValid() const { return mAttributes.lpSecurityDescriptor != nullptr; }
    SECURITY_ATTRIBUTES* Get() { return &mAttributes; }

private:
    SECURITY_ATTRIBUTES mAttributes;
};

// The length of a path that a platform path buffer holds.
constexpr DWORD pathBufferLength = 1024;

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

// The Windows folder's Temp, ending with a separator, where only administrators may delete and
// rename what others made.
bool GetSystemTempFolder(std::wstring& Folder);

// The path of the open file or folder, with every link resolved, as "\\?\C:\..." or
// "\\?\UNC\server\share\...". False when it cannot be had.
bool FinalPath(HANDLE File, std::wstring& Path);

// Whether two paths are the same as the file system compares names, without regard to case.
inline bool IsSamePath(const std::wstring& A, const std::wstring& B)
{
    return CompareStringOrdinal(A.c_str(), int(A.size()), B.c_str(), int(B.size()), TRUE) == CSTR_EQUAL;
}

// Whether the process runs with an administrator's full rights.
bool IsElevated();

// Notes which file the running program was started from, for GetOwnExecutable.
void NoteRunningFile();

// A name of this run's own for the temporary file written beside Target. It carries a mark that
// no person would type, so that a clean-up never takes a person's file (say "ov_ni.exe.2.7.tmp")
// for one of ours.
std::wstring TemporaryNameBeside(const std::wstring& Target);

// Deletes the temporary files of ours beside Target that nothing holds any more: a live writer
// holds its own open without delete sharing, so those stay.
void DeleteUnusedTemporaries(const std::wstring& Target);

// Opens, or with FILE_CREATE makes, Name in the folder held as Folder (NtCreateFile's access,
// sharing, disposition and options): the name is looked up in that very folder, and a reparse
// point as the last part is not followed where the system can tell. The reason of a failure is
// left for GetLastError.
HANDLE OpenInside(HANDLE Folder, const std::wstring& Name, ACCESS_MASK Access, ULONG Sharing, ULONG Disposition,
                  ULONG Options, PSECURITY_DESCRIPTOR Security = nullptr);

// An entry of a folder's listing.
struct cListedEntry
{
    std::wstring mName;
    DWORD mAttributes;
};

// The entries of the folder held as Folder, but "." and "..", read through that handle; false
// when they cannot be read.
bool ListEntries(HANDLE Folder, std::vector<cListedEntry>& Entries);

// Whether the open Entry is the entry Name of the folder whose final path is FolderPath, and no
// reparse point: under a link, or through one, it is elsewhere. Its attributes go to Attributes.
bool IsEntryOf(HANDLE Entry, const std::wstring& FolderPath, const std::wstring& Name, DWORD& Attributes);

// Deletes the folder held as Folder (opened with delete, listing and attribute access and
// without delete sharing), whose final path is FolderPath and attributes Attributes, with
// everything below it, whole or not at all. Every entry is opened inside its folder's handle
// without sharing and checked with IsEntryOf; an entry that is in use (open elsewhere, or a
// program that runs), a reparse point or elsewhere than its name says, or a tree deeper than 16
// levels, leaves it all as it is. Read-only entries go too.
void DeleteFolderWhole(cHandle&& Folder, const std::wstring& FolderPath, DWORD Attributes);

// The start of a launch folder's name, followed by 32 random hexadecimal digits.
extern const wchar_t* const launchFolderStart;
// Makes a new launch folder in Parent (ending with a separator) under a random name, with an
// access list that lets only administrators and the system in, and holds it until the process
// ends; its path, ending with a separator, goes to Folder.
bool MakeLaunchFolder(const std::wstring& Parent, std::wstring& Folder);
// Stops holding this run's launch folder when Folder is it, so that it can be removed.
void LetGoOfLaunchFolder(const std::wstring& Folder);
// Removes, each whole or not at all, the launch folders that earlier elevated runs made in
// Parent: only those that administrators alone can have changed, that no run holds, and in which
// nothing is in use (a setup program that still runs).
void RemoveEarlierLaunchFolders(const std::wstring& Parent);

// Moves the complete file open as Written (with delete access) to Target, in one step that
// replaces a file there which nothing has open or runs. A running program, a file held open, a
// folder or a read-only file at Target is not replaced: false, and Target stays as it was. A
// brief sharing conflict (another installation moving the same file, a scanner reading it) is
// tried again for a bounded time.
bool MoveIntoPlace(HANDLE Written, const std::wstring& Target);

} // namespace platform::win

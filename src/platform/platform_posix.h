// What the files of the Linux layer share; not part of the installer's platform interface.
#pragma once

#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <string>
#include <sys/types.h>

namespace platform::posix
{

// An open file descriptor, closed when its holder ends; -1 holds none.
class cFileDescriptor
{
public:
    explicit cFileDescriptor(int Descriptor = -1) : mDescriptor(Descriptor) {}
    ~cFileDescriptor();
    cFileDescriptor(cFileDescriptor&& Other) noexcept : mDescriptor(Other.Release()) {}
    cFileDescriptor& operator=(cFileDescriptor&& Other) noexcept;
    cFileDescriptor(const cFileDescriptor&) = delete;
    cFileDescriptor& operator=(const cFileDescriptor&) = delete;

    bool IsValid() const { return mDescriptor >= 0; }
    int Get() const { return mDescriptor; }
    // Gives the descriptor up without closing it.
    int Release();
    // Closes it now; false when close reports a failure (a write that did not reach the disk).
    bool Close();

private:
    int mDescriptor;
};

// A folder's entries being read, closed (with the descriptor it was opened from) when its holder
// ends. Made from a descriptor, which it owns from then on, also when it cannot be read.
class cFolderEntries
{
public:
    explicit cFolderEntries(cFileDescriptor&& Folder);
    ~cFolderEntries();
    cFolderEntries(const cFolderEntries&) = delete;
    cFolderEntries& operator=(const cFolderEntries&) = delete;

    bool IsValid() const { return mEntries != nullptr; }
    // The descriptor the entries are read through.
    int Descriptor() const;
    // The next entry's name, null at the end.
    const char* Next();

private:
    DIR* mEntries;
};

// The installer's wide text as the file system's bytes, and back; a path that is not UTF-8 is
// refused rather than read as other characters.
std::string ToUtf8(const std::wstring& Text);
bool FromUtf8(const std::string& Bytes, std::wstring& Text);

// Writes all Size bytes to File; false when that fails.
bool WriteAll(int File, const unsigned char* Data, size_t Size);

// Whether the process writes and starts with root's rights: then it reaches files only through
// folders that no other user can change.
bool WithRootRights();

// Opens the folder at the absolute Path (close-on-exec), creating missing folders with Mode when
// Create is set. With root's rights no link is followed on the way and every folder on it must
// be owned by root or the process's user and writable by no other user (a sticky folder such as
// /tmp is fine). Invalid when the folder cannot be had (errno tells why) or is not such a folder
// (errno is EPERM).
cFileDescriptor OpenFolder(const std::string& Path, bool Create = false, mode_t Mode = 0);

// Creates Path and any missing parents with the mode the installer gives a folder there, as the
// folder lookup of the shell does; folders that exist already keep their modes.
bool CreateFolderTree(const std::string& Path);

// The marker in every name the installer gives a file or folder of its own for a while: no person
// would type it, so a clean-up that looks for it never takes someone's file for ours.
extern const char* const ownMarker;
// The temporary name of a file written to become TargetName in the same folder, without the last
// six characters, which are chosen when it is made.
std::string TemporaryNameStem(const std::string& TargetName);
// The name of a launch folder without its last six characters.
std::string LaunchFolderStem();
// Creates a file or folder named Stem followed by six random letters or digits in Folder with
// Make(name); the name is returned in Name. -1 on failure; Make's result otherwise.
template <typename tMake> int MakeUniquelyNamed(const std::string& Stem, std::string& Name, tMake Make);
bool RandomLetters(char* Letters, size_t Count);

// The folder in which launch folders are made, and its path ending with "/": TempFolder, or, with
// root's rights when TempFolder is a place that other users can change, /tmp. Invalid when there
// is none.
cFileDescriptor OpenLaunchPlace(const std::string& TempFolder, std::string& Place);

template <typename tMake> int MakeUniquelyNamed(const std::string& Stem, std::string& Name, tMake Make)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        Name = Stem + "XXXXXX";
        if (!RandomLetters(&Name[Stem.size()], 6))
            return -1;
        const int result = Make(Name);
        if (result >= 0 || errno != EEXIST)
            return result;
    }
    return -1;
}

} // namespace platform::posix

// What the files of the Linux layer share; not part of the installer's platform interface.
#pragma once

#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <functional>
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
// Create is set. With root's rights every folder on the way must be owned by root or the
// process's user and writable by no other user, by its mode or its access list (a sticky folder
// such as /tmp is fine), and a link on it is followed only when root owns it (its target's way is
// checked the same). Invalid when the folder cannot be had (errno tells why) or is not such a
// folder (errno is EPERM).
cFileDescriptor OpenFolder(const std::string& Path, bool Create = false, mode_t Mode = 0);

// Creates Path and any missing parents with the mode the installer gives a folder there, as the
// folder lookup of the shell does; folders that exist already keep their modes.
bool CreateFolderTree(const std::string& Path);

enum class eMadeFolder
{
    Made,
    Existed, // a folder, or anything else, of that name is there
    Failed
};
// Makes the folder Name in Parent with Mode (exactly, whatever the umask, when ExactMode is set).
// It never shows under its name with another mode, nor without what Fill puts into it: it is
// made under a temporary name of ours beside it (see leftovers.h), locked, given its mode, filled
// by Fill(temporary name) when given, and only then renamed into place, unless something of that
// name appeared meanwhile (then it goes again and the result is Existed).
eMadeFolder MakeFolder(const cFileDescriptor& Parent, const std::string& Name, mode_t Mode, bool ExactMode,
                       const std::function<bool(const std::string& TemporaryName)>& Fill = nullptr);

// Puts files into the folder at the absolute FolderPath with Put(path of a folder, ending with
// "/"), making missing parents first. A folder that is missing appears only with what Put wrote.
// False when the folder cannot be had or Put fails.
bool PutIntoFolder(const std::string& FolderPath, const std::function<bool(const std::string& Folder)>& Put);

// Removes everything in Folder, subfolders with what they hold, through descriptors: a link is
// removed, never followed, and a file system mounted inside is left alone. What lies deeper than
// the descriptors left allow stays.
void RemoveEverythingIn(const cFileDescriptor& Folder);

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

// The names the Linux layer gives its files and folders for a while, and the clean-up that
// removes those of earlier runs that were cut short: only names with our marker, and only what
// no running installer or setup program holds.
#include "platform.h"
#include "platform_posix.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform
{
namespace posix
{
const char* const ownMarker = "~ov_ni-7e1f~";

std::string TemporaryNameStem(const std::string& TargetName)
{
    return "." + TargetName + "." + ownMarker;
}

std::string LaunchFolderStem()
{
    return std::string("ov_ni-") + ownMarker;
}

bool RandomLetters(char* Letters, size_t Count)
{
    const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[16];
    if (Count > sizeof bytes || getrandom(bytes, Count, 0) != ssize_t(Count))
        return false;
    for (size_t i = 0; i < Count; ++i)
        Letters[i] = alphabet[bytes[i] % 62];
    return true;
}

int OpenLaunchPlace(const std::string& TempFolder, std::string& Place)
{
    Place = TempFolder;
    const int folder = OpenFolder(TempFolder);
    // With root's rights a temporary folder that another user can change is no place: the
    // system's own /tmp, owned by root and sticky, is.
    if (folder >= 0 || errno != EPERM || TempFolder == "/tmp/")
        return folder;
    Place = "/tmp/";
    return OpenFolder(Place);
}
} // namespace posix

namespace
{
bool OutOfDescriptors()
{
    return errno == EMFILE || errno == ENFILE;
}

// Stem followed by the six letters or digits that MakeUniquelyNamed chose.
bool HasStem(const std::string& Name, const std::string& Stem)
{
    return Name.size() == Stem.size() + 6 && Name.compare(0, Stem.size(), Stem) == 0 &&
           std::all_of(Name.begin() + long(Stem.size()), Name.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The names in Folder that carry Stem. They are read first, so that examining them takes one
// descriptor at a time. False when the folder could not be read for want of a descriptor.
bool NamesWithStem(int Folder, const std::string& Stem, std::vector<std::string>& Names)
{
    const int listed = openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listed >= 0 ? fdopendir(listed) : nullptr;
    if (entries == nullptr)
    {
        const bool outOfDescriptors = OutOfDescriptors();
        if (listed >= 0)
            close(listed);
        return !outOfDescriptors;
    }
    while (const dirent* entry = readdir(entries))
        if (HasStem(entry->d_name, Stem))
            Names.push_back(entry->d_name);
    closedir(entries);
    return true;
}

// Opens our own entry Name in Folder, of the kind Kind, and takes its lock if it is free: -1
// when it is not ours or in use, -2 when there was no descriptor left to look.
int LockIfFree(int Folder, const std::string& Name, mode_t Kind, int Flags)
{
    struct stat named;
    if (fstatat(Folder, Name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || (named.st_mode & S_IFMT) != Kind ||
        named.st_uid != geteuid())
        return -1;
    const int entry = openat(Folder, Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | Flags);
    if (entry < 0)
        return OutOfDescriptors() ? -2 : -1;
    struct stat opened;
    if (flock(entry, LOCK_EX | LOCK_NB) == 0 && fstat(entry, &opened) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
        return entry;
    close(entry);
    return -1;
}

// Removes the temporary files beside Target that no running writer holds. False when one could
// not be examined.
bool RemoveTemporaryFilesOf(const std::string& Target)
{
    const size_t nameStart = Target.find_last_of('/') + 1;
    const int folder = posix::OpenFolder(Target.substr(0, nameStart));
    if (folder < 0)
        return !OutOfDescriptors();
    std::vector<std::string> names;
    bool examined = NamesWithStem(folder, posix::TemporaryNameStem(Target.substr(nameStart)), names);
    for (const std::string& name : names)
    {
        const int file = LockIfFree(folder, name, S_IFREG, 0);
        examined = examined && file != -2;
        if (file >= 0)
        {
            unlinkat(folder, name.c_str(), 0);
            close(file);
        }
    }
    close(folder);
    return examined;
}

// Removes the launch folders of earlier runs whose lock is free: no installer writes into them
// and no setup program started from them runs (it inherits the lock). Their files go with them,
// the setup program that a completed run left included.
bool RemoveEarlierLaunchFolders()
{
    std::wstring tempFolder;
    std::string place;
    const int placeFolder = GetTempFolder(tempFolder) ? posix::OpenLaunchPlace(posix::ToUtf8(tempFolder), place) : -1;
    if (placeFolder < 0)
        return !OutOfDescriptors();
    std::vector<std::string> names;
    bool examined = NamesWithStem(placeFolder, posix::LaunchFolderStem(), names);
    for (const std::string& name : names)
    {
        const int folder = LockIfFree(placeFolder, name, S_IFDIR, O_DIRECTORY);
        examined = examined && folder != -2;
        // The folder's own descriptor lists it, so the lock is held until it is gone.
        DIR* entries = folder >= 0 ? fdopendir(folder) : nullptr;
        if (entries == nullptr)
            continue;
        while (const dirent* entry = readdir(entries))
            unlinkat(folder, entry->d_name, 0);
        unlinkat(placeFolder, name.c_str(), AT_REMOVEDIR);
        closedir(entries);
    }
    close(placeFolder);
    return examined;
}
} // namespace

bool RemoveLeftoversOfEarlierRuns(const std::vector<std::wstring>& Targets)
{
    bool examined = true;
    for (const std::wstring& target : Targets)
        examined = RemoveTemporaryFilesOf(posix::ToUtf8(target)) && examined;
    return RemoveEarlierLaunchFolders() && examined;
}

} // namespace platform

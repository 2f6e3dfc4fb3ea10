// Program files on Windows: written under a marked name of ours beside the target, held without
// sharing from its creation until it has taken the target's place or is gone, and moved into place
// once on disk; a program that runs is not replaced.
#include "platform.h"
#include "platform_win.h"

#include <algorithm>
#include <vector>

namespace platform
{

const wchar_t* const ExecutableSuffix = L".exe";

namespace
{
using win::cHandle;

// One WriteFile call writes at most this many bytes; larger pieces take several.
constexpr size_t writeCallLimit = size_t(1) << 30;
// How long a move that meets a sharing conflict is tried again: long enough for another
// installation's move or a scanner's look, short enough that a running program fails soon.
constexpr int moveAttempts = 40;
constexpr DWORD movePause = 50; // milliseconds

// Between the target's name and the run's own part of the name: "<target>.~ov_ni-5e0c7a91~".
const wchar_t* const ownMark = L".~ov_ni-5e0c7a91~";
const wchar_t* const temporaryEnding = L".tmp";

bool IsDigits(const std::wstring& Text)
{
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// Whether Name is "<TargetName><mark><process>-<ticks>.tmp", as TemporaryNameBeside makes them.
bool IsTemporaryName(const std::wstring& Name, const std::wstring& TargetName)
{
    const std::wstring start = TargetName + ownMark;
    const std::wstring ending = temporaryEnding;
    if (Name.size() <= start.size() + ending.size() || Name.compare(0, start.size(), start) != 0 ||
        Name.compare(Name.size() - ending.size(), ending.size(), ending) != 0)
        return false;
    const std::wstring middle = Name.substr(start.size(), Name.size() - start.size() - ending.size());
    const size_t dash = middle.find(L'-');
    return dash != std::wstring::npos && IsDigits(middle.substr(0, dash)) && IsDigits(middle.substr(dash + 1));
}

// Path in the long form ("\\?\", "\\?\UNC") where it reaches the classic path limit, which a temporary
// name may pass where its target does not; canonical first, since the long form is taken as it stands.
std::wstring LongForm(const std::wstring& Path)
{
    std::wstring full;
    const auto fullPath = [&](wchar_t* Buffer, DWORD Length) {
        return GetFullPathNameW(Path.c_str(), Length, Buffer, nullptr);
    };
    if (Path.size() < MAX_PATH || !win::QueryPath(fullPath, full))
        return Path;
    if (full.compare(0, 4, L"\\\\?\\") == 0)
        return full;
    return full.compare(0, 2, L"\\\\") == 0 ? L"\\\\?\\UNC" + full.substr(1) : L"\\\\?\\" + full;
}

// Deletes the temporary files that runs cut short left beside Target and that nothing holds any
// more: a live writer holds its own open without delete sharing, so those stay.
void DeleteUnusedTemporaries(const std::wstring& Target)
{
    // The search also matches short 8.3 names; only the long names count. Plain files only.
    const cPathParts target = SplitPath(Target);
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(LongForm(Target + ownMark + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            IsTemporaryName(found.cFileName, target.mName))
            DeleteFileW(LongForm(target.mFolder + found.cFileName).c_str());
    while (FindNextFileW(search, &found));
    FindClose(search);
}

// Renames the open file to Target, replacing a file there in one step (not with POSIX semantics,
// so a file that is open or runs stays).
bool RenameOpenFile(HANDLE File, const std::wstring& Target)
{
    const size_t nameBytes = Target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(nameBytes);
    std::copy(Target.begin(), Target.end(), rename->FileName);
    return SetFileInformationByHandle(File, FileRenameInfo, rename, DWORD(buffer.size())) != 0;
}

// Deletes the open file once its handle is closed.
void DeleteWhenClosed(HANDLE File)
{
    FILE_DISPOSITION_INFO disposition{TRUE};
    SetFileInformationByHandle(File, FileDispositionInfo, &disposition, sizeof disposition);
}

// Moves the complete file open as Written (with delete access) to Target, in one step that
// replaces a file there which nothing has open or runs. A running program, a file held open, a
// folder or a read-only file at Target is not replaced: false, and Target stays as it was. A
// brief sharing conflict (another installation moving the same file, a scanner reading it) is
// tried again for a bounded time.
bool MoveIntoPlace(HANDLE Written, const std::wstring& Target)
{
    // Windows refuses to replace these, but not every file system says so (Wine replaces a
    // read-only file), and they are no sharing conflict to wait for.
    const DWORD attributes = GetFileAttributesW(Target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
        return false;
    for (int attempt = 1;; ++attempt)
    {
        if (RenameOpenFile(Written, Target))
            return true;
        const DWORD error = GetLastError();
        if (attempt == moveAttempts || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return false;
        Sleep(movePause);
    }
}
} // namespace

namespace win
{
std::wstring TemporaryNameBeside(const std::wstring& Target)
{
    return Target + ownMark + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) +
           temporaryEnding;
}
} // namespace win

// Written under a temporary name beside the target and moved over it once on disk, so a
// failure leaves the old file as it was. Who may read it follows from the folder.
struct cProgramFileWriter::cFile
{
    std::wstring mTarget;
    cHandle mHandle; // the temporary file; closed once it has taken the target's place

    ~cFile()
    {
        if (mHandle.IsValid())
            DeleteWhenClosed(mHandle.Get());
    }
};

cProgramFileWriter::cProgramFileWriter(const std::wstring& Path, bool NewFolder)
{
    if (!NewFolder)
        DeleteUnusedTemporaries(Path);
    // Held without any sharing until it has its final name: a clean-up of another run cannot
    // delete it meanwhile, and it is moved through this very handle.
    cHandle file(CreateFileW(LongForm(win::TemporaryNameBeside(Path)).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid())
        mFile.reset(new cFile{Path, std::move(file)});
}

cProgramFileWriter::~cProgramFileWriter() = default;

bool cProgramFileWriter::Write(const void* Data, size_t Size)
{
    const auto* bytes = static_cast<const unsigned char*>(Data);
    while (mFile && Size > 0)
    {
        const DWORD count = DWORD(std::min<size_t>(Size, writeCallLimit));
        DWORD bytesWritten = 0;
        const BOOL writeresult = WriteFile(mFile->mHandle.Get(), bytes, count, &bytesWritten, nullptr);
        if (!writeresult || bytesWritten != count)
            mFile.reset();
        bytes += count;
        Size -= count;
    }
    return mFile != nullptr;
}

bool cProgramFileWriter::Commit()
{
    const bool committed = mFile && FlushFileBuffers(mFile->mHandle.Get()) &&
                           MoveIntoPlace(mFile->mHandle.Get(), mFile->mTarget);
    if (committed)
        mFile->mHandle.Close();
    mFile.reset();
    return committed;
}

} // namespace platform

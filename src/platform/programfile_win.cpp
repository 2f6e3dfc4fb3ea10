// Program files on Windows: written under a name of ours beside the target, held without sharing
// from its creation until it has taken the target's place or is gone, and moved into place once
// on disk; a program that runs is not replaced.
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
constexpr size_t readPieceSize = size_t(256) << 10;
// How long a move that meets a sharing conflict is tried again: long enough for another
// installation's move or a scanner's look, short enough that a running program fails soon.
constexpr int moveAttempts = 40;
constexpr DWORD movePause = 50; // milliseconds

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
} // namespace

namespace win
{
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

cProgramFileWriter::cProgramFileWriter(const std::wstring& Path, eAudience)
{
    win::DeleteUnusedTemporaries(Path);
    // Held without any sharing until it has its final name: a clean-up of another run cannot
    // delete it meanwhile, and it is moved through this very handle.
    cHandle file(CreateFileW(win::TemporaryNameBeside(Path).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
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
                           win::MoveIntoPlace(mFile->mHandle.Get(), mFile->mTarget);
    if (committed)
        mFile->mHandle.Close();
    mFile.reset();
    return committed;
}

bool ReadFileInPieces(const std::wstring& Path, const std::function<bool(const void* Piece, size_t Size)>& Sink)
{
    const cHandle file(CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return false;
    std::vector<unsigned char> piece(readPieceSize);
    for (;;)
    {
        DWORD bytesRead = 0;
        if (!ReadFile(file.Get(), piece.data(), DWORD(piece.size()), &bytesRead, nullptr))
            return false;
        if (bytesRead == 0)
            return true;
        if (!Sink(piece.data(), bytesRead))
            return false;
    }
}

} // namespace platform

// Program files on Windows: written under a name of ours beside the target, held without sharing
// while written, and moved into place once on disk, also over a program that is running.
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
// FileRenameInfoEx, which the MinGW headers show only for a Windows version they cannot name.
const auto fileRenameInfoEx = FILE_INFO_BY_HANDLE_CLASS(22);

// Renames Written over Target with POSIX semantics, which also replaces a file that others have
// open with delete sharing, in one step. Only NTFS on Windows 10 and later knows it.
bool ReplaceWithPosixSemantics(const std::wstring& Written, const std::wstring& Target)
{
    const cHandle file(CreateFileW(Written.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid())
        return false;
    const size_t nameBytes = Target.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = DWORD(nameBytes);
    std::copy(Target.begin(), Target.end(), rename->FileName);
    return SetFileInformationByHandle(file.Get(), fileRenameInfoEx, rename, DWORD(buffer.size())) != 0;
}

// One step, so that a file is at Target at every moment. It fails when the old file is in use in
// a way that even a POSIX rename cannot replace, such as a running program.
bool Replace(const std::wstring& Written, const std::wstring& Target)
{
    return ReplaceWithPosixSemantics(Written, Target) ||
           MoveFileExW(Written.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
} // namespace

namespace win
{
bool MoveIntoPlace(const std::wstring& Written, const std::wstring& Target)
{
    DeleteUnused(Target, eOwnFile::MovedAside);
    if (Replace(Written, Target))
        return true;
    const std::wstring aside = OwnNameBeside(Target, eOwnFile::MovedAside);
    if (!MoveFileExW(Target.c_str(), aside.c_str(), MOVEFILE_WRITE_THROUGH))
        return false;
    // Until the next line has run, no file is at Target; a run killed here is put right by the
    // next one (RecoverEarlierRuns).
    if (!Replace(Written, Target))
    {
        // The outcome is the old program exactly as it was, or the new one.
        MoveFileExW(aside.c_str(), Target.c_str(), MOVEFILE_WRITE_THROUGH);
        return false;
    }
    if (!DeleteFileW(aside.c_str()) && IsElevated())
        MoveFileExW(aside.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return true;
}
} // namespace win

// Written under a temporary name beside the target and moved over it once on disk, so a
// failure leaves the old file as it was. Who may read it follows from the folder.
struct cProgramFileWriter::cFile
{
    std::wstring mTarget;
    std::wstring mTemporary; // empty once moved into place
    cHandle mHandle;

    ~cFile()
    {
        if (mHandle.IsValid())
            mHandle.Close();
        if (!mTemporary.empty())
            DeleteFileW(mTemporary.c_str());
    }
};

cProgramFileWriter::cProgramFileWriter(const std::wstring& Path, eAudience)
{
    win::RecoverEarlierRuns(Path);
    // Held without any sharing until it is closed to be moved into place: a clean-up of another
    // run cannot delete it meanwhile.
    const std::wstring temporary = win::OwnNameBeside(Path, win::eOwnFile::Temporary);
    cHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.IsValid())
        mFile.reset(new cFile{Path, temporary, std::move(file)});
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
    const bool committed = mFile && FlushFileBuffers(mFile->mHandle.Get()) && mFile->mHandle.Close() &&
                           win::MoveIntoPlace(mFile->mTemporary, mFile->mTarget);
    if (committed)
        mFile->mTemporary.clear();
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

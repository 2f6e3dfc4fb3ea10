/*
 * Implements the platform layer in memory, so that the engine runs without touching folders,
 * shortcuts or other programs. The helper Call notes an entry in gFakePlatform, runs the test's
 * hook and then looks up whether to report failure. A program file goes another way: its pieces
 * gather in the writer and reach Call only at Commit. All this state is global, so a test calls
 * Reset first and sets its failures afterwards, as Reset clears them too.
 */
#include "fake_platform.h"

#include <cstdlib>

cFakePlatform gFakePlatform;

// Cuts each character down to one char, which keeps the text only as long as it is ASCII.
std::string Narrow(const std::wstring& Text)
{
    return std::string(Text.begin(), Text.end());
}

namespace
{
// The fake's texts are ASCII.
std::wstring Widen(const std::string& Text)
{
    return std::wstring(Text.begin(), Text.end());
}

const char* FolderName(platform::eKnownFolder Folder)
{
    switch (Folder)
    {
    case platform::eKnownFolder::ProgramFiles:
        return "ProgramFiles";
    case platform::eKnownFolder::UserProgramFiles:
        return "UserProgramFiles";
    case platform::eKnownFolder::CommonPrograms:
        return "CommonPrograms";
    case platform::eKnownFolder::Programs:
        return "Programs";
    case platform::eKnownFolder::PublicDesktop:
        return "PublicDesktop";
    case platform::eKnownFolder::Desktop:
        return "Desktop";
    }
    return "?";
}

// Records the call and tells whether it should succeed.
bool Call(const std::string& Name, const std::string& Argument = "")
{
    const std::string entry = Argument.empty() ? Name : Name + " " + Argument;
    // Noted before the hook runs and before the answer is known, so a call that throws or fails is
    // in the list as well.
    gFakePlatform.mCalls.push_back(entry);
    if (gFakePlatform.mDuringCall)
        gFakePlatform.mDuringCall(entry);
    // "GetKnownFolder" in mFailing fails the call for every folder, "GetKnownFolder Desktop" for
    // that one alone.
    return gFakePlatform.mFailing.count(Name) == 0 && gFakePlatform.mFailing.count(entry) == 0;
}
} // namespace

namespace platform
{
const wchar_t PathSeparator = L'\\';
const wchar_t* const ExecutableSuffix = L".exe";
const wchar_t* const ShortcutSuffix = L".lnk";

bool GetKnownFolder(eKnownFolder Folder, std::wstring& Path)
{
    const std::string name = FolderName(Folder);
    if (!Call("GetKnownFolder", name))
        return false;
    Path = Widen("C:\\known\\" + name);
    return true;
}

bool CreateFolder(const std::wstring& Path)
{
    return Call("CreateFolder", Narrow(Path));
}

struct cProgramFileWriter::cFile
{
    // An index and not a pointer, because the vector may move its records when another file is
    // begun.
    size_t mIndex; // in gFakePlatform.mProgramFiles
    std::string mContent;
};

// The index is taken before the body appends the record, so the first file gets 0 and finds itself
// there.
cProgramFileWriter::cProgramFileWriter(const std::wstring& Path, bool NewFolder)
    : mFile(new cFile{gFakePlatform.mProgramFiles.size(), ""})
{
    gFakePlatform.mProgramFiles.push_back({Narrow(Path), NewFolder, {}, false});
}

// Defined here, where cFile is complete, as the unique_ptr needs that to delete it.
cProgramFileWriter::~cProgramFileWriter() = default;

bool cProgramFileWriter::Write(const void* Data, size_t Size)
{
    if (!mFile)
        return false;
    std::vector<size_t>& pieces = gFakePlatform.mProgramFiles[mFile->mIndex].mPieces;
    pieces.push_back(Size);
    // The piece is already counted, so the size is at least 1 and a mFailingPiece of 0 never
    // matches. Dropping mFile makes every later Write and the Commit fail too.
    if (pieces.size() == gFakePlatform.mFailingPiece)
        mFile.reset();
    else
        mFile->mContent.append(static_cast<const char*>(Data), Size);
    return mFile != nullptr;
}

bool cProgramFileWriter::Commit()
{
    // Moving the file out uses the writer up whatever the result, so a second Commit returns
    // false.
    const std::unique_ptr<cFile> file = std::move(mFile);
    if (!file)
        return false;
    cFakePlatform::cProgramFile& record = gFakePlatform.mProgramFiles[file->mIndex];
    if (!Call("WriteProgramFile", record.mPath))
        return false;
    record.mCommitted = true;
    gFakePlatform.mWrittenFiles.emplace_back(record.mPath, file->mContent);
    return true;
}

bool SaveShortcut(const std::wstring& Target, const std::wstring& LinkPath)
{
    return Call("SaveShortcut", Narrow(LinkPath) + " -> " + Narrow(Target));
}

bool GetTempFolder(std::wstring& Folder)
{
    Folder = L"C:\\temp\\";
    return Call("GetTempFolder");
}

bool PrepareLaunchFolder(const std::wstring& TempFolder, std::wstring& Folder)
{
    Folder = gFakePlatform.mLaunchFolderIsTempFolder ? TempFolder : TempFolder + L"run\\";
    return Call("PrepareLaunchFolder", Narrow(TempFolder));
}

void RunProgramAndWait(const std::wstring& Path)
{
    Call("RunProgramAndWait", Narrow(Path));
}

bool GetOwnExecutable(std::wstring& Path)
{
    Path = Widen(gFakePlatform.mOwnExecutable);
    return Call("GetOwnExecutable");
}

eChildOutcome RunElevatedAndWait(const std::wstring& Executable, const std::vector<std::wstring>& Switches)
{
    std::string arguments = Narrow(Executable);
    for (const std::wstring& argument : Switches)
        arguments += " " + Narrow(argument);
    // The answer of Call is ignored: the outcome comes from mChildOutcome alone, and an entry in
    // mFailing changes nothing here.
    Call("RunElevatedAndWait", arguments);
    return gFakePlatform.mChildOutcome;
}

void InitializeShellOnThread()
{
    Call("InitializeShellOnThread");
}

void ExitProcess(int Code)
{
    // Really ends the test process, and leaves no entry in mCalls.
    std::exit(Code);
}
} // namespace platform

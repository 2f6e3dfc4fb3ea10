// A platform layer that records what the engine asks of it, in order, and fails on request.
// It speaks like Windows: backslashes, ".exe" and ".lnk".
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

struct cFakePlatform
{
    // One entry per call, such as "CreateFolder C:\known\ProgramFiles\ov_ni".
    std::vector<std::string> mCalls;
    // Calls, by their name or by their whole entry, that report failure.
    std::set<std::string> mFailing;
    // The bytes of every file written, by path.
    std::vector<std::pair<std::string, std::string>> mWrittenFiles;
    // Every program file begun, in order: a file is recorded among the calls, as
    // "WriteProgramFile <path>", only when it takes its place in Commit.
    struct cProgramFile
    {
        std::string mPath;
        bool mNewFolder; // so nothing to clean up beside it
        std::vector<size_t> mPieces; // the size of each Write
        bool mCommitted = false;
    };
    std::vector<cProgramFile> mProgramFiles;
    // The Write, counted from 1 in each file, that fails; 0 for none.
    size_t mFailingPiece = 0;
    // Run inside the named call before it answers, to make it throw or wait.
    std::function<void(const std::string&)> mDuringCall;
    // PrepareLaunchFolder answers the temporary folder itself, as Windows does without elevation.
    bool mLaunchFolderIsTempFolder = false;
    platform::eChildOutcome mChildOutcome = platform::eChildOutcome::Succeeded;
    std::string mOwnExecutable = "C:\\setup\\ov_ni-setup.exe";

    void Reset() { *this = cFakePlatform(); }
};

extern cFakePlatform gFakePlatform;

std::string Narrow(const std::wstring& Text);

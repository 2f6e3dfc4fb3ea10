// The installation procedure's order of work and its failures, against the recording platform.
#include "engine/extract.h"
#include "engine/failures.h"
#include "engine/install.h"
#include "engine/payload.h"
#include "fake_platform.h"
#include "install_outcome.h"

#include <gtest/gtest.h>

namespace
{
using Calls = std::vector<std::string>;

class InstallTest : public testing::Test
{
protected:
    void SetUp() override { gFakePlatform.Reset(); }
};

const Calls currentUserWithEverything = {
    "GetKnownFolder UserProgramFiles",
    "GetKnownFolder Programs",
    "GetKnownFolder Desktop",
    "RemoveLeftoversOfEarlierRuns C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe C:\\known\\Programs\\ov_ni.lnk "
    "C:\\known\\Desktop\\ov_ni.lnk",
    "CreateFolder C:\\known\\UserProgramFiles\\ov_ni",
    "WriteProgramFile C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe everyone",
    "SaveShortcut C:\\known\\Programs\\ov_ni.lnk -> C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe",
    "SaveShortcut C:\\known\\Desktop\\ov_ni.lnk -> C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe",
    "GetTempFolder",
    "PrepareLaunchFolder C:\\temp\\",
    "WriteProgramFile C:\\temp\\run\\CDM212364_Setup.exe owner",
    "RunProgramAndWait C:\\temp\\run\\CDM212364_Setup.exe",
};
} // namespace

TEST_F(InstallTest, CurrentUserInstallDoesEveryStepInOrder)
{
    EXPECT_EQ(InstallOutcome(false, true, true), "");
    EXPECT_EQ(gFakePlatform.mCalls, currentUserWithEverything);
}

TEST_F(InstallTest, EveryStepWaitsForOtherInstallationsAndLetsTheNextOneGoAtTheEnd)
{
    EXPECT_EQ(InstallOutcome(true, true, true), "");
    EXPECT_FALSE(gFakePlatform.mCalls.empty());
    EXPECT_EQ(gFakePlatform.mCallsWithoutLock, Calls{});
    EXPECT_FALSE(gFakePlatform.mInstallationLocked);
}

TEST_F(InstallTest, AllUsersInstallUsesTheMachineWideFolders)
{
    EXPECT_EQ(InstallOutcome(true, false, true), "");
    const Calls expected = {
        "GetKnownFolder ProgramFiles",
        "GetKnownFolder CommonPrograms",
        "GetKnownFolder PublicDesktop",
        "RemoveLeftoversOfEarlierRuns C:\\known\\ProgramFiles\\ov_ni\\ov_ni.exe C:\\known\\CommonPrograms\\ov_ni.lnk "
        "C:\\known\\PublicDesktop\\ov_ni.lnk",
        "CreateFolder C:\\known\\ProgramFiles\\ov_ni",
        "WriteProgramFile C:\\known\\ProgramFiles\\ov_ni\\ov_ni.exe everyone",
        "SaveShortcut C:\\known\\CommonPrograms\\ov_ni.lnk -> C:\\known\\ProgramFiles\\ov_ni\\ov_ni.exe",
        "SaveShortcut C:\\known\\PublicDesktop\\ov_ni.lnk -> C:\\known\\ProgramFiles\\ov_ni\\ov_ni.exe",
    };
    EXPECT_EQ(gFakePlatform.mCalls, expected);
}

TEST_F(InstallTest, DesktopFolderIsLookedUpEvenWithoutDesktopIcon)
{
    EXPECT_EQ(InstallOutcome(false, false, false), "");
    const Calls expected = {
        "GetKnownFolder UserProgramFiles",
        "GetKnownFolder Programs",
        "GetKnownFolder Desktop",
        "RemoveLeftoversOfEarlierRuns C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe C:\\known\\Programs\\ov_ni.lnk "
        "C:\\known\\Desktop\\ov_ni.lnk",
        "CreateFolder C:\\known\\UserProgramFiles\\ov_ni",
        "WriteProgramFile C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe everyone",
        "SaveShortcut C:\\known\\Programs\\ov_ni.lnk -> C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe",
    };
    EXPECT_EQ(gFakePlatform.mCalls, expected);

    gFakePlatform.Reset();
    gFakePlatform.mFailing = {"GetKnownFolder Desktop"};
    EXPECT_EQ(InstallOutcome(false, false, false), failure::CreateTargetFolder);
    EXPECT_EQ(gFakePlatform.mCalls.back(), "GetKnownFolder Desktop");
}

TEST_F(InstallTest, ExistingProgramFolderIsReused)
{
    gFakePlatform.mFailing = {"CreateFolder", "CreateFolder:exists"};
    EXPECT_EQ(InstallOutcome(false, true, true), "");
    EXPECT_EQ(gFakePlatform.mCalls, currentUserWithEverything);
}

TEST_F(InstallTest, EachFailureEndsTheProcedureWithItsText)
{
    struct cCase
    {
        std::string mFailingCall;
        const char* mText;
        Calls mCleanUp; // what the failing step removes of its own afterwards
    };
    // Nothing made by an earlier step is undone; only the driver setup's own launch folder goes
    // when the setup cannot be written into it.
    const cCase cases[] = {
        {"GetKnownFolder UserProgramFiles", failure::CreateTargetFolder, {}},
        {"GetKnownFolder Programs", failure::CreateTargetFolder, {}},
        {"GetKnownFolder Desktop", failure::CreateTargetFolder, {}},
        {"RemoveLeftoversOfEarlierRuns", failure::WriteTargetFolder, {}},
        {"CreateFolder", failure::CreateTargetFolder, {}},
        {currentUserWithEverything[5], failure::WriteTargetFolder, {}},
        {currentUserWithEverything[6], failure::CreateLink, {}},
        {currentUserWithEverything[7], failure::CreateLink, {}},
        {"GetTempFolder", failure::AccessTempDirectory, {}},
        {"PrepareLaunchFolder", failure::WriteTempDirectory, {}},
        {currentUserWithEverything[10], failure::WriteTempDirectory, {"RemoveEmptyFolder C:\\temp\\run\\"}},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mFailingCall);
        gFakePlatform.Reset();
        gFakePlatform.mFailing = {c.mFailingCall};
        EXPECT_EQ(InstallOutcome(false, true, true), c.mText);
        // Nothing after the failing call was asked for but the removal of the step's own folder.
        ASSERT_GT(gFakePlatform.mCalls.size(), c.mCleanUp.size());
        const Calls after(gFakePlatform.mCalls.end() - long(c.mCleanUp.size()), gFakePlatform.mCalls.end());
        EXPECT_EQ(after, c.mCleanUp);
        const std::string last = gFakePlatform.mCalls[gFakePlatform.mCalls.size() - 1 - c.mCleanUp.size()];
        EXPECT_EQ(last.compare(0, c.mFailingCall.size(), c.mFailingCall), 0) << last;
        // A failure lets the next installation go too.
        EXPECT_EQ(gFakePlatform.mCallsWithoutLock, Calls{});
        EXPECT_FALSE(gFakePlatform.mInstallationLocked);
    }
}

TEST_F(InstallTest, FailedDriverWriteRemovesOnlyTheFolderMadeForIt)
{
    struct cCase
    {
        const char* mName;
        bool mLaunchFolderIsTempFolder;
        std::string mFailingCall;
        Calls mRemoved;
    };
    const cCase cases[] = {
        {"a folder of its own", false, currentUserWithEverything[10], {"RemoveEmptyFolder C:\\temp\\run\\"}},
        // The temporary folder itself, which the launch folder can be, is never removed.
        {"the temporary folder", true, "WriteProgramFile C:\\temp\\CDM212364_Setup.exe owner", {}},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        gFakePlatform.Reset();
        gFakePlatform.mLaunchFolderIsTempFolder = c.mLaunchFolderIsTempFolder;
        gFakePlatform.mFailing = {c.mFailingCall};
        EXPECT_EQ(InstallOutcome(false, true, false), failure::WriteTempDirectory);
        Calls removed;
        for (const std::string& call : gFakePlatform.mCalls)
            if (call.rfind("RemoveEmptyFolder ", 0) == 0)
                removed.push_back(call);
        EXPECT_EQ(removed, c.mRemoved);
        EXPECT_EQ(gFakePlatform.mCalls.back(), c.mRemoved.empty() ? c.mFailingCall : c.mRemoved.back());
    }
}

TEST_F(InstallTest, DriverSetupThatDoesNotStartIsNoFailure)
{
    gFakePlatform.mFailing = {"RunProgramAndWait"};
    EXPECT_EQ(InstallOutcome(false, true, false), "");
}

TEST_F(InstallTest, WrittenFilesHoldTheInflatedProductAndTheDriverSetup)
{
    ASSERT_EQ(InstallOutcome(false, true, false), "");
    ASSERT_EQ(gFakePlatform.mWrittenFiles.size(), 2u);
    const auto product = InflateGzipMember(generated_ov_ni_exe_gz, generated_ov_ni_exe_gz_size, ov_ni_unzipped_size);
    ASSERT_TRUE(product);
    EXPECT_EQ(gFakePlatform.mWrittenFiles[0].second,
              std::string(reinterpret_cast<const char*>(product.get()), ov_ni_unzipped_size));
    EXPECT_EQ(gFakePlatform.mWrittenFiles[1].second,
              std::string(reinterpret_cast<const char*>(components_CDM212364_Setup_exe),
                          size_t(components_CDM212364_Setup_exe_size)));
}

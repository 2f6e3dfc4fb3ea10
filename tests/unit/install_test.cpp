// The installation procedure's order of work and its failures, against the recording platform.
#include "engine/extract.h"
#include "engine/failures.h"
#include "engine/install.h"
#include "engine/payload.h"
#include "gzip_members.h"
#include "fake_platform.h"
#include "install_outcome.h"

#include <gtest/gtest.h>

namespace
{
using Calls = std::vector<std::string>;

// Runs the installation through InstallOutcome and checks the text it ends with, the platform
// calls recorded on the way and the bytes written. The flags go in as all users, USB driver and
// desktop icon, and an empty text means that DoInstall returned. The tests share the global
// gFakePlatform, so SetUp resets it before each of them. A test that installs repeatedly resets it
// again between runs, and sets the failing call or the launch folder's kind only after that.
class InstallTest : public testing::Test
{
protected:
    void SetUp() override { gFakePlatform.Reset(); }
};

// The order matters twice: the first test compares the whole list, and the failure table below
// picks entries 4, 5, 6 and 9 by index. A step added or moved here shifts those indexes, so the
// table has to follow.
const Calls currentUserWithEverything = {
    "GetKnownFolder UserProgramFiles",
    "GetKnownFolder Programs",
    "GetKnownFolder Desktop",
    "CreateFolder C:\\known\\UserProgramFiles\\ov_ni",
    "WriteProgramFile C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe",
    "SaveShortcut C:\\known\\Programs\\ov_ni.lnk -> C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe",
    "SaveShortcut C:\\known\\Desktop\\ov_ni.lnk -> C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe",
    "GetTempFolder",
    "PrepareLaunchFolder C:\\temp\\",
    "WriteProgramFile C:\\temp\\run\\CDM212364_Setup.exe",
    "RunProgramAndWait C:\\temp\\run\\CDM212364_Setup.exe",
};
} // namespace

TEST_F(InstallTest, CurrentUserInstallDoesEveryStepInOrder)
{
    EXPECT_EQ(InstallOutcome(false, true, true), "");
    EXPECT_EQ(gFakePlatform.mCalls, currentUserWithEverything);
}

// Without the USB driver the list must end at the last shortcut: no temporary folder is asked for
// and no program is run.
TEST_F(InstallTest, AllUsersInstallUsesTheMachineWideFolders)
{
    EXPECT_EQ(InstallOutcome(true, false, true), "");
    const Calls expected = {
        "GetKnownFolder ProgramFiles",
        "GetKnownFolder CommonPrograms",
        "GetKnownFolder PublicDesktop",
        "CreateFolder C:\\known\\ProgramFiles\\ov_ni",
        "WriteProgramFile C:\\known\\ProgramFiles\\ov_ni\\ov_ni.exe",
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
        "CreateFolder C:\\known\\UserProgramFiles\\ov_ni",
        "WriteProgramFile C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe",
        "SaveShortcut C:\\known\\Programs\\ov_ni.lnk -> C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe",
    };
    EXPECT_EQ(gFakePlatform.mCalls, expected);

    // The second run needs an empty record and then the failing lookup, in that order, since the
    // reset comes before each run's own settings.
    gFakePlatform.Reset();
    gFakePlatform.mFailing = {"GetKnownFolder Desktop"};
    EXPECT_EQ(InstallOutcome(false, false, false), failure::CreateTargetFolder);
    // The failed lookup is the last call, so CreateFolder was not reached: a missing desktop
    // folder stops the installation before it changes anything, even when no icon was asked for.
    EXPECT_EQ(gFakePlatform.mCalls.back(), "GetKnownFolder Desktop");
}

TEST_F(InstallTest, EachFailureEndsTheProcedureWithItsText)
{
    struct cCase
    {
        // Serves both as the call to fail and as the start of the text expected last in the
        // record. A bare call name is enough where one text covers that call; the full entry is
        // needed where a name occurs twice, as WriteProgramFile does with a different failure text
        // for each file.
        std::string mFailingCall;
        const char* mText;
    };
    // RunProgramAndWait has no row because its failure does not end the installation with a text;
    // a test of its own covers that.
    const cCase cases[] = {
        {"GetKnownFolder UserProgramFiles", failure::CreateTargetFolder},
        {"GetKnownFolder Programs", failure::CreateTargetFolder},
        {"GetKnownFolder Desktop", failure::CreateTargetFolder},
        {"CreateFolder", failure::CreateTargetFolder},
        {currentUserWithEverything[4], failure::WriteTargetFolder},
        {currentUserWithEverything[5], failure::CreateLink},
        {currentUserWithEverything[6], failure::CreateLink},
        {"GetTempFolder", failure::AccessTempDirectory},
        {"PrepareLaunchFolder", failure::WriteTempDirectory},
        {currentUserWithEverything[9], failure::WriteTempDirectory},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mFailingCall);
        gFakePlatform.Reset();
        gFakePlatform.mFailing = {c.mFailingCall};
        EXPECT_EQ(InstallOutcome(false, true, true), c.mText);
        // Nothing is asked for after the failing call: no later step, and nothing undone.
        const std::string& last = gFakePlatform.mCalls.back();
        // Compares only the leading characters, because the record also holds arguments: for
        // "CreateFolder" the first 12 characters of "CreateFolder C:\\known\\..." are checked.
        EXPECT_EQ(last.compare(0, c.mFailingCall.size(), c.mFailingCall), 0) << last;
    }
}

// Only the files in folders that were there before the run have killed runs' files to look for:
// the driver setup's own launch folder is new, unless it is the temporary folder itself (Windows
// without elevation).
TEST_F(InstallTest, OnlyWritersInFoldersFromBeforeLookForLeftovers)
{
    for (const bool launchFolderIsTempFolder : {false, true})
    {
        SCOPED_TRACE(launchFolderIsTempFolder);
        gFakePlatform.Reset();
        gFakePlatform.mLaunchFolderIsTempFolder = launchFolderIsTempFolder;
        ASSERT_EQ(InstallOutcome(false, true, true), "");
        std::vector<std::pair<std::string, bool>> written;
        for (const cFakePlatform::cProgramFile& file : gFakePlatform.mProgramFiles)
            written.emplace_back(file.mPath, file.mNewFolder);
        const std::string setup = launchFolderIsTempFolder ? "C:\\temp\\CDM212364_Setup.exe" : "C:\\temp\\run\\CDM212364_Setup.exe";
        // The flag beside each path tells whether the folder is new. It is false for the product
        // in both rounds; for the driver setup it is true in the "run" subfolder and false
        // directly in C:\\temp.
        EXPECT_EQ(written, (std::vector<std::pair<std::string, bool>>{
                               {"C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe", false}, {setup, !launchFolderIsTempFolder}}));
    }
}

// The text stays empty although the driver setup could not be run, so the installed product still
// counts as a success.
TEST_F(InstallTest, DriverSetupThatDoesNotStartIsNoFailure)
{
    gFakePlatform.mFailing = {"RunProgramAndWait"};
    EXPECT_EQ(InstallOutcome(false, true, false), "");
}

TEST_F(InstallTest, WrittenFilesHoldTheInflatedProductAndTheDriverSetup)
{
    ASSERT_EQ(InstallOutcome(false, true, false), "");
    // Must stop the test on a mismatch, since entries 0 and 1 are read below. The product comes
    // first and the driver setup second, in the order they are written.
    ASSERT_EQ(gFakePlatform.mWrittenFiles.size(), 2u);
    // The product is embedded as a gzip member and is inflated here for comparison, while the
    // driver setup is embedded as it is and compared directly. A null result means that the member
    // failed its checks, and must not reach the string constructor below.
    const auto product = InflateGzipMember(generated_ov_ni_exe_gz, generated_ov_ni_exe_gz_size, ov_ni_unzipped_size);
    ASSERT_TRUE(product);
    // The strings are built with explicit sizes because executables contain zero bytes, at which a
    // string made from the pointer alone would end.
    EXPECT_EQ(gFakePlatform.mWrittenFiles[0].second,
              std::string(reinterpret_cast<const char*>(product.get()), ov_ni_unzipped_size));
    EXPECT_EQ(gFakePlatform.mWrittenFiles[1].second,
              std::string(reinterpret_cast<const char*>(components_CDM212364_Setup_exe),
                          size_t(components_CDM212364_Setup_exe_size)));
}

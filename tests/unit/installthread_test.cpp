// The worker: one completion event on every path, with the failure text left for the window.
#include "completion_waiter.h"
#include "engine/failures.h"
#include "fake_platform.h"

#include <gtest/gtest.h>

#include <new>

namespace
{
// Runs the worker through cCompletionWaiter and checks that each run yields one completion event
// and leaves its outcome in gInstallationErrorMessage, empty on success. An installation for the
// current user does its steps on the worker itself, while one for all users hands them to an
// elevated run of the own executable. The fake platform is global, so it is reset before each test
// and again for each table row.
class InstallThreadTest : public testing::Test
{
protected:
    void SetUp() override { gFakePlatform.Reset(); }
};
} // namespace

TEST_F(InstallThreadTest, CurrentUserInstallsOnTheWorkerWithShellServicesReady)
{
    cCompletionWaiter waiter;
    EXPECT_EQ(waiter.Run(false, false, true), 1);
    EXPECT_EQ(gInstallationErrorMessage, "");
    // Guards the reads of the first and last call. InitializeShellOnThread must come before the
    // shortcuts are saved; it is the worker's own step, as the record of a direct DoInstall does
    // not contain it.
    ASSERT_GE(gFakePlatform.mCalls.size(), 2u);
    EXPECT_EQ(gFakePlatform.mCalls[0], "InitializeShellOnThread");
    EXPECT_EQ(gFakePlatform.mCalls.back(),
              "SaveShortcut C:\\known\\Desktop\\ov_ni.lnk -> C:\\known\\UserProgramFiles\\ov_ni\\ov_ni.exe");
}

TEST_F(InstallThreadTest, CurrentUserFailureTextArrivesUnchanged)
{
    gFakePlatform.mFailing = {"SaveShortcut"};
    cCompletionWaiter waiter;
    EXPECT_EQ(waiter.Run(false, true, true), 1);
    EXPECT_EQ(gInstallationErrorMessage, failure::CreateLink);
}

TEST_F(InstallThreadTest, UnexpectedExceptionStillEndsWithOneEventAndAText)
{
    // DoInstall reports its failures as const char*, so std::bad_alloc stands for an exception of
    // another type. It must still end in a text and one event, or the window would go on waiting.
    // The rfind from position 0 matches only calls that begin with CreateFolder.
    gFakePlatform.mDuringCall = [](const std::string& Call) {
        if (Call.rfind("CreateFolder", 0) == 0)
            throw std::bad_alloc();
    };
    cCompletionWaiter waiter;
    EXPECT_EQ(waiter.Run(false, false, false), 1);
    EXPECT_EQ(gInstallationErrorMessage, failure::Unexpected);
}

TEST_F(InstallThreadTest, AllUsersStartsTheOwnExecutableWithTheSwitchesAsked)
{
    struct cCase
    {
        bool mUSBDrivers;
        bool mDesktopIcon;
        const char* mParameters;
    };
    const cCase cases[] = {
        {false, false, "-installglobal"},
        {true, false, "-installglobal -usbdriver"},
        {false, true, "-installglobal -desktopicon"},
        {true, true, "-installglobal -usbdriver -desktopicon"},
    };
    for (const cCase& c : cases)
    {
        gFakePlatform.Reset();
        cCompletionWaiter waiter;
        EXPECT_EQ(waiter.Run(true, c.mUSBDrivers, c.mDesktopIcon), 1);
        // The whole record is compared, so no folder, file or shortcut may be touched in this
        // process. The switches are compared as one string, with -usbdriver before -desktopicon
        // when both are given.
        const std::vector<std::string> expected = {
            "GetOwnExecutable", std::string("RunElevatedAndWait C:\\setup\\ov_ni-setup.exe ") + c.mParameters};
        EXPECT_EQ(gFakePlatform.mCalls, expected);
        EXPECT_EQ(gInstallationErrorMessage, "");
    }
}

TEST_F(InstallThreadTest, AllUsersOutcomesBecomeTheirTexts)
{
    struct cCase
    {
        const char* mName;
        platform::eChildOutcome mOutcome;
        bool mOwnExecutableKnown;
        std::string mText;
        // Two calls are the lookup of the own executable and the elevated run. One call means that
        // the lookup failed and nothing was started, which is why the Succeeded outcome in the
        // last row has no effect.
        size_t mCalls;
    };
    // The child's exit code alone tells: 0 is success, and nothing of the installation is read
    // back afterwards.
    const cCase cases[] = {
        {"succeeded", platform::eChildOutcome::Succeeded, true, "", 2},
        {"failed", platform::eChildOutcome::Failed, true, failure::InstallationProcessFailed, 2},
        {"not started", platform::eChildOutcome::NotStarted, true, failure::SwitchToAdminRights, 2},
        {"own executable unknown", platform::eChildOutcome::Succeeded, false, failure::FindInstallationProcess, 1},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        gFakePlatform.Reset();
        gFakePlatform.mChildOutcome = c.mOutcome;
        if (!c.mOwnExecutableKnown)
            gFakePlatform.mFailing = {"GetOwnExecutable"};
        cCompletionWaiter waiter;
        EXPECT_EQ(waiter.Run(true, false, false), 1);
        EXPECT_EQ(gInstallationErrorMessage, c.mText);
        EXPECT_EQ(gFakePlatform.mCalls.size(), c.mCalls);
    }
}

// Starting programs on Linux: the driver setup from its own launch folder, and the installer
// itself with root's rights, through pkexec as another user would, only as the very file that runs.
#include "fixture.h"

#include "engine/failures.h"
#include "platform/platform.h"
#include "unit/completion_waiter.h"
#include "unit/install_outcome.h"
#include "engine/payload.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST_F(LinuxLayerTest, DriverSetupIsWrittenPrivatelyAndKept)
{
    ASSERT_EQ(InstallOutcome(false, true, false), "");
    const std::string temp = Describe(mTemp);
    ASSERT_EQ(temp.compare(0, 13, "folder ov_ni-"), 0) << temp;
    const std::string folder = mTemp + "/" + temp.substr(7);
    ASSERT_EQ(Describe(folder), "folder CDM212364_Setup.exe");
    const std::string driver = folder + "/CDM212364_Setup.exe";
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(driver), 0700u);
    EXPECT_EQ(ReadFile(driver), std::string(reinterpret_cast<const char*>(components_CDM212364_Setup_exe),
                                            size_t(components_CDM212364_Setup_exe_size)));
}

TEST_F(LinuxLayerTest, CurrentUserWorkerReportsSuccessOnce)
{
    cCompletionWaiter waiter;
    EXPECT_EQ(waiter.Run(false, false, true), 1);
    EXPECT_EQ(gInstallationErrorMessage, "");
    EXPECT_TRUE(Exists(mHome + "/Desktop/ov_ni.desktop"));
}

TEST_F(LinuxLayerTest, AllUsersWorkerRunsTheElevatedChild)
{
    if (!InPrivateSystemFolders())
        GTEST_SKIP() << needsPrivateSystemFolders;
    const std::string record = mRoot + "/child-record";
    setenv("OV_NI_CHILD_RECORD", record.c_str(), 1);
    struct cCase
    {
        bool mUSBDrivers;
        bool mDesktopIcon;
        const char* mTemp;
        bool mKilled;
        std::string mSwitches;
        std::string mText;
    };
    const cCase cases[] = {
        {false, true, nullptr, false, "-installglobal -desktopicon", ""},
        {true, false, nullptr, false, "-installglobal -usbdriver", ""},
        {false, false, nullptr, true, "-installglobal", failure::InstallationProcessFailed},
        {true, true, "/nonexistent", false, "-installglobal -usbdriver -desktopicon", failure::InstallationProcessFailed},
    };
    for (const cCase& c : cases)
    {
        if (c.mTemp)
            setenv("TMPDIR", c.mTemp, 1);
        if (c.mKilled)
            setenv("OV_NI_CHILD_KILL_ITSELF", "1", 1);
        else
            unsetenv("OV_NI_CHILD_KILL_ITSELF");
        unlink(record.c_str());
        cCompletionWaiter waiter;
        EXPECT_EQ(waiter.Run(true, c.mUSBDrivers, c.mDesktopIcon), 1);
        EXPECT_EQ(gInstallationErrorMessage, c.mText);
        EXPECT_EQ(ReadFile(record), c.mSwitches + "\n");
    }
    EXPECT_EQ(ReadFile("/opt/ov_ni/ov_ni"), Product());
    EXPECT_TRUE(Exists("/usr/local/share/applications/ov_ni.desktop"));
    EXPECT_TRUE(Exists("/etc/skel/Desktop/ov_ni.desktop"));
}

// Without a free file descriptor the installer's own file cannot be read to start it.
TEST_F(LinuxLayerTest, ChildThatCannotBeStartedIsNotStarted)
{
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit none = {3, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
    const platform::eChildOutcome outcome = platform::RunElevatedAndWait(L"/nonexistent/ov_ni-setup", L"-installglobal");
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(outcome, platform::eChildOutcome::NotStarted);
}

// The own path may be as long as Linux paths are (PATH_MAX); only a longer one is not found
// ("Unable to find installation process"). Run from a copy of this program at such a path; the
// child records its switches and ends.
TEST_F(LinuxLayerTest, OwnPathAsLongAsLinuxAllows)
{
    if (const char* found = getenv("OV_NI_OWN_PATH_FOUND"))
    {
        setenv("OV_NI_CHILD_RECORD", getenv("OV_NI_OWN_PATH_RECORD"), 1);
        setenv("OV_NI_CHILD_KILL_ITSELF", "1", 1);
        std::wstring own;
        ASSERT_EQ(platform::GetOwnExecutable(own), std::string(found) == "yes");
        if (!own.empty())
        {
            EXPECT_EQ(platform::RunElevatedAndWait(own, L"-installglobal"), platform::eChildOutcome::Failed);
        }
        return;
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "as root the child is started directly; through pkexec it would ask for a password";
    struct cCase
    {
        size_t mLength;
        bool mFound; // the own path is found, and the child started
    };
    const cCase cases[] = {{1100, true}, {PATH_MAX - 100, true}, {PATH_MAX + 100, false}};
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mLength);
        // Made folder by folder from the inside, as paths longer than PATH_MAX can only be made.
        const std::string top = mRoot + "/long";
        std::filesystem::remove_all(top);
        ASSERT_EQ(mkdir(top.c_str(), 0700), 0);
        const std::string name = "linux_layer_tests";
        const size_t depth = (c.mLength - top.size() - name.size()) / 100;
        const std::string level(99, 'd');
        std::string relative;
        for (size_t i = 0; i < depth; ++i)
            relative += level + "/";
        const std::string record = mRoot + "/record";
        unlink(record.c_str());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            if (chdir(top.c_str()) != 0)
                _exit(3);
            for (size_t i = 0; i < depth; ++i)
                if (mkdir(level.c_str(), 0700) != 0 || chdir(level.c_str()) != 0)
                    _exit(3);
            std::filesystem::copy_file(self, name);
            setenv("OV_NI_OWN_PATH_FOUND", c.mFound ? "yes" : "no", 1);
            setenv("OV_NI_OWN_PATH_RECORD", record.c_str(), 1);
            if (!freopen((mRoot + "/out").c_str(), "w", stdout))
                _exit(3);
            // Started through the file, from a working folder that the test framework can name.
            const int copy = open(name.c_str(), O_RDONLY | O_CLOEXEC);
            if (copy < 0 || chdir(mRoot.c_str()) != 0)
                _exit(3);
            char program[] = "linux_layer_tests";
            char filter[] = "--gtest_filter=*OwnPathAsLongAsLinuxAllows*";
            char* const arguments[] = {program, filter, nullptr};
            fexecve(copy, arguments, environ);
            _exit(127);
        }
        ExpectCopyPassed(child, mRoot + "/out");
        EXPECT_EQ(ReadFile(record), c.mFound ? "-installglobal\n" : "");
        std::filesystem::remove_all(top);
    }
}

// The elevated path starts only the very file that runs. Run from a copy of this program that
// is then deleted (with a file planted under the name /proc shows for it, "<path> (deleted)") or
// replaced by another file: nothing is started.
TEST_F(LinuxLayerTest, ElevatedPathStartsOnlyTheRunningFile)
{
    if (const char* how = getenv("OV_NI_OWN_FILE"))
    {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string marker = std::string(getenv("OV_NI_OWN_FILE_MARKER"));
        const std::string planted = "#!/bin/sh\necho started >> '" + marker + "'\n";
        ASSERT_EQ(unlink(self.c_str()), 0);
        const std::string plantedPath = std::string(how) == "deleted" ? self + " (deleted)" : self;
        std::ofstream(plantedPath) << planted;
        ASSERT_EQ(chmod(plantedPath.c_str(), 0755), 0);
        cCompletionWaiter waiter;
        EXPECT_EQ(waiter.Run(true, false, false), 1);
        EXPECT_EQ(gInstallationErrorMessage, failure::FindInstallationProcess);
        return;
    }
    for (const char* how : {"deleted", "replaced"})
    {
        SCOPED_TRACE(how);
        const std::string folder = mRoot + "/" + how;
        std::filesystem::create_directories(folder);
        const std::string copy = folder + "/linux_layer_tests";
        std::filesystem::copy_file("/proc/self/exe", copy);
        const std::string marker = mRoot + "/started-" + how;
        const std::string output = mRoot + "/out";
        const pid_t child = StartProgram(copy, {copy, "--gtest_filter=*ElevatedPathStartsOnlyTheRunningFile*"}, [&] {
            setenv("OV_NI_OWN_FILE", how, 1);
            setenv("OV_NI_OWN_FILE_MARKER", marker.c_str(), 1);
            if (!freopen(output.c_str(), "w", stdout) || dup2(STDOUT_FILENO, STDERR_FILENO) < 0)
                _exit(3);
        });
        ASSERT_GT(child, 0);
        ExpectCopyPassed(child, output);
        EXPECT_FALSE(Exists(marker));
    }
}

// pkexec looks its path up again only after the administrator has agreed. What it is given must
// still be the installer that asked, whatever the user's processes put at the installer's path
// meanwhile. A stand-in pkexec (bind-mounted over /usr/bin/pkexec) records what it is asked to
// start and starts it, as pkexec does once authorised; the installer, run by another user from a
// folder of theirs, has its file replaced right after its check.
TEST_F(LinuxLayerTest, ElevatedStartIsTheCheckedFile)
{
    if (const char* planted = getenv("OV_NI_PLANTED_MARKER"))
    {
        std::wstring own;
        ASSERT_TRUE(platform::GetOwnExecutable(own));
        const std::string path(own.begin(), own.end());
        ASSERT_EQ(unlink(path.c_str()), 0);
        std::ofstream(path) << "#!/bin/sh\ntouch '" << planted << "'\n";
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        EXPECT_EQ(platform::RunElevatedAndWait(own, L"-installglobal"), platform::eChildOutcome::Failed);
        return;
    }
    if (!InPrivateSystemFolders())
        GTEST_SKIP() << needsPrivateSystemFolders;
    const uid_t user = 12345;
    const std::string folder = mRoot + "/downloads";
    ASSERT_EQ(chmod(mRoot.c_str(), 0711), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), user, user), 0);
    const std::string copy = folder + "/ov_ni-setup";
    std::filesystem::copy_file("/proc/self/exe", copy);
    ASSERT_EQ(chown(copy.c_str(), user, user), 0);
    const std::string pkexec = mRoot + "/pkexec";
    std::ofstream(pkexec) << "#!/bin/sh\necho \"$@\" > '" << mRoot << "/pkexec-record'\nexec \"$@\"\n";
    ASSERT_EQ(chmod(pkexec.c_str(), 0755), 0);
    ASSERT_EQ(mount(pkexec.c_str(), "/usr/bin/pkexec", nullptr, MS_BIND, nullptr), 0);
    const std::string record = mRoot + "/child-record";
    std::ofstream(record) << "";
    ASSERT_EQ(chown(record.c_str(), user, user), 0);
    const std::string planted = mRoot + "/planted-ran";
    ASSERT_EQ(chown(mRoot.c_str(), 0, user), 0);
    ASSERT_EQ(chmod(mRoot.c_str(), 0771), 0);
    const pid_t child = StartProgram(copy, {copy, "--gtest_filter=*ElevatedStartIsTheCheckedFile*"}, [&] {
        setenv("OV_NI_PLANTED_MARKER", planted.c_str(), 1);
        setenv("OV_NI_CHILD_RECORD", record.c_str(), 1);
        setenv("OV_NI_CHILD_KILL_ITSELF", "1", 1);
        if (!freopen((mRoot + "/out").c_str(), "w", stdout) || setgroups(0, nullptr) != 0 || setgid(user) != 0 ||
            setuid(user) != 0)
            _exit(3);
    });
    ASSERT_GT(child, 0);
    ExpectCopyPassed(child, mRoot + "/out");
    umount2("/usr/bin/pkexec", MNT_DETACH);
    // pkexec was asked to start the installer through a descriptor that it inherits, not by path.
    EXPECT_EQ(ReadFile(mRoot + "/pkexec-record"), "/proc/self/fd/3 -installglobal\n");
    EXPECT_EQ(ReadFile(record), "-installglobal\n");
    EXPECT_FALSE(Exists(planted));
}

// Needs a user without administrator rights and no authorisation agent.
TEST_F(LinuxLayerTest, AllUsersWithoutRightsIsRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "needs an unprivileged user (run through ctest, which uses setpriv)";
    cCompletionWaiter waiter;
    EXPECT_EQ(waiter.Run(true, false, false), 1);
    EXPECT_EQ(gInstallationErrorMessage, failure::SwitchToAdminRights);
}

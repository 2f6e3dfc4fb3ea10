// Starting programs on Linux: the driver setup from a new folder of the run's own, and the
// installer itself with root's rights, by its own path, through pkexec as another user would, and
// only while that path names the file that runs.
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
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Each run writes the driver setup into a new folder that only its user may enter, and starts it
// there without arguments, working in that folder; the folder and the file stay, and no later run
// removes or changes them. Root's folder goes into /tmp whatever TMPDIR says, a user's into TMPDIR.
TEST_F(LinuxLayerTest, DriverSetupIsWrittenPrivatelyAndKept)
{
    if (!DriverSetupStaysInTestFolders())
        GTEST_SKIP() << needsPrivateTempFolder;
    const bool asRoot = geteuid() == 0;
    const std::string temporary = asRoot ? "/tmp" : mTemp;
    const std::string setup(reinterpret_cast<const char*>(components_CDM212364_Setup_exe),
                            size_t(components_CDM212364_Setup_exe_size));
    std::set<std::string> earlier = LaunchFolders(temporary);
    std::vector<std::string> runs; // each run's launch folder
    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE(run);
        ASSERT_EQ(InstallOutcome(false, true, false), "");
        std::set<std::string> made = LaunchFolders(temporary);
        for (const std::string& folder : earlier)
            made.erase(folder);
        ASSERT_EQ(made.size(), 1u);
        runs.push_back(*made.begin());
        earlier.insert(*made.begin());
        for (const std::string& folder : runs)
        {
            EXPECT_EQ(Mode(folder), 0700u) << folder;
            EXPECT_EQ(Describe(folder), "folder CDM212364_Setup.exe");
            EXPECT_EQ(Mode(folder + "/CDM212364_Setup.exe"), 0755u) << folder;
            EXPECT_EQ(ReadFile(folder + "/CDM212364_Setup.exe"), setup) << folder;
        }
    }
    if (asRoot)
    {
        EXPECT_EQ(Describe(mTemp), "folder");
    }
    // Started once per run, without arguments, in its own launch folder, not in the installer's
    // working folder; where its standard streams lead is left out.
    std::vector<std::string> recorded;
    std::istringstream record(ReadFile(mRoot + "/driver-record"));
    for (std::string line; std::getline(record, line);)
        if (line.compare(0, 2, "fd") != 0)
            recorded.push_back(line);
    std::vector<std::string> expected;
    for (const std::string& folder : runs)
        expected.insert(expected.end(), {"cwd=" + folder, "argc=0"});
    EXPECT_EQ(recorded, expected);
}

// A user's driver setup goes into a new folder in TMPDIR: a TMPDIR that cannot be used gives its
// text, and nothing is made for the driver setup. Its bytes pass as they are or are refused, never
// read as other characters (an overlong "/" as a real one).
TEST_F(LinuxLayerTest, TemporaryFolderIsTmpdirAsItIsOrRefused)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "as root the driver setup goes into /tmp whatever TMPDIR says (ctest runs this as nobody too)";
    std::filesystem::create_directories(mRoot + "/a/b");
    struct cCase
    {
        const char* mName;
        std::string mTemp;
        const char* mText;
    };
    const cCase cases[] = {
        {"longer than a path buffer", std::string(1100, 'x').insert(0, "/"), failure::AccessTempDirectory},
        {"relative", "relative/tmp", failure::AccessTempDirectory},
        {"missing", mRoot + "/missing", failure::WriteTempDirectory},
        {"two-byte overlong /", mRoot + "/a\xc0\xaf" "b", failure::AccessTempDirectory},
        {"three-byte overlong /", mRoot + "/a\xe0\x80\xaf" "b", failure::AccessTempDirectory},
        {"stray byte", mRoot + "/a\xff", failure::AccessTempDirectory},
        {"UTF-8", mRoot + "/t\xc3\xa9", ""},
    };
    std::filesystem::create_directories(mRoot + "/t\xc3\xa9");
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        setenv("TMPDIR", c.mTemp.c_str(), 1);
        unlink((mRoot + "/driver-record").c_str());
        EXPECT_EQ(InstallOutcome(false, true, false), c.mText);
        EXPECT_EQ(Exists(mRoot + "/driver-record"), *c.mText == '\0');
        if (*c.mText == '\0')
        {
            EXPECT_EQ(LaunchFolders(c.mTemp).size(), 1u);
        }
        else
        {
            EXPECT_FALSE(Exists(c.mTemp));
            EXPECT_EQ(Describe(mRoot + "/a/b"), "folder");
        }
    }
}

TEST_F(LinuxLayerTest, CurrentUserWorkerReportsSuccessOnce)
{
    cCompletionWaiter waiter;
    EXPECT_EQ(waiter.Run(false, false, true), 1);
    EXPECT_EQ(gInstallationErrorMessage, "");
    EXPECT_TRUE(Exists(mHome + "/Desktop/ov_ni.desktop"));
}

// The worker starts the elevated child with the switches of the options and reads its exit code
// alone: 0 is success, even when the child installed nothing; any other end is a failure. Root's
// driver setup does not need TMPDIR.
TEST_F(LinuxLayerTest, AllUsersWorkerRunsTheElevatedChild)
{
    if (!InPrivateSystemFolders())
        GTEST_SKIP() << needsPrivateSystemFolders;
    const std::string record = mRoot + "/child-record";
    setenv("OV_NI_CHILD_RECORD", record.c_str(), 1);
    struct cCase
    {
        const char* mName;
        bool mUSBDrivers;
        bool mDesktopIcon;
        const char* mChildVariable; // set for the child, if any
        bool mProgramFolderBlocked; // by a file of its name
        std::string mSwitches;
        std::string mText;
        bool mInstalled;
    };
    const cCase cases[] = {
        {"desktop icon", false, true, nullptr, false, "-installglobal -desktopicon", "", true},
        {"USB driver, TMPDIR missing", true, false, nullptr, false, "-installglobal -usbdriver", "", true},
        {"child killed", false, false, "OV_NI_CHILD_KILL_ITSELF", false, "-installglobal",
         failure::InstallationProcessFailed, false},
        {"child failed", false, false, nullptr, true, "-installglobal", failure::InstallationProcessFailed, false},
        {"child ended with 0 having installed nothing", true, true, "OV_NI_CHILD_INSTALLS_NOTHING", false,
         "-installglobal -usbdriver -desktopicon", "", false},
    };
    setenv("TMPDIR", (mRoot + "/missing").c_str(), 1);
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        for (const char* folder : {"/opt", "/usr/local/share", "/etc/skel"})
            RemoveContents(folder);
        if (c.mProgramFolderBlocked)
            std::ofstream("/opt/ov_ni") << "in the way";
        unlink(record.c_str());
        unlink((mRoot + "/driver-record").c_str());
        if (c.mChildVariable)
            setenv(c.mChildVariable, "1", 1);
        cCompletionWaiter waiter;
        EXPECT_EQ(waiter.Run(true, c.mUSBDrivers, c.mDesktopIcon), 1);
        if (c.mChildVariable)
            unsetenv(c.mChildVariable);
        EXPECT_EQ(gInstallationErrorMessage, c.mText);
        EXPECT_EQ(ReadFile(record), c.mSwitches + "\n");
        EXPECT_EQ(ReadFile("/opt/ov_ni/ov_ni"), c.mInstalled ? Product() : "");
        EXPECT_EQ(Exists("/usr/local/share/applications/ov_ni.desktop"), c.mInstalled);
        EXPECT_EQ(Exists("/etc/skel/Desktop/ov_ni.desktop"), c.mInstalled && c.mDesktopIcon);
        EXPECT_EQ(Exists(mRoot + "/driver-record"), c.mInstalled && c.mUSBDrivers);
    }
    for (const char* folder : {"/opt", "/usr/local/share", "/etc/skel"})
        RemoveContents(folder);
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
            EXPECT_EQ(platform::RunElevatedAndWait(own, {L"-installglobal"}), platform::eChildOutcome::Failed);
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

// The elevated start asks for the installer's own path only while it names the very file that
// runs. Run from a copy of this program that is then deleted (with a file planted under the name
// /proc shows for it, "<path> (deleted)") or replaced by another file: nothing is started, and
// the worker says that it could not switch to admin rights.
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
        EXPECT_EQ(gInstallationErrorMessage, failure::SwitchToAdminRights);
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

// A user's elevated child is asked of pkexec by the installer's own path, as /proc/self/exe names
// it, so that the prompt names the installer; pkexec gets nothing else but the switches. A
// stand-in pkexec (bind-mounted over /usr/bin/pkexec) records its arguments, one on each line, and
// starts them as pkexec does once authorised; the installer, a copy of this program, is run by
// another user from a folder of theirs, and its child ends with 0 at once.
TEST_F(LinuxLayerTest, ElevatedStartIsTheInstallersOwnPath)
{
    if (getenv("OV_NI_AS_THE_INSTALLER"))
    {
        cCompletionWaiter waiter;
        EXPECT_EQ(waiter.Run(true, true, true), 1);
        EXPECT_EQ(gInstallationErrorMessage, "");
        return;
    }
    if (!InPrivateSystemFolders())
        GTEST_SKIP() << needsPrivateSystemFolders;
    if (!Exists("/usr/bin/pkexec"))
        GTEST_SKIP() << "needs /usr/bin/pkexec (the pkexec package) to put a stand-in over it";
    const uid_t user = 12345;
    const std::string folder = mRoot + "/downloads";
    ASSERT_EQ(chmod(mRoot.c_str(), 0711), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), user, user), 0);
    const std::string copy = folder + "/ov_ni-setup";
    std::filesystem::copy_file("/proc/self/exe", copy);
    ASSERT_EQ(chown(copy.c_str(), user, user), 0);
    const std::string pkexecRecord = folder + "/pkexec-record";
    const std::string pkexec = mRoot + "/pkexec";
    std::ofstream(pkexec) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << pkexecRecord << "'\nexec \"$@\"\n";
    ASSERT_EQ(chmod(pkexec.c_str(), 0755), 0);
    ASSERT_EQ(mount(pkexec.c_str(), "/usr/bin/pkexec", nullptr, MS_BIND, nullptr), 0);
    const std::string record = folder + "/child-record";
    const pid_t child = StartProgram(copy, {copy, "--gtest_filter=*ElevatedStartIsTheInstallersOwnPath*"}, [&] {
        setenv("OV_NI_AS_THE_INSTALLER", "1", 1);
        setenv("OV_NI_CHILD_RECORD", record.c_str(), 1);
        setenv("OV_NI_CHILD_INSTALLS_NOTHING", "1", 1);
        if (!freopen((mRoot + "/out").c_str(), "w", stdout) || setgroups(0, nullptr) != 0 || setgid(user) != 0 ||
            setuid(user) != 0)
            _exit(3);
    });
    ASSERT_GT(child, 0);
    ExpectCopyPassed(child, mRoot + "/out");
    umount2("/usr/bin/pkexec", MNT_DETACH);
    EXPECT_EQ(ReadFile(pkexecRecord), std::filesystem::canonical(copy).string() + "\n-installglobal\n-usbdriver\n-desktopicon\n");
    EXPECT_EQ(ReadFile(record), "-installglobal -usbdriver -desktopicon\n");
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

// The engine and the worker with the real Linux platform layer, on real files in a temporary
// folder. Started with -installglobal, this program acts as the elevated child: it records its
// switches and installs for all users, as the installer does.
#include "engine/failures.h"
#include "engine/payload.h"
#include "engine/extract.h"
#include "platform/platform.h"
#include "unit/completion_waiter.h"
#include "unit/gzip_members.h"
#include "unit/install_outcome.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <climits>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string ReadFile(const std::string& Path)
{
    std::ifstream file(Path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool Exists(const std::string& Path)
{
    struct stat status;
    return lstat(Path.c_str(), &status) == 0;
}

mode_t Mode(const std::string& Path)
{
    struct stat status;
    return lstat(Path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

std::set<std::string> Names(const std::string& Folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        names.insert(entry.path().filename().string());
    return names;
}

// "file <content>" or "folder <names, sorted, blank-separated>".
std::string Describe(const std::string& Path)
{
    if (!std::filesystem::is_directory(Path))
        return "file " + ReadFile(Path);
    std::string description = "folder";
    for (const std::string& name : Names(Path))
        description += " " + name;
    return description;
}

// The tests' paths are ASCII.
std::wstring FromNarrow(const std::string& Path)
{
    return std::wstring(Path.begin(), Path.end());
}

std::string Product()
{
    const auto product = InflateGzipMember(generated_ov_ni_exe_gz, generated_ov_ni_exe_gz_size, ov_ni_unzipped_size);
    return std::string(reinterpret_cast<const char*>(product.get()), ov_ni_unzipped_size);
}

// A private home with its own XDG folders and temporary folder, set up for each test.
class LinuxLayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ov_ni-layer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mRoot = pattern;
        mHome = mRoot + "/home";
        mTemp = mRoot + "/tmp";
        ASSERT_EQ(mkdir(mHome.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(mTemp.c_str(), 0700), 0);
        setenv("HOME", mHome.c_str(), 1);
        setenv("TMPDIR", mTemp.c_str(), 1);
        setenv("OV_NI_DRIVER_RECORD", (mRoot + "/driver-record").c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            unsetenv(name);
    }

    void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + mRoot + "'").c_str()), 0); }

    std::string mRoot;
    std::string mHome;
    std::string mTemp;
};

std::string DesktopEntry(const std::string& Program)
{
    return "[Desktop Entry]\nType=Application\nName=ov_ni\nExec=\"" + Program + "\"\n";
}
} // namespace

TEST_F(LinuxLayerTest, CurrentUserInstallFollowsTheXdgFolders)
{
    ASSERT_EQ(InstallOutcome(false, true, true), "");
    const std::string program = mHome + "/.local/share/ov_ni/ov_ni";
    EXPECT_EQ(ReadFile(program), Product());
    EXPECT_EQ(Mode(program), 0755u);
    EXPECT_EQ(ReadFile(mHome + "/.local/share/applications/ov_ni.desktop"), DesktopEntry(program));
    EXPECT_EQ(ReadFile(mHome + "/Desktop/ov_ni.desktop"), DesktopEntry(program));
    // The setup program starts in its own launch folder, the only thing in the temporary folder.
    const std::string launchFolder = mTemp + "/" + Describe(mTemp).substr(7);
    const std::string record = ReadFile(mRoot + "/driver-record");
    EXPECT_EQ(record.substr(0, record.find("fd0=")), "cwd=" + launchFolder + "\nargc=0\n");
    // Nothing but the installed files: no temporary names left beside them.
    EXPECT_EQ(Describe(mHome + "/.local/share/ov_ni"), "folder ov_ni");
    EXPECT_EQ(Describe(mHome + "/Desktop"), "folder ov_ni.desktop");
}

TEST_F(LinuxLayerTest, XdgVariablesAndUserDirsAreHonoured)
{
    const std::string data = mRoot + "/data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (mRoot + "/config").c_str(), 1);
    ASSERT_EQ(mkdir((mRoot + "/config").c_str(), 0700), 0);
    std::ofstream(mRoot + "/config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    ASSERT_EQ(InstallOutcome(false, false, true), "");
    EXPECT_EQ(ReadFile(data + "/ov_ni/ov_ni"), Product());
    EXPECT_TRUE(Exists(data + "/applications/ov_ni.desktop"));
    EXPECT_EQ(ReadFile(mHome + "/Schreibtisch/ov_ni.desktop"), DesktopEntry(data + "/ov_ni/ov_ni"));
    EXPECT_FALSE(Exists(mHome + "/Desktop"));
}

TEST_F(LinuxLayerTest, ReinstallReplacesTheProgramAndTheShortcuts)
{
    ASSERT_EQ(InstallOutcome(false, false, true), "");
    const std::string program = mHome + "/.local/share/ov_ni/ov_ni";
    std::ofstream(program, std::ios::trunc) << "old";
    std::ofstream(mHome + "/Desktop/ov_ni.desktop", std::ios::trunc) << "old";
    ASSERT_EQ(InstallOutcome(false, false, true), "");
    EXPECT_EQ(ReadFile(program), Product());
    EXPECT_EQ(ReadFile(mHome + "/Desktop/ov_ni.desktop"), DesktopEntry(program));
}

TEST_F(LinuxLayerTest, RunningProgramIsReplacedAndKeepsRunning)
{
    ASSERT_EQ(InstallOutcome(false, false, false), "");
    const std::string program = mHome + "/.local/share/ov_ni/ov_ni";
    // An earlier installation whose program is running: a program that waits.
    std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
    const pid_t running = fork();
    ASSERT_GE(running, 0);
    if (running == 0)
    {
        execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    while (std::filesystem::read_symlink("/proc/" + std::to_string(running) + "/exe").string() != program)
        usleep(1000);
    EXPECT_EQ(InstallOutcome(false, false, false), "");
    EXPECT_EQ(ReadFile(program), Product());
    // The running copy still runs, from the file it was started from.
    EXPECT_EQ(kill(running, 0), 0);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(running) + "/exe").string(),
              program + " (deleted)");
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

TEST_F(LinuxLayerTest, FailedWriteLeavesWhatWasThere)
{
    const std::string folder = mHome + "/.local/share/ov_ni";
    std::filesystem::create_directories(mHome + "/.local/share");
    struct cCase
    {
        const char* mName;
        std::string mPrepare;
        std::string mFolderAfter;
    };
    const cCase cases[] = {
        {"a file in place of the program folder", "echo earlier > '" + folder + "'", "file earlier\n"},
        {"a folder in place of the program", "mkdir -p '" + folder + "/ov_ni/keep'", "folder ov_ni"},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ASSERT_EQ(std::system(("rm -rf '" + folder + "' && " + c.mPrepare).c_str()), 0);
        EXPECT_EQ(InstallOutcome(false, false, false), failure::WriteTargetFolder);
        // What was there is unchanged, and no temporary file was left beside it.
        EXPECT_EQ(Describe(folder), c.mFolderAfter);
    }
}

// The product streamed in pieces: whole at any length, and nothing replaced when a fault shows
// only after several pieces were written.
TEST_F(LinuxLayerTest, StreamedProgramIsWholeOrNotThere)
{
    const std::string folder = mRoot + "/programs";
    const std::string program = folder + "/ov_ni";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string severalPieces = ContentOfSize(3 * inflatePieceSize + inflatePieceSize / 2);
    struct cCase
    {
        const char* mName;
        std::string mContent;
        Bytes mMember;
        std::string mProgramAfter;
    };
    const std::string exact = ContentOfSize(3 * inflatePieceSize);
    const std::string oneMore = ContentOfSize(3 * inflatePieceSize + 1);
    const cCase cases[] = {
        {"an exact multiple of the piece size", exact, Gzip(exact), exact},
        {"one byte longer", oneMore, Gzip(oneMore), oneMore},
        {"a fault in the last block", severalPieces, WithCorruptedLastBlock(Gzip(severalPieces)), "earlier"},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::ofstream(program, std::ios::trunc) << "earlier";
        const bool written = InflateGzipMemberToFile(c.mMember.data(), int32_t(c.mMember.size()),
                                                     uint32_t(c.mContent.size()), FromNarrow(program));
        EXPECT_EQ(written, c.mProgramAfter != "earlier");
        EXPECT_TRUE(ReadFile(program) == c.mProgramAfter);
        if (written)
        {
            EXPECT_EQ(Mode(program), 0755u);
        }
        EXPECT_EQ(Describe(folder), "folder ov_ni");
    }
}

// A run killed while writing leaves its temporary file; the next installation removes it, but
// not a file that a running writer holds, nor names and kinds of file that are not ours.
TEST_F(LinuxLayerTest, LeftoversOfAKilledRunAreRemoved)
{
    ASSERT_EQ(InstallOutcome(false, false, false), "");
    const std::string folder = mHome + "/.local/share/ov_ni";
    const std::string program = folder + "/ov_ni";
    platform::cProgramFileWriter running(FromNarrow(program), platform::eAudience::Everyone);
    ASSERT_TRUE(running.Write("running", 7));
    const std::set<std::string> beforeKill = Names(folder);
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0)
    {
        platform::cProgramFileWriter file(FromNarrow(program), platform::eAudience::Everyone);
        file.Write("cut short", 9);
        raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, 0), killed);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::set<std::string> expected = Names(folder);
    ASSERT_EQ(expected.size(), beforeKill.size() + 1) << Describe(folder);
    for (const std::string& name : beforeKill)
        expected.erase(name);
    const std::string leftover = *expected.begin();
    std::ofstream(folder + "/.ov_ni.notours") << "kept";
    std::ofstream(mRoot + "/outside") << "outside";
    ASSERT_EQ(symlink((mRoot + "/outside").c_str(), (folder + "/.ov_ni.link12").c_str()), 0);
    expected = Names(folder);
    expected.erase(leftover);

    EXPECT_EQ(InstallOutcome(false, false, false), "");
    EXPECT_EQ(Names(folder), expected);
    EXPECT_EQ(ReadFile(mRoot + "/outside"), "outside");
    // The running writer was not disturbed.
    EXPECT_TRUE(running.Commit());
    EXPECT_EQ(ReadFile(program), "running");
    EXPECT_EQ(Describe(folder), "folder .ov_ni.link12 .ov_ni.notours ov_ni");
}

TEST_F(LinuxLayerTest, TemporaryFolderProblemsHaveTheirTexts)
{
    struct cCase
    {
        std::string mTemp;
        const char* mText;
    };
    const cCase cases[] = {
        {std::string(1100, 'x').insert(0, "/"), failure::AccessTempDirectory},
        {"relative/tmp", failure::AccessTempDirectory},
        {mRoot + "/missing", failure::WriteTempDirectory},
    };
    for (const cCase& c : cases)
    {
        setenv("TMPDIR", c.mTemp.c_str(), 1);
        EXPECT_EQ(InstallOutcome(false, true, false), c.mText) << c.mTemp;
    }
    EXPECT_FALSE(Exists(mRoot + "/driver-record"));
}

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

// Paths are bytes: what is not UTF-8 is refused with the step's text, before anything is made,
// and never read as other characters (an overlong "/" as a real one).
TEST_F(LinuxLayerTest, PathsPassByteForByteOrAreRefused)
{
    std::filesystem::create_directories(mRoot + "/a/b");
    struct cCase
    {
        const char* mName;
        const char* mVariable;
        std::string mValue;
        const char* mText;
        std::string mInstalledProgram; // where the program must be, when installed
    };
    const cCase cases[] = {
        {"two-byte overlong / in TMPDIR", "TMPDIR", mRoot + "/a\xc0\xaf" "b", failure::AccessTempDirectory, ""},
        {"three-byte overlong / in TMPDIR", "TMPDIR", mRoot + "/a\xe0\x80\xaf" "b", failure::AccessTempDirectory, ""},
        {"stray byte in TMPDIR", "TMPDIR", mRoot + "/a\xff", failure::AccessTempDirectory, ""},
        {"overlong / in XDG_DATA_HOME", "XDG_DATA_HOME", mRoot + "/a\xe0\x80\xaf" "b", failure::CreateTargetFolder, ""},
        {"cut sequence in XDG_DATA_HOME", "XDG_DATA_HOME", mRoot + "/d\xc3", failure::CreateTargetFolder, ""},
        {"UTF-8 in XDG_DATA_HOME", "XDG_DATA_HOME", mRoot + "/d\xc3\xa4t\xf0\x9f\x98\x80", "",
         mRoot + "/d\xc3\xa4t\xf0\x9f\x98\x80/ov_ni/ov_ni"},
        {"UTF-8 in TMPDIR", "TMPDIR", mRoot + "/t\xc3\xa9", "", mHome + "/.local/share/ov_ni/ov_ni"},
    };
    std::filesystem::create_directories(mRoot + "/t\xc3\xa9");
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        setenv("TMPDIR", mTemp.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        setenv(c.mVariable, c.mValue.c_str(), 1);
        std::filesystem::remove_all(mHome + "/.local");
        EXPECT_EQ(InstallOutcome(false, true, false), c.mText);
        if (c.mInstalledProgram.empty())
        {
            // The step made nothing, neither under the bytes as given nor under what they would
            // decode to: no driver folder, and without a program folder no program either.
            EXPECT_FALSE(Exists(c.mValue));
            EXPECT_EQ(Describe(mRoot + "/a/b"), "folder");
            const std::string made = c.mText == failure::CreateTargetFolder ? "ov_ni*" : "ov_ni-*";
            EXPECT_EQ(std::system(("test -z \"$(find '" + mRoot + "' -mindepth 1 -name '" + made + "')\"").c_str()), 0);
        }
        else
        {
            EXPECT_EQ(ReadFile(c.mInstalledProgram), Product());
        }
    }
    // The driver setup ran once, from its folder in the temporary folder with the UTF-8 name.
    EXPECT_EQ(Describe(mRoot + "/t\xc3\xa9").compare(0, 13, "folder ov_ni-"), 0);
}

// Looking up a desktop makes nothing; the folder is made when a shortcut goes onto it, and only
// then can it fail.
TEST_F(LinuxLayerTest, DesktopIsMadeOnlyForItsShortcut)
{
    const std::string config = mRoot + "/config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::filesystem::create_directories(config);
    std::ofstream(mRoot + "/file") << "not a folder";
    struct cCase
    {
        const char* mName;
        std::string mDesktop;
        bool mDesktopIcon;
        const char* mText;
        bool mDesktopAfter;
    };
    const cCase cases[] = {
        {"no shortcut asked", mHome + "/Desktop", false, "", false},
        {"shortcut asked", mHome + "/Desktop", true, "", true},
        {"unusable desktop, no shortcut asked", mRoot + "/file/Desktop", false, "", false},
        {"unusable desktop, shortcut asked", mRoot + "/file/Desktop", true, failure::CreateLink, false},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::filesystem::remove_all(mHome);
        std::filesystem::create_directories(mHome);
        std::ofstream(config + "/user-dirs.dirs", std::ios::trunc) << "XDG_DESKTOP_DIR=\"" << c.mDesktop << "\"\n";
        EXPECT_EQ(InstallOutcome(false, false, c.mDesktopIcon), c.mText);
        EXPECT_EQ(Exists(c.mDesktop), c.mDesktopAfter);
        EXPECT_EQ(ReadFile(mHome + "/.local/share/ov_ni/ov_ni"), Product());
        EXPECT_TRUE(Exists(mHome + "/.local/share/applications/ov_ni.desktop"));
    }
    EXPECT_EQ(Mode(mHome + "/Desktop"), 0u);
}

// xdg-user-dirs says "$HOME" when the desktop is the home folder: the entry goes there.
TEST_F(LinuxLayerTest, DesktopThatIsTheHomeFolder)
{
    setenv("XDG_CONFIG_HOME", (mRoot + "/config").c_str(), 1);
    std::filesystem::create_directories(mRoot + "/config");
    std::ofstream(mRoot + "/config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME\"\n";
    ASSERT_EQ(InstallOutcome(false, false, true), "");
    EXPECT_EQ(ReadFile(mHome + "/ov_ni.desktop"), DesktopEntry(mHome + "/.local/share/ov_ni/ov_ni"));
    EXPECT_FALSE(Exists(mHome + "/Desktop"));
}

// A desktop entry's strings may hold no control characters but those with escapes: a program
// path with another one gets no entry and "Unable to create link", never an invalid entry.
TEST_F(LinuxLayerTest, DesktopEntryIsValidOrRefused)
{
    struct cCase
    {
        const char* mName;
        std::string mHomeName;
        const char* mText;
        std::string mExec; // the Exec line written, when written
    };
    const cCase cases[] = {
        {"start of heading", "a\001b", failure::CreateLink, ""},
        {"delete", "a\177b", failure::CreateLink, ""},
        {"escape", "a\033b", failure::CreateLink, ""},
        {"tab, which has an escape", "a\tb", "", "a\\tb"},
        {"UTF-8", "\xc3\xa9", "", "\xc3\xa9"},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const std::string home = mRoot + "/" + c.mHomeName;
        std::filesystem::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        EXPECT_EQ(InstallOutcome(false, false, true), c.mText);
        const std::string entry = home + "/.local/share/applications/ov_ni.desktop";
        if (c.mExec.empty())
        {
            EXPECT_FALSE(Exists(entry));
            EXPECT_FALSE(Exists(home + "/Desktop/ov_ni.desktop"));
        }
        else
        {
            EXPECT_NE(ReadFile(entry).find("Exec=\"" + mRoot + "/" + c.mExec + "/.local/share/ov_ni/ov_ni\"\n"),
                      std::string::npos)
                << ReadFile(entry);
        }
    }
}

// With almost no file descriptors left, leftovers cannot be examined: the installation fails
// instead of reporting success with them in place. With a few more, they are removed.
TEST_F(LinuxLayerTest, LeftoversWithFewDescriptorsAreRemovedOrReported)
{
    ASSERT_EQ(InstallOutcome(false, false, false), "");
    const std::string folder = mHome + "/.local/share/ov_ni";
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0)
    {
        platform::cProgramFileWriter file(FromNarrow(folder + "/ov_ni"), platform::eAudience::Everyone);
        file.Write("cut short", 9);
        raise(SIGKILL);
    }
    ASSERT_EQ(waitpid(killed, nullptr, 0), killed);
    ASSERT_EQ(Names(folder).size(), 2u);
    // Every descriptor taken but Free; the installation runs in a child that fills its own table.
    const auto outcomeWithFree = [&](int Free) {
        const pid_t child = fork();
        if (child == 0)
        {
            std::vector<int> taken;
            for (int file; (file = open("/dev/null", O_RDONLY)) >= 0;)
                taken.push_back(file);
            for (int i = 0; i < Free && !taken.empty(); ++i)
            {
                close(taken.back());
                taken.pop_back();
            }
            _exit(InstallOutcome(false, false, false).empty() ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    rlimit limit;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit few = {64, limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    const int withOne = outcomeWithFree(1);
    const size_t namesAfterOne = Names(folder).size();
    const int withFour = outcomeWithFree(4);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    EXPECT_EQ(withOne, 1);
    EXPECT_EQ(namesAfterOne, 2u);
    EXPECT_EQ(withFour, 0);
    EXPECT_EQ(Describe(folder), "folder ov_ni");
}

TEST_F(LinuxLayerTest, CurrentUserWorkerReportsSuccessOnce)
{
    cCompletionWaiter waiter;
    EXPECT_EQ(waiter.Run(false, false, true), 1);
    EXPECT_EQ(gInstallationErrorMessage, "");
    EXPECT_TRUE(Exists(mHome + "/Desktop/ov_ni.desktop"));
}

// Needs root in a mount namespace with private /opt, /usr/local/share and /etc/skel.
TEST_F(LinuxLayerTest, AllUsersWorkerRunsTheElevatedChild)
{
    if (geteuid() != 0 || !getenv("OV_NI_PRIVATE_SYSTEM_FOLDERS"))
        GTEST_SKIP() << "needs root in a private mount namespace (run through ctest)";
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

// Needs root in a mount namespace with private /opt, /usr/local/share and /etc/skel.
TEST_F(LinuxLayerTest, AllUsersFoldersAreOpenToEveryoneWhateverTheUmask)
{
    if (geteuid() != 0 || !getenv("OV_NI_PRIVATE_SYSTEM_FOLDERS"))
        GTEST_SKIP() << "needs root in a private mount namespace (run through ctest)";
    const mode_t previousUmask = umask(077);
    EXPECT_EQ(InstallOutcome(true, false, true), "");
    EXPECT_EQ(InstallOutcome(false, false, true), "");
    umask(previousUmask);
    const std::pair<std::string, mode_t> modes[] = {
        {"/opt/ov_ni", 0755},
        {"/usr/local/share/applications", 0755},
        {"/etc/skel/Desktop", 0755},
        {mHome + "/.local", 0700},
        {mHome + "/.local/share", 0700},
        {mHome + "/.local/share/applications", 0700},
        {mHome + "/Desktop", 0700},
    };
    for (const auto& [path, mode] : modes)
        EXPECT_EQ(Mode(path), mode) << path;
    // Folders that were there already keep their modes.
    ASSERT_EQ(std::system("rm -rf /opt/ov_ni /usr/local/share/* /etc/skel/* && "
                          "mkdir -m 0750 /opt/ov_ni /usr/local/share/applications /etc/skel/Desktop"), 0);
    EXPECT_EQ(InstallOutcome(true, false, true), "");
    for (const char* path : {"/opt/ov_ni", "/usr/local/share/applications", "/etc/skel/Desktop"})
        EXPECT_EQ(Mode(path), 0750u) << path;
}

// Needs root in a mount namespace with private /opt, /usr/local/share and /etc/skel.
TEST_F(LinuxLayerTest, AllUsersFoldersNeedNoPublicDesktopWithoutItsShortcut)
{
    if (geteuid() != 0 || !getenv("OV_NI_PRIVATE_SYSTEM_FOLDERS"))
        GTEST_SKIP() << "needs root in a private mount namespace (run through ctest)";
    ASSERT_EQ(std::system("rm -rf /opt/* /usr/local/share/* /etc/skel/*"), 0);
    EXPECT_EQ(InstallOutcome(true, false, false), "");
    EXPECT_EQ(Describe("/etc/skel"), "folder");
    ASSERT_EQ(mount(nullptr, "/etc/skel", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(InstallOutcome(true, false, false), "");
    EXPECT_EQ(InstallOutcome(true, false, true), failure::CreateLink);
    ASSERT_EQ(mount(nullptr, "/etc/skel", nullptr, MS_REMOUNT, nullptr), 0);
    EXPECT_EQ(Describe("/etc/skel"), "folder");
    EXPECT_EQ(ReadFile("/opt/ov_ni/ov_ni"), Product());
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

// Full disks and read-only folders, made with small file systems in the private mount namespace:
// each gives its text, and what was there before stays as it was.
TEST_F(LinuxLayerTest, FaultMatrix)
{
    if (geteuid() != 0 || !getenv("OV_NI_PRIVATE_SYSTEM_FOLDERS"))
        GTEST_SKIP() << "needs root in a private mount namespace (run through ctest)";
    const std::string data = mRoot + "/data";
    const std::string program = data + "/ov_ni/ov_ni";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const auto mountSmall = [](const std::string& Path, const std::string& Options) {
        std::filesystem::create_directories(Path);
        ASSERT_EQ(mount("tmpfs", Path.c_str(), "tmpfs", 0, Options.c_str()), 0) << Path;
    };
    const auto readOnly = [](const std::string& Path) {
        ASSERT_EQ(mount(nullptr, Path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << Path;
    };
    const auto earlierInstallation = [&] {
        std::filesystem::create_directories(data + "/ov_ni");
        std::filesystem::create_directories(data + "/applications");
        std::ofstream(program) << "earlier";
    };
    const auto limitFileSize = [](rlim_t Bytes) {
        rlimit limit;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        limit.rlim_cur = Bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    };
    // A product several pieces long, written in place of the embedded one.
    const std::string largeProduct = ContentOfSize(4 * inflatePieceSize + 1000);
    const Bytes largeMember = Gzip(largeProduct);
    struct cCase
    {
        const char* mName;
        std::function<void()> mPrepare;
        bool mUSBDrivers;
        const char* mText;
        std::string mProgramFolderAfter;
        bool mLargeProduct = false;
    };
    const cCase cases[] = {
        {"disk full while writing the program",
         [&] { mountSmall(data, "size=64k"); earlierInstallation(); }, false, failure::WriteTargetFolder,
         "folder ov_ni"},
        {"disk full after several pieces of the program",
         [&] { mountSmall(data, "size=" + std::to_string(inflatePieceSize * 5 / 2)); earlierInstallation(); }, false,
         failure::WriteTargetFolder,
         "folder ov_ni", true},
        {"file-size limit while writing the program",
         [&] { mountSmall(data, "size=1m"); earlierInstallation(); limitFileSize(20 * 1024); }, false,
         failure::WriteTargetFolder, "folder ov_ni"},
        {"program folder read-only",
         [&] { mountSmall(data, "size=1m"); earlierInstallation(); mountSmall(data + "/ov_ni", "size=1m");
               std::ofstream(program) << "earlier"; readOnly(data + "/ov_ni"); },
         false, failure::WriteTargetFolder, "folder ov_ni"},
        {"known folder read-only",
         [&] { mountSmall(data, "size=1m"); readOnly(data); }, false, failure::CreateTargetFolder, ""},
        {"disk full while writing the driver setup",
         [&] { mountSmall(mTemp, "size=64k"); }, true, failure::WriteTempDirectory, "folder ov_ni"},
        {"temporary folder read-only",
         [&] { mountSmall(mTemp, "size=1m"); readOnly(mTemp); }, true, failure::WriteTempDirectory, "folder ov_ni"},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        c.mPrepare();
        if (c.mLargeProduct)
        {
            EXPECT_FALSE(InflateGzipMemberToFile(largeMember.data(), int32_t(largeMember.size()),
                                                 uint32_t(largeProduct.size()), FromNarrow(program)));
        }
        else
        {
            EXPECT_EQ(InstallOutcome(false, c.mUSBDrivers, false), c.mText);
        }
        limitFileSize(RLIM_INFINITY);
        // The writer gives the file-size signal back its usual effect for what runs later.
        struct sigaction fileSizeAction;
        ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &fileSizeAction), 0);
        EXPECT_EQ(fileSizeAction.sa_handler, SIG_DFL);
        if (!c.mProgramFolderAfter.empty())
        {
            EXPECT_EQ(Describe(data + "/ov_ni"), c.mProgramFolderAfter);
        }
        if (c.mUSBDrivers)
        {
            // No driver setup file, whole or partial, nor its folder was left in the temporary folder.
            EXPECT_EQ(Describe(mTemp), "folder");
            EXPECT_FALSE(Exists(mRoot + "/driver-record"));
        }
        else
        {
            EXPECT_EQ(ReadFile(program), Exists(program) ? "earlier" : "");
        }
        umount2(mTemp.c_str(), MNT_DETACH);
        umount2((data + "/ov_ni").c_str(), MNT_DETACH);
        umount2(data.c_str(), MNT_DETACH);
        std::filesystem::remove_all(data);
    }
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
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ReadFile(mRoot + "/out");
        EXPECT_NE(ReadFile(mRoot + "/out").find("[  PASSED  ] 1 test"), std::string::npos) << ReadFile(mRoot + "/out");
        EXPECT_EQ(ReadFile(record), c.mFound ? "-installglobal\n" : "");
        ASSERT_EQ(std::system(("rm -rf '" + top + "'").c_str()), 0);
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
        const std::string command = "OV_NI_OWN_FILE=" + std::string(how) + " OV_NI_OWN_FILE_MARKER='" + marker +
                                    "' '" + copy + "' --gtest_filter=*ElevatedPathStartsOnlyTheRunningFile* > '" +
                                    mRoot + "/out' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(mRoot + "/out");
        EXPECT_NE(ReadFile(mRoot + "/out").find("[  PASSED  ] 1 test"), std::string::npos) << ReadFile(mRoot + "/out");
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
    if (geteuid() != 0 || !getenv("OV_NI_PRIVATE_SYSTEM_FOLDERS"))
        GTEST_SKIP() << "needs root in a private mount namespace (run through ctest)";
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
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        setenv("OV_NI_PLANTED_MARKER", planted.c_str(), 1);
        setenv("OV_NI_CHILD_RECORD", record.c_str(), 1);
        setenv("OV_NI_CHILD_KILL_ITSELF", "1", 1);
        if (!freopen((mRoot + "/out").c_str(), "w", stdout) || setgroups(0, nullptr) != 0 || setgid(user) != 0 ||
            setuid(user) != 0)
            _exit(3);
        execl(copy.c_str(), copy.c_str(), "--gtest_filter=*ElevatedStartIsTheCheckedFile*", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    umount2("/usr/bin/pkexec", MNT_DETACH);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ReadFile(mRoot + "/out");
    EXPECT_NE(ReadFile(mRoot + "/out").find("[  PASSED  ] 1 test"), std::string::npos) << ReadFile(mRoot + "/out");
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

namespace
{
// The elevated child's side: record the switches, then install for all users.
int RunAsElevatedChild(int argc, char** argv)
{
    std::string switches;
    for (int i = 1; i < argc; ++i)
        switches += (i > 1 ? " " : "") + std::string(argv[i]);
    if (const char* record = getenv("OV_NI_CHILD_RECORD"))
        std::ofstream(record, std::ios::app) << switches << "\n";
    if (getenv("OV_NI_CHILD_KILL_ITSELF"))
        raise(SIGKILL);
    // All-users installations only where the machine-wide folders are the test's own.
    if (!getenv("OV_NI_PRIVATE_SYSTEM_FOLDERS"))
        return 2;
    const auto has = [&](const std::string& name) { return switches.find(name) != std::string::npos; };
    try
    {
        DoInstall(true, has("-usbdriver"), has("-desktopicon"));
        return 0;
    }
    catch (const char*)
    {
        return 1;
    }
}
} // namespace

int main(int argc, char** argv)
{
    platform::StartUp();
    if (argc > 1 && std::string(argv[1]) == "-installglobal")
        return RunAsElevatedChild(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit(argc, argv);
    return toolkit.IsOk() ? RUN_ALL_TESTS() : 1;
}

// Program files on Linux: written whole under a name of their own and renamed into place, or not
// at all; a running program is replaced and keeps running; full disks and read-only folders; the
// marked files of killed writers removed beside the target, nothing else.
#include "fixture.h"

#include "engine/extract.h"
#include "engine/failures.h"
#include "platform/platform.h"
#include "unit/gzip_members.h"
#include "unit/install_outcome.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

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
    const pid_t running = StartProgram(program, {program, "30"});
    ASSERT_GT(running, 0);
    ASSERT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(running) + "/exe").string(), program);
    EXPECT_EQ(InstallOutcome(false, false, false), "");
    EXPECT_EQ(ReadFile(program), Product());
    // The running copy still runs, from the file it was started from.
    EXPECT_EQ(kill(running, 0), 0);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(running) + "/exe").string(),
              program + " (deleted)");
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

// A writer killed while writing leaves its marked temporary file beside the target; the next
// writer of that target removes it before it writes, but not the file that a live writer holds,
// nor what only looks like one: a name without the mark or with a longer ending, a folder or a
// link under a marked name (whose target stays untouched).
TEST_F(LinuxLayerTest, WriterRemovesMarkedLeftoversBesideItsTarget)
{
    ASSERT_EQ(InstallOutcome(false, false, false), "");
    const std::string folder = mHome + "/.local/share/ov_ni";
    const std::string program = folder + "/ov_ni";
    platform::cProgramFileWriter running(FromNarrow(program));
    ASSERT_TRUE(running.Write("running", 7));
    const std::set<std::string> beforeKill = Names(folder);
    const pid_t killed = fork();
    ASSERT_GE(killed, 0);
    if (killed == 0)
    {
        platform::cProgramFileWriter file(FromNarrow(program));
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
    // Its name: hidden, the target's, the mark, and six letters or digits that mkostemp chose.
    const std::string leftover = *expected.begin();
    ASSERT_EQ(leftover.compare(0, 7, ".ov_ni."), 0) << leftover;
    const std::string marked = folder + "/" + leftover.substr(0, leftover.size() - 6);
    std::ofstream(folder + "/.ov_ni.Ab12Cd") << "a person's";
    std::ofstream(marked + "Ab12Cd7") << "a person's";
    std::filesystem::create_directories(marked + "Fo1der");
    std::ofstream(mRoot + "/outside") << "outside";
    ASSERT_EQ(symlink((mRoot + "/outside").c_str(), (marked + "L1nk00").c_str()), 0);
    expected = Names(folder);
    expected.erase(leftover);

    EXPECT_EQ(InstallOutcome(false, false, false), "");
    EXPECT_EQ(Names(folder), expected);
    EXPECT_EQ(ReadFile(mRoot + "/outside"), "outside");
    // The live writer was not disturbed.
    EXPECT_TRUE(running.Commit());
    EXPECT_EQ(ReadFile(program), "running");
}

TEST_F(LinuxLayerTest, FailedWriteLeavesWhatWasThere)
{
    const std::string folder = mHome + "/.local/share/ov_ni";
    std::filesystem::create_directories(mHome + "/.local/share");
    struct cCase
    {
        const char* mName;
        std::function<void()> mPrepare;
        std::string mFolderAfter;
    };
    const cCase cases[] = {
        {"a file in place of the program folder", [&] { std::ofstream(folder) << "earlier\n"; }, "file earlier\n"},
        {"a folder in place of the program", [&] { std::filesystem::create_directories(folder + "/ov_ni/keep"); },
         "folder ov_ni"},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::filesystem::remove_all(folder);
        c.mPrepare();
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

// Full disks and read-only folders, made with small file systems in the private mount namespace:
// each gives its text, and what was there before stays as it was. Root's driver setup goes into
// /tmp, the namespace's own, which is made full or read-only for it.
TEST_F(LinuxLayerTest, FaultMatrix)
{
    if (!InPrivateSystemFolders())
        GTEST_SKIP() << needsPrivateSystemFolders;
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
    // /tmp with room for 64 KiB more than it holds.
    const auto fillTemporaryFolder = [] {
        struct statvfs status;
        ASSERT_EQ(statvfs("/tmp", &status), 0);
        const unsigned long long used = (status.f_blocks - status.f_bfree) * status.f_frsize;
        const std::string size = "size=" + std::to_string(used + 64 * 1024);
        ASSERT_EQ(mount(nullptr, "/tmp", nullptr, MS_REMOUNT, size.c_str()), 0) << size;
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
         [&] { mountSmall(data, "size=1m"); fillTemporaryFolder(); }, true, failure::WriteTempDirectory, "folder ov_ni"},
        {"temporary folder read-only",
         [&] { mountSmall(data, "size=1m"); readOnly("/tmp"); }, true, failure::WriteTempDirectory, "folder ov_ni"},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const std::set<std::string> earlierLaunchFolders = LaunchFolders("/tmp");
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
        ASSERT_EQ(mount(nullptr, "/tmp", nullptr, MS_REMOUNT, "size=50%"), 0);
        if (c.mUSBDrivers)
        {
            // No driver setup file, whole or partial, was left: a folder made for it stays empty.
            for (const std::string& folder : LaunchFolders("/tmp"))
                if (earlierLaunchFolders.count(folder) == 0)
                {
                    EXPECT_EQ(Describe(folder), "folder");
                }
            EXPECT_FALSE(Exists(mRoot + "/driver-record"));
        }
        else
        {
            EXPECT_EQ(ReadFile(program), Exists(program) ? "earlier" : "");
        }
        umount2((data + "/ov_ni").c_str(), MNT_DETACH);
        umount2(data.c_str(), MNT_DETACH);
        std::filesystem::remove_all(data);
    }
}

// Leftovers on Linux: what a killed run left (files being written, folders being made) is removed
// by the next installation, but not what a running installation holds nor names and kinds of file
// that are not ours; with too few descriptors to look, the installation fails instead.
#include "fixture.h"

#include "platform/platform.h"
#include "unit/install_outcome.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A run killed while it made a folder leaves it under its temporary name, perhaps with what it
// was putting into it; the next installation removes it, whatever its options, but not one that
// a running installation holds while it makes it, nor a person's folder of a similar name.
TEST_F(LinuxLayerTest, FoldersOfKilledRunsAreRemovedAndThoseBeingMadeKept)
{
    const std::string share = mHome + "/.local/share";
    const std::string marker = "~ov_ni-7e1f~";
    const std::string killedProgramFolder = share + "/.ov_ni." + marker + "Ab12Cd";
    const std::string killedDesktop = mHome + "/.Desktop." + marker + "Ef34Gh";
    const std::string beingMade = share + "/.applications." + marker + "Ij56Kl";
    const std::string persons = share + "/.ov_ni.backup";
    for (const std::string& folder : {killedProgramFolder, killedDesktop + "/deeper", beingMade, persons})
        std::filesystem::create_directories(folder);
    std::ofstream(killedDesktop + "/ov_ni.desktop") << "cut short";
    std::ofstream(persons + "/ov_ni") << "a person's";
    const int held = open(beingMade.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    EXPECT_EQ(InstallOutcome(false, false, false), "");
    EXPECT_FALSE(Exists(killedProgramFolder));
    EXPECT_FALSE(Exists(killedDesktop));
    EXPECT_TRUE(Exists(beingMade));
    EXPECT_EQ(ReadFile(persons + "/ov_ni"), "a person's");
    close(held);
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

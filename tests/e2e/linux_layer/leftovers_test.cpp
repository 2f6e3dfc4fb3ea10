// Leftovers on Linux: what a killed run left is removed by the next installation, but not what a
// running writer holds nor names and kinds of file that are not ours; with too few descriptors to
// look, the installation fails instead.
#include "fixture.h"

#include "platform/platform.h"
#include "unit/install_outcome.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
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

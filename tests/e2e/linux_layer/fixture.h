// What the tests of the real Linux platform layer share: a private home, temporary and XDG
// folders for each test, and the means to read back what was written and to run a copy of this
// program. The tests are split as the platform layer is, one file per concept.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

std::string ReadFile(const std::string& Path);
bool Exists(const std::string& Path);
// The permission bits, 0 when there is nothing at Path.
mode_t Mode(const std::string& Path);
std::set<std::string> Names(const std::string& Folder);
// "file <content>" or "folder <names, sorted, blank-separated>".
std::string Describe(const std::string& Path);
// Removes what is in Folder, not Folder itself.
void RemoveContents(const std::string& Folder);
// The tests' paths are ASCII.
std::wstring FromNarrow(const std::string& Path);
// The product's bytes, as the installer writes them.
std::string Product();
// The desktop entry written for the program at Program.
std::string DesktopEntry(const std::string& Program);

// Starts a child that runs InChild and then replaces itself with Program and Arguments (the first
// is the program's name for itself); returns once the new program runs, that is when the pipe
// that the child holds until its exec has closed. -1 when the child could not be made.
pid_t StartProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                   const std::function<void()>& InChild = [] {});
// The desktop folder as GLib reads it (g_get_user_special_dir) from the environment as it is now:
// asked in a copy of this program, since GLib reads it once per process.
std::string DesktopAsGLibReadsIt();
// Waits for a copy of this program, started with one test in its filter, and checks that it ended
// with that test passed; its standard output was written to Output.
void ExpectCopyPassed(pid_t Copy, const std::string& Output);

// A private home with its own XDG folders and temporary folder, set up for each test.
class LinuxLayerTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string mRoot;
    std::string mHome;
    std::string mTemp;
};

// The driver setup's launch folders in Folder ("ov_ni-" and six letters or digits), as paths.
std::set<std::string> LaunchFolders(const std::string& Folder);

// Whether this run may make all-users installations: as root, in a mount namespace of its own
// with private /opt, /usr/local/share, /etc/skel and /tmp (run_isolated.sh, through ctest); and
// why a test that needs that is skipped.
bool InPrivateSystemFolders();
extern const char* const needsPrivateSystemFolders;
// Whether the driver setup may run: root's goes into a new folder in /tmp whatever TMPDIR says,
// which must then be this run's own (run_isolated.sh, through ctest); a user's goes into TMPDIR.
bool DriverSetupStaysInTestFolders();
extern const char* const needsPrivateTempFolder;

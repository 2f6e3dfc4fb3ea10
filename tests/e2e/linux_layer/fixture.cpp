// The shared part of the Linux layer's tests, and their entry point. Started with
// -installglobal, this program acts as the elevated child: it records its switches and installs
// for all users, as the installer does, or, as asked, is killed or ends with 0 at once.
#include "fixture.h"

#include "engine/install.h"
#include "engine/extract.h"
#include "engine/payload.h"
#include "platform/platform.h"
#include "unit/gzip_members.h"

#include <glib.h>
#include <wx/init.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

const char* const needsPrivateSystemFolders =
    "needs root in a private mount namespace with empty system and temporary folders (run through ctest)";
const char* const needsPrivateTempFolder =
    "as root the driver setup goes into /tmp, which must be private to the test (run through ctest)";

namespace
{
// Started with it, this program prints the desktop folder as GLib reads it.
const char* const askGLibForTheDesktop = "--glib-desktop";
} // namespace

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
std::string ReadFile(const std::string& Path)
{
    std::ifstream file(Path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool Exists(const std::string& Path)
{
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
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
    // The iterator gives names in no fixed order, and the set sorts them. It throws when Folder is
    // missing.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder))
        names.insert(entry.path().filename().string());
    return names;
}

std::string Describe(const std::string& Path)
{
    // This test follows links. Whatever is not a folder is described as a file, so a missing path
    // gives "file " with nothing after it.
    if (!std::filesystem::is_directory(Path))
        return "file " + ReadFile(Path);
    std::string description = "folder";
    for (const std::string& name : Names(Path))
        description += " " + name;
    return description;
}

void RemoveContents(const std::string& Folder)
{
    // Names has returned a finished set before the first removal, so no folder is changed while it
    // is being iterated.
    for (const std::string& name : Names(Folder))
        std::filesystem::remove_all(Folder + "/" + name);
}

std::wstring FromNarrow(const std::string& Path)
{
    return std::wstring(Path.begin(), Path.end());
}

std::string Product()
{
    // The length is passed explicitly because the program's bytes contain zeros, at which a plain
    // C string would end.
    const auto product = InflateGzipMember(generated_ov_ni_exe_gz, generated_ov_ni_exe_gz_size, ov_ni_unzipped_size);
    return std::string(reinterpret_cast<const char*>(product.get()), ov_ni_unzipped_size);
}

std::string DesktopEntry(const std::string& Program)
{
    return "[Desktop Entry]\nType=Application\nName=ov_ni\nExec=\"" + Program + "\"\n";
}

pid_t StartProgram(const std::string& Program, const std::vector<std::string>& Arguments,
                   const std::function<void()>& InChild)
{
    // The close-on-exec flag makes a successful execv close the child's writing end. A failed one
    // closes it through _exit, so the caller is released either way and sees the failure only as
    // exit status 127.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0)
    {
        close(started[0]);
        InChild();
        std::vector<char*> argv;
        for (const std::string& argument : Arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(Program.c_str(), argv.data());
        // _exit leaves out the exit handlers and buffered output that the child inherited from the
        // test process.
        _exit(127);
    }
    // The parent's own writing end must go first, or the read below would never reach the end of
    // the pipe.
    close(started[1]);
    char ignored;
    // Nothing is ever written to the pipe: read returns 0 once the last writing end is closed, and
    // is repeated only when a signal interrupts it.
    while (read(started[0], &ignored, 1) < 0 && errno == EINTR)
    {
    }
    close(started[0]);
    return child;
}

void ExpectCopyPassed(pid_t Copy, const std::string& Output)
{
    // A failed ASSERT leaves only this function; the calling test goes on.
    int status = 0;
    ASSERT_EQ(waitpid(Copy, &status, 0), Copy);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ReadFile(Output);
    EXPECT_NE(ReadFile(Output).find("[  PASSED  ] 1 test"), std::string::npos) << ReadFile(Output);
}

std::string DesktopAsGLibReadsIt()
{
    char pattern[] = "/tmp/ov_ni-glib-XXXXXX";
    const int output = mkstemp(pattern);
    if (output < 0)
        return {};
    const pid_t copy = StartProgram("/proc/self/exe", {"linux_layer_tests", askGLibForTheDesktop}, [&] {
        if (dup2(output, STDOUT_FILENO) < 0)
            _exit(3);
    });
    close(output);
    int status = 0;
    // StartProgram returns when the copy starts, not when it ends, so the copy is waited for
    // before its output is read. Any failure gives an empty string.
    const bool answered = copy > 0 && waitpid(copy, &status, 0) == copy && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::string desktop = answered ? ReadFile(pattern) : std::string();
    unlink(pattern);
    return desktop;
}

std::set<std::string> LaunchFolders(const std::string& Folder)
{
    std::set<std::string> folders;
    const std::string start = "ov_ni-";
    // The exact length, 6 + 6 = 12, keeps out this program's own "ov_ni-layer-" folders, whose
    // names have 18 characters.
    for (const std::string& name : Names(Folder))
        if (name.size() == start.size() + 6 && name.compare(0, start.size(), start) == 0 &&
            std::filesystem::is_directory(Folder + "/" + name))
            folders.insert(Folder + "/" + name);
    return folders;
}

bool InPrivateSystemFolders()
{
    // Only the presence of the variables counts, not their values.
    return geteuid() == 0 && getenv("OV_NI_PRIVATE_SYSTEM_FOLDERS") && getenv("OV_NI_PRIVATE_TEMP_FOLDER");
}

bool DriverSetupStaysInTestFolders()
{
    return geteuid() != 0 || getenv("OV_NI_PRIVATE_TEMP_FOLDER");
}

void LinuxLayerTest::SetUp()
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
    // The environment belongs to the whole process and TearDown does not restore it, so values set
    // by an earlier test or by the caller are cleared here.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        unsetenv(name);
}

void LinuxLayerTest::TearDown()
{
    std::error_code error;
    std::filesystem::remove_all(mRoot, error);
    ASSERT_FALSE(error) << mRoot << ": " << error.message();
}

namespace
{
// The elevated child's side: record the switches, then install for all users.
int RunAsElevatedChild(int argc, char** argv)
{
    std::set<std::string> switches;
    std::string record;
    for (int i = 1; i < argc; ++i)
    {
        switches.insert(argv[i]);
        record += (i > 1 ? " " : "") + std::string(argv[i]);
    }
    // The temporary stream is closed at the end of this statement, so the record is in the file
    // before the SIGKILL below can end the process.
    if (const char* recordFile = getenv("OV_NI_CHILD_RECORD"))
        std::ofstream(recordFile, std::ios::app) << record << "\n";
    if (getenv("OV_NI_CHILD_KILL_ITSELF"))
        raise(SIGKILL);
    if (getenv("OV_NI_CHILD_INSTALLS_NOTHING"))
        return 0;
    // All-users installations only where the machine-wide folders are the test's own.
    if (!getenv("OV_NI_PRIVATE_SYSTEM_FOLDERS"))
        return 2;
    // Exit status 1 means that DoInstall threw its failure text, which is dropped here; 2 means
    // that the installation was not attempted.
    try
    {
        DoInstall(true, switches.count("-usbdriver") != 0, switches.count("-desktopicon") != 0);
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
    // Both special roles are settled before GoogleTest and the toolkit start, so such a copy runs
    // no tests.
    if (argc > 1 && std::string(argv[1]) == askGLibForTheDesktop)
        return std::fputs(g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP), stdout) >= 0 ? 0 : 1;
    if (argc > 1 && std::string(argv[1]) == "-installglobal")
        return RunAsElevatedChild(argc, argv);
    // GoogleTest takes its own flags out of argv, so the toolkit sees only what is left.
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit(argc, argv);
    return toolkit.IsOk() ? RUN_ALL_TESTS() : 1;
}

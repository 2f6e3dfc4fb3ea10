// The installer window with a real worker and the real Linux layer, in a home and temporary folder
// of the test's own (root's driver setup goes into a folder of its own in /tmp, which the test
// removes): an installation held at the driver setup, a failing one, a worker that cannot start,
// and a window destroyed while its worker still runs.
#include "engine/installthread.h"
#include "frame_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
using namespace frame_probe;
namespace fs = std::filesystem;

const char* const FolderVariable = "OV_NI_FRAME_TEST_FOLDER";
// What the Linux layer and the driver setup stand-in take their folders from.
const char* const InstallationVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "TMPDIR",
                                             "OV_NI_DRIVER_RECORD"};

void SetVariable(const char* Name, const std::filesystem::path& Value)
{
    setenv(Name, Value.c_str(), 1);
}

std::string ReadFile(const fs::path& Path)
{
    std::ifstream file(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The driver setup inherits every open file that is not closed on exec; in a death test's child
// one of them is the pipe whose end the parent waits for.
void CloseOpenFilesOnExec()
{
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd"))
    {
        const int file = std::stoi(entry.path().filename().string());
        if (file > 2)
            fcntl(file, F_SETFD, fcntl(file, F_GETFD) | FD_CLOEXEC);
    }
}

// A click on a window, as the toolkit delivers the release of the left button.
void Click(wxWindow* Window)
{
    wxMouseEvent release(wxEVT_LEFT_UP);
    release.SetEventObject(Window);
    Window->GetEventHandler()->ProcessEvent(release);
}

class FrameInstallationTest : public FrameTest
{
protected:
    void SetUp() override
    {
        // A death test's child runs the test again from its start and must use its parent's folder.
        if (const char* inherited = std::getenv(FolderVariable))
        {
            mFolder = inherited;
            mOwnsFolder = false;
        }
        else
        {
            std::string pattern = (fs::temp_directory_path() / "ov_ni-frame-XXXXXX").string();
            ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
            mFolder = pattern;
            setenv(FolderVariable, pattern.c_str(), 1);
        }
        fs::create_directories(mFolder / "home");
        fs::create_directories(mFolder / "tmp");
        for (const char* name : InstallationVariables)
            if (const char* value = std::getenv(name))
                mSavedEnvironment.emplace_back(name, value);
        SetVariable("HOME", mFolder / "home");
        SetVariable("XDG_DATA_HOME", mFolder / "home/.local/share");
        SetVariable("XDG_CONFIG_HOME", mFolder / "home/.config");
        SetVariable("TMPDIR", mFolder / "tmp");
        SetVariable("OV_NI_DRIVER_RECORD", DriverRecord());
        FrameTest::SetUp();
    }

    void TearDown() override
    {
        // A worker that outlived a failed test would take the test program down with the window.
        if (fs::is_fifo(DriverRecord()))
            ReleaseDriverSetup();
        if (!mLaunchFolder.empty())
            fs::remove_all(mLaunchFolder);
        FrameTest::TearDown();
        for (const char* name : InstallationVariables)
            unsetenv(name);
        for (const auto& [name, value] : mSavedEnvironment)
            setenv(name.c_str(), value.c_str(), 1);
        if (mOwnsFolder)
        {
            unsetenv(FolderVariable);
            fs::remove_all(mFolder);
        }
    }

    fs::path DriverRecord() const { return mFolder / "driver-record"; }
    fs::path Home() const { return mFolder / "home"; }
    fs::path ProgramFolder() const { return Home() / ".local/share/ov_ni"; }

    // The driver setup stand-in writes its record into a pipe, and opening the pipe blocks until
    // someone reads: the worker waits for the setup, and the window keeps installing, until the
    // test releases it.
    void HoldDriverSetup() const
    {
        ASSERT_TRUE(mkfifo(DriverRecord().c_str(), 0600) == 0 || errno == EEXIST);
    }

    // Lets the held driver setup run to its end and the window see the outcome; its record. The
    // folder it runs from is noted first, as mLaunchFolder.
    std::string ReleaseDriverSetup()
    {
        EXPECT_TRUE(DeliverEventsUntil([this] { return !RunningDriverSetup().empty(); }));
        mLaunchFolder = RunningDriverSetup().parent_path();
        const int reader = open(DriverRecord().c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_GE(reader, 0);
        EXPECT_TRUE(DeliverEventsUntil(
            [this] { return RunningDriverSetup().empty() && !(mFrame && Installing(*mFrame)); }));
        std::string record;
        char buffer[256];
        for (ssize_t length; (length = read(reader, buffer, sizeof buffer)) > 0;)
            record.append(buffer, size_t(length));
        close(reader);
        fs::remove(DriverRecord());
        return record;
    }

    // The program of this test's driver setup stand-in while it runs, known by the record that its
    // environment names; empty when none runs.
    fs::path RunningDriverSetup() const
    {
        const std::string variable = "OV_NI_DRIVER_RECORD=" + DriverRecord().string() + '\0';
        fs::path running;
        DIR* processes = opendir("/proc");
        while (dirent* entry = processes && running.empty() ? readdir(processes) : nullptr)
        {
            const fs::path process = fs::path("/proc") / entry->d_name;
            std::error_code error;
            const fs::path program = fs::read_symlink(process / "exe", error);
            if (!error && program.filename() == "CDM212364_Setup.exe" &&
                ReadFile(process / "environ").find(variable) != std::string::npos)
                running = program;
        }
        if (processes)
            closedir(processes);
        return running;
    }

    // What the driver stand-in records of one run without arguments, working in its launch folder
    // (where its standard streams lead is left out), and the folder it ran from: a new one that
    // only its user may enter, in the temporary folder, root's in /tmp whatever TMPDIR says. The
    // folder stays after the run; TearDown removes it.
    void ExpectOneRunFromItsLaunchFolder(const std::string& Record) const
    {
        EXPECT_EQ(Record.substr(0, Record.find("fd0=")), "cwd=" + mLaunchFolder.string() + "\nargc=0\n");
        EXPECT_EQ(mLaunchFolder.parent_path(), geteuid() == 0 ? fs::path("/tmp") : mFolder / "tmp");
        EXPECT_EQ(mLaunchFolder.filename().string().compare(0, 6, "ov_ni-"), 0) << mLaunchFolder;
        struct stat status;
        EXPECT_TRUE(stat(mLaunchFolder.c_str(), &status) == 0 && (status.st_mode & 07777) == 0700) << mLaunchFolder;
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(mLaunchFolder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"CDM212364_Setup.exe"});
    }

    // The files of a complete current-user installation with the desktop icon.
    void ExpectInstalledFiles() const
    {
        const fs::path program = ProgramFolder() / "ov_ni";
        EXPECT_EQ(ReadFile(program), ReadFile(OV_NI_EMBEDDED_PRODUCT));
        EXPECT_EQ(std::distance(fs::directory_iterator(ProgramFolder()), fs::directory_iterator()), 1)
            << "nothing but the program in its folder";
        const std::string entry = "[Desktop Entry]\nType=Application\nName=ov_ni\nExec=\"" + program.string() + "\"\n";
        EXPECT_EQ(ReadFile(Home() / ".local/share/applications/ov_ni.desktop"), entry);
        EXPECT_EQ(ReadFile(Home() / "Desktop/ov_ni.desktop"), entry);
    }

    // Chooses the USB driver by a click on its note.
    void ChooseUSBDriver() const
    {
        Click(Named("usbDriverNote"));
        ASSERT_TRUE(Named<cCheckbox>("usbDriver")->GetValue());
    }

    fs::path mFolder;
    fs::path mLaunchFolder;
    bool mOwnsFolder = true;
    std::vector<std::pair<std::string, std::string>> mSavedEnvironment;
};

TEST_F(FrameInstallationTest, TheWindowInstallsUntilTheWorkerEndsVetoesClosingMeanwhileThenShowsSuccess)
{
    HoldDriverSetup();
    ChooseUSBDriver();
    testing::internal::CaptureStdout();
    PressButton(*mFrame);
    EXPECT_EQ(ReadState(*mFrame), InstallingState);

    EXPECT_FALSE(mFrame->Close()) << "the close request is vetoed";
    wxTheApp->ProcessIdle();
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(mFrame));
    EXPECT_EQ(ReadState(*mFrame), InstallingState);

    const std::string record = ReleaseDriverSetup();
    EXPECT_EQ(ReadState(*mFrame), Succeeded);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ExpectOneRunFromItsLaunchFolder(record);
    ExpectInstalledFiles();

    PressButton(*mFrame);
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(mFrame)) << "\"Exit\" closes the window";
}

TEST_F(FrameInstallationTest, AFailedInstallationShowsTheRedXAndPrintsItsTextAsOneLine)
{
    // A file where the program folder belongs: the program cannot be written into it.
    fs::create_directories(ProgramFolder().parent_path());
    std::ofstream(ProgramFolder()) << "in the way";
    testing::internal::CaptureStdout();
    PressButton(*mFrame);
    EXPECT_TRUE(DeliverEventsUntil([this] { return !Installing(*mFrame); }));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to write to target folder\n");
    EXPECT_EQ(ReadState(*mFrame), Failed);
}

TEST_F(FrameInstallationTest, AWorkerThatCannotStartEndsTheRunAsAFailureAtOnce)
{
    // Threads that ask for more stack than the address space holds cannot be created.
    pthread_attr_t saved;
    pthread_attr_t huge;
    ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
    pthread_attr_init(&huge);
    pthread_attr_setstacksize(&huge, size_t(1) << 50);
    ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
    testing::internal::CaptureStdout();
    PressButton(*mFrame);
    pthread_setattr_default_np(&saved);
    pthread_attr_destroy(&huge);
    pthread_attr_destroy(&saved);

    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to start installation\n");
    EXPECT_EQ(ReadState(*mFrame), Failed);
    EXPECT_FALSE(fs::exists(ProgramFolder()));
}

TEST_F(FrameInstallationTest, AWindowDestroyedWhileTheWorkerWaitsEndsTheProcessAsAFailureWithCompleteFiles)
{
    // The child must not share the toolkit's display connection with this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    HoldDriverSetup();
    ChooseUSBDriver();
    EXPECT_EXIT(
        {
            CloseOpenFilesOnExec();
            PressButton(*mFrame);
            DeliverEventsUntil([this] { return !RunningDriverSetup().empty(); });
            // As at the end of the session: a close that cannot be vetoed.
            mFrame->Close(true);
            wxTheApp->ProcessIdle();
        },
        testing::ExitedWithCode(1), "");

    // The worker was waiting for the driver setup when the process ended.
    ExpectOneRunFromItsLaunchFolder(ReleaseDriverSetup());
    ExpectInstalledFiles();
}
} // namespace

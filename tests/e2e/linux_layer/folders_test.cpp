// Folders on Linux: the XDG base folders and user-dirs.dirs, every folder looked up and made
// before anything is written, the machine-wide folders' modes, and paths as bytes.
#include "fixture.h"

#include "engine/failures.h"
#include "unit/install_outcome.h"

#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

TEST_F(LinuxLayerTest, CurrentUserInstallFollowsTheXdgFolders)
{
    ASSERT_EQ(InstallOutcome(false, false, true), "");
    const std::string program = mHome + "/.local/share/ov_ni/ov_ni";
    EXPECT_EQ(ReadFile(program), Product());
    EXPECT_EQ(Mode(program), 0755u);
    EXPECT_EQ(ReadFile(mHome + "/.local/share/applications/ov_ni.desktop"), DesktopEntry(program));
    EXPECT_EQ(ReadFile(mHome + "/Desktop/ov_ni.desktop"), DesktopEntry(program));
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

// The desktop entry goes into the folder that GLib, and so the desktop, reads from
// user-dirs.dirs, however that file is written.
TEST_F(LinuxLayerTest, DesktopFolderIsReadAsGLibReadsIt)
{
    const std::string config = mRoot + "/config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    struct cCase
    {
        const char* mName;
        std::string mUserDirs; // absent when empty
    };
    const cCase cases[] = {
        {"no file", ""},
        {"a blank after the closing quote", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\" \n"},
        {"blanks before the name", "   XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"},
        {"blanks and tabs around the =", "\tXDG_DESKTOP_DIR \t= \"$HOME/Bureau\"\n"},
        {"a second definition", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"},
        {"an unusable second definition", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DESKTOP_DIR=\"Bureau\"\n"},
        {"an absolute path with a trailing /", "XDG_DESKTOP_DIR=\"" + mRoot + "/desk/\"\n"},
        {"the home folder with a trailing /", "XDG_DESKTOP_DIR=\"$HOME/\"\n"},
        {"comments and other names", "# XDG_DESKTOP_DIR=\"$HOME/Nope\"\nXDG_DESKTOP_DIRS=\"$HOME/Nope\"\n"
                                      "XDG_DOCUMENTS_DIR=\"$HOME/Nope\"\n"},
        {"no closing quote", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\n"},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::filesystem::remove_all(mHome);
        std::filesystem::remove_all(config);
        std::filesystem::create_directories(mHome);
        if (!c.mUserDirs.empty())
        {
            std::filesystem::create_directories(config);
            std::ofstream(config + "/user-dirs.dirs") << c.mUserDirs;
        }
        const std::string desktop = DesktopAsGLibReadsIt();
        ASSERT_FALSE(desktop.empty());
        EXPECT_EQ(InstallOutcome(false, false, true), "");
        EXPECT_EQ(ReadFile(desktop + "/ov_ni.desktop"), DesktopEntry(mHome + "/.local/share/ov_ni/ov_ni")) << desktop;
        std::filesystem::remove_all(mRoot + "/desk");
    }
}

// Every folder is looked up, and made, before anything is written: the desktop too when no
// shortcut goes onto it. A desktop that cannot be had, below a file or at a path that is not
// UTF-8, fails the installation before the program is written, shortcut asked or not.
TEST_F(LinuxLayerTest, DesktopIsLookedUpBeforeAnythingIsWritten)
{
    const std::string config = mRoot + "/config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::filesystem::create_directories(config);
    std::ofstream(mRoot + "/file") << "not a folder";
    struct cCase
    {
        const char* mName;
        std::string mUserDirs; // XDG_DESKTOP_DIR's value in user-dirs.dirs
        std::string mDesktop;  // the path that value names
        bool mDesktopIcon;
        const char* mText;
    };
    const std::string belowAFile = mRoot + "/file/Desktop";
    const std::string notUtf8 = "/\301rea de trabalho";
    const cCase cases[] = {
        {"no shortcut asked", "$HOME/Desktop", mHome + "/Desktop", false, ""},
        {"shortcut asked", "$HOME/Desktop", mHome + "/Desktop", true, ""},
        {"below a file, no shortcut asked", belowAFile, belowAFile, false, failure::CreateTargetFolder},
        {"below a file, shortcut asked", belowAFile, belowAFile, true, failure::CreateTargetFolder},
        {"not UTF-8, no shortcut asked", "$HOME" + notUtf8, mHome + notUtf8, false, failure::CreateTargetFolder},
    };
    const std::string program = mHome + "/.local/share/ov_ni/ov_ni";
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::filesystem::remove_all(mHome);
        std::filesystem::create_directories(mHome);
        std::ofstream(config + "/user-dirs.dirs", std::ios::trunc) << "XDG_DESKTOP_DIR=\"" << c.mUserDirs << "\"\n";
        EXPECT_EQ(InstallOutcome(false, false, c.mDesktopIcon), c.mText);
        if (*c.mText == '\0')
        {
            EXPECT_EQ(Describe(c.mDesktop), c.mDesktopIcon ? "folder ov_ni.desktop" : "folder");
            EXPECT_EQ(ReadFile(program), Product());
        }
        else
        {
            // Neither the desktop nor the program folder was made, nor anything written.
            EXPECT_FALSE(Exists(c.mDesktop));
            EXPECT_FALSE(Exists(mHome + "/.local/share/ov_ni"));
            EXPECT_EQ(Describe(mHome + "/.local/share/applications"), "folder");
            EXPECT_EQ(ReadFile(mRoot + "/file"), "not a folder");
        }
    }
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

// Paths are bytes: what is not UTF-8 is refused before anything is made, and never read as other
// characters (an overlong "/" as a real one).
TEST_F(LinuxLayerTest, PathsPassByteForByteOrAreRefused)
{
    std::filesystem::create_directories(mRoot + "/a/b");
    struct cCase
    {
        const char* mName;
        std::string mDataHome;
        const char* mText;
    };
    const cCase cases[] = {
        {"overlong /", mRoot + "/a\xe0\x80\xaf" "b", failure::CreateTargetFolder},
        {"cut sequence", mRoot + "/d\xc3", failure::CreateTargetFolder},
        {"UTF-8", mRoot + "/d\xc3\xa4t\xf0\x9f\x98\x80", ""},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        std::filesystem::remove_all(mHome);
        std::filesystem::create_directories(mHome);
        setenv("XDG_DATA_HOME", c.mDataHome.c_str(), 1);
        EXPECT_EQ(InstallOutcome(false, false, false), c.mText);
        if (*c.mText == '\0')
        {
            EXPECT_EQ(ReadFile(c.mDataHome + "/ov_ni/ov_ni"), Product());
        }
        else
        {
            // Nothing was made, neither under the bytes as given nor under what they would decode
            // to, nor the other folders, which are looked up after.
            EXPECT_FALSE(Exists(c.mDataHome));
            EXPECT_EQ(Describe(mRoot + "/a/b"), "folder");
            EXPECT_EQ(Describe(mHome), "folder");
        }
    }
}

TEST_F(LinuxLayerTest, AllUsersFoldersAreOpenToEveryoneWhateverTheUmask)
{
    if (!InPrivateSystemFolders())
        GTEST_SKIP() << needsPrivateSystemFolders;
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
        {mHome + "/.local/share/ov_ni", 0700},
        {mHome + "/.local/share/applications", 0700},
        {mHome + "/Desktop", 0700},
    };
    for (const auto& [path, mode] : modes)
        EXPECT_EQ(Mode(path), mode) << path;
    // Folders that a run under that umask made before are opened too, the public desktop even by a
    // run that puts no shortcut onto it.
    const char* const machineWide[] = {"/opt/ov_ni", "/usr/local/share/applications", "/etc/skel/Desktop"};
    std::filesystem::remove_all("/opt/ov_ni");
    RemoveContents("/usr/local/share");
    RemoveContents("/etc/skel");
    for (const char* path : machineWide)
        ASSERT_TRUE(mkdir(path, 0700) == 0 && chmod(path, 0700) == 0) << path;
    EXPECT_EQ(InstallOutcome(true, false, false), "");
    for (const char* path : machineWide)
        EXPECT_EQ(Mode(path), 0755u) << path;
}

// The public desktop is made whether a shortcut goes onto it or not; one that cannot be made
// fails the installation before the program folder is made.
TEST_F(LinuxLayerTest, AllUsersFoldersAreMadeBeforeAnythingIsWritten)
{
    if (!InPrivateSystemFolders())
        GTEST_SKIP() << needsPrivateSystemFolders;
    for (const char* folder : {"/opt", "/usr/local/share", "/etc/skel"})
        RemoveContents(folder);
    EXPECT_EQ(InstallOutcome(true, false, false), "");
    EXPECT_EQ(Describe("/etc/skel/Desktop"), "folder");
    EXPECT_EQ(ReadFile("/opt/ov_ni/ov_ni"), Product());
    for (const char* folder : {"/opt", "/usr/local/share", "/etc/skel"})
        RemoveContents(folder);
    ASSERT_EQ(mount(nullptr, "/etc/skel", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(InstallOutcome(true, false, false), failure::CreateTargetFolder);
    ASSERT_EQ(mount(nullptr, "/etc/skel", nullptr, MS_REMOUNT, nullptr), 0);
    EXPECT_EQ(Describe("/etc/skel"), "folder");
    EXPECT_EQ(Describe("/opt"), "folder");
    EXPECT_EQ(Describe("/usr/local/share/applications"), "folder");
}

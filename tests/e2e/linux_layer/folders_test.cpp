// Folders on Linux: the XDG base folders and user-dirs.dirs, the desktop made only for its
// shortcut, the machine-wide folders' modes, root's own links on their way, and paths as bytes.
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
    // The names of what a step makes: the program folder, or the driver setup's launch folder.
    const auto madeAnywhere = [&](const std::string& Start) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(mRoot))
            if (entry.path().filename().string().compare(0, Start.size(), Start) == 0)
                return true;
        return false;
    };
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
            EXPECT_FALSE(madeAnywhere(c.mText == failure::CreateTargetFolder ? "ov_ni" : "ov_ni-"));
        }
        else
        {
            EXPECT_EQ(ReadFile(c.mInstalledProgram), Product());
        }
    }
    // The driver setup ran once, from its folder in the temporary folder with the UTF-8 name.
    EXPECT_EQ(Describe(mRoot + "/t\xc3\xa9").compare(0, 13, "folder ov_ni-"), 0);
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
        {mHome + "/.local/share/applications", 0700},
        {mHome + "/Desktop", 0700},
    };
    for (const auto& [path, mode] : modes)
        EXPECT_EQ(Mode(path), mode) << path;
    // Folders that were there already keep their modes.
    std::filesystem::remove_all("/opt/ov_ni");
    RemoveContents("/usr/local/share");
    RemoveContents("/etc/skel");
    for (const char* path : {"/opt/ov_ni", "/usr/local/share/applications", "/etc/skel/Desktop"})
        ASSERT_TRUE(mkdir(path, 0750) == 0 && chmod(path, 0750) == 0) << path;
    EXPECT_EQ(InstallOutcome(true, false, true), "");
    for (const char* path : {"/opt/ov_ni", "/usr/local/share/applications", "/etc/skel/Desktop"})
        EXPECT_EQ(Mode(path), 0750u) << path;
}

TEST_F(LinuxLayerTest, AllUsersFoldersNeedNoPublicDesktopWithoutItsShortcut)
{
    if (!InPrivateSystemFolders())
        GTEST_SKIP() << needsPrivateSystemFolders;
    for (const char* folder : {"/opt", "/usr/local/share", "/etc/skel"})
        RemoveContents(folder);
    EXPECT_EQ(InstallOutcome(true, false, false), "");
    EXPECT_EQ(Describe("/etc/skel"), "folder");
    ASSERT_EQ(mount(nullptr, "/etc/skel", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_EQ(InstallOutcome(true, false, false), "");
    EXPECT_EQ(InstallOutcome(true, false, true), failure::CreateLink);
    ASSERT_EQ(mount(nullptr, "/etc/skel", nullptr, MS_REMOUNT, nullptr), 0);
    EXPECT_EQ(Describe("/etc/skel"), "folder");
    EXPECT_EQ(ReadFile("/opt/ov_ni/ov_ni"), Product());
}

// Image-based systems link /opt and /usr/local into /var. A link that root owns, in a folder only
// root can change, to a folder that qualifies the same way, is part of a trusted path, with ways
// up ("..") in it too; a link that another user made, or one to a folder another user can
// change, is not.
TEST_F(LinuxLayerTest, AllUsersFoldersThroughRootsOwnLinksOnly)
{
    if (!InPrivateSystemFolders())
        GTEST_SKIP() << needsPrivateSystemFolders;
    const uid_t user = 12345;
    struct cCase
    {
        const char* mName;
        std::string mLink;
        std::string mTarget; // as the link says it
        uid_t mLinkOwner;
        std::string mUsersFolder; // a folder on the target's way that the user owns, if any
        const char* mText;
        std::string mWritten; // the file written through the link, when written
    };
    const cCase cases[] = {
        {"root's link to root's folder", "/usr/local/share/applications", "/opt/var/menus", 0, "", "",
         "/opt/var/menus/ov_ni.desktop"},
        {"root's relative link with ways up", "/usr/local/share/applications", "../../../opt/var/menus", 0, "", "",
         "/opt/var/menus/ov_ni.desktop"},
        {"root's link as the program folder", "/opt/ov_ni", "/opt/var/ov_ni", 0, "", "", "/opt/var/ov_ni/ov_ni"},
        {"another user's link", "/usr/local/share/applications", "/opt/var/menus", user, "", failure::CreateTargetFolder, ""},
        {"root's link to another user's folder", "/usr/local/share/applications", "/opt/var/menus", 0, "/opt/var/menus",
         failure::CreateTargetFolder, ""},
        {"root's link into another user's folder", "/usr/local/share/applications", "/opt/var/menus", 0, "/opt/var",
         failure::CreateTargetFolder, ""},
        {"another user's link as the program folder", "/opt/ov_ni", "/opt/var/ov_ni", user, "", failure::WriteTargetFolder, ""},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        for (const char* folder : {"/opt", "/usr/local/share", "/etc/skel"})
            RemoveContents(folder);
        const std::string real = c.mLink == "/opt/ov_ni" ? "/opt/var/ov_ni" : "/opt/var/menus";
        std::filesystem::create_directories(real);
        if (!c.mUsersFolder.empty())
        {
            ASSERT_EQ(chown(c.mUsersFolder.c_str(), user, user), 0);
        }
        ASSERT_EQ(symlink(c.mTarget.c_str(), c.mLink.c_str()), 0);
        ASSERT_EQ(lchown(c.mLink.c_str(), c.mLinkOwner, c.mLinkOwner), 0);
        EXPECT_EQ(InstallOutcome(true, false, false), c.mText);
        if (c.mWritten.empty())
        {
            EXPECT_EQ(Describe(real), "folder");
        }
        else
        {
            EXPECT_EQ(ReadFile(c.mWritten), c.mLink == "/opt/ov_ni" ? Product() : DesktopEntry("/opt/ov_ni/ov_ni"));
        }
    }
    for (const char* folder : {"/opt", "/usr/local/share", "/etc/skel"})
        RemoveContents(folder);
}

// Shortcuts on Linux: desktop entries that the Desktop Entry specification allows, or none.
#include "fixture.h"

#include "engine/failures.h"
#include "unit/install_outcome.h"

#include <filesystem>
#include <cstdlib>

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

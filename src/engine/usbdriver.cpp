#include "usbdriver.h"

#include "failures.h"
#include "payload.h"
#include "platform/platform.h"

void InstallUSBDrivers()
{
    std::wstring tempdir;
    if (!platform::GetTempFolder(tempdir))
        throw failure::AccessTempDirectory;
    // The setup program runs with the installer's rights, perhaps an administrator's: it goes
    // into a folder of its own that no other user can write to, not loose into a shared folder.
    std::wstring launchFolder;
    if (!platform::PrepareLaunchFolder(tempdir, launchFolder))
        throw failure::WriteTempDirectory;
    const std::wstring driverPath = launchFolder + L"CDM212364_Setup.exe";
    if (!platform::WriteProgramFile(driverPath, components_CDM212364_Setup_exe,
                                    uint32_t(components_CDM212364_Setup_exe_size), platform::eAudience::OwnerOnly))
    {
        // The folder made for the setup program is empty now; the temporary folder itself stays.
        if (launchFolder != tempdir)
            platform::RemoveEmptyFolder(launchFolder);
        throw failure::WriteTempDirectory;
    }
    platform::RunProgramAndWait(driverPath);
}

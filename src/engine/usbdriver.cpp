#include "usbdriver.h"

#include "failures.h"
#include "payload.h"
#include "platform/platform.h"

void InstallUSBDrivers()
{
    std::wstring tempdir;
    if (!platform::GetTempFolder(tempdir))
        throw failure::AccessTempDirectory;
    // The setup program may run with an administrator's rights: where the temporary folder may be
    // shared with other users, it goes into a new folder that no other user can enter.
    std::wstring launchFolder;
    if (!platform::PrepareLaunchFolder(tempdir, launchFolder))
        throw failure::WriteTempDirectory;
    const std::wstring driverPath = launchFolder + L"CDM212364_Setup.exe";
    if (!platform::WriteProgramFile(driverPath, components_CDM212364_Setup_exe, uint32_t(components_CDM212364_Setup_exe_size),
                                    launchFolder != tempdir))
        throw failure::WriteTempDirectory;
    platform::RunProgramAndWait(driverPath);
}

/*
 * Settles every path before the first write, then creates the program folder, unpacks the
 * executable into it and points the shortcuts at it. The driver setup comes last, so a failure
 * there leaves the program and its shortcuts installed. Each step reports failure by throwing,
 * which skips the steps after it.
 */
#include "install.h"

#include "extract.h"
#include "failures.h"
#include "payload.h"
#include "product.h"
#include "shortcut.h"
#include "usbdriver.h"

std::wstring GetKnownPath(platform::eKnownFolder FolderId)
{
    std::wstring path;
    if (!platform::GetKnownFolder(FolderId, path))
        throw failure::CreateTargetFolder;
    return path;
}

void DoInstall(bool Global, bool USBDrivers, bool DesktopIcon)
{
    using platform::eKnownFolder;
    const std::wstring separator(1, platform::PathSeparator);
    // Begins with the separator because known folders come without a trailing one.
    const std::wstring linkName = separator + constProgramname + platform::ShortcutSuffix;

    // GetKnownPath has made the parent by the time it returns; CreateFolder below relies on that,
    // as it makes one level only.
    const std::wstring targetFolder =
        GetKnownPath(Global ? eKnownFolder::ProgramFiles : eKnownFolder::UserProgramFiles) + separator + constProgramname;
    const std::wstring targetExecutablePath = targetFolder + separator + constProgramname + platform::ExecutableSuffix;
    const std::wstring startMenuLinkPath =
        GetKnownPath(Global ? eKnownFolder::CommonPrograms : eKnownFolder::Programs) + linkName;
    // Looked up even without a desktop shortcut, so every folder exists before anything is written.
    const std::wstring desktopLinkPath =
        GetKnownPath(Global ? eKnownFolder::PublicDesktop : eKnownFolder::Desktop) + linkName;

    // The first failure ends the installation; what earlier steps made stays as it is.
    if (!platform::CreateFolder(targetFolder))
        throw failure::CreateTargetFolder;
    WriteFileFromZipData(generated_ov_ni_exe_gz, generated_ov_ni_exe_gz_size, targetExecutablePath);
    CreateLink(targetExecutablePath, startMenuLinkPath);
    if (DesktopIcon)
        CreateLink(targetExecutablePath, desktopLinkPath);
    if (USBDrivers)
        InstallUSBDrivers();
}

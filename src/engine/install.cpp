#include "install.h"

#include "extract.h"
#include "failures.h"
#include "payload.h"
#include "product.h"
#include "shortcut.h"
#include "usbdriver.h"

#include <zlib.h>

namespace
{
std::wstring ProgramFolderIn(const std::wstring& ProgramFiles)
{
    return ProgramFiles + platform::PathSeparator + constProgramname;
}

std::wstring ProgramPathIn(const std::wstring& ProgramFolder)
{
    return ProgramFolder + platform::PathSeparator + constProgramname + platform::ExecutableSuffix;
}

// A little-endian 32-bit field of the gzip member's trailer.
uint32_t TrailerField(size_t OffsetFromEnd)
{
    const unsigned char* field = generated_ov_ni_exe_gz + generated_ov_ni_exe_gz_size - OffsetFromEnd;
    return uint32_t(field[0]) | uint32_t(field[1]) << 8 | uint32_t(field[2]) << 16 | uint32_t(field[3]) << 24;
}
} // namespace

std::wstring GetKnownPath(platform::eKnownFolder FolderId)
{
    std::wstring path;
    if (!platform::GetKnownFolder(FolderId, path))
        throw failure::CreateTargetFolder;
    return path;
}

void DoInstall(bool Global, bool USBDrivers, bool DesktopIcon)
{
    // Installations at the same time, by the same user or others, take turns.
    const platform::cInstallationLock lock;
    using platform::eKnownFolder;
    const std::wstring separator(1, platform::PathSeparator);
    const std::wstring linkName = separator + constProgramname + platform::ShortcutSuffix;

    const std::wstring targetFolder =
        ProgramFolderIn(GetKnownPath(Global ? eKnownFolder::ProgramFiles : eKnownFolder::UserProgramFiles));
    const std::wstring targetExecutablePath = ProgramPathIn(targetFolder);
    const std::wstring startMenuLinkPath =
        GetKnownPath(Global ? eKnownFolder::CommonPrograms : eKnownFolder::Programs) + linkName;
    // Looked up even without a desktop shortcut, so every folder exists before anything is written.
    const std::wstring desktopLinkPath =
        GetKnownPath(Global ? eKnownFolder::PublicDesktop : eKnownFolder::Desktop) + linkName;
    // A run that was cut short may have left files beside any of them, whatever it was asked to do.
    if (!platform::RemoveLeftoversOfEarlierRuns({targetExecutablePath, startMenuLinkPath, desktopLinkPath}))
        throw failure::WriteTargetFolder;

    // The first failure ends the installation; what earlier steps made stays as it is.
    if (platform::CreateFolder(targetFolder) == platform::eCreateFolder::Failed)
        throw failure::CreateTargetFolder;
    WriteFileFromZipData(generated_ov_ni_exe_gz, generated_ov_ni_exe_gz_size, targetExecutablePath);
    CreateLink(targetExecutablePath, startMenuLinkPath);
    if (DesktopIcon)
        CreateLink(targetExecutablePath, desktopLinkPath);
    if (USBDrivers)
        InstallUSBDrivers();
}

bool IsProductInPlace(bool Global)
{
    std::wstring programFiles;
    if (!platform::GetKnownFolder(Global ? platform::eKnownFolder::ProgramFiles : platform::eKnownFolder::UserProgramFiles,
                                  programFiles))
        return false;
    // The gzip member's trailer holds the product's CRC-32 and length.
    uLong crc = crc32(0, nullptr, 0);
    uint64_t length = 0;
    const bool read = platform::ReadFileInPieces(ProgramPathIn(ProgramFolderIn(programFiles)), [&](const void* Piece, size_t Size) {
        crc = crc32(crc, static_cast<const Bytef*>(Piece), uInt(Size));
        length += Size;
        return length <= ov_ni_unzipped_size;
    });
    return read && length == ov_ni_unzipped_size && crc == TrailerField(8) && length == TrailerField(4);
}

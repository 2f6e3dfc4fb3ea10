// The texts by which an installation fails. The installation functions throw them as
// `const char*`; only the callers of DoInstall catch them.
#pragma once

namespace failure
{
inline constexpr const char* CreateTargetFolder = "Unable to create target folder";
inline constexpr const char* WriteTargetFolder = "Unable to write to target folder";
inline constexpr const char* CreateLink = "Unable to create link";
inline constexpr const char* AccessTempDirectory = "Unable to access temp directory";
inline constexpr const char* WriteTempDirectory = "Unable to write to temp directory";
inline constexpr const char* FindInstallationProcess = "Unable to find installation process";
inline constexpr const char* SwitchToAdminRights = "Unable to switch to admin rights";
inline constexpr const char* InstallationProcessFailed = "Installation process failed";
// Anything that is not one of the texts above, such as running out of memory.
inline constexpr const char* Unexpected = "Installation stopped by an unexpected error";
} // namespace failure

// The shortcuts that start the installed program: a shell link on Windows, a desktop entry on Linux.
#pragma once

#include <string>

namespace platform
{

// Appended to the product name for a shortcut.
extern const wchar_t* const ShortcutSuffix;

// Saves a shortcut at LinkPath that starts Target, replacing one of the same name. The folder
// must exist.
bool SaveShortcut(const std::wstring& Target, const std::wstring& LinkPath);

} // namespace platform

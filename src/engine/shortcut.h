// Shell shortcuts to the installed program.
#pragma once

#include <string>

// Saves a shortcut at TargetLink that starts SourceFile. Throws "Unable to create link".
void CreateLink(const std::wstring& SourceFile, const std::wstring& TargetLink);

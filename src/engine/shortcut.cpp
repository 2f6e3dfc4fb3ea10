/*
 * Turns a failed shortcut save into an exception that ends DoInstall.
 */
#include "shortcut.h"

#include "failures.h"
#include "platform/platform.h"

void CreateLink(const std::wstring& SourceFile, const std::wstring& TargetLink)
{
    if (!platform::SaveShortcut(SourceFile, TargetLink))
        throw failure::CreateLink;
}

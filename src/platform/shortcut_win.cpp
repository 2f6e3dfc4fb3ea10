// Shortcuts on Windows: shell links, saved through the shell's own COM object.
#include "platform.h"
#include "platform_win.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

namespace platform
{

const wchar_t* const ShortcutSuffix = L".lnk";

// Saved under a name of its own and moved into place, so that installations at the same time
// never write one file together, and no half-written shortcut is ever under the final name.
bool SaveShortcut(const std::wstring& Target, const std::wstring& LinkPath)
{
    const std::wstring temporary = win::OwnNameBeside(LinkPath, win::eOwnFile::Temporary);
    Microsoft::WRL::ComPtr<IShellLinkW> shellLink;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&shellLink))))
        return false;
    shellLink->SetPath(Target.c_str());
    Microsoft::WRL::ComPtr<IPersistFile> persistFile;
    const bool saved = SUCCEEDED(shellLink.As(&persistFile)) && SUCCEEDED(persistFile->Save(temporary.c_str(), TRUE));
    if (saved && win::MoveIntoPlace(temporary, LinkPath))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

} // namespace platform

// Shortcuts on Windows: shell links, made by the shell's own COM object.
#include "platform.h"
#include "platform_win.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

namespace platform
{

const wchar_t* const ShortcutSuffix = L".lnk";

namespace
{
// The bytes of a memory stream, readable while their holder lives.
class cStreamBytes
{
public:
    explicit cStreamBytes(IStream* Stream)
    {
        STATSTG status{};
        if (FAILED(GetHGlobalFromStream(Stream, &mMemory)) || FAILED(Stream->Stat(&status, STATFLAG_NONAME)) ||
            status.cbSize.QuadPart > UINT32_MAX)
            return;
        mSize = uint32_t(status.cbSize.QuadPart);
        mBytes = GlobalLock(mMemory);
    }
    ~cStreamBytes()
    {
        if (mBytes != nullptr)
            GlobalUnlock(mMemory);
    }
    cStreamBytes(const cStreamBytes&) = delete;
    cStreamBytes& operator=(const cStreamBytes&) = delete;

    const void* Bytes() const { return mBytes; }
    uint32_t Size() const { return mSize; }

private:
    HGLOBAL mMemory = nullptr;
    const void* mBytes = nullptr;
    uint32_t mSize = 0;
};
} // namespace

// The shell link saves itself into memory, and its bytes are written as a program file is: under
// a name of its own, held until moved into place, so that installations at the same time never
// write one file together, and no half-written shortcut is ever under the final name.
bool SaveShortcut(const std::wstring& Target, const std::wstring& LinkPath)
{
    Microsoft::WRL::ComPtr<IShellLinkW> shellLink;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&shellLink))))
        return false;
    shellLink->SetPath(Target.c_str());
    Microsoft::WRL::ComPtr<IPersistStream> persistStream;
    Microsoft::WRL::ComPtr<IStream> stream;
    if (FAILED(shellLink.As(&persistStream)) || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
        FAILED(persistStream->Save(stream.Get(), TRUE)))
        return false;
    const cStreamBytes link(stream.Get());
    return link.Bytes() != nullptr && WriteProgramFile(LinkPath, link.Bytes(), link.Size());
}

} // namespace platform

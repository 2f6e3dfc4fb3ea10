// The Linux layer's start-up and end, and what its files share: descriptors that close
// themselves, and the conversion between the installer's text and the file system's bytes.
#include "platform.h"
#include "platform_posix.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <wx/strconv.h>

namespace platform
{

namespace posix
{
cFileDescriptor::~cFileDescriptor()
{
    Close();
}

bool cFileDescriptor::Close()
{
    const bool closed = !IsValid() || close(mDescriptor) == 0;
    mDescriptor = -1;
    return closed;
}

// Every wide text here comes from FromUtf8 or from the program's own constants, so the conversion
// cannot fail; if it ever did, the empty path that results fails every use instead of naming
// another file.
std::string ToUtf8(const std::wstring& Text)
{
    const size_t length = wxConvUTF8.FromWChar(nullptr, 0, Text.data(), Text.size());
    if (length == wxCONV_FAILED)
        return {};
    std::string bytes(length, '\0');
    wxConvUTF8.FromWChar(&bytes[0], length, Text.data(), Text.size());
    return bytes;
}

// The toolkit's conversion refuses stray bytes but reads some overlong forms (E0 80 AF as "/"),
// so the text must also give back exactly the bytes it came from.
bool FromUtf8(const std::string& Bytes, std::wstring& Text)
{
    const size_t length = wxConvUTF8.ToWChar(nullptr, 0, Bytes.data(), Bytes.size());
    if (length == wxCONV_FAILED)
        return false;
    std::wstring text(length, L'\0');
    wxConvUTF8.ToWChar(&text[0], length, Bytes.data(), Bytes.size());
    if (ToUtf8(text) != Bytes)
        return false;
    Text = std::move(text);
    return true;
}

} // namespace posix

// A program may be started with a standard descriptor closed. The first file it opened would then
// take that number, and whatever is written to standard error (a diagnostic of the toolkit, say)
// would land in the program being installed; a started program would get the toolkit's pipes as
// its standard streams. So /dev/null takes every missing one before anything else opens a file.
void StartUp()
{
    for (int stream = 0; stream <= 2; ++stream)
        if (fcntl(stream, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDWR) != stream)
            return;
}

void InitializeShellOnThread()
{
}

void ExitProcess(int Code)
{
    std::fflush(nullptr);
    _exit(Code);
}

} // namespace platform

// Asks a top-level window to close, as its title bar's close button or Alt+F4 would, and waits
// until the window has handled the request; whether the window went is for the caller to see.
//   post_close.exe <window title>
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: post_close.exe <window title>\n");
        return 2;
    }
    HWND window = FindWindowW(nullptr, argv[1]);
    if (window == nullptr)
    {
        std::fprintf(stderr, "no window with that title\n");
        return 1;
    }
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 30000, &result))
    {
        std::fprintf(stderr, "the window did not handle the request\n");
        return 1;
    }
    return 0;
}

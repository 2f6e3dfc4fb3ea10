// Reads a running program's window as a screen reader does, through the system's accessibility
// entry point (AccessibleObjectFromWindow): one line per child window that has a name,
//   name|role|states|default action|description
// and, with --default-action NAME, first performs the default action of the object of that name.
//   accessibility_probe.exe <window title> [--default-action <name>]
// Windows whose object the system cannot give are left out. Exit codes: 0 read, 1 usage or no
// such window or object, 3 the system gave no object for any window (the HRESULT is printed), so
// that the caller can say that the system cannot carry the call.
#include "accessibility_read.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
std::wstring Wide(const char* Text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, Text, -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1)
        MultiByteToWideChar(CP_UTF8, 0, Text, -1, &wide[0], length);
    return wide;
}

BOOL CALLBACK Collect(HWND Window, LPARAM Windows)
{
    reinterpret_cast<std::vector<HWND>*>(Windows)->push_back(Window);
    return TRUE;
}
} // namespace

using namespace accessibility_read;

int main(int argc, char** argv)
{
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--default-action"))
    {
        std::fprintf(stderr, "usage: accessibility_probe.exe <window title> [--default-action <name>]\n");
        return 1;
    }
    CoInitialize(nullptr);
    const HWND top = FindWindowW(nullptr, Wide(argv[1]).c_str());
    if (!top)
    {
        std::fprintf(stderr, "no window titled %s\n", argv[1]);
        return 1;
    }
    std::vector<HWND> windows;
    EnumChildWindows(top, Collect, reinterpret_cast<LPARAM>(&windows));

    bool acted = argc == 2;
    HRESULT failure = S_OK;
    bool anyObject = false;
    for (HWND window : windows)
    {
        IAccessible* object = nullptr;
        const HRESULT result =
            AccessibleObjectFromWindow(window, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&object));
        if (result != S_OK || !object)
        {
            failure = result;
            continue;
        }
        anyObject = true;
        const std::string name = Text(object, &IAccessible::get_accName);
        if (!acted && name == argv[3])
        {
            const HRESULT done = object->accDoDefaultAction(Self());
            if (done != S_OK)
                std::printf("accDoDefaultAction failed: 0x%08lx\n", static_cast<unsigned long>(done));
            acted = true;
        }
        else if (argc == 2 && !name.empty())
            std::printf("%s\n", Line(object).c_str());
        object->Release();
    }
    if (!anyObject)
    {
        std::printf("AccessibleObjectFromWindow failed: 0x%08lx\n", static_cast<unsigned long>(failure));
        return 3;
    }
    if (!acted)
    {
        std::fprintf(stderr, "no object named %s\n", argv[3]);
        return 1;
    }
    return 0;
}

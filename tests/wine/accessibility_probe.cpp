// Reads a running program's window as a screen reader does, through the system's accessibility
// entry point (AccessibleObjectFromWindow): one line per child window that has a name,
//   name|role|states|default action|description
// and, with --default-action NAME, first performs the default action of the object of that name.
//   accessibility_probe.exe <window title> [--default-action <name>]
// Windows whose object the system cannot give are left out. Exit codes: 0 read, 1 usage or no
// such window or object, 3 the system gave no object for any window (the HRESULT is printed), so
// that the caller can say that the system cannot carry the call.
#include <windows.h>

#include <oleacc.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
std::string Narrow(const wchar_t* Text)
{
    if (!Text)
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, Text, -1, &narrow[0], length, nullptr, nullptr);
    return narrow;
}

std::wstring Wide(const char* Text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, Text, -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1)
        MultiByteToWideChar(CP_UTF8, 0, Text, -1, &wide[0], length);
    return wide;
}

// The object itself, as opposed to one of its parts.
VARIANT Self()
{
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
}

// A text property of the object itself; empty when it has none.
template <typename Getter> std::string Text(IAccessible* Object, Getter Get)
{
    BSTR text = nullptr;
    std::string result;
    if ((Object->*Get)(Self(), &text) == S_OK)
        result = Narrow(text);
    SysFreeString(text);
    return result;
}

// A number property of the object itself (role, state); -1 when it has none.
template <typename Getter> long Number(IAccessible* Object, Getter Get)
{
    VARIANT number;
    VariantInit(&number);
    return (Object->*Get)(Self(), &number) == S_OK && number.vt == VT_I4 ? number.lVal : -1;
}

std::string Role(IAccessible* Object)
{
    const long role = Number(Object, &IAccessible::get_accRole);
    switch (role)
    {
    case ROLE_SYSTEM_CHECKBUTTON:
        return "check box";
    case ROLE_SYSTEM_RADIOBUTTON:
        return "radio button";
    case ROLE_SYSTEM_STATICTEXT:
        return "static text";
    case ROLE_SYSTEM_PUSHBUTTON:
        return "push button";
    default:
        return "role " + std::to_string(role);
    }
}

std::string States(IAccessible* Object)
{
    const long state = Number(Object, &IAccessible::get_accState);
    const std::pair<long, const char*> names[] = {
        {STATE_SYSTEM_CHECKED, "checked"},     {STATE_SYSTEM_UNAVAILABLE, "unavailable"},
        {STATE_SYSTEM_FOCUSABLE, "focusable"}, {STATE_SYSTEM_FOCUSED, "focused"},
        {STATE_SYSTEM_READONLY, "read-only"},
    };
    std::string states;
    for (const auto& [flag, name] : names)
        if (state != -1 && (state & flag))
            states += (states.empty() ? "" : " ") + std::string(name);
    return states;
}

BOOL CALLBACK Collect(HWND Window, LPARAM Windows)
{
    reinterpret_cast<std::vector<HWND>*>(Windows)->push_back(Window);
    return TRUE;
}
} // namespace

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
            std::printf("%s|%s|%s|%s|%s\n", name.c_str(), Role(object).c_str(), States(object).c_str(),
                        Text(object, &IAccessible::get_accDefaultAction).c_str(),
                        Text(object, &IAccessible::get_accDescription).c_str());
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

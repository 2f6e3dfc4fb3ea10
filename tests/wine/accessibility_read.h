// Reads an accessible object as a screen reader does, for the Wine tests: one line
//   name|role|states|default action|description
// of the object itself. Shared by accessibility_probe.cpp (from another process) and
// accessibility_inprocess.cpp (in the installer window's own process).
#pragma once

#include <windows.h>

#include <oleacc.h>

#include <string>
#include <utility>

namespace accessibility_read
{
inline std::string Narrow(const wchar_t* Text)
{
    if (!Text)
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, Text, -1, &narrow[0], length, nullptr, nullptr);
    return narrow;
}

// The object itself, as opposed to one of its parts.
inline VARIANT Self()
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

inline std::string Role(IAccessible* Object)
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

inline std::string States(IAccessible* Object)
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

inline std::string Line(IAccessible* Object)
{
    return Text(Object, &IAccessible::get_accName) + "|" + Role(Object) + "|" + States(Object) + "|" +
           Text(Object, &IAccessible::get_accDefaultAction) + "|" + Text(Object, &IAccessible::get_accDescription);
}
} // namespace accessibility_read

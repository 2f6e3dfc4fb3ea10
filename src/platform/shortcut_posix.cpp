// Shortcuts on Linux: desktop entries, written as the Desktop Entry specification allows or not
// at all.
#include "platform.h"
#include "platform_posix.h"

#include <algorithm>

namespace platform
{

const wchar_t* const ShortcutSuffix = L".desktop";

namespace
{
// The desktop entry form of an Exec argument: quoted, with the characters that are special
// inside quotes escaped, then escaped once more as a string value; a literal % is doubled and
// line breaks become escapes, so a path cannot add lines to the entry.
std::string QuoteExecArgument(const std::string& Argument)
{
    std::string quoted = "\"";
    for (const char c : Argument)
    {
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        if (c == '\\')
            quoted += "\\\\\\";
        if (c == '\n' || c == '\t' || c == '\r')
            quoted += c == '\n' ? "\\n" : c == '\t' ? "\\t" : "\\r";
        else
            quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return quoted + "\"";
}
} // namespace

bool SaveShortcut(const std::wstring& Target, const std::wstring& LinkPath)
{
    // A string value of a desktop entry may hold no control characters but those it has escapes
    // for: an entry with another one is invalid, and launchers refuse it.
    const std::string target = posix::ToUtf8(Target);
    if (std::any_of(target.begin(), target.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == '\x7f';
        }))
        return false;
    const std::wstring name = SplitPath(LinkPath).mName;
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" +
                              posix::ToUtf8(name.substr(0, name.size() - std::wstring(ShortcutSuffix).size())) +
                              "\nExec=" + QuoteExecArgument(target) + "\n";
    // Launchers run desktop entries on the desktop only when they are executable, as program
    // files are written.
    return WriteProgramFile(LinkPath, entry.data(), uint32_t(entry.size()));
}

} // namespace platform

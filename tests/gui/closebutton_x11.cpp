#include "closebutton.h"

#include <wx/utils.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>
#include <stdexcept>

namespace
{
// The Motif hints that GTK sets for a window's functions; the close function is one bit of them.
constexpr long MotifHintsFunctions = 1;
constexpr long MotifFunctionAll = 1;
constexpr long MotifFunctionClose = 32;

// The top-level X window that bears the title: without a window manager it is a child of the root.
Window FindByTitle(Display* XDisplay, const wxString& Title)
{
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(XDisplay, DefaultRootWindow(XDisplay), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && found == 0; ++i)
    {
        char* name = nullptr;
        if (XFetchName(XDisplay, children[i], &name) && name != nullptr)
        {
            if (Title == wxString::FromUTF8(name))
                found = children[i];
            XFree(name);
        }
    }
    XFree(children);
    return found;
}
} // namespace

bool IsCloseButtonEnabled(const wxTopLevelWindow& Window)
{
    // The toolkit's own connection, so that the hints it has just set are read back in order.
    Display* display = wxGetX11Display();
    const ::Window window = FindByTitle(display, Window.GetTitle());
    if (window == 0)
        throw std::runtime_error("no X window titled " + Window.GetTitle().utf8_string());
    const Atom hintsAtom = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, hintsAtom, 0, 5, False, hintsAtom, &type, &format, &count, &remaining,
                           &data) != Success ||
        data == nullptr)
        return true; // no hints: the window manager offers every function
    long hints[5] = {};
    std::memcpy(hints, data, sizeof(long) * (count < 5 ? count : 5));
    XFree(data);
    if (!(hints[0] & MotifHintsFunctions))
        return true;
    // With the "all" bit the listed functions are the ones taken away.
    const bool listed = hints[1] & MotifFunctionClose;
    return (hints[1] & MotifFunctionAll) ? !listed : listed;
}

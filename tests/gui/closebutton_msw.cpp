#include "closebutton.h"

#include <windows.h>

bool IsCloseButtonEnabled(const wxTopLevelWindow& Window)
{
    // The toolkit greys the Close entry of the system menu, and Windows the button with it.
    HMENU menu = ::GetSystemMenu(static_cast<HWND>(Window.GetHandle()), FALSE);
    return menu != nullptr && !(::GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & (MF_DISABLED | MF_GRAYED));
}

// Whether the title bar's close button of a shown top-level window is enabled, as the window
// manager is told. One implementation per toolkit: closebutton_x11.cpp, closebutton_msw.cpp.
#pragma once

#include <wx/toplevel.h>

bool IsCloseButtonEnabled(const wxTopLevelWindow& Window);

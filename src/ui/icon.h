// The window icon: the icon resource where the platform has resources, the same picture drawn
// from res/icon.svg where it has none. CMake builds one of icon_msw.cpp and icon_gtk.cpp.
#pragma once

#include <wx/icon.h>

wxIcon LoadWindowIcon();

#include "icon.h"

#include "window_icon_svg.h"

#include <wx/bmpbndl.h>

wxIcon LoadWindowIcon()
{
    // The size of the picture in the Windows resource, so both show the same pixels.
    const wxSize size(128, 128);
    return wxBitmapBundle::FromSVG(windowIconSvg, size).GetIcon(size);
}

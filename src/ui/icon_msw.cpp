/*
 * Loads the window icon by name from the program's embedded resources.
 */
#include "icon.h"

wxIcon LoadWindowIcon()
{
    return wxIcon("MAINICON", wxBITMAP_TYPE_ICO_RESOURCE);
}

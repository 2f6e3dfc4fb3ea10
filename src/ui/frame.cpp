#include "frame.h"

cFrame::cFrame() : wxFrame(nullptr, 0, "ov_ni 2.8 Software Installer")
{
}

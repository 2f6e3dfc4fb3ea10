// The product this installer puts on the machine.
#pragma once

#include "ov_ni_version.h"

inline constexpr const wchar_t* constProgramname = L"ov_ni";
inline constexpr const char* constProgramVersion = OV_NI_VERSION;

// The product this installer puts on the machine.
#pragma once

inline constexpr const wchar_t* constProgramname = L"ov_ni";
inline constexpr const char* constProgramVersion = "2.8";

// The files the installer carries inside its own image, compiled in from generated headers.
#pragma once

#include <cstdint>

// The product executable as one gzip member, and its length once inflated.
extern const unsigned char generated_ov_ni_exe_gz[];
extern const int32_t generated_ov_ni_exe_gz_size;
extern const uint32_t ov_ni_unzipped_size;

// The driver setup program, byte for byte.
extern const unsigned char components_CDM212364_Setup_exe[];
extern const int32_t components_CDM212364_Setup_exe_size;

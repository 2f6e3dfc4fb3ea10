// Inflating the embedded product executable and writing it to its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Inflates the gzip member Data into exactly ExpectedSize bytes. Null unless the member ends
// there and its trailer's CRC-32 and length match what was inflated.
std::unique_ptr<unsigned char[]> InflateGzipMember(const unsigned char* Data, int32_t DataSize,
                                                   uint32_t ExpectedSize);

// Writes the product executable inflated from Data to TargetPath. Throws
// "Unable to write to target folder"; then nothing at TargetPath has changed.
void WriteFileFromZipData(const unsigned char* Data, int32_t DataSize, const std::wstring& TargetPath);

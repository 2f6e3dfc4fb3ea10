// Inflating the embedded product executable and writing it to its place, piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The inflated content is handed on in pieces of this many bytes, the last one shorter. Small
// enough to stay in the processor's cache between inflating a piece and copying it into the
// file, large enough that the calls per piece do not count (measured: 64 KiB to 4 MiB).
inline constexpr size_t inflatePieceSize = size_t(256) << 10;

// Receives one piece of inflated content; false stops the inflation.
using InflatedPieceSink = std::function<bool(const unsigned char* Piece, size_t Size)>;

// Inflates the gzip member Data and hands its content to Sink in pieces. True only when the
// member is exactly ExpectedSize bytes long, its trailer's CRC-32 and length match, nothing
// follows it, and Sink took every piece. A damaged member is found only as far as it is read,
// so Sink may have received pieces when the answer is false.
bool InflateGzipMember(const unsigned char* Data, int32_t DataSize, uint32_t ExpectedSize,
                       const InflatedPieceSink& Sink);

// Inflates Data into a program file at TargetPath, which is replaced only once the whole member
// has been checked. False when the member or the write fails; then nothing at TargetPath has changed.
bool InflateGzipMemberToFile(const unsigned char* Data, int32_t DataSize, uint32_t ExpectedSize,
                             const std::wstring& TargetPath);

// Writes the product executable inflated from Data to TargetPath. Throws
// "Unable to write to target folder"; then nothing at TargetPath has changed.
void WriteFileFromZipData(const unsigned char* Data, int32_t DataSize, const std::wstring& TargetPath);

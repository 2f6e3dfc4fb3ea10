// Gzip members and contents made in the tests, for the extraction's checks on both the
// recording and the real platform layer.
#pragma once

#include "engine/extract.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

// The whole content in memory, for checking what an installation wrote. Null unless the member
// passes the checks of the inflation that hands it on in pieces.
inline std::unique_ptr<unsigned char[]> InflateGzipMember(const unsigned char* Data, int32_t DataSize,
                                                          uint32_t ExpectedSize)
{
    std::unique_ptr<unsigned char[]> content(new unsigned char[ExpectedSize]);
    size_t filled = 0;
    const bool intact = InflateGzipMember(Data, DataSize, ExpectedSize, [&](const unsigned char* Piece, size_t Size) {
        std::memcpy(content.get() + filled, Piece, Size);
        filled += Size;
        return true;
    });
    return intact ? std::move(content) : nullptr;
}

using Bytes = std::vector<unsigned char>;

inline Bytes Compress(const std::string& Content, int WindowBits)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, WindowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&stream, uLong(Content.size())) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Content.data()));
    stream.avail_in = uInt(Content.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline Bytes Gzip(const std::string& Content)
{
    return Compress(Content, 15 + 16);
}

// Content of exactly Size bytes that deflate cannot shrink to nothing: numbers from a
// pseudo-random sequence.
inline std::string ContentOfSize(size_t Size)
{
    std::string content;
    for (uint32_t state = 1; content.size() < Size; state = state * 1103515245u + 12345u)
        content += std::to_string(state >> 16) + ",";
    content.resize(Size);
    return content;
}

// The pieces a member of Size bytes is handed on in: full ones, then the rest if any.
inline std::vector<size_t> ExpectedPieces(size_t Size)
{
    std::vector<size_t> pieces(Size / inflatePieceSize, inflatePieceSize);
    if (Size % inflatePieceSize != 0)
        pieces.push_back(Size % inflatePieceSize);
    return pieces;
}

// A member several pieces long whose last compressed block, a few bytes before the 8-byte
// trailer, is damaged: found only after the earlier pieces have been handed on.
inline Bytes WithCorruptedLastBlock(Bytes Member)
{
    Member.at(Member.size() - 8 - 3) ^= 0x55;
    return Member;
}

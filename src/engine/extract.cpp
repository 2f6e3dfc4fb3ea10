#include "extract.h"

#include "failures.h"
#include "payload.h"
#include "platform/platform.h"

#include <memory>

#define ZLIB_CONST
#include <zlib.h>

namespace
{
// Ends zlib's inflater on every path.
class cInflater
{
public:
    cInflater() = default;
    ~cInflater()
    {
        if (mStarted)
            inflateEnd(&mStream);
    }
    cInflater(const cInflater&) = delete;
    cInflater& operator=(const cInflater&) = delete;

    // Gzip only: a bare zlib stream or raw deflate data is not the payload.
    bool Start(const unsigned char* Data, uint32_t DataSize)
    {
        mStarted = inflateInit2(&mStream, MAX_WBITS + 16) == Z_OK;
        mStream.next_in = Data;
        mStream.avail_in = DataSize;
        return mStarted;
    }

    z_stream mStream{};

private:
    bool mStarted = false;
};
} // namespace

bool InflateGzipMember(const unsigned char* Data, int32_t DataSize, uint32_t ExpectedSize,
                       const InflatedPieceSink& Sink)
{
    cInflater inflater;
    z_stream& stream = inflater.mStream;
    if (DataSize < 0 || !inflater.Start(Data, uint32_t(DataSize)))
        return false;
    // Straight from the embedded bytes into one reused piece: no copy of the input, and the
    // memory used does not grow with the product.
    const std::unique_ptr<unsigned char[]> piece(new unsigned char[inflatePieceSize]);
    uint64_t inflated = 0;
    int result = Z_OK;
    while (result == Z_OK)
    {
        stream.next_out = piece.get();
        stream.avail_out = uInt(inflatePieceSize);
        result = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = inflatePieceSize - stream.avail_out;
        inflated += produced;
        if (inflated > ExpectedSize || (produced > 0 && !Sink(piece.get(), produced)))
            return false;
    }
    // At the end of the member zlib has checked the trailer's CRC-32 and length against what it
    // inflated; the member must also be all of the block.
    return result == Z_STREAM_END && stream.avail_in == 0 && inflated == ExpectedSize;
}

bool InflateGzipMemberToFile(const unsigned char* Data, int32_t DataSize, uint32_t ExpectedSize,
                             const std::wstring& TargetPath)
{
    // The pieces go to a temporary file, which takes the target's place only after the whole
    // member has passed its checks: a damaged payload never replaces a working installation.
    platform::cProgramFileWriter file(TargetPath);
    return InflateGzipMember(Data, DataSize, ExpectedSize,
                             [&](const unsigned char* Piece, size_t Size) { return file.Write(Piece, Size); }) &&
           file.Commit();
}

void WriteFileFromZipData(const unsigned char* Data, int32_t DataSize, const std::wstring& TargetPath)
{
    if (!InflateGzipMemberToFile(Data, DataSize, ov_ni_unzipped_size, TargetPath))
        throw failure::WriteTargetFolder;
}

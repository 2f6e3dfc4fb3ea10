#include "extract.h"

#include "failures.h"
#include "payload.h"
#include "platform/platform.h"

#include <wx/mstream.h>
#include <wx/zstream.h>

namespace
{
// A gzip member: a header of at least 10 bytes, the compressed blocks, then the CRC-32 and the
// length of the content, both little-endian.
constexpr int32_t gzipMinimumSize = 10 + 2 + 8;

uint32_t ReadLittleEndian32(const unsigned char* Bytes)
{
    return uint32_t(Bytes[0]) | uint32_t(Bytes[1]) << 8 | uint32_t(Bytes[2]) << 16 | uint32_t(Bytes[3]) << 24;
}

bool StreamEndsHere(wxInputStream& Stream)
{
    char extra;
    Stream.Read(&extra, 1);
    return Stream.LastRead() == 0 && Stream.GetLastError() == wxSTREAM_EOF;
}
} // namespace

std::unique_ptr<unsigned char[]> InflateGzipMember(const unsigned char* Data, int32_t DataSize,
                                                   uint32_t ExpectedSize)
{
    if (DataSize < gzipMinimumSize)
        return nullptr;
    wxMemoryInputStream memdata(Data, size_t(DataSize));
    wxZlibInputStream instream(memdata, wxZLIB_GZIP);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[ExpectedSize]);
    // Reading on to the end makes zlib check the trailer's CRC-32 and length; the length must
    // also stand in the block's last bytes, so that nothing follows the member.
    if (!instream.ReadAll(buffer.get(), ExpectedSize) || !StreamEndsHere(instream) ||
        ReadLittleEndian32(Data + DataSize - 4) != ExpectedSize)
        return nullptr;
    return buffer;
}

void WriteFileFromZipData(const unsigned char* Data, int32_t DataSize, const std::wstring& TargetPath)
{
    // Check the whole member before touching the target, so a damaged payload never replaces
    // a working installation.
    const std::unique_ptr<unsigned char[]> buffer = InflateGzipMember(Data, DataSize, ov_ni_unzipped_size);
    if (!buffer ||
        !platform::WriteProgramFile(TargetPath, buffer.get(), ov_ni_unzipped_size, platform::eAudience::Everyone))
        throw failure::WriteTargetFolder;
}

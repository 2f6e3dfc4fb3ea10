// Inflating the product payload: only a whole, intact gzip member of the expected length passes.
#include "engine/extract.h"
#include "engine/failures.h"
#include "engine/payload.h"
#include "fake_platform.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace
{
using Bytes = std::vector<unsigned char>;

Bytes Compress(const std::string& Content, int WindowBits)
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

Bytes Gzip(const std::string& Content)
{
    return Compress(Content, 15 + 16);
}

std::string Content()
{
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content += std::to_string(i * 7919 % 10007) + ",";
    return content;
}

bool Inflates(const Bytes& Member, uint32_t ExpectedSize)
{
    return InflateGzipMember(Member.data(), int32_t(Member.size()), ExpectedSize) != nullptr;
}
} // namespace

TEST(Extract, IntactMemberInflatesToItsContent)
{
    const std::string content = Content();
    const Bytes member = Gzip(content);
    const auto inflated = InflateGzipMember(member.data(), int32_t(member.size()), uint32_t(content.size()));
    ASSERT_TRUE(inflated);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inflated.get()), content.size()), content);
}

TEST(Extract, DamagedOrMismatchedMembersAreRefused)
{
    const std::string content = Content();
    const uint32_t size = uint32_t(content.size());
    const Bytes good = Gzip(content);

    Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
    Bytes withoutTrailer(good.begin(), good.end() - 8);
    Bytes corruptedData = good;
    corruptedData[good.size() / 2] ^= 0x55;
    Bytes corruptedCrc = good;
    corruptedCrc[good.size() - 8] ^= 0x01;
    Bytes corruptedLength = good;
    corruptedLength[good.size() - 1] ^= 0x01;
    Bytes trailingGarbage = good;
    trailingGarbage.insert(trailingGarbage.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});

    struct cCase
    {
        const char* mName;
        Bytes mMember;
        uint32_t mExpectedSize;
    };
    const cCase cases[] = {
        {"truncated", truncated, size},
        {"without trailer", withoutTrailer, size},
        {"corrupted data", corruptedData, size},
        {"corrupted CRC", corruptedCrc, size},
        {"corrupted length", corruptedLength, size},
        {"followed by garbage", trailingGarbage, size},
        {"longer than expected", good, size - 1},
        {"shorter than expected", good, size + 1},
        {"zlib stream, not gzip", Compress(content, 15), size},
        {"raw deflate, not gzip", Compress(content, -15), size},
        {"empty", Bytes(), 0},
    };
    for (const cCase& c : cases)
        EXPECT_FALSE(Inflates(c.mMember, c.mExpectedSize)) << c.mName;
}

TEST(Extract, DamagedPayloadWritesNothing)
{
    gFakePlatform.Reset();
    Bytes payload(generated_ov_ni_exe_gz, generated_ov_ni_exe_gz + generated_ov_ni_exe_gz_size);
    payload[payload.size() / 2] ^= 0x55;
    EXPECT_THROW(
        {
            try
            {
                WriteFileFromZipData(payload.data(), int32_t(payload.size()), L"C:\\p\\ov_ni.exe");
            }
            catch (const char* text)
            {
                EXPECT_STREQ(text, failure::WriteTargetFolder);
                throw;
            }
        },
        const char*);
    EXPECT_TRUE(gFakePlatform.mCalls.empty());
}

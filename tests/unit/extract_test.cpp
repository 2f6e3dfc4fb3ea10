// Inflating the product payload: only a whole, intact gzip member of the expected length passes.
#include "engine/extract.h"
#include "engine/failures.h"
#include "engine/payload.h"
#include "fake_platform.h"
#include "gzip_members.h"

#include <gtest/gtest.h>

namespace
{
// Builds the same text of 20000 numbers on every run, beginning "0,7919,5831,": for i = 2, 15838 %
// 10007 = 5831. The largest product, 19999 · 7919, is about 158 million and fits an int.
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
    // Fatal, because the next line reads through the pointer.
    ASSERT_TRUE(inflated);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(inflated.get()), content.size()), content);
}

TEST(Extract, DamagedOrMismatchedMembersAreRefused)
{
    const std::string content = Content();
    const uint32_t size = uint32_t(content.size());
    const Bytes good = Gzip(content);

    Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
    // A gzip member ends in 8 bytes: the CRC-32 of the content, then its length, 4 bytes each with
    // the lowest first. So size - 8 below is the first byte of the CRC and size - 1 the highest
    // byte of the length.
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
    // The intact member is refused too if its content is one byte longer or shorter than
    // announced. Window bits of 15 give a zlib stream and -15 raw deflate, the same data without
    // the gzip frame. The empty input announces length 0, so a match of lengths alone must not let
    // it pass.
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
    // EXPECT_THROW checks only the type of the exception. The inner handler therefore compares the
    // text and throws it on, so that the outer check still sees it.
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
    // The fake records a program file among its calls only at Commit, so an empty list means that
    // nothing took its place at the target.
    EXPECT_TRUE(gFakePlatform.mCalls.empty());
}

namespace
{
const wchar_t* const targetPath = L"C:\\p\\ov_ni.exe";

bool InflatesToFile(const Bytes& Member, uint32_t ExpectedSize)
{
    return InflateGzipMemberToFile(Member.data(), int32_t(Member.size()), ExpectedSize, targetPath);
}
} // namespace

TEST(Extract, ContentIsWrittenInFullPiecesAndTheRest)
{
    // The edges of the division into pieces: an exact multiple, one byte over it, one byte short
    // of a single piece, and a single byte.
    const size_t sizes[] = {3 * inflatePieceSize, 3 * inflatePieceSize + 1, inflatePieceSize - 1, 1};
    for (const size_t size : sizes)
    {
        SCOPED_TRACE(size);
        gFakePlatform.Reset();
        const std::string content = ContentOfSize(size);
        ASSERT_TRUE(InflatesToFile(Gzip(content), uint32_t(size)));
        ASSERT_EQ(gFakePlatform.mProgramFiles.size(), 1u);
        EXPECT_EQ(gFakePlatform.mProgramFiles[0].mPieces, ExpectedPieces(size));
        EXPECT_TRUE(gFakePlatform.mProgramFiles[0].mCommitted);
        ASSERT_EQ(gFakePlatform.mWrittenFiles.size(), 1u);
        // Compared inside EXPECT_TRUE, so that a mismatch does not print both contents in full.
        EXPECT_TRUE(gFakePlatform.mWrittenFiles[0].second == content);
    }
}

TEST(Extract, FaultFoundAfterSeveralPiecesReplacesNothing)
{
    // Three and a half pieces, so that a fault near the end shows up only after earlier pieces
    // have been written.
    const size_t size = 3 * inflatePieceSize + inflatePieceSize / 2;
    const std::string content = ContentOfSize(size);
    const Bytes good = Gzip(content);
    Bytes corruptedCrc = good;
    corruptedCrc[good.size() - 8] ^= 0x01;
    // Cuts off the 4 bytes of the length and leaves the CRC whole.
    Bytes truncated(good.begin(), good.end() - 4);
    Bytes trailingGarbage = good;
    trailingGarbage.push_back(0);

    struct cCase
    {
        const char* mName;
        Bytes mMember;
        uint32_t mExpectedSize;
        // Counted from 1, with 0 for a case in which every write succeeds.
        size_t mFailingPiece;
    };
    const cCase cases[] = {
        {"corrupted last block", WithCorruptedLastBlock(good), uint32_t(size), 0},
        {"corrupted CRC", corruptedCrc, uint32_t(size), 0},
        {"truncated trailer", truncated, uint32_t(size), 0},
        {"followed by a byte", trailingGarbage, uint32_t(size), 0},
        {"longer than expected", good, uint32_t(size - 1), 0},
        {"write fails at the third piece", good, uint32_t(size), 3},
    };
    for (const cCase& c : cases)
    {
        SCOPED_TRACE(c.mName);
        gFakePlatform.Reset();
        gFakePlatform.mFailingPiece = c.mFailingPiece;
        EXPECT_FALSE(InflatesToFile(c.mMember, c.mExpectedSize));
        ASSERT_EQ(gFakePlatform.mProgramFiles.size(), 1u);
        const cFakePlatform::cProgramFile& file = gFakePlatform.mProgramFiles[0];
        // Proves that the case tests what it claims: data had already gone out when the fault was
        // found.
        EXPECT_GE(file.mPieces.size(), 2u);
        // A failed write ends the inflation at once.
        if (c.mFailingPiece != 0)
        {
            // The fake notes a piece before failing it, so a failure at the third leaves exactly 3
            // entries. A fourth would mean that inflating went on.
            EXPECT_EQ(file.mPieces.size(), c.mFailingPiece);
        }
        EXPECT_FALSE(file.mCommitted);
        EXPECT_TRUE(gFakePlatform.mCalls.empty());
    }
}

TEST(Extract, WriteFileFromZipDataStreamsTheProduct)
{
    gFakePlatform.Reset();
    WriteFileFromZipData(generated_ov_ni_exe_gz, generated_ov_ni_exe_gz_size, targetPath);
    ASSERT_EQ(gFakePlatform.mProgramFiles.size(), 1u);
    // The pieces are recorded at each Write and the call at Commit, so the two checks together
    // cover the streaming and the final replacement.
    EXPECT_EQ(gFakePlatform.mProgramFiles[0].mPieces, ExpectedPieces(ov_ni_unzipped_size));
    EXPECT_EQ(gFakePlatform.mCalls, std::vector<std::string>{"WriteProgramFile C:\\p\\ov_ni.exe"});
}

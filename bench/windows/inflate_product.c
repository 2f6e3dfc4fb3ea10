/* Compiled once per product, against that installer build's generated header. */
#include "inflate_product.h"

#include <stdint.h>
#include <zlib.h>

#include "generated_ov_ni_exe_gz.h"

#define PIECE_SIZE (256 * 1024)

/* Every call shares this one buffer, so two inflations must not run at once. */
static unsigned char gPiece[PIECE_SIZE];

static int Inflate(HANDLE File)
{
    z_stream stream = {0};
    /* 15 + 16 = 31 makes zlib accept only a gzip wrapper. */
    if (inflateInit2(&stream, MAX_WBITS + 16) != Z_OK)
        return 0;
    stream.next_in = (unsigned char*)generated_ov_ni_exe_gz;
    stream.avail_in = (uInt)generated_ov_ni_exe_gz_size;
    int result = Z_OK;
    while (result == Z_OK)
    {
        stream.next_out = gPiece;
        stream.avail_out = PIECE_SIZE;
        result = inflate(&stream, Z_NO_FLUSH);
        const DWORD produced = PIECE_SIZE - stream.avail_out;
        DWORD written = 0;
        /* Overwrites even Z_STREAM_END, so a failed last write still counts as failure. */
        if (produced > 0 && (!WriteFile(File, gPiece, produced, &written, NULL) || written != produced))
            result = Z_ERRNO;
    }
    inflateEnd(&stream);
    /* Truncated input ends the loop with Z_BUF_ERROR and so returns 0. */
    return result == Z_STREAM_END;
}

int InflateProduct(HANDLE File)
{
    return Inflate(File) && FlushFileBuffers(File);
}

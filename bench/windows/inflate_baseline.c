/* The baseline of the silent installation on Windows: a plain Win32 program of the installer's
 * toolchain that starts, inflates the same embedded gzip member with zlib into the same folder
 * and flushes it to the disk, nothing more:
 *   inflate_baseline.exe <folder>
 * creates <folder> (its parent must exist), writes <folder>\ov_ni.exe in pieces of 256 KiB (the
 * installer's piece size), flushes and closes it; exit code 0, or 1 when anything failed. Built
 * once per product, against that installer build's generated header. */
#include <stdint.h>
#include <stdio.h>
#include <windows.h>
#include <zlib.h>

#include "generated_ov_ni_exe_gz.h"

#define PIECE_SIZE (256 * 1024)

static unsigned char gPiece[PIECE_SIZE];

static int Inflate(HANDLE file)
{
    z_stream stream = {0};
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
        if (produced > 0 && (!WriteFile(file, gPiece, produced, &written, NULL) || written != produced))
            result = Z_ERRNO;
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: inflate_baseline.exe <folder>\n");
        return 2;
    }
    char path[MAX_PATH];
    if (snprintf(path, sizeof path, "%s\\ov_ni.exe", argv[1]) >= (int)sizeof path)
        return 1;
    if (!CreateDirectoryA(argv[1], NULL) && GetLastError() != ERROR_ALREADY_EXISTS)
        return 1;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const int intact = Inflate(file) && FlushFileBuffers(file);
    return CloseHandle(file) && intact ? 0 : 1;
}

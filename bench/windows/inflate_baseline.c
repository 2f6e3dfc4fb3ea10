/* The baseline of the silent installation on Windows: a plain Win32 program of the installer's
 * toolchain that starts, inflates the same embedded gzip member with zlib into the same folder
 * and flushes it to the disk, nothing more:
 *   inflate_baseline.exe <folder>
 * creates <folder> (its parent must exist), writes <folder>\ov_ni.exe in pieces of 256 KiB (the
 * installer's piece size), flushes and closes it; exit code 0, or 1 when anything failed. Built
 * once per product, against that installer build's generated header. */
#include <stdio.h>
#include <windows.h>

#include "inflate_product.h"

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
    const int intact = InflateProduct(file);
    return CloseHandle(file) && intact ? 0 : 1;
}

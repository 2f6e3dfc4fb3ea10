/* Inflating the installer's embedded product, shared by the Windows baselines of the silent
 * installation. */
#ifndef OV_NI_BENCH_INFLATE_PRODUCT_H
#define OV_NI_BENCH_INFLATE_PRODUCT_H

#include <windows.h>

/* Inflates the build's gzip member with zlib into the open file, in pieces of 256 KiB (the
 * installer's piece size), and flushes the file to the disk; nonzero when the member was whole
 * and all of it was written. */
int InflateProduct(HANDLE File);

#endif

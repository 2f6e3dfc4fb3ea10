// Says whether the system reports a folder as a reparse point, as Windows reports a junction or a
// link to a folder: prints the folder's attributes, and ends with exit code 0 only when they mark
// a folder that is a reparse point.
//   reparse_point.exe <folder>
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: reparse_point.exe <folder>\n");
        return 2;
    }
    const DWORD attributes = GetFileAttributesW(argv[1]);
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        std::printf("no attributes: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("attributes 0x%lx\n", attributes);
    const DWORD linkedFolder = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    return (attributes & linkedFolder) == linkedFolder ? 0 : 1;
}

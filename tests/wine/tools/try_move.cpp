// Tries, as any Windows program of the user could, to move a file away, and puts it back when
// that worked. Exit code 0: the file could be moved; 1: it could not (the reason is printed).
//   try_move.exe <file> <new name>
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: try_move.exe <file> <new name>\n");
        return 2;
    }
    if (!MoveFileExW(argv[1], argv[2], 0))
    {
        std::printf("not moved: error %lu\n", GetLastError());
        return 1;
    }
    if (!MoveFileExW(argv[2], argv[1], 0))
    {
        std::printf("moved, but not back: error %lu\n", GetLastError());
        return 2;
    }
    std::printf("moved\n");
    return 0;
}

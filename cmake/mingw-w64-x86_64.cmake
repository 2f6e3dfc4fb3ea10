# Toolchain for the Windows build: Debian's MinGW-w64 cross compiler for
# x86_64, with the static wxWidgets for MSW that
# scripts/setup-windows-toolchain.sh builds. Use it as
#
#   prefix=$(scripts/setup-windows-toolchain.sh | tail -n 1)
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DOV_NI_WXMSW_PREFIX="$prefix"
#
# The installer is a single .exe that has to start on a bare Windows, so
# everything (libgcc, libstdc++, winpthread, wx, zlib) is linked statically.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(OV_NI_MINGW_TRIPLET x86_64-w64-mingw32)

# The -posix variants: libstdc++ built on winpthreads, so std::thread,
# std::mutex and friends exist. The -win32 variants lack them.
set(CMAKE_C_COMPILER ${OV_NI_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OV_NI_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OV_NI_MINGW_TRIPLET}-windres)

set(OV_NI_WXMSW_PREFIX "" CACHE PATH
    "Prefix of wxWidgets for MSW, as printed by scripts/setup-windows-toolchain.sh")
# try_compile() projects read this file again without our cache; hand the
# prefix on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OV_NI_WXMSW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${OV_NI_MINGW_TRIPLET})
if(OV_NI_WXMSW_PREFIX)
    list(APPEND CMAKE_FIND_ROOT_PATH "${OV_NI_WXMSW_PREFIX}")
endif()
# Host programs (wx-config is a shell script, windres, wine) from the host;
# headers, libraries and packages from the target roots only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLL may have to sit beside the .exe: -static makes -l pick libz.a,
# libwinpthread.a and friends over their import libraries, and already
# implies the other two; they are spelled out so the compiler runtime stays
# static should -static ever be dropped.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# find_package(ZLIB) would otherwise take libz.dll.a, the import library,
# and -static can't undo a library named by full path: zlib1.dll would be
# needed at run time.
set(ZLIB_USE_STATIC_LIBS ON)

# Lets add_test() and ctest run the Windows programs through Wine. The
# plain `wine` launcher is the one to use on Debian: it picks wine64 when
# no 32-bit wine is installed (Debian ships no /usr/bin/wine64).
find_program(OV_NI_WINE wine)
if(OV_NI_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${OV_NI_WINE}")
endif()

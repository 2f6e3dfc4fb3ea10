# Imports the static wxWidgets for MSW that scripts/setup-windows-toolchain.sh
# builds as the INTERFACE target wx::msw, also known as ov_ni_wx (base and
# core only: the installer needs nothing else).
#
# The flags come from the prefix's own wx-config, so they always match how
# the libraries were configured. FindwxWidgets would also read them, but
# gives variables rather than a target on our CMake and hard-wires the GUI
# subsystem into the link line; here the executable's WIN32 property
# decides that.
#
# Needs OV_NI_WXMSW_PREFIX (a cache variable of cmake/mingw-w64-x86_64.cmake).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/delayload.cmake)

if(NOT OV_NI_WXMSW_PREFIX)
    message(FATAL_ERROR
        "OV_NI_WXMSW_PREFIX is not set. Run scripts/setup-windows-toolchain.sh "
        "and pass the path it prints last: -DOV_NI_WXMSW_PREFIX=<path>")
endif()

# The presets name the toolkit through a link that moves with each new toolkit build; the build
# records the folder the link points to now.
file(REAL_PATH "${OV_NI_WXMSW_PREFIX}" _ov_ni_wx_prefix)
set(_ov_ni_wx_config "${_ov_ni_wx_prefix}/bin/wx-config")
if(NOT EXISTS "${_ov_ni_wx_config}")
    message(FATAL_ERROR
        "${_ov_ni_wx_config} not found: OV_NI_WXMSW_PREFIX must be the path "
        "printed by scripts/setup-windows-toolchain.sh")
endif()

# wx-config of a cross build is a shell script; run it through sh so a lost
# exec bit doesn't matter. --prefix keeps it right if the cache was moved.
function(_ov_ni_wx_config out)
    execute_process(
        COMMAND sh "${_ov_ni_wx_config}" --prefix=${_ov_ni_wx_prefix}
                --static=yes --unicode=yes ${ARGN} core,base
        OUTPUT_VARIABLE text ERROR_VARIABLE err RESULT_VARIABLE rc
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "wx-config ${ARGN} failed (${rc}): ${err}")
    endif()
    separate_arguments(text UNIX_COMMAND "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

_ov_ni_wx_config(_ov_ni_wx_cxxflags --cxxflags)
_ov_ni_wx_config(_ov_ni_wx_libs --libs)

add_library(wx::msw INTERFACE IMPORTED GLOBAL)

set(_ov_ni_wx_includes)
set(_ov_ni_wx_defines UNICODE _UNICODE)
set(_ov_ni_wx_options)
foreach(flag IN LISTS _ov_ni_wx_cxxflags)
    if(flag MATCHES "^-I(.+)$")
        list(APPEND _ov_ni_wx_includes "${CMAKE_MATCH_1}")
    elseif(flag MATCHES "^-D(.+)$")
        list(APPEND _ov_ni_wx_defines "${CMAKE_MATCH_1}")
    else()
        list(APPEND _ov_ni_wx_options "${flag}")
    endif()
endforeach()
# The toolkit's headers are named in assertion texts; a fixed name keeps the cache's path (which
# differs between machines and users) out of the installer.
list(APPEND _ov_ni_wx_options "-ffile-prefix-map=${_ov_ni_wx_prefix}/=wxmsw/")
# WXUSINGDLL would make every wx symbol a DLL import; these are archives.
list(REMOVE_ITEM _ov_ni_wx_defines WXUSINGDLL)
list(REMOVE_DUPLICATES _ov_ni_wx_defines)

# Keep wx-config's order: the wx archives first (core before base), then
# zlib and the Win32 import libraries they call into. -L is dropped: the
# archives come as full paths and the rest are in the MinGW sysroot.
set(_ov_ni_wx_link)
foreach(flag IN LISTS _ov_ni_wx_libs)
    if(flag MATCHES "^-L" OR flag STREQUAL "-mwindows"
       OR flag STREQUAL "-Wl,--subsystem,windows")
        continue()
    elseif(flag MATCHES "^-l(.+)$")
        # System DLLs that are not known DLLs are linked for loading on first use.
        ov_ni_link_name("${CMAKE_MATCH_1}" library)
        list(APPEND _ov_ni_wx_link "${library}")
    elseif(flag MATCHES "^-")
        list(APPEND _ov_ni_wx_link "$<LINK_ONLY:${flag}>")
    else()
        list(APPEND _ov_ni_wx_link "${flag}")
    endif()
endforeach()

# windres sees the include directories and definitions too, which is what
# an .rc file including wx/msw/wx.rc needs; compiler-only options must not
# reach it.
set_target_properties(wx::msw PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${_ov_ni_wx_includes}"
    INTERFACE_COMPILE_DEFINITIONS "${_ov_ni_wx_defines}"
    INTERFACE_COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:C,CXX>:${_ov_ni_wx_options}>"
    INTERFACE_LINK_LIBRARIES "${_ov_ni_wx_link}")

# The project's sources link the toolkit as ov_ni_wx on every platform.
if(NOT TARGET ov_ni_wx)
    add_library(ov_ni_wx ALIAS wx::msw)
endif()

message(STATUS "wxWidgets for MSW: ${_ov_ni_wx_prefix}")

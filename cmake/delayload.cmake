# Delay-loading of the system DLLs that are not among Windows' known DLLs. Windows looks for such a
# DLL in the program's own folder first when it loads the program's static imports, before any of
# the program's code has run; an installer is started from download folders, where anyone can
# leave a DLL of that name. Delay-loaded, the DLL is loaded on the first call into it, after the
# program has restricted the search to System32 (SetDefaultDllDirectories in the Windows layer).
#
#   ov_ni_link_name(<library> <variable>)   the library to link for <library> (such as "version"):
#                                           its delay-import library when it is one of
#                                           OV_NI_DELAY_LOADED_DLLS, else <library> unchanged
#   ov_ni_dll_exports(<library> <variable>) the functions of the system import library lib<library>.a
#
# The delay-import libraries are made at configure time from MinGW's own import libraries with
# dlltool --output-delaylib; mingw-w64's runtime provides the loader helper (__delayLoadHelper2).
include_guard(GLOBAL)

# Every DLL the installer imports that is neither a known DLL nor redirected by the manifest, and
# comctl32, which the manifest redirects to the side-by-side store: loaded at start, it registers
# its classes and opens the visual style, which a silent installation never uses. The README lists
# them all.
set(OV_NI_DELAY_LOADED_DLLS version uxtheme oleacc bcrypt comctl32)

find_program(OV_NI_DLLTOOL ${OV_NI_MINGW_TRIPLET}-dlltool REQUIRED)
find_program(OV_NI_NM ${OV_NI_MINGW_TRIPLET}-nm REQUIRED)
set(_ov_ni_delaylib_dir ${CMAKE_BINARY_DIR}/delayload)
file(MAKE_DIRECTORY ${_ov_ni_delaylib_dir})

function(ov_ni_dll_exports library out)
    find_library(_ov_ni_import_${library} NAMES lib${library}.a REQUIRED NO_CACHE)
    execute_process(COMMAND ${OV_NI_NM} --defined-only ${_ov_ni_import_${library}}
        OUTPUT_VARIABLE symbols RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${OV_NI_NM} ${_ov_ni_import_${library}} failed: ${err}")
    endif()
    # Each function has its import slot "__imp_<name>" and a thunk "<name>" in its own member.
    string(REGEX MATCHALL "[ \t]I __imp_[A-Za-z0-9_@]+" slots "${symbols}")
    list(TRANSFORM slots REPLACE "^[ \t]I __imp_" "")
    list(REMOVE_DUPLICATES slots)
    list(SORT slots)
    set(${out} ${slots} PARENT_SCOPE)
endfunction()

function(_ov_ni_make_delaylib library out)
    set(def ${_ov_ni_delaylib_dir}/${library}.def)
    set(delaylib ${_ov_ni_delaylib_dir}/lib${library}_delayed.a)
    ov_ni_dll_exports(${library} exports)
    list(JOIN exports "\n" lines)
    file(CONFIGURE OUTPUT ${def} CONTENT "LIBRARY ${library}.dll\nEXPORTS\n${lines}\n")
    if(NOT EXISTS ${delaylib} OR ${def} IS_NEWER_THAN ${delaylib})
        # dlltool leaves empty temporary files behind in TMPDIR: a folder of the build's, removed after.
        set(scratch ${_ov_ni_delaylib_dir}/tmp-${library})
        file(MAKE_DIRECTORY ${scratch})
        execute_process(COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${scratch}
                                ${OV_NI_DLLTOOL} --input-def ${def} --dllname ${library}.dll
                                --output-delaylib ${delaylib}
            RESULT_VARIABLE rc ERROR_VARIABLE err)
        file(REMOVE_RECURSE ${scratch})
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "dlltool could not make the delay-import library of ${library}.dll: ${err}")
        endif()
    endif()
    set(${out} ${delaylib} PARENT_SCOPE)
endfunction()

function(ov_ni_link_name library out)
    string(TOLOWER "${library}" name)
    if(name IN_LIST OV_NI_DELAY_LOADED_DLLS)
        _ov_ni_make_delaylib(${name} delaylib)
        set(${out} ${delaylib} PARENT_SCOPE)
    else()
        set(${out} ${library} PARENT_SCOPE)
    endif()
endfunction()

# Turns the two payloads into generated headers under ${OV_NI_GENERATED}: the product executable
# as one gzip member with its inflated size, and the driver setup program byte for byte.
# Each header is made again only when its input changes.
include(ExternalProject)

set(OV_NI_GENERATED ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${OV_NI_GENERATED})

if(CMAKE_CROSSCOMPILING)
    # The tool runs during the build, so it is built for this machine, not for the target.
    set(embed_dir ${CMAKE_BINARY_DIR}/host-tools)
    set(embed_tool ${embed_dir}/ov_ni-embed)
    ExternalProject_Add(host_tools
        SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools
        BINARY_DIR ${embed_dir}
        CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
        INSTALL_COMMAND ""
        BUILD_BYPRODUCTS ${embed_tool})
    # Built again when a file of the tool changes, and only then: a build that is current does nothing.
    file(GLOB embed_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/*)
    ExternalProject_Add_StepDependencies(host_tools build ${embed_sources})
    set(embed_depends host_tools ${embed_tool})
else()
    add_subdirectory(tools)
    set(embed_tool $<TARGET_FILE:ov_ni-embed>)
    set(embed_depends ov_ni-embed)
endif()

# Writes Record beside the installer of the target Installer each time the installer is built,
# through scripts/record.sh: the product's version, the SHA-256 and size of the Product it carries,
# the installer's own SHA-256, the driver setup's SHA-256 and the signer of a signed Windows
# installer. The driver setup is this build's (driver_file, below), which every installer of the
# build embeds. A step of the target itself, so that building the installer alone writes it too;
# it runs after the steps added before it (signing), and describes the file as it is left. The
# installer embeds both payloads, so a new one links a new installer and writes a new record.
function(ov_ni_product_record Product Installer Record)
    set(script ${PROJECT_SOURCE_DIR}/scripts/record.sh)
    add_custom_command(TARGET ${Installer} POST_BUILD
        COMMAND bash ${script} $<TARGET_FILE:${Installer}> ${Product} ${driver_file} ${PROJECT_VERSION} ${Record}
        BYPRODUCTS ${Record}
        COMMENT "Recording the product and the installer of ${Installer}"
        VERBATIM)
    # A new way of writing the record links the installer again, which writes it.
    set_property(TARGET ${Installer} APPEND PROPERTY LINK_DEPENDS ${script} ${PROJECT_SOURCE_DIR}/scripts/record.py)
endfunction()

# A payload named by the cache variable, or the stand-in target when it is empty.
function(ov_ni_payload variable standin out_file out_depends)
    set(path "${${variable}}")
    if(path STREQUAL "")
        set(${out_file} $<TARGET_FILE:${standin}> PARENT_SCOPE)
        set(${out_depends} ${standin} PARENT_SCOPE)
        return()
    endif()
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "${variable}: payload file '${path}' does not exist")
    endif()
    if(IS_DIRECTORY "${path}")
        message(FATAL_ERROR "${variable}: payload '${path}' is a folder, not a file")
    endif()
    set(${out_file} "${path}" PARENT_SCOPE)
    set(${out_depends} "${path}" PARENT_SCOPE)
endfunction()

ov_ni_payload(OV_NI_PRODUCT_EXECUTABLE ov_ni-standin product_file product_depends)
ov_ni_payload(OV_NI_DRIVER_SETUP driver-setup-standin driver_file driver_depends)

# The time stored in the gzip member is clamped to this, so that a stand-in built anew gives the
# same installer bytes: SOURCE_DATE_EPOCH when it is set, else the time of the last commit.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(source_date "$ENV{SOURCE_DATE_EPOCH}")
else()
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE source_date OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE git_result ERROR_QUIET)
    if(NOT git_result EQUAL 0)
        set(source_date "")
    endif()
endif()
set(OV_NI_SOURCE_DATE_EPOCH "${source_date}" CACHE STRING
    "Latest time stored in the embedded gzip member (seconds since 1970); empty: the product file's own time")

add_custom_command(
    OUTPUT ${OV_NI_GENERATED}/ov_ni.exe.gz ${OV_NI_GENERATED}/ov_ni_unzipped_size.h
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${OV_NI_SOURCE_DATE_EPOCH} ${embed_tool} gzip ${product_file} ${OV_NI_GENERATED}/ov_ni.exe.gz ov_ni.exe
            ${OV_NI_GENERATED}/ov_ni_unzipped_size.h ov_ni_unzipped_size
    DEPENDS ${product_depends} ${embed_depends}
    COMMENT "Compressing the product executable")
add_custom_command(
    OUTPUT ${OV_NI_GENERATED}/generated_ov_ni_exe_gz.h
    COMMAND ${embed_tool} header ${OV_NI_GENERATED}/ov_ni.exe.gz generated_ov_ni_exe_gz
            ${OV_NI_GENERATED}/generated_ov_ni_exe_gz.h
    DEPENDS ${OV_NI_GENERATED}/ov_ni.exe.gz ${embed_depends}
    COMMENT "Embedding the product payload")
add_custom_command(
    OUTPUT ${OV_NI_GENERATED}/components_CDM212364_Setup_exe.h
    COMMAND ${embed_tool} header ${driver_file} components_CDM212364_Setup_exe
            ${OV_NI_GENERATED}/components_CDM212364_Setup_exe.h
    DEPENDS ${driver_depends} ${embed_depends}
    COMMENT "Embedding the driver setup payload")
add_custom_target(payload_headers DEPENDS
    ${OV_NI_GENERATED}/generated_ov_ni_exe_gz.h
    ${OV_NI_GENERATED}/ov_ni_unzipped_size.h
    ${OV_NI_GENERATED}/components_CDM212364_Setup_exe.h)

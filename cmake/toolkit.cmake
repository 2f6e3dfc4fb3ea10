# The GUI toolkit as one interface target, ov_ni_wx: Debian's wxGTK on Linux, the cached static
# wxMSW build when cross compiling for Windows.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/wxmsw.cmake)
else()
    find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
    add_library(ov_ni_wx INTERFACE)
    target_include_directories(ov_ni_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
    target_compile_definitions(ov_ni_wx INTERFACE ${wxWidgets_DEFINITIONS})
    target_compile_options(ov_ni_wx INTERFACE ${wxWidgets_CXX_FLAGS})
    target_link_libraries(ov_ni_wx INTERFACE ${wxWidgets_LIBRARIES})
endif()

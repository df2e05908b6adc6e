# What the Windows module needs beyond the Linux build. It is cross-built with
# MinGW-w64 by scripts/build-windows.sh, with cmake/toolchains/x86_64-w64-mingw32.cmake.
if(NOT MINGW)
    message(FATAL_ERROR "The Windows module is built with MinGW-w64: run scripts/build-windows.sh")
endif()
enable_language(RC)

# A host on a bare Windows must be able to load the module and the tools, so
# the MinGW runtime (libstdc++, libgcc, winpthread) is linked into each of them.
add_link_options(-static)

# Debian's JUCE has its bundled libpng and libjpeg taken out and includes the
# system's headers instead, as on Linux. Here they are static MinGW builds in
# QUORVANE_MINGW_PREFIX; only archives are looked for, so no DLL creeps in.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
add_library(quorvane_image_libraries INTERFACE)
target_link_libraries(quorvane_image_libraries INTERFACE PNG::PNG JPEG::JPEG)

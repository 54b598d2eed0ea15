# The release modules for Linux: compiled by clang against a Debian 11 build root
# (scripts/make-baseline-sysroot.sh), so that they ask for no glibc past 2.31, with GCC 10's
# C++ library and the image codecs linked in and hidden behind the modules' export lists.
# Set TUVREN_BASELINE_PROCESSOR (x86_64 or aarch64) before including this file;
# TUVREN_BASELINE_SYSROOT_DIR in the environment says where the roots are (default
# build-baseline in the checkout).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TUVREN_BASELINE_PROCESSOR})
set(tuvren_triple ${TUVREN_BASELINE_PROCESSOR}-linux-gnu)
set(CMAKE_LIBRARY_ARCHITECTURE ${tuvren_triple})

if(DEFINED ENV{TUVREN_BASELINE_SYSROOT_DIR})
    set(CMAKE_SYSROOT "$ENV{TUVREN_BASELINE_SYSROOT_DIR}/sysroot-${TUVREN_BASELINE_PROCESSOR}")
else()
    get_filename_component(CMAKE_SYSROOT
        "${CMAKE_CURRENT_LIST_DIR}/../../build-baseline/sysroot-${TUVREN_BASELINE_PROCESSOR}" ABSOLUTE)
endif()
if(NOT EXISTS "${CMAKE_SYSROOT}/.tuvren-sysroot")
    message(FATAL_ERROR "No build root at ${CMAKE_SYSROOT}: run scripts/make-baseline-sysroot.sh ${TUVREN_BASELINE_PROCESSOR}")
endif()

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)

# The root's headers named as on the system they come from (/usr/include/...), wherever the
# root lies: the release's debug symbols then give the same paths from any build machine.
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${CMAKE_SYSROOT}/=/")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${CMAKE_SYSROOT}/=/")
set(CMAKE_C_COMPILER_TARGET ${tuvren_triple})
set(CMAKE_CXX_COMPILER_TARGET ${tuvren_triple})

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The root's C++ library and compiler runtime are linked in: a host's own, older or newer,
# never meets ours (the export lists keep every one of their symbols local). A library
# named but not used (JUCE names libatomic, which not every system has) is not asked for.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc -Wl,--as-needed")
endforeach()

# pkg-config reads the root's package files. Given as arguments, not through the
# environment: JUCE configures its build helper for this machine with the environment
# inherited, and that helper must see the machine's own libraries.
set(PKG_CONFIG_EXECUTABLE /usr/bin/env CACHE FILEPATH "pkg-config, reading the build root")
set(PKG_CONFIG_ARGN
    "PKG_CONFIG_LIBDIR=${CMAKE_SYSROOT}/usr/lib/${tuvren_triple}/pkgconfig:${CMAKE_SYSROOT}/usr/share/pkgconfig"
    "PKG_CONFIG_SYSROOT_DIR=${CMAKE_SYSROOT}" pkg-config
    CACHE STRING "pkg-config, reading the build root")

# PNG and JPEG left out (cmake/SystemCodecs.cmake).
set(TUVREN_PNG_AND_JPEG OFF CACHE BOOL "")

# The programs run during the build (JUCE's manifest helper, the Turtle writer): built for
# arm64, under qemu-user with the root's loader and libraries; built for this machine's
# processor, directly (CMake runs a cross-built program only through an emulator).
if(CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL TUVREN_BASELINE_PROCESSOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env)
else()
    find_program(TUVREN_QEMU qemu-${TUVREN_BASELINE_PROCESSOR})
    if(TUVREN_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR "${TUVREN_QEMU};-L;${CMAKE_SYSROOT}")
    endif()
endif()

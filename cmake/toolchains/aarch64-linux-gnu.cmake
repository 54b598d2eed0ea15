# Cross-builds for Linux on 64-bit ARM with Debian's cross toolchain
# (crossbuild-essential-arm64) and the arm64 libraries of its multiarch archive.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 libraries live beside the build machine's own: pkg-config must find theirs only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Programs built for arm64 (JUCE's helpers that write the VST3 manifest and the LV2 Turtle,
# and the tests) run on the build machine under Debian's qemu-user. They load the arm64 C
# library of the multiarch archive, with its own loader: qemu's -L /usr/aarch64-linux-gnu
# would pair the cross toolchain's loader with that library, and a new thread never starts.
find_program(TUVREN_QEMU_AARCH64 qemu-aarch64)
if(TUVREN_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TUVREN_QEMU_AARCH64}")
endif()

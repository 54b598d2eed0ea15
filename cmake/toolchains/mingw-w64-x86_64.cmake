# Cross-builds for Windows x64 with Debian's mingw-w64 toolchain (the POSIX thread model,
# which std::thread needs).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built for Windows run on the build machine under Wine (JUCE's VST3 manifest helper).
find_program(TUVREN_WINE NAMES wine wine64)
if(TUVREN_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TUVREN_WINE}")
endif()

# libpng and libjpeg built for Windows by scripts/fetch-mingw-deps.sh.
get_filename_component(tuvren_mingw_deps "${CMAKE_CURRENT_LIST_DIR}/../../third_party/mingw" ABSOLUTE)
list(APPEND CMAKE_FIND_ROOT_PATH "${tuvren_mingw_deps}/prefix")

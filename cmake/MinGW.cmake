# Settings for building with MinGW-w64's gcc (the Windows cross-build from Linux). JUCE's
# own sources need the project's MinGW patches (patches/juce); these are the compiler and
# linker settings that go with them.
if(NOT MINGW)
    return()
endif()

# JUCE's Direct2D renderer and UI Automation code need Windows headers newer than older
# mingw-w64 releases ship (d2d1_3.h, among others). scripts/fetch-mingw-deps.sh unpacks
# those few header families from a newer release; they are searched before the
# toolchain's own.
set(TUVREN_MINGW_HEADERS "${PROJECT_SOURCE_DIR}/third_party/mingw/headers" CACHE PATH
    "Newer mingw-w64 Direct2D, DirectWrite and UI Automation headers")

if(EXISTS "${TUVREN_MINGW_HEADERS}/d2d1_3.h")
    add_compile_options("-isystem${TUVREN_MINGW_HEADERS}")
else()
    include(CheckIncludeFileCXX)
    check_include_file_cxx(d2d1_3.h TUVREN_TOOLCHAIN_HAS_D2D1_3)
    if(NOT TUVREN_TOOLCHAIN_HAS_D2D1_3)
        message(FATAL_ERROR "This mingw-w64 lacks d2d1_3.h, which JUCE's renderer needs: run "
                            "scripts/fetch-mingw-deps.sh, or set TUVREN_MINGW_HEADERS to newer headers.")
    endif()
endif()
add_compile_definitions(
    # The Windows 10 version whose Direct2D and DirectWrite interfaces JUCE uses.
    NTDDI_VERSION=0x0A000006 _WIN32_WINNT=0x0A00)
# JUCE's unity sources exceed the object format's default section count.
add_compile_options(-Wa,-mbig-obj)
# Modules and programs that need nothing beside them: the C and C++ runtimes and the thread
# library are linked in.
add_link_options(-static-libgcc -static-libstdc++ -static)
set(ZLIB_USE_STATIC_LIBS ON)

# JUCE names the Windows libraries it needs in "#pragma comment (lib)" lines, which only
# MSVC and clang-cl read; with MinGW they are linked by name.
set(TUVREN_MINGW_SYSTEM_LIBRARIES
    advapi32 comctl32 d2d1 d3d11 dbghelp dcomp dwmapi dwrite dxgi dxguid imm32 kernel32 ole32
    oleaut32 rpcrt4 sapi shell32 shlwapi user32 uuid version vfw32 wininet winmm ws2_32)

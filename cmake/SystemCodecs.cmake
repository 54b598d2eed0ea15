# Debian's JUCE source package ships without JUCE's bundled zlib, libpng and libjpeg, so
# on Linux, and wherever the JUCE tree lacks them (the Windows cross-build), the system's
# or the toolchain's libraries take their place. A full JUCE checkout on Windows or macOS
# keeps its bundled copies.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" OR NOT EXISTS "${tuvren_juce_dir}/modules/juce_core/zip/zlib")
    set(tuvren_system_codecs_default ON)
else()
    set(tuvren_system_codecs_default OFF)
endif()

option(TUVREN_SYSTEM_CODECS "Link the system zlib, libpng and libjpeg instead of JUCE's copies"
       ${tuvren_system_codecs_default})

# The plug-in reads and writes no image files. The Linux release modules leave PNG and JPEG
# out: the distributions name their shared libraries differently, and Debian's static ones
# cannot go into a shared module. zlib's libz.so.1 is the same everywhere.
option(TUVREN_PNG_AND_JPEG "Compile JUCE's PNG and JPEG formats (with libpng and libjpeg)" ON)
if(NOT TUVREN_PNG_AND_JPEG AND TARGET pkgconfig_JUCE_IMG_LINUX_DEPS)
    # JUCE's own CMake links the shared libpng and libjpeg into every plug-in target.
    set_property(TARGET pkgconfig_JUCE_IMG_LINUX_DEPS PROPERTY INTERFACE_LINK_LIBRARIES "")
endif()

# Call on every target that compiles JUCE's modules.
function(tuvren_use_codecs target)
    if(NOT TUVREN_PNG_AND_JPEG)
        target_compile_definitions(${target} PUBLIC JUCE_LEAVE_OUT_PNG_AND_JPEG=1)
    endif()
    if(TUVREN_SYSTEM_CODECS)
        find_package(ZLIB REQUIRED)
        target_compile_definitions(${target} PUBLIC
            JUCE_INCLUDE_ZLIB_CODE=0
            JUCE_INCLUDE_PNGLIB_CODE=0
            JUCE_INCLUDE_JPEGLIB_CODE=0)
        target_link_libraries(${target} PUBLIC ZLIB::ZLIB)
        if(TUVREN_PNG_AND_JPEG)
            find_package(PNG REQUIRED)
            find_package(JPEG REQUIRED)
            target_link_libraries(${target} PUBLIC PNG::PNG JPEG::JPEG)
        endif()
    endif()
endfunction()

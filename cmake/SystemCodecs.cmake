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

# Call on every target that compiles JUCE's modules.
function(tuvren_use_codecs target)
    if(TUVREN_SYSTEM_CODECS)
        find_package(ZLIB REQUIRED)
        find_package(PNG REQUIRED)
        find_package(JPEG REQUIRED)
        target_compile_definitions(${target} PUBLIC
            JUCE_INCLUDE_ZLIB_CODE=0
            JUCE_INCLUDE_PNGLIB_CODE=0
            JUCE_INCLUDE_JPEGLIB_CODE=0)
        target_link_libraries(${target} PUBLIC ZLIB::ZLIB PNG::PNG JPEG::JPEG)
    endif()
endfunction()

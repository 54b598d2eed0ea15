# Sanitizer builds: -DTUVREN_SANITIZERS=address,undefined (or thread) instruments every
# target of this project, the JUCE modules compiled into them included. JUCE's own build
# helper, built while configuring, stays uninstrumented.
set(TUVREN_SANITIZERS "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
option(TUVREN_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(TUVREN_SANITIZERS)
    add_compile_options(-fsanitize=${TUVREN_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${TUVREN_SANITIZERS})

    if(TUVREN_SANITIZERS MATCHES "undefined")
        # Plug-in and host each carry their own type information for the same VST3
        # interfaces, which the vptr check takes for a bad cast.
        add_compile_options(-fno-sanitize=vptr)
    endif()

    message(STATUS "XR Tuvren builds with -fsanitize=${TUVREN_SANITIZERS}")
endif()

if(TUVREN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TUVREN_FUZZ needs clang (libFuzzer)")
    endif()

endif()

# Coverage for the fuzzer where it matters: the plug-in's own code and the JUCE modules
# compiled into it. Call on a target after it exists.
function(tuvren_add_fuzzer_coverage target)
    if(TUVREN_FUZZ)
        target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
endfunction()

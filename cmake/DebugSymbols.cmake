# The release modules' debug symbols, for reading a user's crash report: with
# TUVREN_SEPARATE_DEBUG_SYMBOLS (the release builds set it) a Release module is compiled with
# line tables and function names (-g1) and linked unstripped; after the link its debug
# symbols go to debug-symbols/ in the build folder, named after the module, and the module
# itself is stripped, with a link to them (.gnu_debuglink, beside its build ID). Otherwise a
# Release module is stripped at the link. Either way the module tested is the module shipped.
option(TUVREN_SEPARATE_DEBUG_SYMBOLS "Keep the Release modules' debug symbols apart, in debug-symbols/" OFF)

if(TUVREN_SEPARATE_DEBUG_SYMBOLS AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options($<$<CONFIG:Release>:-g1>)

    # A build ID on Windows too, written as the CodeView record debuggers look for.
    if(MINGW)
        add_link_options(-Wl,--build-id)
    endif()

    if(NOT CMAKE_OBJCOPY)
        message(FATAL_ERROR "TUVREN_SEPARATE_DEBUG_SYMBOLS needs objcopy, which CMake found none of")
    endif()
endif()

set(tuvren_debug_symbols_dir "${CMAKE_BINARY_DIR}/debug-symbols")
# The splitting script's own hash in the command, so that a change to it splits (and links)
# the modules again.
set(tuvren_split_script "${PROJECT_SOURCE_DIR}/cmake/SplitDebugSymbols.cmake")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${tuvren_split_script}")
file(SHA256 "${tuvren_split_script}" tuvren_split_script_hash)

# tuvren_strip_release_module (TARGET): as above, for one module target.
function(tuvren_strip_release_module target)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR APPLE)
        return()
    endif()

    if(NOT TUVREN_SEPARATE_DEBUG_SYMBOLS)
        target_link_options(${target} PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)
        return()
    endif()

    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" -DOBJCOPY=${CMAKE_OBJCOPY} "-DMODULE=$<TARGET_FILE:${target}>"
                "-DDEBUG_FILE=${tuvren_debug_symbols_dir}/$<TARGET_FILE_NAME:${target}>.debug"
                -DSCRIPT_HASH=${tuvren_split_script_hash} -P "${tuvren_split_script}"
        VERBATIM)
endfunction()

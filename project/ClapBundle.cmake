# The CLAP plug-in: our own client (source/clap) around the processor and editor that the
# VST3 shares, written against the CLAP 1.1 headers (scripts/fetch-clap.sh puts them in
# third_party/clap, or CLAP_INCLUDE_DIR names a folder that holds clap/entry.h). The module,
# "XR Tuvren.clap", goes among the shared code's artefacts, beside the VST3.

include("${CMAKE_CURRENT_LIST_DIR}/ClientLibrary.cmake")

set(CLAP_INCLUDE_DIR "${PROJECT_SOURCE_DIR}/third_party/clap/include" CACHE PATH "Where clap/entry.h is")
if(NOT EXISTS "${CLAP_INCLUDE_DIR}/clap/entry.h")
    message(FATAL_ERROR "The CLAP headers are missing from ${CLAP_INCLUDE_DIR}: run scripts/fetch-clap.sh")
endif()

set(tuvren_clap_dir "${PROJECT_SOURCE_DIR}/source/clap")
get_target_property(tuvren_artefacts_dir Tuvren LIBRARY_OUTPUT_DIRECTORY)

# What the module and the tests share: the instance, its parameters and its editor.
add_library(tuvren_clap_client STATIC
    "${tuvren_clap_dir}/ClapEditor.cpp"
    "${tuvren_clap_dir}/ClapParameters.cpp"
    "${tuvren_clap_dir}/ClapPluginInstance.cpp")
target_include_directories(tuvren_clap_client PUBLIC "${tuvren_clap_dir}" "${CLAP_INCLUDE_DIR}")
target_link_libraries(tuvren_clap_client PUBLIC tuvren_client)
set_target_properties(tuvren_clap_client PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
tuvren_add_fuzzer_coverage(tuvren_clap_client)

add_library(Tuvren_CLAP MODULE "${tuvren_clap_dir}/ClapEntry.cpp")
target_compile_definitions(Tuvren_CLAP PRIVATE "TUVREN_CLAP_VERSION=\"${PROJECT_VERSION}\"")
target_link_libraries(Tuvren_CLAP PRIVATE tuvren_clap_client)
set_target_properties(Tuvren_CLAP PROPERTIES
    OUTPUT_NAME "XR Tuvren"
    PREFIX ""
    SUFFIX ".clap"
    LIBRARY_OUTPUT_DIRECTORY "${tuvren_artefacts_dir}/CLAP"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    # Only clap_entry is exported; nothing is left for the loader to find elsewhere, except
    # the sanitizers' runtimes, which come with the host executable.
    set(tuvren_clap_exports "${CMAKE_CURRENT_LIST_DIR}/exports-clap-linux.map")
    target_link_options(Tuvren_CLAP PRIVATE "-Wl,--no-undefined" "-Wl,--version-script=${tuvren_clap_exports}")
    set_property(TARGET Tuvren_CLAP APPEND PROPERTY LINK_DEPENDS "${tuvren_clap_exports}")
    if(TUVREN_SANITIZERS)
        target_link_options(Tuvren_CLAP PRIVATE "-Wl,-z,undefs")
    endif()
endif()
if(MINGW)
    target_link_libraries(Tuvren_CLAP PRIVATE ${TUVREN_MINGW_SYSTEM_LIBRARIES})
endif()
tuvren_strip_release_module(Tuvren_CLAP)

# The font's licence travels with the module.
add_custom_command(TARGET Tuvren_CLAP POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${PROJECT_SOURCE_DIR}/resources/ShareTechMono-OFL.txt"
            "$<TARGET_FILE_DIR:Tuvren_CLAP>/ShareTechMono-OFL.txt"
    VERBATIM)

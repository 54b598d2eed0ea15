# What our own clients (the LV2 and the CLAP) share around the processor and editor: the
# parameters as a host sees them, the editor in a host's window driven by the host's calls,
# and runs cut into pieces no longer than prepared. Each client's file includes it.

include_guard(GLOBAL)

set(tuvren_client_dir "${PROJECT_SOURCE_DIR}/source/client")

add_library(tuvren_client STATIC
    "${tuvren_client_dir}/ClientProcessor.cpp"
    "${tuvren_client_dir}/EmbeddedEditor.cpp"
    "${tuvren_client_dir}/HostParameters.cpp"
    "${tuvren_client_dir}/StereoRunner.cpp")
target_include_directories(tuvren_client PUBLIC
    "${tuvren_client_dir}"
    $<TARGET_PROPERTY:Tuvren,INCLUDE_DIRECTORIES>)
# The Linux message thread's header declares what it needs from the X11 window system.
target_compile_definitions(tuvren_client PUBLIC JUCE_GUI_BASICS_INCLUDE_XHEADERS=1)
target_link_libraries(tuvren_client PUBLIC Tuvren)
set_target_properties(tuvren_client PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
tuvren_add_fuzzer_coverage(tuvren_client)

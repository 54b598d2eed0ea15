# The LV2 bundle: our own client (source/lv2) around the processor and editor that the VST3
# shares, written against the LV2 C headers. It needs the shared code's target, Tuvren
# (CMakeLists.txt beside this file makes it, with the VST3), and our clients' library
# (ClientLibrary.cmake), and puts the bundle among Tuvren's artefacts, beside the VST3.

include("${CMAKE_CURRENT_LIST_DIR}/ClientLibrary.cmake")

find_package(PkgConfig REQUIRED)
pkg_check_modules(TUVREN_LV2_HEADERS REQUIRED IMPORTED_TARGET lv2)

set(tuvren_lv2_dir "${PROJECT_SOURCE_DIR}/source/lv2")
set(tuvren_lv2_exports "${CMAKE_CURRENT_LIST_DIR}/exports-lv2-linux.map")
get_target_property(tuvren_artefacts_dir Tuvren LIBRARY_OUTPUT_DIRECTORY)
set(tuvren_lv2_bundle_dir "${tuvren_artefacts_dir}/LV2/XR Tuvren.lv2")

# What the module and the Turtle writer share: the instance, its ports and its Turtle.
add_library(tuvren_lv2_client STATIC
    "${tuvren_lv2_dir}/Lv2ParameterPorts.cpp"
    "${tuvren_lv2_dir}/Lv2PluginInstance.cpp"
    "${tuvren_lv2_dir}/Lv2StateText.cpp"
    "${tuvren_lv2_dir}/Lv2Turtle.cpp")
target_include_directories(tuvren_lv2_client PUBLIC "${tuvren_lv2_dir}")
target_link_libraries(tuvren_lv2_client PUBLIC tuvren_client PkgConfig::TUVREN_LV2_HEADERS)
set_target_properties(tuvren_lv2_client PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
tuvren_add_fuzzer_coverage(tuvren_lv2_client)

add_library(Tuvren_LV2 MODULE
    "${tuvren_lv2_dir}/Lv2Entry.cpp"
    "${tuvren_lv2_dir}/Lv2EditorInstance.cpp")
target_link_libraries(Tuvren_LV2 PRIVATE tuvren_lv2_client)
set_target_properties(Tuvren_LV2 PROPERTIES
    OUTPUT_NAME "XR Tuvren"
    LIBRARY_OUTPUT_DIRECTORY "${tuvren_lv2_bundle_dir}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)

# Only the two entry points are exported; nothing is left for the loader to find elsewhere,
# except the sanitizers' runtimes, which come with the host executable.
target_link_options(Tuvren_LV2 PRIVATE
    "-Wl,--no-undefined"
    "-Wl,--version-script=${tuvren_lv2_exports}")
set_property(TARGET Tuvren_LV2 APPEND PROPERTY LINK_DEPENDS "${tuvren_lv2_exports}")
if(TUVREN_SANITIZERS)
    target_link_options(Tuvren_LV2 PRIVATE "-Wl,-z,undefs")
endif()
tuvren_strip_release_module(Tuvren_LV2)

# The Turtle, from the processor's parameter definitions; a cross build runs the writer
# through its emulator.
add_executable(tuvren-lv2-turtle "${tuvren_lv2_dir}/Lv2TurtleMain.cpp")
target_link_libraries(tuvren-lv2-turtle PRIVATE tuvren_lv2_client)

add_custom_command(TARGET Tuvren_LV2 POST_BUILD
    COMMAND tuvren-lv2-turtle "$<TARGET_FILE_DIR:Tuvren_LV2>" "$<TARGET_FILE_NAME:Tuvren_LV2>"
            "${TUVREN_LV2_MINOR_VERSION}" "${TUVREN_LV2_MICRO_VERSION}" "${TUVREN_RELEASE_VERSION}"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${PROJECT_SOURCE_DIR}/resources/ShareTechMono-OFL.txt"
            "$<TARGET_FILE_DIR:Tuvren_LV2>/ShareTechMono-OFL.txt"
    VERBATIM)
add_dependencies(Tuvren_LV2 tuvren-lv2-turtle)

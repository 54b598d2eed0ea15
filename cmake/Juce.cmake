# Finds JUCE: a checkout given with -DJUCE_SOURCE_DIR=<path>, or else the copy that
# scripts/fetch-juce.sh unpacks into third_party/juce. Only the JUCE 8.0 line is accepted.
set(JUCE_SOURCE_DIR "" CACHE PATH "A JUCE 8.0 source tree (defaults to third_party/juce)")

set(tuvren_juce_dir "${JUCE_SOURCE_DIR}")
if(NOT tuvren_juce_dir)
    set(tuvren_juce_dir "${PROJECT_SOURCE_DIR}/third_party/juce")
endif()

if(NOT EXISTS "${tuvren_juce_dir}/CMakeLists.txt")
    message(FATAL_ERROR
        "JUCE was not found at '${tuvren_juce_dir}'. Run scripts/fetch-juce.sh, "
        "or pass -DJUCE_SOURCE_DIR=<path to a JUCE 8.0 checkout>.")
endif()

include(JucePatches)

add_subdirectory("${tuvren_juce_dir}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)

get_directory_property(tuvren_juce_version DIRECTORY "${tuvren_juce_dir}" DEFINITION JUCE_VERSION)

if(NOT tuvren_juce_version MATCHES "^8\\.0\\.")
    message(FATAL_ERROR "JUCE 8.0 is required, found '${tuvren_juce_version}' at '${tuvren_juce_dir}'")
endif()

set(TUVREN_JUCE_VERSION "${tuvren_juce_version}")
if(EXISTS "${tuvren_juce_dir}/.tuvren-juce-version")
    file(STRINGS "${tuvren_juce_dir}/.tuvren-juce-version" tuvren_debian_version LIMIT_COUNT 1)
    string(APPEND TUVREN_JUCE_VERSION " (Debian source package ${tuvren_debian_version})")
endif()

message(STATUS "XR Tuvren builds with JUCE ${TUVREN_JUCE_VERSION} from ${tuvren_juce_dir}")
file(WRITE "${CMAKE_BINARY_DIR}/juce-version.txt" "${TUVREN_JUCE_VERSION}\n")

# Checks that the JUCE tree carries the project's patches (patches/juce): they mend faults
# at the host boundary that would otherwise crash hosts or poison their audio. The tree
# that scripts/fetch-juce.sh unpacks always has them; a tree of your own gets them with
# scripts/apply-juce-patches.sh. -DTUVREN_ALLOW_UNPATCHED_JUCE=ON builds without them.
option(TUVREN_ALLOW_UNPATCHED_JUCE "Build with a JUCE tree that lacks the project's patches" OFF)

find_program(TUVREN_PATCH_PROGRAM patch)
file(GLOB tuvren_juce_patches "${PROJECT_SOURCE_DIR}/patches/juce/*.patch")
list(SORT tuvren_juce_patches)

set(tuvren_applicable_patches "")
foreach(tuvren_patch IN LISTS tuvren_juce_patches)
    # Mends of what Debian's source package changed belong to trees unpacked from it only.
    if(tuvren_patch MATCHES "-debian-package-[^/]*$" AND NOT EXISTS "${tuvren_juce_dir}/debian/patches/series")
        continue()
    endif()
    list(APPEND tuvren_applicable_patches "${tuvren_patch}")
endforeach()

# Later patches change lines that earlier ones wrote, so one patch alone need not apply in
# reverse to the patched tree. The tree carries them all when, taken back from the last to
# the first, they all apply in reverse to a copy of the files they touch.
set(tuvren_missing_patches "")
set(tuvren_patch_check_dir "${CMAKE_BINARY_DIR}/juce-patch-check")
file(REMOVE_RECURSE "${tuvren_patch_check_dir}")
set(tuvren_all_patches_present FALSE)
if(TUVREN_PATCH_PROGRAM)
    set(tuvren_all_patches_present TRUE)
    foreach(tuvren_patch IN LISTS tuvren_applicable_patches)
        file(STRINGS "${tuvren_patch}" tuvren_patch_targets REGEX "^\\+\\+\\+ b/")
        foreach(tuvren_target IN LISTS tuvren_patch_targets)
            string(REGEX REPLACE "^\\+\\+\\+ b/([^\t\r]*).*$" "\\1" tuvren_target "${tuvren_target}")
            if(EXISTS "${tuvren_juce_dir}/${tuvren_target}")
                get_filename_component(tuvren_target_dir "${tuvren_patch_check_dir}/${tuvren_target}" DIRECTORY)
                file(COPY "${tuvren_juce_dir}/${tuvren_target}" DESTINATION "${tuvren_target_dir}")
            endif()
        endforeach()
    endforeach()
    set(tuvren_reversed_patches ${tuvren_applicable_patches})
    list(REVERSE tuvren_reversed_patches)
    foreach(tuvren_patch IN LISTS tuvren_reversed_patches)
        execute_process(
            COMMAND "${TUVREN_PATCH_PROGRAM}" -d "${tuvren_patch_check_dir}" -p1 -R --batch -s -f -i "${tuvren_patch}"
            RESULT_VARIABLE tuvren_patch_result OUTPUT_QUIET ERROR_QUIET)
        if(NOT tuvren_patch_result EQUAL 0)
            set(tuvren_all_patches_present FALSE)
            break()
        endif()
    endforeach()
    file(REMOVE_RECURSE "${tuvren_patch_check_dir}")
endif()

if(NOT tuvren_all_patches_present)
    # Name the ones that are plainly absent: a patch is in the tree when it applies in reverse.
    foreach(tuvren_patch IN LISTS tuvren_applicable_patches)
        set(tuvren_patch_result 1)
        if(TUVREN_PATCH_PROGRAM)
            execute_process(
                COMMAND "${TUVREN_PATCH_PROGRAM}" -d "${tuvren_juce_dir}" -p1 -R --dry-run --batch -s -f -i "${tuvren_patch}"
                RESULT_VARIABLE tuvren_patch_result OUTPUT_QUIET ERROR_QUIET)
        endif()
        if(NOT tuvren_patch_result EQUAL 0)
            get_filename_component(tuvren_patch_name "${tuvren_patch}" NAME)
            list(APPEND tuvren_missing_patches "${tuvren_patch_name}")
        endif()
    endforeach()
    if(NOT tuvren_missing_patches)
        set(tuvren_missing_patches "(each applies alone, but not all of them together: the tree is patched differently)")
    endif()
endif()

if(tuvren_missing_patches)
    list(JOIN tuvren_missing_patches "\n  " tuvren_missing_list)
    set(tuvren_patch_message
        "The JUCE tree at '${tuvren_juce_dir}' lacks these patches of the project:\n  ${tuvren_missing_list}\n"
        "Apply them with: bash scripts/apply-juce-patches.sh '${tuvren_juce_dir}'")
    if(NOT TUVREN_PATCH_PROGRAM)
        list(APPEND tuvren_patch_message "\n(the 'patch' program was not found, so nothing could be checked)")
    endif()
    if(TUVREN_ALLOW_UNPATCHED_JUCE)
        message(WARNING ${tuvren_patch_message} "\nBuilding without them, as TUVREN_ALLOW_UNPATCHED_JUCE asks.")
    else()
        message(FATAL_ERROR ${tuvren_patch_message}
            "\nor configure with -DTUVREN_ALLOW_UNPATCHED_JUCE=ON to build without them.")
    endif()
endif()
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tuvren_juce_patches})

# cmake -DOBJCOPY=... -DMODULE=... -DDEBUG_FILE=... -P SplitDebugSymbols.cmake
# Moves a linked module's debug symbols into DEBUG_FILE and strips the module. An ELF module
# keeps a link to that file (its name and checksum) beside its build ID; a Windows module its
# build ID alone (in its CodeView record), since the link's long section name would need the
# string table that stripping removes.
get_filename_component(debug_dir "${DEBUG_FILE}" DIRECTORY)
file(MAKE_DIRECTORY "${debug_dir}")

# Uncompressed: objcopy leaves the reserved word of each compressed section's header
# unwritten, so compressed debug files, and the checksum of them that the module keeps,
# would differ from build to build. The packages compress them anyway.
set(link "")
file(READ "${MODULE}" magic LIMIT 4 HEX)
if(magic STREQUAL "7f454c46")
    set(link "--add-gnu-debuglink=${DEBUG_FILE}")
endif()

execute_process(COMMAND "${OBJCOPY}" --only-keep-debug "${MODULE}" "${DEBUG_FILE}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objcopy could not keep the debug symbols of ${MODULE}")
endif()

# Relative to the debug file's folder, so that the link holds its name alone.
execute_process(COMMAND "${OBJCOPY}" --strip-all ${link} "${MODULE}"
                WORKING_DIRECTORY "${debug_dir}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "objcopy could not strip ${MODULE}")
endif()

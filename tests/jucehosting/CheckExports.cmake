# Lists the module's dynamic symbols as a loader sees them and compares with the entry points
# (EXPECTED, a list; by default the VST3 module's).
find_program(NM nm REQUIRED)

execute_process(COMMAND "${NM}" -D --defined-only "${MODULE}"
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)

if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm could not read ${MODULE}")
endif()

string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names)
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
    list(APPEND names "${name}")
endforeach()
list(SORT names)

if(NOT DEFINED EXPECTED)
    set(EXPECTED GetPluginFactory ModuleEntry ModuleExit)
endif()
set(expected ${EXPECTED})
list(SORT expected)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exported symbols: '${names}', expected exactly '${expected}'")
endif()

message(STATUS "exports: ${names}")

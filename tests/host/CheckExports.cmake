# Lists the module's dynamic symbols as a loader sees them and compares with the entry points.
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

set(expected GetPluginFactory ModuleEntry ModuleExit)
if(NOT names STREQUAL expected)
    message(FATAL_ERROR "exported symbols: '${names}', expected exactly '${expected}'")
endif()

message(STATUS "exports: ${names}")

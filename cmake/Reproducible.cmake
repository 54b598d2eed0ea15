# The same sources give the same modules wherever the checkout lies and whenever it is
# built: paths the compiler writes into objects are made relative to the checkout and the
# build folder, and the Windows linker writes no time stamp. The build date that JUCE
# compiles in (__DATE__, __TIME__) follows SOURCE_DATE_EPOCH, which scripts/common.sh sets
# to the time of the last commit.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
endif()

if(MINGW)
    add_link_options(-Wl,--no-insert-timestamp)
endif()

# clang before 16 does not read SOURCE_DATE_EPOCH for __DATE__ and __TIME__ (the Linux release
# modules are built with clang 14): the source that uses them gets them defined from it.
function(tuvren_build_date_from_epoch target source)
    if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
       OR "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
        return()
    endif()
    # string(TIMESTAMP) takes its time from SOURCE_DATE_EPOCH; __DATE__ pads the day with a space.
    string(TIMESTAMP month "%b" UTC)
    string(TIMESTAMP day "%d" UTC)
    string(TIMESTAMP year "%Y" UTC)
    string(TIMESTAMP time "%H:%M:%S" UTC)
    string(REGEX REPLACE "^0" " " day "${day}")
    set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS
        "__DATE__=\"${month} ${day} ${year}\"" "__TIME__=\"${time}\"")
    set_property(SOURCE "${source}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS -Wno-builtin-macro-redefined)
endfunction()

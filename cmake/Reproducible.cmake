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

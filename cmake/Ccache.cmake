# Rebuilds of JUCE's modules dominate build time; ccache makes them nearly free.
find_program(TUVREN_CCACHE ccache)

if(TUVREN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER "${TUVREN_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${TUVREN_CCACHE}")
endif()

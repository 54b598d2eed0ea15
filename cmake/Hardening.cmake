# Hardened code, as Debian builds its packages (dpkg-buildflags): the modules live in a
# host's process and parse saved state that may be hostile. The stack protector and the C
# library's checked functions (_FORTIFY_SOURCE: glibc's on Linux, MinGW-w64's and its libssp
# on Windows, linked in) stop an overrun; on Linux the relocations are read-only once loaded
# (RELRO) and bound at load (BIND_NOW); a Windows module may be placed anywhere (ASLR) and
# runs no data as code (DEP). None of it changes an operation of the arithmetic.
# Off only to measure what it costs (benchmarks/, docs/tools.md).
option(TUVREN_HARDENING "Build with the stack protector, checked C library calls, RELRO and BIND_NOW" ON)
if(NOT TUVREN_HARDENING OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" OR APPLE)
    return()
endif()

add_compile_options(-fstack-protector-strong)
# Given to the link too, MinGW's driver links its libssp (statically, by MinGW.cmake's
# -static), which holds the protector's and the checked functions' support.
add_link_options(-fstack-protector-strong)

# The checked functions need optimisation, and the sanitizers bring checks of their own.
if(NOT TUVREN_SANITIZERS)
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>" "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
endif()

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    add_link_options(-Wl,-z,relro -Wl,-z,now)
elseif(MINGW)
    add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va)
endif()

# The Linux release modules for x86_64 (linux-baseline.cmake).
set(TUVREN_BASELINE_PROCESSOR x86_64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-baseline.cmake")

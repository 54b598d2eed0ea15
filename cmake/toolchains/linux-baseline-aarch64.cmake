# The Linux release modules for aarch64 (linux-baseline.cmake).
set(TUVREN_BASELINE_PROCESSOR aarch64)
include("${CMAKE_CURRENT_LIST_DIR}/linux-baseline.cmake")

#!/usr/bin/env bash
# The test command: set up, build everything, run the whole suite through ctest.
# Window tests need a display; without one the suite runs inside a virtual X server.
set -euo pipefail
source "$(dirname "$0")/common.sh"

setup
mkdir -p "$build_dir"
configure_and_build

ctest_args=(--test-dir "$build_dir" --output-on-failure --timeout 600 -j 2 "$@")

if [ -z "${DISPLAY:-}" ]; then
    command -v xvfb-run >/dev/null || die "xvfb-run is missing (apt-get install xvfb)"
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest "${ctest_args[@]}"
else
    ctest "${ctest_args[@]}"
fi

#!/usr/bin/env bash
# The test command: set up, build, and run the whole suite through ctest; then the same
# suite built with AddressSanitizer and UndefinedBehaviorSanitizer, a bounded fuzzing run
# of the saved-state parser, and the concurrency test under ThreadSanitizer.
#
#   TUVREN_QUICK=1          only the plain build and its tests
#   TUVREN_FUZZ_SECONDS=N   how long the fuzzer runs (default 120)
set -euo pipefail
source "$(dirname "$0")/common.sh"

sanitize_dir=${TUVREN_SANITIZE_BUILD_DIR:-$repo/build-sanitize}
tsan_dir=${TUVREN_TSAN_BUILD_DIR:-$repo/build-tsan}
fuzz_seconds=${TUVREN_FUZZ_SECONDS:-120}

setup
ensure_display

echo "== plain build"
configure_and_build
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j 2

[ "${TUVREN_QUICK:-0}" = 1 ] && exit 0

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
# Light optimisation and line tables only: enough for readable reports, and much quicker to
# build than full debug information.
clang_args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")
configure_and_build_in "$sanitize_dir" "${clang_args[@]}" -DTUVREN_SANITIZERS=address,undefined -DTUVREN_FUZZ=ON
export LSAN_OPTIONS="suppressions=$repo/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1" \
    ctest --test-dir "$sanitize_dir" --output-on-failure --timeout 1200 -j 2

echo "== fuzzing the saved-state parser for ${fuzz_seconds} s"
findings="$sanitize_dir/fuzz-findings"
work_corpus="$sanitize_dir/fuzz-corpus"
mkdir -p "$findings" "$work_corpus"
ASAN_OPTIONS="detect_leaks=1" "$sanitize_dir/tests/fuzz/tuvren-state-fuzzer" \
    -seed="${TUVREN_FUZZ_SEED:-1}" -max_total_time="$fuzz_seconds" -max_len=65536 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work_corpus" "$repo/tests/fuzz/corpus" >"$sanitize_dir/fuzz.log" 2>&1 \
    || { tail -n 60 "$sanitize_dir/fuzz.log" >&2; die "the fuzzer found a failing input; it is in $findings (add it to tests/fuzz/corpus)"; }
grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$sanitize_dir/fuzz.log" || true

echo "== ThreadSanitizer"
configure_and_build_in "$tsan_dir" "${clang_args[@]}" -DTUVREN_SANITIZERS=thread -DTUVREN_BUILD_TOOLS=OFF \
    -- --target TuvrenConcurrencyTests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$repo/tests/sanitizers/tsan.supp" \
    "$tsan_dir/tests/TuvrenConcurrencyTests"

echo "all stages passed"

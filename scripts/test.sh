#!/usr/bin/env bash
# The test command: set up, build, and run the whole suite through ctest; the LV2 and CLAP
# editors' orders of closing again with debug modules; then the built bundle inside Ardour (headless, on its dummy backend) and the LV2 in Debian's other LV2
# hosts (lv2file, jalv on JACK's dummy backend, jalv.gtk3 and jalv.qt5 showing the UI and
# Audacity under the virtual display,
# GStreamer's lv2 element, PipeWire's filter-chain), and the CLAP in Qtractor; then
# the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, bounded fuzzing runs of
# the saved-state path (the processor's parser, and the whole VST3, LV2 and CLAP modules
# through their entry points),
# the concurrency test under ThreadSanitizer, the Windows bundle cross-built and tested
# under Wine, the Linux arm64 bundles cross-built and tested under qemu-user, the Linux
# release modules built on Debian 11's glibc, the release packages made twice and checked as
# users get them (their bill of materials, their signatures with throwaway keys), the Windows
# installer under Wine, the release's modules rebuilt offline from its source archive, and the
# release tried in fresh Debian 11 and 13 roots.
#
#   TUVREN_QUICK=1                 only the plain build and its tests
#   TUVREN_SKIP_WINDOWS=1          leave out the Windows and arm64 cross-builds with their tests,
#                                  the release builds and the packages, which carry them
#   TUVREN_FUZZ_SECONDS=N          how long each fuzzer runs (default 120)
#   TUVREN_MODULE_FUZZ_SECONDS=N   the module-level fuzzer alone (default: as above)
#   TUVREN_LV2_FUZZ_SECONDS=N      the LV2 module's fuzzer (default: half of the above)
#   TUVREN_CLAP_FUZZ_SECONDS=N     the CLAP module's fuzzer (default: half of TUVREN_FUZZ_SECONDS)
set -euo pipefail
source "$(dirname "$0")/common.sh"

sanitize_dir=${TUVREN_SANITIZE_BUILD_DIR:-$repo/build-sanitize}
tsan_dir=${TUVREN_TSAN_BUILD_DIR:-$repo/build-tsan}
fuzz_seconds=${TUVREN_FUZZ_SECONDS:-120}
module_fuzz_seconds=${TUVREN_MODULE_FUZZ_SECONDS:-$fuzz_seconds}
lv2_fuzz_seconds=${TUVREN_LV2_FUZZ_SECONDS:-$((fuzz_seconds / 2))}
clap_fuzz_seconds=${TUVREN_CLAP_FUZZ_SECONDS:-$((fuzz_seconds / 2))}

# Each stage says when it starts, counted from the start of the command, and the command
# ends, passed or failed, with each stage's time and the total.
minutes() { echo "$(($1 / 60)) min $(($1 % 60)) s"; }
stage_names=() stage_times=() stage_started=0
stage() {
    stage_done
    stage_names+=("$*")
    stage_times+=(-1)
    stage_started=$SECONDS
    echo "== $* (at $(minutes $SECONDS))"
}
stage_done() {
    local last=$((${#stage_names[@]} - 1))
    [ "$last" -ge 0 ] && [ "${stage_times[$last]}" = -1 ] && stage_times[$last]=$((SECONDS - stage_started))
    return 0
}
stage_report() {
    stage_done
    echo "== stage times"
    local i
    for i in "${!stage_names[@]}"; do
        printf '   %-78s %s\n' "${stage_names[$i]}" "$(minutes "${stage_times[$i]}")"
    done
    printf '   %-78s %s\n' "total" "$(minutes $SECONDS)"
}
on_exit stage_report

stage "set-up: packages, font, JUCE"
setup --tests
ensure_display
build_config=(-DTUVREN_BUILD_TESTS=ON)

stage "plain build and suite"
configure_and_build
ctest --test-dir "$build_dir" --output-on-failure --timeout 600 -j 2

[ "${TUVREN_QUICK:-0}" = 1 ] && exit 0

stage "the LV2 and CLAP editors with debug modules: orders of closing, gestures, the keyboard"
# JUCE's assertions are compiled into debug modules only: these tests, which take the UI and
# its instance down in every order a format allows, run again against them and fail on any
# assertion the modules print.
debug_dir=${TUVREN_DEBUG_BUILD_DIR:-$repo/build-debug}
configure_and_build_in "$debug_dir" -DCMAKE_BUILD_TYPE=Debug -DTUVREN_BUILD_TESTS=OFF -DTUVREN_BUILD_TOOLS=OFF \
    -- --target Tuvren_LV2 Tuvren_CLAP
debug_modules="$debug_dir/project/Tuvren_artefacts/Debug"
# run_with_debug_module LOG ENV=MODULE TEST FILTER: the test, failing on an assertion too.
run_with_debug_module() {
    local log=$1 module=$2 test=$3 filter=$4
    env "$module" "$test" --gtest_brief=1 --gtest_filter="$filter" >"$log" 2>&1 || { tail -n 40 "$log" >&2; return 1; }
    ! grep -m 5 "JUCE Assertion failure" "$log" >&2
}
run_with_debug_module "$debug_dir/lv2-editor.log" "TUVREN_LV2_BUNDLE=$debug_modules/LV2/XR Tuvren.lv2" \
    "$build_dir/tests/lilvhost/TuvrenLv2HostTests" 'Lv2Editor.OutlivesItsInstance*:Lv2Editor.EveryGesture*:Lv2Editor.LeavesTheHostItsKeyboard' \
    || die "the debug LV2 module's editor fails its orders of closing, gestures or keyboard (log: $debug_dir/lv2-editor.log)"
run_with_debug_module "$debug_dir/clap-editor.log" "TUVREN_CLAP=$debug_modules/CLAP/XR Tuvren.clap" \
    "$build_dir/tests/claphost/TuvrenClapHostTests" 'ClapEditor.DestroyedWithThePlugin*:ClapEditor.EveryGesture*:ClapEditor.LeavesTheHostItsKeyboard:ClapEditor.TheHostHears*' \
    || die "the debug CLAP module's editor fails its orders of closing, gestures or keyboard (log: $debug_dir/clap-editor.log)"

stage "inside Ardour"
# Ardour's configuration, cache and sessions stay in build/ardour. Debian 12 has Ardour 7,
# Debian 13 Ardour 8; the stage takes the session tool of whichever is installed.
command -v ardour8-lua >/dev/null || command -v ardour7-lua >/dev/null \
    || die "Ardour's Lua session tool is missing: neither ardour7-lua nor ardour8-lua is on the PATH (apt-get install ardour)"
"$build_dir/tests/daw/TuvrenArdourTests" --gtest_brief=1 || die "the Ardour stage failed (its findings above; logs in $build_dir/ardour/runs)"

stage "Debian's LV2 hosts: lv2file, jalv and its UIs, Audacity, GStreamer, PipeWire"
# Each host is ended by its process id; a host that hangs fails its case, with its log in
# build/lv2apps.
python3 "$repo/tests/lv2apps/debian_lv2_hosts.py" --build "$build_dir" --lv2 "$(built_lv2_bundle)" --vst3 "$(built_bundle)" \
    || die "the LV2 bundle does not play in Debian's LV2 hosts as the VST3 does (logs in $build_dir/lv2apps)"

stage "Qtractor: the CLAP in a real host"
# A session with the plug-in's saved state on a track, exported through Qtractor's menu under
# Xvfb; its files and log stay in build/qtractor.
python3 "$repo/tests/qtractor/qtractor_clap.py" --build "$build_dir" --clap "$(bundle_in "$build_dir" CLAP)" \
    --vst3 "$(built_bundle)" --stand-in "$build_dir/tests/qtractor/libtuvren-alsa-seq-stand-in.so" \
    || die "the CLAP module does not play in Qtractor as the VST3 does (logs in $build_dir/qtractor)"

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
# Light optimisation and line tables only: enough for readable reports, and much quicker to
# build than full debug information.
clang_args=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
            "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG"
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")
configure_and_build_in "$sanitize_dir" "${clang_args[@]}" -DTUVREN_SANITIZERS=address,undefined -DTUVREN_FUZZ=ON
export LSAN_OPTIONS="suppressions=$repo/tests/sanitizers/lsan.supp:print_suppressions=0"
# clang 14's runtime guesses the bounds of a dlopen'ed module's thread-local block from a
# header that today's glibc no longer writes; in some memory layouts (they depend on the
# paths involved) it reads a bogus range and the leak check crashes at exit. Without that
# tracking, memory reachable only from such a block would count as leaked: none is, as the
# suite shows.
asan_options="detect_leaks=1:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The pixel comparison in a real window waits on painting that the instrumented build makes
# several times slower, and it is about pixels, not memory: it runs in the plain stage only.
# The other window tests still open the editor under the sanitizers.
ASAN_OPTIONS="$asan_options:abort_on_error=1:detect_stack_use_after_return=1" \
    ctest --test-dir "$sanitize_dir" --output-on-failure --timeout 1200 -j 2 -E '^HostEditorRepaint\.'

# run_fuzzer NAME SECONDS SEED_CORPUS: a bounded, repeatable run from the committed seeds.
run_fuzzer() {
    local name=$1 seconds=$2 seeds=$3
    local findings="$sanitize_dir/fuzz-findings/$name" work_corpus="$sanitize_dir/fuzz-corpus/$name"
    local log="$sanitize_dir/$name.log"
    mkdir -p "$findings" "$work_corpus"
    stage "fuzzing with $name for ${seconds} s"
    ASAN_OPTIONS="$asan_options" "$sanitize_dir/tests/fuzz/$name" \
        -seed="${TUVREN_FUZZ_SEED:-1}" -max_total_time="$seconds" -max_len=65536 -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work_corpus" "$seeds" >"$log" 2>&1 \
        || { tail -n 60 "$log" >&2; die "$name found a failing input; it is in $findings (add it to $seeds)"; }
    grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)" "$log" || true
}

run_fuzzer tuvren-state-fuzzer "$fuzz_seconds" "$repo/tests/fuzz/corpus"
run_fuzzer tuvren-module-state-fuzzer "$module_fuzz_seconds" "$repo/tests/fuzz/module-corpus"
run_fuzzer tuvren-lv2-state-fuzzer "$lv2_fuzz_seconds" "$repo/tests/fuzz/lv2-corpus"
run_fuzzer tuvren-clap-state-fuzzer "$clap_fuzz_seconds" "$repo/tests/fuzz/corpus"
run_fuzzer tuvren-clap-process-fuzzer "$clap_fuzz_seconds" "$repo/tests/fuzz/clap-process-corpus"

stage "ThreadSanitizer"
configure_and_build_in "$tsan_dir" "${clang_args[@]}" -DTUVREN_SANITIZERS=thread -DTUVREN_BUILD_TOOLS=OFF \
    -- --target TuvrenConcurrencyTests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$repo/tests/sanitizers/tsan.supp" \
    "$tsan_dir/tests/TuvrenConcurrencyTests"

if [ "${TUVREN_SKIP_WINDOWS:-0}" != 1 ]; then
    stage "Windows bundle cross-built with MinGW-w64, tested under Wine"
    bash "$repo/scripts/build-windows.sh"

    stage "Linux arm64 bundles cross-built, tested under qemu-user"
    bash "$repo/scripts/build-arm64.sh"

    # The Linux modules users get: built once per processor on the oldest base the release
    # claims, and carried by the packages.
    stage "Linux release modules built on Debian 11's glibc 2.31"
    bash "$repo/scripts/build-release.sh" x86_64 aarch64

    # The packages carry the Windows and arm64 bundles too, so they come after them.
    stage "release packages: twice on two filesystems, their debug symbols, their bill of materials, signed"
    bash "$repo/tests/package/check-packages.sh"
    python3 "$repo/tests/package/check_sbom.py" --dist "$build_dir/packages/first" --work "$build_dir/packages/sbom-schema" \
        || die "the release's bill of materials does not hold (above)"
    bash "$repo/tests/package/check-signatures.sh" "$build_dir/packages/first"

    stage "the Windows installer under Wine: install, upgrade, downgrade, in use, blocked, disk full, uninstall, pages"
    python3 "$repo/tests/installer/windows_installer.py" --dist "$build_dir/packages/first" \
        --loader "${TUVREN_WINDOWS_BUILD_DIR:-$repo/build-windows}/hosts/loader/tuvren-loader.exe" \
        --work "$build_dir/installer" \
        || die "the Windows installer does not install, upgrade or uninstall as it must (logs in $build_dir/installer)"
    python3 "$repo/tests/installer/windows_installer.py" --dist "$build_dir/packages/signed" \
        --loader "${TUVREN_WINDOWS_BUILD_DIR:-$repo/build-windows}/hosts/loader/tuvren-loader.exe" \
        --work "$build_dir/installer-signed" --only silent-install --signed-by "$build_dir/packages/signing/good.pem" \
        || die "the signed Windows installer does not install and uninstall as it must (logs in $build_dir/installer-signed)"

    stage "the release rebuilt offline from its source archive"
    bash "$repo/tests/package/rebuild-offline.sh" "$build_dir/packages/first"

    stage "the release on other systems: readelf's rule, Debian 11 and 13 roots, arm64 under qemu-user"
    release_x86_64=$(release_build_dir x86_64) release_aarch64=$(release_build_dir aarch64)
    python3 "$repo/tests/distributions/old_and_new_debian.py" --dist "$build_dir/packages/first" --build "$build_dir" \
        --arm64-build "${TUVREN_ARM64_BUILD_DIR:-$repo/build-arm64}" \
        --loader "$release_x86_64/hosts/loader/tuvren-loader" --arm64-loader "$release_aarch64/hosts/loader/tuvren-loader" \
        --editor-check "$release_x86_64/hosts/loader/tuvren-editor-check" \
        --arm64-sysroot "$(baseline_sysroot aarch64)" --work "$build_dir/distributions" \
        || die "the release does not load or play as it must on other systems (logs in $build_dir/distributions)"
fi

stage_done
echo "all stages passed in $(minutes $SECONDS)"

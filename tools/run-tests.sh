#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test: the full suite
# (engine, editor, VST3 host and standalone tests) under Xvfb, then the engine tests again
# under ThreadSanitizer and AddressSanitizer.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/tools/setup.sh"

jobs="${JOBS:-$(nproc)}"
run_ctest() { # build dir, extra ctest args...
    local dir="$1"; shift
    # A run that finds no tests is a failure, never a pass.
    local ctest_command=(ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@")
    if [ -n "${DISPLAY:-}" ]; then
        "${ctest_command[@]}"
    else
        xvfb-run -a -s "-screen 0 1920x1200x24" "${ctest_command[@]}"
    fi
}

# build/ is shared with tools/run-standalone.sh and keeps whatever options it was last configured
# with: switch on everything the full suite needs, and build every target (not a BUILD_TARGET left
# in the environment), so the tests that run are the current ones.
BUILD_DIR="$root/build" BUILD_TARGET="" "$root/tools/build.sh" \
    -DCORVANTE_BUILD_PLUGIN=ON -DCORVANTE_BUILD_TESTS=ON -DCORVANTE_BUILD_HOST_TEST=ON \
    -DCORVANTE_BUILD_TOOLS=ON -DCORVANTE_SANITIZER=
run_ctest "$root/build"

if [ "${CORVANTE_SKIP_SANITIZERS:-0}" != "1" ]; then
    for sanitizer in thread address; do
        dir="$root/build-$sanitizer"
        BUILD_DIR="$dir" BUILD_TARGET=corvante_engine_tests "$root/tools/build.sh" -DCORVANTE_SANITIZER=$sanitizer \
            -DCORVANTE_BUILD_TESTS=ON -DCORVANTE_BUILD_PLUGIN=OFF -DCORVANTE_BUILD_TOOLS=OFF
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ASAN_OPTIONS="detect_leaks=0:halt_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
            run_ctest "$dir" -L engine
    done
fi

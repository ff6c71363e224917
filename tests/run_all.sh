#!/usr/bin/env bash
# Builds the kit and runs the whole test suite, one stage per CMake preset:
#   release   warnings as errors, the programs link-time optimised
#   sanitize  AddressSanitizer and UndefinedBehaviorSanitizer
#   windows   the Windows programs cross-built with mingw-w64, their suite
#             run under wine, held against the release tree's Linux programs,
#             and their ZIP packed (QX_WINDOWS=0 skips the stage)
#   fuzz      the libFuzzer targets, built with clang++-14, each run for
#             QX_FUZZ_SECONDS seconds (default 60; 0 skips the stage)
# Missing tools are installed with apt-get when run as root. Each stage's
# output goes to build/logs/STAGE.log and is shown only when the stage fails;
# the run ends with one line per stage and the count of stages passed and failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
mkdir -p build/logs

install_missing() {  # install_missing PACKAGE...
    [ $# -gt 0 ] || return 0
    if [ "$(id -u)" != 0 ]; then
        echo "missing tools: $*; install them (as root: apt-get install $*)" >&2
        return 1
    fi
    echo "installing $* (log build/logs/apt.log)"
    { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@"; } \
        >>build/logs/apt.log 2>&1 || { tail -n 20 build/logs/apt.log >&2; return 1; }
}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v groff >/dev/null || need+=(groff-base)  # the manual-page checks
command -v lintian >/dev/null || need+=(lintian)   # the package check
command -v systemd-analyze >/dev/null || need+=(systemd)  # the nightly units' check
install_missing "${need[@]}" || exit 1

fuzz_seconds=${QX_FUZZ_SECONDS:-60}
fuzzer_links() {
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
        clang++-14 -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2>/dev/null
}
if [ "$fuzz_seconds" -gt 0 ] && ! fuzzer_links; then
    install_missing clang-14 libclang-rt-14-dev || exit 1
fi

windows=${QX_WINDOWS:-1}
if [ "$windows" != 0 ]; then
    need=()
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
    command -v wine >/dev/null || need+=(wine)
    [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
    [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
    install_missing "${need[@]}" || exit 1
fi

jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

results=()
passed=0
failed=0
# The failed tests' lines and output, and the summary, from a ctest log.
show_failures() {
    awk '/^ *[0-9]+\/[0-9]+ Test +#/ { show = /\*\*\*|Not Run/ }
         /^ +Start +[0-9]+:/ { show = 0 }
         /tests passed, / { show = 1 }
         show' "$1"
}
run_stage() {  # run_stage PRESET: configure, build and test one tree
    local preset=$1 log=build/logs/$1.log start=$SECONDS
    if ! { cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs"; } >"$log" 2>&1; then
        echo "=== $preset: configure or build failed; the end of $log:"
        tail -n 60 "$log"
        results+=("$preset: FAILED to build ($((SECONDS - start)) s; log $log)")
        failed=$((failed + 1))
        return
    fi
    if ctest --preset "$preset" -j "$jobs" >>"$log" 2>&1; then
        local tests
        tests=$(grep -o 'tests passed, 0 tests failed out of [0-9]*' "$log" | grep -o '[0-9]*$')
        results+=("$preset: passed, ${tests:-no} tests ($((SECONDS - start)) s)")
        passed=$((passed + 1))
    else
        echo "=== $preset: tests failed (whole log $log):"
        show_failures "$log"
        local why
        why=$(grep -m1 -o '[0-9]* tests failed out of [0-9]*' "$log" || echo "ctest failed")
        results+=("$preset: FAILED, $why ($((SECONDS - start)) s; log $log)")
        failed=$((failed + 1))
    fi
}

run_stage release
run_stage sanitize
if [ "$windows" != 0 ]; then
    run_stage windows
    if ! (cd build/windows && cpack -G ZIP) >>build/logs/windows.log 2>&1; then
        results+=("windows: FAILED to pack the ZIP (log build/logs/windows.log)")
        failed=$((failed + 1))
    fi
else
    results+=("windows: skipped (QX_WINDOWS=0)")
fi
if [ "$fuzz_seconds" -gt 0 ]; then
    export QX_FUZZ_SECONDS=$fuzz_seconds
    run_stage fuzz
else
    results+=("fuzz: skipped (QX_FUZZ_SECONDS=0)")
fi

printf '%s\n' "${results[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]

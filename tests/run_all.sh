#!/usr/bin/env bash
# Builds the kit and runs the whole test suite twice: once with warnings as
# errors, once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Then cross-builds the Windows programs, runs their suite under wine, holds
# them against the Linux ones and packs their ZIP (QX_WINDOWS=0 skips that).
# Then builds the libFuzzer targets with clang++ and runs each for
# QX_FUZZ_SECONDS seconds (default 60; 0 skips the stage).
# Missing build tools are installed with apt-get when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

# Installs the packages named when run as root; else says what is missing.
install_missing() {  # install_missing WHAT PACKAGE...
    local what=$1
    shift
    [ $# -gt 0 ] || return 0
    if [ "$(id -u)" != 0 ]; then
        echo "missing $what: $*; install them (as root: apt-get install $*)" >&2
        return 1
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@"
}

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v groff >/dev/null || need+=(groff-base)  # the manual-page checks
install_missing "build tools" "${need[@]}" || exit 1

jobs=$(nproc)
build() {  # build DIR [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -DQX_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
build build/sanitize -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON

# The Windows programs, cross-built with mingw-w64 and tested under wine in
# a wine prefix of the build tree's own; the cross_build test compares them
# with the release tree's Linux programs.
windows_stage() {
    local need=()
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
    command -v wine >/dev/null || need+=(wine)
    [ -x /usr/lib/wine/wine64 ] || need+=(wine64)
    [ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
    install_missing "tools of the Windows stage" "${need[@]}" || return 1
    build build/windows --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQX_LINUX_BIN_DIR="$PWD/build/release/bin"
    (cd build/windows && cpack -G ZIP)
}
if [ "${QX_WINDOWS:-1}" != 0 ]; then
    windows_stage
fi

# Fuzzing: every target on a scratch copy of its seed corpus, all at once;
# any crash, leak, hang or sanitizer report fails the run.
fuzz_seconds=${QX_FUZZ_SECONDS:-60}
[ "$fuzz_seconds" -gt 0 ] || exit 0
fuzzer_links() {
    echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
        "$1" -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2>/dev/null
}
cxx=$(command -v clang++-14 || command -v clang++ || true)
if [ -z "$cxx" ] || ! fuzzer_links "$cxx"; then
    if [ "$(id -u)" != 0 ]; then
        echo "the fuzz stage needs clang++ with libFuzzer (as root: apt-get install clang-14 libclang-rt-14-dev)" >&2
        exit 1
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang-14 libclang-rt-14-dev
    cxx=$(command -v clang++-14)
fi
cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQX_FUZZ=ON -DBUILD_TESTING=OFF -DQX_WERROR=ON
cmake --build build/fuzz -j "$jobs"

work="$PWD/build/fuzz/work"  # absolute: a target changes its working directory
rm -rf "$work"
mkdir -p "$work/tmp"
pids=()
targets=(xmit_lines node_list database ranks_args)
for t in "${targets[@]}"; do
    mkdir -p "$work/$t"
    cp tests/fuzz/corpus/$t/* "$work/$t/"
    TMPDIR="$work/tmp" build/fuzz/bin/fuzz_$t -max_total_time="$fuzz_seconds" -timeout=30 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$t-" "$work/$t" \
        >"$work/$t.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    if wait "${pids[$i]}"; then
        echo "fuzz_${targets[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/${targets[$i]}.log" | grep -o '[0-9]*$') inputs in ${fuzz_seconds} s, no fault"
    else
        echo "fuzz_${targets[$i]}: FAILED (log $work/${targets[$i]}.log)" >&2
        tail -n 40 "$work/${targets[$i]}.log" >&2
        failed=1
    fi
done
exit $failed

#!/usr/bin/env bash
# Builds the kit and runs the whole test suite twice: once with warnings as
# errors, once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# Then builds the libFuzzer targets with clang++ and runs each for
# QX_FUZZ_SECONDS seconds (default 60; 0 skips the stage).
# Missing build tools are installed with apt-get when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v groff >/dev/null || need+=(groff-base)  # the manual-page checks
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" != 0 ]; then
        echo "missing build tools: ${need[*]}; install them (as root: apt-get install ${need[*]})" >&2
        exit 1
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"
fi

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
targets=(xmit_lines node_list database ranks_args import)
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

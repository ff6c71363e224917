#!/usr/bin/env bash
# Benchmarks of the kit: builds the release tree, makes the workloads in a
# scratch directory, prints the table of times, memory and targets and writes
# it, with the date and the machine, to bench/RESULTS.md.
#   bench/run.sh [RUNS [PASSES]]  (RUNS: runs per command, 5 or more; default 7;
#                                 PASSES: times the whole benchmark runs, default 1)
# The scratch directory is in memory (/dev/shm) where there is one, so that
# the disk's flush of each rewritten database is not what gets timed; set
# QX_BENCH_DIR to a directory to use instead. It is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v python3 >/dev/null || { echo "bench/run.sh needs python3" >&2; exit 1; }

# The peers the kit is timed against: mawk for awk, and sqlite3's shell for
# qxdb's list and import. Installed with apt-get when missing and run as root;
# otherwise their rows are skipped.
need=()
command -v mawk >/dev/null || need+=(mawk)
command -v sqlite3 >/dev/null || need+=(sqlite3)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
        echo "installing ${need[*]}"
        { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${need[@]}"; } >/dev/null ||
            echo "could not install ${need[*]}; their rows are skipped" >&2
    else
        echo "missing ${need[*]}; their rows are skipped (as root: apt-get install ${need[*]})" >&2
    fi
fi
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null

base=${QX_BENCH_DIR:-}
if [ -z "$base" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then base=/dev/shm; else base=${TMPDIR:-/tmp}; fi
fi
scratch=$(mktemp -d "$base/qxbench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

QX_BENCH_PASSES=${2:-${QX_BENCH_PASSES:-1}} python3 bench/driver.py build/release/bin "$scratch" "${1:-7}" bench/RESULTS.md
echo "written to bench/RESULTS.md"

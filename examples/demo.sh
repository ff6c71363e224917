#!/usr/bin/env bash
# Builds the kit and runs it on a copy of the sample host directory, so the
# sample itself stays clean.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build/release" -j "$(nproc)" >/dev/null
bin=$top/build/release/bin

scratch=$(mktemp -d)
cp -R "$top/examples/host/." "$scratch"
echo "Sample host directory copied to $scratch"
echo

echo "\$ GTPATH=$scratch qxcount"
GTPATH=$scratch "$bin/qxcount"
echo
echo
echo "The download database it wrote:"
od -A d -c "$scratch/GT_DWNLD.DBS"

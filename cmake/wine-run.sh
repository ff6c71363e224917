#!/bin/sh
# Runs a Windows program under wine: wine-run.sh PREFIX PROGRAM [ARGS...].
# PREFIX is the wine prefix to use; the first run makes it (some seconds),
# once, however many runs start together. wine's own log stays quiet.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all
if [ ! -f "$prefix/system.reg" ]; then
    command -v wine >/dev/null || { echo "wine-run.sh: wine is not installed" >&2; exit 127; }
    mkdir -p "$(dirname "$prefix")"
    flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { wineboot --init && wineserver --wait; }' \
        >/dev/null 2>&1
fi
exec wine "$@"

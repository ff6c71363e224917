#!/usr/bin/env bash
# The Linux and the Windows programs on the same host directories give the
# same files: step by step (a first count, a count into an existing database,
# the nodes' counts, a merge of three nodes, bulletins of the totals and of
# the node) each pair of runs leaves byte-identical databases, totals and
# bulletins, the same exit status, and consoles that differ only in CR LF and
# in the path separator. qxdb's look, edits and refusals go the same way.
#   cross_build.sh LINUX_BIN WINDOWS_BIN HOST_DIR RUNNER...
# RUNNER is the command that runs a .exe (the build's emulator).
set -euo pipefail
linux_bin=$1
windows_bin=$2
host=$3
shift 3
runner=("$@")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# One step on both copies of the host: run GTPATH PROGRAM [ARGS...], from the
# host directory, where the node list's relative paths start.
run() {
    local gtpath=$1 prog=$2 ls=0 ws=0
    shift 2
    (cd "$scratch/linux" && GTPATH=$gtpath "$linux_bin/$prog" "$@" >../linux.out) || ls=$?
    (cd "$scratch/windows" && GTPATH=$gtpath "${runner[@]}" "$windows_bin/$prog.exe" "$@" >../windows.out) ||
        ws=$?
    steps=$((steps + 1))
    echo "GTPATH=$gtpath $prog $*: status $ls and $ws"
    if [ "$ls" != "$ws" ]; then
        echo "  the statuses differ" >&2
        return 1
    fi
    local lf crlf
    lf=$(tr -cd '\n' <"$scratch/windows.out" | wc -c)
    crlf=$(grep -c $'\r$' "$scratch/windows.out" || true)
    if [ "$lf" != "$crlf" ]; then
        echo "  the Windows console ends $((lf - crlf)) of its $lf lines without CR" >&2
        return 1
    fi
    if ! diff <(tr -d '\r' <"$scratch/windows.out" | tr '\\' /) "$scratch/linux.out" >&2; then
        echo "  the consoles differ beyond CR LF and the separator" >&2
        return 1
    fi
    if ! diff -r "$scratch/linux" "$scratch/windows" >&2; then
        echo "  the files differ" >&2
        return 1
    fi
}

# Every step on fresh copies of the host. 1 on a difference, 2 when the date
# changed meanwhile (the records carry it).
compare() {
    rm -rf "$scratch/linux" "$scratch/windows"
    cp -R "$host/." "$scratch/linux"
    cp -R "$host/." "$scratch/windows"
    steps=0
    local day
    day=$(date +%m/%d/%Y)
    run . qxcount || return 1                # the first count: no database yet
    run . qxcount || return 1                # into the database the first one made
    run node2 qxcount || return 1
    run node3 qxcount || return 1
    run . qxmerge || return 1                # three nodes
    run . qxranks BULLETIN.TXT "n:THE SAMPLE BOARD" t || return 1  # the totals
    run . qxranks NODE.TXT || return 1       # the node's own database
    run . qxranks NODE.TXT || return 1       # refused: nothing new
    run . qxdb info || return 1
    run . qxdb list --top 5 || return 1
    run . qxdb check || return 1
    run . qxdb --totals top --format cp437 --output TOP.TXT || return 1
    run . qxdb set NEW.ZIP 5 --add --date 1993-05-01 || return 1
    run . qxdb remove 'NEW.*' || return 1
    # Numbers past 32 bits are refused on both, never taken modulo 2^32.
    run . qxdb set PKZ204G.EXE 4294967301 || return 1
    run . qxdb list --top 4294967297 || return 1
    [ "$(date +%m/%d/%Y)" = "$day" ] || return 2
    echo "$steps steps: the same statuses, consoles and files ($(find "$scratch/linux" -type f | wc -l) of them)"
}

for try in 1 2; do
    status=0
    compare || status=$?
    [ "$status" = 2 ] || exit "$status"
    echo "the date changed during the runs; once more" >&2
done
exit 1

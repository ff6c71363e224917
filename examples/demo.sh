#!/usr/bin/env bash
# Builds the kit and runs it on a copy of the sample host directory, so the
# sample itself stays clean: each node counts its downloads, the merger adds
# the nodes up, and the bulletin maker publishes the totals, shown here
# converted from code page 437 to UTF-8. Then the sample log of each board
# in examples/logs is counted into a database of its own, twice: the second
# count finds nothing new. The copy is removed at the end; with --keep it is
# kept, and its place is the last line.
#   examples/demo.sh [--keep]
set -euo pipefail
keep=
case ${1:-} in
'') ;;
--keep) keep=yes ;;
*) echo "usage: examples/demo.sh [--keep]" >&2; exit 2 ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
(cd "$top" && cmake --preset release >/dev/null &&
    cmake --build --preset release -j "$(nproc)" --target qxcount qxmerge qxranks qxdb >/dev/null)
bin=$top/build/release/bin

scratch=$(mktemp -d)
if [ -z "$keep" ]; then
    trap 'rm -rf "$scratch"' EXIT
fi
cp -R "$top/examples/host/." "$scratch"
cd "$scratch"  # the node list names the nodes relative to the host directory
echo "Sample host directory copied to $scratch"

for node in . node2 node3; do
    dir=$(cd "$node" && pwd)
    echo
    echo "\$ GTPATH=$dir qxcount"
    GTPATH=$dir "$bin/qxcount" >"$node/qxcount.log"
    head -n 6 "$node/qxcount.log"
    echo "... ($(wc -l <"$node/qxcount.log") lines)"
done

echo
echo "\$ GTPATH=$scratch qxmerge"
GTPATH=$scratch "$bin/qxmerge" >qxmerge.log
head -n 6 qxmerge.log
echo "... ($(wc -l <qxmerge.log) lines)"

echo
echo "\$ GTPATH=$scratch qxranks BULLETIN.TXT n:THE SAMPLE BOARD t"
GTPATH=$scratch "$bin/qxranks" BULLETIN.TXT "n:THE SAMPLE BOARD" t
echo
iconv -f CP437 -t UTF-8 BULLETIN.TXT | tr -d '\r'
echo
echo "The download logs of today's board software, counted into BOARDS.DBS:"
for kind in synchronet mystic enigma wwiv renegade; do
    echo
    echo "\$ qxdb --db BOARDS.DBS count --from $kind logs/$kind"
    "$bin/qxdb" --db BOARDS.DBS count --from "$kind" "$top/examples/logs/$kind" 2>&1 | sed "s|$top/examples/||g"
done
echo
echo "\$ qxdb --db BOARDS.DBS count --from mystic logs/mystic     # again: nothing new"
"$bin/qxdb" --db BOARDS.DBS count --from mystic "$top/examples/logs/mystic" | sed "s|$top/examples/||g"
echo
echo "\$ qxdb --db BOARDS.DBS top --top 5 --name \"THE SAMPLE BOARDS\""
"$bin/qxdb" --db BOARDS.DBS top --top 5 --name "THE SAMPLE BOARDS"
echo
if [ -n "$keep" ]; then
    echo "The host directory, its databases, logs, BULLETIN.TXT and BOARDS.DBS are kept in $scratch"
else
    echo "The copy $scratch is removed (examples/demo.sh --keep keeps it)"
fi

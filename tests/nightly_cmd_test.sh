#!/usr/bin/env bash
# The Windows nightly script, qxnightly.cmd, run under wine beside the
# Windows programs of this tree on scratch hosts: a board of two nodes
# whose settings file names them, counted, merged, snapshotted, published
# as this week's list (PERIOD=week, MOVEMENT=yes, TOP) and reported, as the
# Linux job does; settings it refuses, each named, before anything is
# counted; a night that stops at a snapshot dated after today; and the
# board logs of SOURCE lines, a count of which that fails stops the night.
#   nightly_cmd_test.sh WORK SCRIPT BIN WINE_RUN...
# SCRIPT is qxnightly.cmd as the kit holds it (CR LF line ends), BIN the
# folder of the .exe files, WINE_RUN the command that runs a Windows
# program (cmake/wine-run.sh with its prefix).
set -uo pipefail
LC_ALL=C
export LC_ALL
work=$1 script=$2 bin=$3
shift 3
wine_run=("$@")
command -v winepath >/dev/null || { echo "skipped: winepath is not installed"; exit 0; }
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect() {  # expect WHAT GOT WANT
    [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

rm -rf "$work"
mkdir -p "$work/kit"
cp "$script" "$bin"/qxcount.exe "$bin"/qxmerge.exe "$bin"/qxranks.exe "$bin"/qxdb.exe "$work/kit/"
win() {  # the Windows path of a scratch file
    WINEPREFIX=${wine_run[-1]} winepath -w "$1" 2>/dev/null
}
nightly() {  # nightly HOST: runs the script with GTPATH=HOST; sets status, out
    status=0
    out=$(cd "$work" && GTPATH=$(win "$1") "${wine_run[@]}" cmd /c "$(win "$work/kit/qxnightly.cmd")" 2>&1 | tr -d '\r') ||
        status=$?
}
xmit() {  # one transfer-list line
    printf '    123456 0 0 %s\r\n' "$1"
}
downloads() {  # the header's download total
    od -An -tu4 -j20 -N4 "$1" | tr -d ' '
}
h=$work/bbs
mkdir -p "$h/NODE2" "$h/history"
# The node list as qxmerge reads it, and the settings file with the same
# nodes, in Windows paths.
printf '%s\r\n' "$(win "$h")" "$(win "$h/NODE2")" >"$h/GT_DWNLD.LST"
settings() {  # settings LINE...: the host's settings file
    {
        printf '# the nightly settings of the test board\r\n'
        printf 'NODE=%s\r\n' "$(win "$h")" "$(win "$h/NODE2")"
        printf '%s\r\n' "$@"
    } >"$h/QXKIT.CONF"
}

# Last week: a first night, whose snapshot of the totals stands for the
# Sunday before this week's Monday.
{ xmit 'C:\CHESS.ZIP'; xmit 'C:\CHESS.ZIP'; xmit 'C:\CHESS.ZIP'; xmit 'C:\EDITOR.ZIP'; } >"$h/GT_XMIT.LST"
xmit 'D:\CHESS.ZIP' >"$h/NODE2/GT_XMIT.LST"
settings "BOARD=THE BOARD"
nightly "$h"
expect "status of the first night" "$status" 0
expect "output of the first night" "$out" ""
today=$(date +%F)
for db in "$h/GT_DWNLD.DBS" "$h/NODE2/GT_DWNLD.DBS"; do
    cmp -s "$db" "$(dirname "$db")/history/GT_DWNLD-$today.DBS" || fail "no snapshot of $db"
done
[ -f "$h/history/GT_DWNLD-$today.TOT" ] || fail "no snapshot of the totals"
expect "totals of the first night" "$(downloads "$h/GT_DWNLD.TOT")" 5
grep -q 'CHESS.ZIP     .     4 ' "$h/BULL.TXT" || fail "the first bulletin does not show the totals"
grep -q 'From THE BOARD' "$h/BULL.TXT" || fail "the first bulletin does not name the board"
[ -e "$h/OLD/GT_XMIT.LST.1" ] && [ -e "$h/NODE2/OLD/GT_XMIT.LST.1" ] || fail "the counted lists were not moved"
monday=$(date -d "-$(($(date +%u) - 1)) days" +%F)
sunday=$(date -d "$monday -1 day" +%F)
for dir in "$h/history" "$h/NODE2/history"; do
    for snap in "$dir"/GT_DWNLD-"$today".*; do
        mv "$snap" "${snap/$today/$sunday}"
    done
done

# This week, in the settings of the Linux job: this week's list, with moves,
# five files, and the report page, its files described from a file area.
{ xmit 'C:\TETRIS.ZIP'; xmit 'C:\TETRIS.ZIP'; xmit 'C:\CHESS.ZIP'; } >"$h/GT_XMIT.LST"
xmit 'D:\TETRIS.ZIP' >"$h/NODE2/GT_XMIT.LST"
mkdir -p "$work/files"
printf 'x' >"$work/files/TETRIS.ZIP"
printf 'TETRIS.ZIP  Falling blocks\r\n' >"$work/files/FILES.BBS"
settings "BOARD = THE BOARD" PERIOD=week MOVEMENT=yes TOP=5 "REPORT=$(win "$work/report.html")" KEEP_DAILY=3 \
    "DESCRIBE=$(win "$work/files")"
nightly "$h"
expect "status of this week's night" "$status" 0
expect "output of this week's night" "$out" ""
[ -e "$h/OLD/GT_XMIT.LST.2" ] && [ -e "$h/NODE2/OLD/GT_XMIT.LST.2" ] || fail "this week's lists were not moved"
expect "totals of this week" "$(downloads "$h/GT_DWNLD.TOT")" 9
# The bulletin is qxdb top's of this week, byte for byte.
(cd "$work" && GTPATH=$(win "$h") "${wine_run[@]}" "$work/kit/qxdb.exe" --totals top --period week --movement --top 5 \
    --format cp437 --name "THE BOARD") >"$work/week" 2>"$work/err" || fail "qxdb top: $(cat "$work/err")"
cmp -s "$work/week" "$h/BULL.TXT" || fail "the bulletin is not this week's list: $(tr -d '\r' <"$h/BULL.TXT")"
grep -q '5 Most Wanted Downloads, this week' "$h/BULL.TXT" || fail "the bulletin is not titled for this week"
grep -q 'TETRIS.ZIP *. *3 ' "$h/BULL.TXT" || fail "the bulletin lacks this week's TETRIS.ZIP"
! grep -q 'EDITOR.ZIP' "$h/BULL.TXT" || fail "the bulletin lists EDITOR.ZIP, not downloaded this week"
grep -q '<h1>Download report</h1>' "$work/report.html" || fail "no report page"
grep -q '>From THE BOARD</p>' "$work/report.html" || fail "the report does not name the board"
grep -q '>TETRIS.ZIP<br><span class="desc">Falling blocks</span></td><td class="n">3</td>' "$work/report.html" ||
    fail "the report lacks the totals' TETRIS.ZIP, described"
log=$(tr -d '\r' <"$h/QXKIT.LOG")
for line in "counting $(win "$h/NODE2")\\GT_XMIT.LST" "merged into $(win "$h")\\GT_DWNLD.TOT" \
    "snapshot of $(win "$h")\\GT_DWNLD.TOT taken" "published $(win "$h")\\BULL.TXT" "wrote the report"; do
    grep -Fq "$line" <<<"$log" || fail "the log lacks '$line'"
done

# Settings it refuses, every one named, nothing counted.
xmit 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
cp "$h/GT_DWNLD.DBS" "$work/db"
settings PERIOD=fortnight TOP=0 MOVEMENT=maybe FORMAT=html SNAPSHOT=no "REPORT=$(win "$work/report.html")" \
    PERIOD2=week
nightly "$h"
expect "status with a setting that is none" "$status" 1
expect "the setting that is none" "$out" "qxnightly: $(win "$h")\\QXKIT.CONF: unknown setting PERIOD2"
settings PERIOD=since:2027-02-29 TOP=0 MOVEMENT=maybe FORMAT=html SNAPSHOT=no "REPORT=$(win "$work/report.html")"
nightly "$h"
expect "status with wrong settings" "$status" 1
conf="$(win "$h")\\QXKIT.CONF"
expect "the wrong settings" "$out" "qxnightly: $conf: MOVEMENT must be yes or no, not maybe
qxnightly: $conf: FORMAT must be cp437, ansi, pipe, ctrl-a, pcboard or wildcat, not html
qxnightly: $conf: TOP must be a number of files from 1 to 1000, not 0
qxnightly: $conf: PERIOD must be Nd (1 to 3650000 days), week, month or since:YYYY-MM-DD, not since:2027-02-29
qxnightly: $conf: PERIOD needs SNAPSHOT=yes: a period is counted from the snapshots
qxnightly: $conf: REPORT needs SNAPSHOT=yes: the report is made from the snapshots"
[ -e "$h/GT_XMIT.LST" ] && cmp -s "$work/db" "$h/GT_DWNLD.DBS" || fail "counted with wrong settings"
settings "DESCRIBE=$(win "$work/files")"
nightly "$h"
expect "status with descriptions for no page that shows them" "$status" 1
expect "descriptions for no page that shows them" "$out" "qxnightly: $conf: DESCRIBE needs TEMPLATE, a FORMAT other than cp437, or REPORT: the bulletin of qxranks shows no descriptions"
[ -e "$h/GT_XMIT.LST" ] && cmp -s "$work/db" "$h/GT_DWNLD.DBS" || fail "counted with descriptions for no page"
# What qxdb takes, the script takes.
settings PERIOD=since:2024-02-29 TOP=007
nightly "$h"
expect "status with a leap day and leading zeros" "$status" 0
expect "output with a leap day and leading zeros" "$out" ""

# A snapshot dated after today, which a clock that ran fast took: qxdb
# refuses tonight's, and the night stops before the bulletin, saying so.
future=$(date -d '+30 days' +%F)
cp "$h/GT_DWNLD.DBS" "$h/history/GT_DWNLD-$future.DBS"
cp "$h/BULL.TXT" "$work/bulletin"
cp "$h/history/GT_DWNLD-$today.DBS" "$work/snapshot"
xmit 'C:\TETRIS.ZIP' >"$h/GT_XMIT.LST"
settings "BOARD=THE BOARD"
nightly "$h"
expect "status with a snapshot dated after today" "$status" 1
expect "the refused snapshot" "$out" "qxnightly: the snapshot of $(win "$h")\\GT_DWNLD.DBS was refused, as a snapshot dated after today is in its history; nothing was published: move that snapshot aside, or take tonight's with qxdb snapshot --force"
cmp -s "$work/bulletin" "$h/BULL.TXT" || fail "a bulletin was published after the refused snapshot"
log=$(tr -d '\r' <"$h/QXKIT.LOG")
grep -Fq "FAILED: the snapshot of $(win "$h")\\GT_DWNLD.DBS was refused" <<<"$log" || fail "the log lacks the refusal"
grep -Fq "GT_DWNLD-$future.DBS: dated $future, after today ($today): no snapshot taken" <<<"$log" ||
    fail "the log lacks qxdb's reason"
cmp -s "$work/snapshot" "$h/history/GT_DWNLD-$today.DBS" || fail "tonight's snapshot was taken"

# SOURCE lines of the settings file, as the Linux job takes them: each
# node's board logs counted into its database after its transfer list, the
# node above them; a count that fails stops the night with status 1 before
# the next node's logs, and nothing is merged or published.
b=$work/logboard
mkdir -p "$b/NODE2" "$b/sbbs" "$b/mystic"
printf '%s\r\n' "$(win "$b")" "$(win "$b/NODE2")" >"$b/GT_DWNLD.LST"
printf 'D- downloaded CHESS.ZIP (1,000 bytes) from GAMES A\r\nD! X attempted to download GO.ZIP\r\n' >"$b/sbbs/010427.LOG"
printf 'Jan 04 2027 01:05 Downloaded: TETRIS.ZIP\n' >"$b/mystic/node2.log"
xmit 'C:\EDITOR.ZIP' >"$b/GT_XMIT.LST"
sources() {  # sources LINE...: the settings file of the board of logs
    printf '%s\r\n' "$@" >"$b/QXKIT.CONF"
}
sources "NODE=$(win "$b")" "SOURCE=synchronet:$(win "$b/sbbs")" "NODE=$(win "$b/NODE2")" \
    "SOURCE = mystic:$(win "$b/mystic")\\node*.log"
nightly "$b"
expect "status of a night of SOURCE lines" "$status" 0
expect "output of a night of SOURCE lines" "$out" ""
expect "the first node's downloads" "$(downloads "$b/GT_DWNLD.DBS")" 2
expect "the second node's downloads" "$(downloads "$b/NODE2/GT_DWNLD.DBS")" 1
expect "the totals of the logs" "$(downloads "$b/GT_DWNLD.TOT")" 3
[ -e "$b/GT_DWNLD.DBS.pos" ] && [ -e "$b/NODE2/GT_DWNLD.DBS.pos" ] || fail "no positions beside the nodes' databases"
grep -q 'TETRIS.ZIP' "$b/BULL.TXT" && grep -q 'CHESS.ZIP' "$b/BULL.TXT" || fail "the bulletin lacks the logs' downloads"
log=$(tr -d '\r' <"$b/QXKIT.LOG")
for line in "$(win "$b"): counting the synchronet logs $(win "$b/sbbs")" "$(win "$b/NODE2"): counted the mystic logs" \
    "010427.LOG: 2 lines read: 1 download counted, 1 failed transfer passed over"; do
    grep -Fq "$line" <<<"$log" || fail "the log lacks '$line'"
done
cp "$b/NODE2/GT_DWNLD.DBS" "$work/node2"
cp "$b/GT_DWNLD.TOT" "$work/totals"
cp "$b/BULL.TXT" "$work/bulletin"
printf 'not positions\r\n' >"$b/GT_DWNLD.DBS.pos"
printf 'Jan 05 2027 09:00 Downloaded: TETRIS.ZIP\n' >>"$b/mystic/node2.log"
nightly "$b"
expect "status of a count that fails" "$status" 1
expect "the count that fails" "$out" "qxnightly: counting the synchronet logs $(win "$b/sbbs") failed (status 2); nothing of them was counted, the next run counts them"
cmp -s "$work/node2" "$b/NODE2/GT_DWNLD.DBS" || fail "the next node's logs were counted after a count that failed"
cmp -s "$work/totals" "$b/GT_DWNLD.TOT" && cmp -s "$work/bulletin" "$b/BULL.TXT" ||
    fail "merged or published after a count that failed"
grep -Fq "$(win "$b/GT_DWNLD.DBS.pos"): not a positions file of the kit (line 1)" "$b/QXKIT.LOG" ||
    fail "the log lacks qxdb's reason"
# Each SOURCE line is checked before anything is counted.
sources "SOURCE=mystic:$(win "$b/mystic")" "NODE=$(win "$b")" "SOURCE=pcboard:$(win "$b")" \
    "SOURCE=wwiv:$(win "$b/none")\\*.log" "NODE=$(win "$b/NODE2")"
nightly "$b"
conf="$(win "$b")\\QXKIT.CONF"
expect "status with wrong SOURCE lines" "$status" 1
expect "the wrong SOURCE lines" "$out" "qxnightly: $conf: SOURCE=mystic:$(win "$b/mystic") comes before every NODE line: put it after its node's
qxnightly: $conf: SOURCE must be KIND:PATTERN, KIND synchronet, mystic, enigma, wwiv, renegade or xmit, not pcboard:$(win "$b")
qxnightly: $conf: the folder of the logs of SOURCE=wwiv:$(win "$b/none")\\*.log does not exist"
cmp -s "$work/node2" "$b/NODE2/GT_DWNLD.DBS" || fail "counted with wrong SOURCE lines"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed; the log:"; tr -d '\r' <"$h/QXKIT.LOG"; exit 1; }
echo "qxnightly.cmd: two nodes counted, merged, snapshotted, this week's list published, the report written; wrong settings named; a snapshot dated after today stops the night; SOURCE lines counted per node, a count that fails stops the night, wrong SOURCE lines named"

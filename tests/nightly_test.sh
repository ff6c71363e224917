#!/bin/sh
# Runs the built qxkit-nightly on scratch hosts, which it counts with the
# programs built beside it, and checks what it leaves: the databases, the
# moved and the kept transfer lists, the bulletin, the log, its output and
# its status.
#   nightly_test.sh SCRIPT CASE [SCRATCH]
# Run as root, the scratch hosts lie in SCRATCH (a directory that only root
# can write, all the way up), since the script refuses to work as root over
# a directory that another user can write, such as one in /tmp.
set -u
LC_ALL=C
export LC_ALL
script=$1
case_name=$2
failures=0
nl='
'

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect() {  # expect WHAT GOT WANT
    [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

base=${TMPDIR:-/tmp}
if [ "$(id -u)" = 0 ] && [ -n "${3:-}" ]; then
    mkdir -p "$3" && chmod 755 "$3" && base=$3
fi
work=$(mktemp -d "$base/qxnightly.XXXXXX")
chmod 755 "$work"  # for the runs as another user
trap 'rm -rf "$work"' EXIT
h=$work/bbs
mkdir "$h"

# One transfer-list line in the host's columns: direction, CD-ROM flag, path.
xmit() {
    printf '    123456 %s %s %s\r\n' "$1" "$2" "$3"
}
downloads() {  # the header's download total
    od -An -tu4 -j20 -N4 "$1" | tr -d ' '
}
flag() {  # the header's update flag
    dd if="$1" bs=1 skip=28 count=1 2>/dev/null
}
archived() {  # the names in a node's archive directory, one a line
    ls "$1/old" 2>/dev/null
}
config() {  # config LINE...: the configuration, with the log in the host
    printf '%s\n' "LOG=$work/nightly.log" "$@" >"$work/qxkit.conf"
}
nightly() {  # runs the script; sets status, out and err
    "$script" -c "$work/qxkit.conf" >"$work/out" 2>"$work/err"
    status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
}
expect_success() {
    expect "status" "$status" 0
    expect "standard output" "$out" ""
    expect "standard error" "$err" ""
}
# Every line the script writes itself starts with the date and time.
expect_logged() {  # expect_logged TEXT
    grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} .*$1" "$work/nightly.log" ||
        fail "the log has no timestamped line with '$1'"
}

# A configuration the script refuses: status 1, the message, nothing counted.
refused() {  # refused MESSAGE CONFIG-LINE...
    want=$1
    shift
    config "$@"
    nightly
    expect "status for '$*'" "$status" 1
    expect "standard error for '$*'" "$err" "qxkit-nightly: $want"
    [ ! -e "$h/GT_DWNLD.DBS" ] || fail "counted with '$*'"
}

case $case_name in
single_node)
    { xmit 0 0 'C:\FILES\CHESS.ZIP'; xmit 0 1 'E:\CDROM\ATLAS.ZIP'; xmit 0 0 'C:\FILES\CHESS.ZIP'; } >"$h/GT_XMIT.LST"
    cp "$h/GT_XMIT.LST" "$work/list"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" 'BOARD = "THE BOARD"'
    nightly
    expect_success
    [ ! -e "$h/GT_XMIT.LST" ] || fail "the counted list is still in place"
    names=$(archived "$h")
    expr "$names" : 'GT_XMIT\.LST\.[0-9]\{8\}-[0-9]\{6\}$' >/dev/null || fail "archived as '$names'"
    cmp -s "$work/list" "$h/old/$names" || fail "the archived list is not the counted one"
    expect "downloads" "$(downloads "$h/GT_DWNLD.DBS")" 3
    expect "flag after publishing" "$(flag "$h/GT_DWNLD.DBS")" n
    grep -q 'From THE BOARD' "$h/BULL.TXT" || fail "the bulletin has no From line"
    grep -q 'ATLAS.ZIP' "$h/BULL.TXT" || fail "the bulletin lacks ATLAS.ZIP"
    expect_logged "counting $h/GT_XMIT.LST"
    expect_logged "counted, moved to $h/old/$names"
    expect_logged "published $h/BULL.TXT"
    grep -q '^Updating file stats\.$' "$work/nightly.log" || fail "the log lacks qxcount's output"

    # The next night brings no list: nothing to count, the bulletin is current.
    cp "$h/BULL.TXT" "$work/bulletin"
    nightly
    expect_success
    expect_logged "$h: no transfer list, nothing to count"
    expect_logged "nothing new to publish: $h/BULL.TXT is current"
    cmp -s "$work/bulletin" "$h/BULL.TXT" || fail "the current bulletin was rewritten"
    expect "archived after the second run" "$(archived "$h")" "$names"
    ;;

same_day)
    # Every run at one and the same second.
    mkdir "$work/clock"
    printf '#!/bin/sh\nexec /bin/date -d @1671690600 "$@"\n' >"$work/clock/date"
    chmod +x "$work/clock/date"
    PATH=$work/clock:$PATH
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT"
    for n in 1 2 3; do
        i=0
        while [ $i -lt $n ]; do
            xmit 0 0 "C:\\RUN$n.ZIP"
            i=$((i + 1))
        done >"$h/GT_XMIT.LST"
        cp "$h/GT_XMIT.LST" "$work/list$n"
        nightly
        expect_success
    done
    stamp=$(date '+%Y%m%d-%H%M%S')
    expect "archived" "$(archived "$h" | tr '\n' ' ')" \
        "GT_XMIT.LST.$stamp GT_XMIT.LST.$stamp.1 GT_XMIT.LST.$stamp.2 "
    cmp -s "$work/list1" "$h/old/GT_XMIT.LST.$stamp" || fail "the first list was not kept"
    cmp -s "$work/list2" "$h/old/GT_XMIT.LST.$stamp.1" || fail "the second list was not kept"
    cmp -s "$work/list3" "$h/old/GT_XMIT.LST.$stamp.2" || fail "the third list was not kept"
    expect "downloads" "$(downloads "$h/GT_DWNLD.DBS")" 6
    ;;

two_at_once)
    # Two runs started together: the second waits for the first, then finds
    # no list, so nothing is counted twice.
    i=0
    while [ $i -lt 20000 ]; do
        xmit 0 0 "C:\\F$((i % 300)).ZIP"
        i=$((i + 1))
    done >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT"
    "$script" -c "$work/qxkit.conf" >"$work/out1" 2>&1 &
    first=$!
    "$script" -c "$work/qxkit.conf" >"$work/out2" 2>&1
    expect "status of one run" "$?" 0
    wait $first
    expect "status of the other run" "$?" 0
    expect "output" "$(cat "$work/out1" "$work/out2")" ""
    expect "downloads" "$(downloads "$h/GT_DWNLD.DBS")" 20000
    expect "lists archived" "$(archived "$h" | wc -l | tr -d ' ')" 1
    ;;

failing_count)
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    cp "$h/GT_XMIT.LST" "$work/list"
    printf '%028d' 0 >"$h/GT_DWNLD.DBS"  # shorter than a header: damaged
    cp "$h/GT_DWNLD.DBS" "$work/db"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT"
    nightly
    expect "status" "$status" 1
    expect "standard output" "$out" ""
    expect "standard error" "$err" "qxkit-nightly: counting $h/GT_XMIT.LST failed (status 2: Cannot read $h/GT_DWNLD.DBS.); it stays in place and was not counted"
    cmp -s "$work/list" "$h/GT_XMIT.LST" || fail "the list did not stay as it was"
    expect "archived" "$(archived "$h")" ""
    cmp -s "$work/db" "$h/GT_DWNLD.DBS" || fail "the database changed"
    [ ! -e "$h/BULL.TXT" ] || fail "a bulletin was published"
    expect_logged "FAILED: counting $h/GT_XMIT.LST failed"
    ;;

killed_count)
    # A counter killed in its run: its list is not moved.
    mkdir "$work/bin"
    printf '#!/bin/sh\nkill -KILL $$\n' >"$work/bin/qxcount"
    chmod +x "$work/bin/qxcount"
    real=$(dirname "$script")/../bin
    ln -s "$real/qxmerge" "$real/qxranks" "$real/qxdb" "$work/bin/"
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    cp "$h/GT_XMIT.LST" "$work/list"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "BINDIR=$work/bin"
    nightly
    expect "status" "$status" 1
    expect "standard error" "$err" "qxkit-nightly: counting $h/GT_XMIT.LST failed (killed by signal 9); it stays in place and was not counted"
    cmp -s "$work/list" "$h/GT_XMIT.LST" || fail "the list did not stay as it was"
    expect "archived" "$(archived "$h")" ""
    ;;

multi_node)
    mkdir "$h/node2" "$h/node3"
    printf '%s\n' "$h" node2 "$h/node3" >"$h/GT_DWNLD.LST"  # node2 relative to the host
    { xmit 0 0 'C:\CHESS.ZIP'; xmit 0 0 'C:\EDITOR.ZIP'; } >"$h/GT_XMIT.LST"
    { xmit 0 0 'D:\CHESS.ZIP'; xmit 0 0 'D:\TETRIS.ZIP'; xmit 0 0 'D:\TETRIS.ZIP'; } >"$h/node2/GT_XMIT.LST"
    cp "$h/node2/GT_XMIT.LST" "$work/list2"
    config "GTPATH=$h" "NODE=$h" "NODE=$h/node2" "NODE=$h/node3" "BULLETIN=$h/BULL.TXT"
    nightly
    expect_success
    { [ ! -e "$h/GT_XMIT.LST" ] && [ ! -e "$h/node2/GT_XMIT.LST" ]; } || fail "a counted list is still in place"
    cmp -s "$work/list2" "$h/node2/old/$(archived "$h/node2")" || fail "node2's list was not archived"
    expect "node 1 downloads" "$(downloads "$h/GT_DWNLD.DBS")" 2
    expect "node 2 downloads" "$(downloads "$h/node2/GT_DWNLD.DBS")" 3
    expect "total downloads" "$(downloads "$h/GT_DWNLD.TOT")" 5
    expect "totals flag after publishing" "$(flag "$h/GT_DWNLD.TOT")" n
    expect "node 1 flag" "$(flag "$h/GT_DWNLD.DBS")" y
    grep -q 'CHESS.ZIP     .     2 ' "$h/BULL.TXT" || fail "the bulletin does not show the totals"
    expect_logged "$h/node3: no transfer list, nothing to count"
    expect_logged "merged into $h/GT_DWNLD.TOT"
    grep -q "^Cannot open $h/node3/GT_DWNLD.DBS\.$" "$work/nightly.log" || fail "the log lacks qxmerge's output"
    ;;

multi_node_failure)
    # The second node's count fails: the first node's list was counted and
    # moved, the second's and the third's stay, and nothing is merged.
    mkdir "$h/node2" "$h/node3"
    printf '%s\n' "$h" "$h/node2" "$h/node3" >"$h/GT_DWNLD.LST"
    for node in "$h" "$h/node2" "$h/node3"; do
        xmit 0 0 'C:\CHESS.ZIP' >"$node/GT_XMIT.LST"
    done
    printf '%010d' 0 >"$h/node2/GT_DWNLD.DBS"
    config "GTPATH=$h" "NODE=$h" "NODE=$h/node2" "NODE=$h/node3" "BULLETIN=$h/BULL.TXT"
    nightly
    expect "status" "$status" 1
    expect "standard error" "$err" "qxkit-nightly: counting $h/node2/GT_XMIT.LST failed (status 2: Cannot read $h/node2/GT_DWNLD.DBS.); it stays in place and was not counted"
    [ ! -e "$h/GT_XMIT.LST" ] || fail "the first node's counted list is still in place"
    expect "first node downloads" "$(downloads "$h/GT_DWNLD.DBS")" 1
    { [ -e "$h/node2/GT_XMIT.LST" ] && [ -e "$h/node3/GT_XMIT.LST" ]; } || fail "a list that was not counted is gone"
    [ ! -e "$h/node3/GT_DWNLD.DBS" ] || fail "the third node was counted"
    [ ! -e "$h/GT_DWNLD.TOT" ] || fail "the nodes were merged"
    [ ! -e "$h/BULL.TXT" ] || fail "a bulletin was published"
    ;;

bad_configuration)
    # Each mistake stops the run before anything is counted.
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    refused "$work/qxkit.conf: BULLETIN is not set" "GTPATH=$h"
    refused "$work/qxkit.conf: GTPATH must be an absolute path, not bbs" "GTPATH=bbs" "BULLETIN=$h/B"
    refused "$work/qxkit.conf:4: unknown setting GTPATHS" "GTPATH=$h" "BULLETIN=$h/B" "GTPATHS=$h"
    refused "$work/qxkit.conf:2: not NAME=value: GTPATH" "GTPATH" "BULLETIN=$h/B"
    refused "$work/qxkit.conf: PUBLISH=totals needs NODE lines: totals are merged from nodes" \
        "GTPATH=$h" "BULLETIN=$h/B" "PUBLISH=totals"
    refused "$work/qxkit.conf: BOARD is longer than 47 characters" \
        "GTPATH=$h" "BULLETIN=$h/B" "BOARD=$(printf '%048d' 0)"
    refused "the node directory $h/node9 does not exist" "GTPATH=$h" "NODE=$h/node9" "BULLETIN=$h/B"
    refused "the host directory $work/none does not exist" "GTPATH=$work/none" "BULLETIN=$h/B"
    "$script" -c "$work/none.conf" 2>"$work/err"
    expect "status without a configuration" "$?" 1
    expect "message without a configuration" "$(cat "$work/err")" \
        "qxkit-nightly: cannot read the configuration $work/none.conf"
    ;;

history)
    # A snapshot of each database the run wrote, taken before the bulletin
    # is published (so with the flag y), pruned by the KEEP_ counts, and the
    # report page of the published totals.
    mkdir "$h/node2" "$h/history"
    printf '%s\n' "$h" "$h/node2" >"$h/GT_DWNLD.LST"
    { xmit 0 0 'C:\CHESS.ZIP'; xmit 0 0 'C:\EDITOR.ZIP'; } >"$h/GT_XMIT.LST"
    xmit 0 0 'D:\CHESS.ZIP' >"$h/node2/GT_XMIT.LST"
    today=$(date +%F)
    old=$(date -d '-40 days' +%F)
    printf 'an old snapshot' >"$h/history/GT_DWNLD-$old.TOT"
    printf 'not a snapshot' >"$h/history/GT_DWNLD-$old.TOT.bak"
    config "GTPATH=$h" "NODE=$h" "NODE=$h/node2" "BULLETIN=$h/BULL.TXT" "BOARD=THE BOARD" \
        "REPORT=$work/report.html" KEEP_DAILY=1 KEEP_WEEKLY=0 KEEP_MONTHLY=0
    nightly
    expect_success
    for db in "$h/GT_DWNLD.DBS" "$h/node2/GT_DWNLD.DBS"; do
        snap=$(dirname "$db")/history/GT_DWNLD-$today.DBS
        cmp -s "$db" "$snap" || fail "$snap is not a copy of $db"
        expect_logged "snapshot of $db taken"
    done
    snap=$h/history/GT_DWNLD-$today.TOT
    [ -f "$snap" ] || fail "no snapshot of the totals"
    expect "downloads in the totals' snapshot" "$(downloads "$snap")" 3
    expect "flag in the totals' snapshot" "$(flag "$snap")" y
    expect "flag of the published totals" "$(flag "$h/GT_DWNLD.TOT")" n
    [ ! -e "$h/history/GT_DWNLD-$old.TOT" ] || fail "the old snapshot was kept"
    [ -e "$h/history/GT_DWNLD-$old.TOT.bak" ] || fail "a file that is no snapshot was removed"
    grep -q "^removed snapshot $h/history/GT_DWNLD-$old.TOT$" "$work/nightly.log" || fail "the log lacks the removal"
    grep -q '<h1>Download report</h1>' "$work/report.html" || fail "no report page"
    grep -q '>From THE BOARD</p>' "$work/report.html" || fail "the report does not name the board"
    grep -q '>CHESS.ZIP</td><td class="n">2</td>' "$work/report.html" || fail "the report lacks the totals' CHESS.ZIP"
    expect_logged "wrote the report $work/report.html"

    # Without SNAPSHOT, and without a list, nothing is taken.
    rm -r "$h/history" "$h/node2/history"
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "NODE=$h" "NODE=$h/node2" "BULLETIN=$h/BULL.TXT" SNAPSHOT=no
    nightly
    expect_success
    [ ! -e "$h/history" ] || fail "a snapshot was taken with SNAPSHOT=no"

    # A snapshot that fails stops the run before the bulletin.
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    printf 'in the way' >"$h/history"
    cp "$h/BULL.TXT" "$work/bulletin"
    config "GTPATH=$h" "NODE=$h" "NODE=$h/node2" "BULLETIN=$h/BULL.TXT"
    nightly
    expect "status of a failed snapshot" "$status" 1
    case $err in
    "qxkit-nightly: the snapshot of $h/GT_DWNLD.DBS failed (status 2: "*) ;;
    *) fail "the failed snapshot said '$err'" ;;
    esac
    cmp -s "$work/bulletin" "$h/BULL.TXT" || fail "a bulletin was published after a failed snapshot"
    ;;

history_journal)
    # The journal of an edit made by hand, kept beside the snapshots of
    # another HISTORY_DIR (the edit given the same --dir): the night's
    # period bulletin and its report count the downloads alone, never what
    # the edit moved. Then a snapshot dated after today, which a clock that
    # ran fast took: qxdb refuses tonight's snapshot and the night stops
    # before publishing, saying so; moved aside, the next night publishes.
    qxdb=$(dirname "$script")/../bin/qxdb
    mkdir "$h/snaps"
    today=$(date +%F)
    { xmit 0 0 'C:\CHESS.ZIP'; xmit 0 0 'C:\CHESS.ZIP'; xmit 0 0 'C:\CHESS.ZIP'; xmit 0 0 'C:\EDITOR.ZIP'; } \
        >"$h/GT_XMIT.LST"
    (GTPATH=$h "$(dirname "$script")/../bin/qxcount" >/dev/null) || fail "the count of last week"
    cp "$h/GT_DWNLD.DBS" "$h/snaps/GT_DWNLD-$(date -d '-8 days' +%F).DBS"
    # CHESS.ZIP set from 3 to 50: 47 counts that nobody downloaded.
    GTPATH=$h "$qxdb" set CHESS.ZIP 50 --dir "$h/snaps" >/dev/null || fail "qxdb set"
    [ -f "$h/snaps/GT_DWNLD.DBS.journal" ] || fail "the edit has no journal beside the snapshots"
    { xmit 0 0 'C:\CHESS.ZIP'; xmit 0 0 'C:\TETRIS.ZIP'; xmit 0 0 'C:\TETRIS.ZIP'; } >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" HISTORY_DIR=snaps PERIOD=7d TOP=5 "REPORT=$work/report.html"
    nightly
    expect_success
    [ -f "$h/snaps/GT_DWNLD-$today.DBS" ] || fail "no snapshot in HISTORY_DIR"
    grep -q 'TETRIS.ZIP *. *2 ' "$h/BULL.TXT" || fail "the bulletin lacks the week's TETRIS.ZIP"
    grep -q 'CHESS.ZIP *. *1 ' "$h/BULL.TXT" || fail "the bulletin counts what the edit moved for CHESS.ZIP"
    grep -q 'Period Dl= *3 ' "$h/BULL.TXT" || fail "the bulletin's period total is not the week's 3"
    # The report's last 7 days, CHESS.ZIP's trend between the two snapshots.
    sed -n '/<section id="last-7-days">/,/<\/section>/p' "$work/report.html" >"$work/last7"
    grep -q '>CHESS.ZIP</td><td class="n">1</td>' "$work/last7" || fail "the report's week counts the edit"
    grep -q "Downloads between the snapshots: $today: 1<" "$work/last7" || fail "CHESS.ZIP's trend counts the edit"
    grep -q "Downloads between the snapshots: $today: 2<" "$work/last7" || fail "TETRIS.ZIP has no trend of 2"

    future=$(date -d '+30 days' +%F)
    cp "$h/GT_DWNLD.DBS" "$h/snaps/GT_DWNLD-$future.DBS"
    cp "$h/BULL.TXT" "$work/bulletin"
    cp "$h/snaps/GT_DWNLD-$today.DBS" "$work/snapshot"
    xmit 0 0 'C:\EDITOR.ZIP' >"$h/GT_XMIT.LST"
    nightly
    expect "status with a snapshot dated after today" "$status" 1
    expect "standard error with a snapshot dated after today" "$err" "qxkit-nightly: the snapshot of $h/GT_DWNLD.DBS was refused, as a snapshot dated after today is in its history; nothing was published: move that snapshot aside, or take tonight's with qxdb snapshot --force (status 2: $h/snaps/GT_DWNLD-$future.DBS: dated $future, after today ($today): no snapshot taken (--force takes it all the same))"
    expect_logged "FAILED: the snapshot of $h/GT_DWNLD.DBS was refused"
    cmp -s "$work/bulletin" "$h/BULL.TXT" || fail "a bulletin was published after the refused snapshot"
    cmp -s "$work/snapshot" "$h/snaps/GT_DWNLD-$today.DBS" || fail "tonight's snapshot was taken"
    [ ! -e "$h/GT_XMIT.LST" ] || fail "the counted list is still in place"
    mv "$h/snaps/GT_DWNLD-$future.DBS" "$work/"
    nightly
    expect_success
    expect_logged "published $h/BULL.TXT"
    grep -q 'EDITOR.ZIP' "$h/BULL.TXT" || fail "the next night did not publish the night before's EDITOR.ZIP"
    ;;

history_configuration)
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    check() {  # check MESSAGE CONFIG-LINE...: with the host and a bulletin set
        want=$1
        shift
        refused "$want" "GTPATH=$h" "BULLETIN=$h/B" "$@"
    }
    check "$work/qxkit.conf: SNAPSHOT must be yes or no, not maybe" SNAPSHOT=maybe
    check "$work/qxkit.conf: KEEP_WEEKLY must be a number of snapshots, not 8w" KEEP_WEEKLY=8w
    check "$work/qxkit.conf: HISTORY_DIR must name a directory inside each database's directory, not '/var/h'" \
        HISTORY_DIR=/var/h
    check "$work/qxkit.conf: REPORT must be an absolute path, not report.html" REPORT=report.html
    mkdir "$work/bin"
    real=$(dirname "$script")/../bin
    ln -s "$real/qxcount" "$real/qxmerge" "$real/qxranks" "$work/bin/"
    check "$work/bin/qxdb is not an executable program" "BINDIR=$work/bin"
    ;;

node_list_mismatch)
    # The NODE lines and the node list must name the same nodes, or nothing
    # is counted.
    mkdir "$h/node2" "$h/node3"
    for node in "$h" "$h/node2"; do
        xmit 0 0 'C:\CHESS.ZIP' >"$node/GT_XMIT.LST"
    done
    printf '%s\r\n' "$h" node2/ >"$h/GT_DWNLD.LST"
    config "GTPATH=$h" "NODE=$h" "NODE=$h/node2" "NODE=$h/node3" "BULLETIN=$h/BULL.TXT"
    nightly
    expect "status when a NODE is not listed" "$status" 1
    expect "standard error when a NODE is not listed" "$err" \
        "qxkit-nightly: the node list $h/GT_DWNLD.LST lacks the NODE $h/node3; nothing was counted"
    printf '%s\n' "$h" "$h/node2" "$h/node3" "$h/old" >"$h/GT_DWNLD.LST"
    config "GTPATH=$h" "NODE=$h" "NODE=$h/node2" "NODE=$h/node3" "BULLETIN=$h/BULL.TXT"
    nightly
    expect "status when the list names more" "$status" 1
    expect "standard error when the list names more" "$err" \
        "qxkit-nightly: the node list $h/GT_DWNLD.LST names $h/old, which no NODE line of $work/qxkit.conf names; nothing was counted"
    for node in "$h" "$h/node2"; do
        [ -e "$node/GT_XMIT.LST" ] || fail "$node's list was moved"
        [ ! -e "$node/GT_DWNLD.DBS" ] || fail "$node was counted"
    done
    ;;

passed_over_node)
    # A node whose database the merger cannot read fails the night before
    # anything is published; a node with no database yet does not.
    mkdir "$h/node2" "$h/node3"
    printf '%s\n' "$h" "$h/node2" "$h/node3" >"$h/GT_DWNLD.LST"
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    printf '%010d' 0 >"$h/node2/GT_DWNLD.DBS"  # shorter than a header
    config "GTPATH=$h" "NODE=$h" "NODE=$h/node2" "NODE=$h/node3" "BULLETIN=$h/BULL.TXT"
    nightly
    expect "status" "$status" 1
    expect "standard error" "$err" "qxkit-nightly: merging into $h/GT_DWNLD.TOT passed over $h/node2/GT_DWNLD.DBS, which it could not read; the totals are short and nothing was published"
    [ ! -e "$h/BULL.TXT" ] || fail "a bulletin was published"
    expect "first node downloads" "$(downloads "$h/GT_DWNLD.DBS")" 1
    expect_logged "$h/node3/GT_DWNLD.DBS: no database yet, nothing to merge"
    ;;

step_limits)
    # A step that runs over STEP_TIMEOUT is stopped and named; a failed step
    # is told with its last line that is not empty.
    mkdir "$work/bin"
    printf '#!/bin/sh\nsleep 30\n' >"$work/bin/qxcount"
    printf '#!/bin/sh\necho first\necho the reason\necho\necho "   "\nexit 3\n' >"$work/bin/qxranks"
    real=$(cd "$(dirname "$script")/../bin" && pwd)
    ln -s "$real/qxmerge" "$real/qxdb" "$work/bin/"
    chmod +x "$work/bin/qxcount" "$work/bin/qxranks"
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "BINDIR=$work/bin" "STEP_TIMEOUT=1"
    nightly
    expect "status" "$status" 1
    expect "standard error" "$err" "qxkit-nightly: counting $h/GT_XMIT.LST failed (ran over its time limit of 1); it stays in place and was not counted"
    [ -e "$h/GT_XMIT.LST" ] || fail "the list was moved"
    rm "$h/GT_XMIT.LST"
    nightly
    expect "status of the failed publishing" "$status" 1
    expect "standard error of the failed publishing" "$err" "qxkit-nightly: publishing $h/BULL.TXT failed (status 3: the reason)"
    for bad in 0x m 1.5 10mm; do
        config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "STEP_TIMEOUT=$bad"
        nightly
        expect "status with STEP_TIMEOUT=$bad" "$status" 1
        expect "standard error with STEP_TIMEOUT=$bad" "$err" "qxkit-nightly: $work/qxkit.conf: STEP_TIMEOUT must be a number of seconds, or of minutes, hours or days with m, h or d after it, not '$bad'"
    done
    ;;

as_root)
    # Started as root over a board directory that its user owns: without
    # USER= it refuses; with it, it works as that user, whose rights the
    # planted link of that user cannot pass.
    if [ "$(id -u)" != 0 ] || ! id -u nobody >/dev/null 2>&1; then
        echo "skipped: the runs as root need root and the user nobody"
        exit 0
    fi
    # Nor over a log directory of another user's, where a link planted in
    # place of the log would take root's lines into root's file.
    mkdir "$work/secret" "$work/logs"
    chmod 700 "$work/secret"
    echo "root's file" >"$work/secret/victim"
    chown nobody "$work/logs"
    ln -s "$work/secret/victim" "$work/logs/nightly.log"
    chown -h nobody "$work/logs/nightly.log"
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "LOG=$work/logs/nightly.log"
    nightly
    expect "status with the log in another user's directory" "$status" 1
    expect "standard error with the log in another user's directory" "$err" "qxkit-nightly: refusing to run as root over $work/logs: $work/logs can be written by another user than root (set USER= to the board's user in $work/qxkit.conf)"
    expect "the victim after a refused run" "$(cat "$work/secret/victim")" "root's file"
    [ ! -e "$h/GT_DWNLD.DBS" ] || fail "counted as root with the log in another user's directory"

    chown -R nobody "$h"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT"
    nightly
    expect "status without USER" "$status" 1
    expect "standard error without USER" "$err" "qxkit-nightly: refusing to run as root over $h: $h can be written by another user than root (set USER= to the board's user in $work/qxkit.conf)"
    [ ! -e "$h/GT_DWNLD.DBS" ] || fail "counted as root without USER"

    ln -s "$work/secret/victim" "$h/BULL.TXT"
    chown -h nobody "$h/BULL.TXT"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "USER=nobody"
    nightly
    expect "status with USER" "$status" 1
    expect "standard error with USER" "$err" "qxkit-nightly: publishing $h/BULL.TXT failed (status 2: Cannot create bulletin file.)"
    expect "the victim" "$(cat "$work/secret/victim")" "root's file"
    expect "owner of the database" "$(stat -c %U "$h/GT_DWNLD.DBS")" nobody
    expect "owner of the archive" "$(stat -c %U "$h/old")" nobody
    expect_logged "counted, moved to $h/old/"
    expect "owner of the log" "$(stat -c %U "$work/nightly.log")" root
    rm "$h/BULL.TXT"
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    chown nobody "$h/GT_XMIT.LST"
    nightly
    expect_success
    expect "owner of the bulletin" "$(stat -c %U "$h/BULL.TXT")" nobody
    ;;

control_bytes)
    # The bytes of node names that a terminal would take for commands reach
    # neither standard error nor the log: each is shown as '?', as the
    # programs show them; and a backslash is only a backslash.
    controls() {  # controls WHAT FILE: the file holds no control byte but line ends
        ! LC_ALL=C grep -q '[[:cntrl:]]' "$2" || fail "$1 holds control bytes: $(od -c "$2" | head -n 5)"
    }
    n2=$(printf '%s/node\033]0;PWNED\007\033[2J' "$h")
    shown2="$h/node?]0;PWNED??[2J"
    mkdir "$n2"
    printf '%s\n' "$h" "$n2" >"$h/GT_DWNLD.LST"
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "NODE=$h" "NODE=$n2" "BULLETIN=$h/BULL.TXT"
    nightly
    expect_success
    grep -Fq " $shown2/GT_DWNLD.DBS: no database yet, nothing to merge" "$work/nightly.log" ||
        fail "the log does not tell the node without a database as '$shown2'"
    controls "the log" "$work/nightly.log"

    # The same node with a database the merger cannot read is found behind
    # the '?' of its message, and fails the night.
    printf '%010d' 0 >"$n2/GT_DWNLD.DBS"
    nightly
    expect "status with a node passed over" "$status" 1
    expect "standard error with a node passed over" "$err" "qxkit-nightly: merging into $h/GT_DWNLD.TOT passed over $shown2/GT_DWNLD.DBS, which it could not read; the totals are short and nothing was published"
    controls "standard error" "$work/err"
    controls "the log" "$work/nightly.log"

    # A node list naming what no NODE line names, with a control byte and
    # with a backslash escape that an echo would turn into one.
    printf '%s\n' "$h" "$n2" "$h/x$(printf '\033')[2J" "$h/y\\033[2J" >"$h/GT_DWNLD.LST"
    nightly
    expect "status with extra nodes" "$status" 1
    expect "standard error with extra nodes" "$err" "qxkit-nightly: the node list $h/GT_DWNLD.LST names $h/x?[2J $h/y\\033[2J, which no NODE line of $work/qxkit.conf names; nothing was counted"
    controls "standard error" "$work/err"
    ;;

template)
    # TEMPLATE: qxdb fills the board's art and publishes it through the gate.
    { xmit 0 0 'C:\FILES\CHESS.ZIP'; xmit 0 0 'C:\FILES\CHESS.ZIP'; xmit 0 0 'C:\FILES\EDITOR.ZIP'; } >"$h/GT_XMIT.LST"
    printf '@TITLE:24@\r\n@ROWS@\r\n@RANK>2@ @NAME:12@@COUNT>4@\r\n@END@\r\nFrom @BOARD:9@\r\n' >"$work/top.tpl"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "BOARD=THE BOARD" "TEMPLATE=$work/top.tpl"
    nightly
    expect_success
    expect "bulletin" "$(od -An -c "$h/BULL.TXT" | tr -s ' ')" \
        "$(printf '10 Most Wanted Downloads\r\n 1 CHESS.ZIP      2\r\n 2 EDITOR.ZIP     1\r\nFrom THE BOARD\r\n' | od -An -c | tr -s ' ')"
    expect "flag after publishing" "$(flag "$h/GT_DWNLD.DBS")" n
    expect_logged "publishing the node bulletin $h/BULL.TXT from the template $work/top.tpl"
    expect_logged "published $h/BULL.TXT"

    # Nothing new the next night: the bulletin is current.
    cp "$h/BULL.TXT" "$work/bulletin"
    nightly
    expect_success
    expect_logged "nothing new to publish: $h/BULL.TXT is current"
    cmp -s "$work/bulletin" "$h/BULL.TXT" || fail "the current bulletin was rewritten"

    # The encoding and the codes go to qxdb: PCBoard's @X codes are art, the
    # board's name is UTF-8.
    xmit 0 0 'C:\FILES\CHESS.ZIP' >"$h/GT_XMIT.LST"
    printf '@X0E@NAME01:9@@X07 \342\224\202 @BOARD:4@\n' >"$work/top.tpl"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "BOARD=Caf$(printf '\303\251')" "TEMPLATE=$work/top.tpl" \
        "TEMPLATE_ENCODING=utf-8" "TEMPLATE_CODES=pcboard"
    nightly
    expect_success
    expect "bulletin in UTF-8" "$(cat "$h/BULL.TXT")" "$(printf '@X0ECHESS.ZIP@X07 \342\224\202 Caf\303\251')"

    # A template qxdb refuses fails the night after the count; the flag
    # stays, so the next run publishes.
    xmit 0 0 'C:\FILES\CHESS.ZIP' >"$h/GT_XMIT.LST"
    printf 'ok\n  @FOO@\n' >"$work/bad.tpl"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "TEMPLATE=$work/bad.tpl"
    nightly
    expect "status" "$status" 1
    expect "standard error" "$err" \
        "qxkit-nightly: publishing $h/BULL.TXT failed (status 2: $work/bad.tpl:2:3: unknown placeholder @FOO@)"
    [ ! -e "$h/GT_XMIT.LST" ] || fail "the counted list is still in place"
    expect "downloads" "$(downloads "$h/GT_DWNLD.DBS")" 5
    expect "flag after a refused template" "$(flag "$h/GT_DWNLD.DBS")" y
    ;;

template_configuration)
    # Each mistake in the template's settings stops the run before anything is counted.
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    : >"$work/top.tpl"
    check() {  # check MESSAGE CONFIG-LINE...: with the host and a bulletin set
        want=$1
        shift
        refused "$want" "GTPATH=$h" "BULLETIN=$h/B" "$@"
    }
    check "$work/qxkit.conf: TEMPLATE must be an absolute path, not top.tpl" "TEMPLATE=top.tpl"
    check "cannot read the template $work/none.tpl" "TEMPLATE=$work/none.tpl"
    check "cannot read the template $work" "TEMPLATE=$work"
    check "$work/qxkit.conf: TEMPLATE_ENCODING needs TEMPLATE" "TEMPLATE_ENCODING=utf-8"
    check "$work/qxkit.conf: TEMPLATE_CODES needs TEMPLATE" "TEMPLATE_CODES=pipe"
    check "$work/qxkit.conf: TEMPLATE_ENCODING must be cp437 or utf-8, not latin1" \
        "TEMPLATE=$work/top.tpl" "TEMPLATE_ENCODING=latin1"
    check "$work/qxkit.conf: TEMPLATE_CODES must be ansi, pipe, ctrl-a, pcboard or wildcat, not avatar" \
        "TEMPLATE=$work/top.tpl" "TEMPLATE_CODES=avatar"
    mkdir "$work/bin"
    real=$(dirname "$script")/../bin
    ln -s "$real/qxcount" "$real/qxmerge" "$real/qxranks" "$work/bin/"
    check "$work/bin/qxdb is not an executable program" "TEMPLATE=$work/top.tpl" "BINDIR=$work/bin"
    # Without TEMPLATE (and without snapshots) qxdb is not needed.
    config "GTPATH=$h" "BULLETIN=$h/B" "BINDIR=$work/bin" SNAPSHOT=no
    nightly
    expect_success
    ;;

describe)
    # DESCRIBE: the template's bulletin and the report page describe the
    # files from the areas, searched in order; what qxdb passes over is in
    # the log, and the night goes on. qxranks' bulletin takes none.
    games=$work/files/games
    utils=$work/files/utils
    mkdir -p "$games" "$utils" "$h/history"
    printf 'CHESS.ZIP  Chess for two\r\n' >"$games/FILES.BBS"
    printf 'x' >"$games/CHESS.ZIP"
    printf 'PK\003\004 cut short' >"$utils/EDITOR.ZIP"
    { xmit 0 0 'C:\FILES\CHESS.ZIP'; xmit 0 0 'C:\FILES\CHESS.ZIP'; xmit 0 0 'C:\FILES\EDITOR.ZIP'; } >"$h/GT_XMIT.LST"

    # Without a page of qxdb's the areas would describe nothing; each must
    # be absolute.
    refused "$work/qxkit.conf: DESCRIBE needs TEMPLATE, a FORMAT other than cp437, or REPORT: the bulletin of qxranks shows no descriptions" \
        "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "DESCRIBE=$games"
    refused "$work/qxkit.conf: DESCRIBE must be an absolute path, not files/games" \
        "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "REPORT=$work/report.html" "DESCRIBE=files/games"

    printf '@ROWS@\r\n@NAME:12@ @DESC:14@|\r\n@END@\r\n' >"$work/top.tpl"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "TEMPLATE=$work/top.tpl" "REPORT=$work/report.html" \
        "DESCRIBE=$games" "DESCRIBE=$utils"
    nightly
    expect_success
    expect "bulletin" "$(od -An -c "$h/BULL.TXT" | tr -s ' ')" \
        "$(printf 'CHESS.ZIP    Chess for two |\r\nEDITOR.ZIP                  |\r\n' | od -An -c | tr -s ' ')"
    grep -Fq '>CHESS.ZIP<br><span class="desc">Chess for two</span></td>' "$work/report.html" ||
        fail "the report page does not describe CHESS.ZIP"
    n=$(grep -Fc "qxdb: $utils/EDITOR.ZIP: no description: archive cut short" "$work/nightly.log")
    expect "the archive passed over, in the log of the bulletin and the report" "$n" 2

    ;;

no_hard_links)
    # A file system that makes no second name for a file and cannot flush
    # a directory: each program's new file is in place, unflushed, and says
    # so; the counts are in, so each counted list is moved and never
    # counted again. Two nights of a list of 24 downloads end at 48.
    [ -n "${QX_NOLINKS_LIB:-}" ] || { echo "skipped: no library to take the hard links away"; exit 0; }
    LD_PRELOAD=$QX_NOLINKS_LIB
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
    export LD_PRELOAD ASAN_OPTIONS
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" KEEP_DAILY=1 KEEP_WEEKLY=0 KEEP_MONTHLY=0
    for night in 1 2; do
        i=0
        while [ $i -lt 24 ]; do
            xmit 0 0 "C:\\FILES\\F$((i % 5)).ZIP"
            i=$((i + 1))
        done >"$h/GT_XMIT.LST"
        nightly
        expect_success
        [ ! -e "$h/GT_XMIT.LST" ] || fail "night $night: the counted list is still in place"
        expect "lists moved after night $night" "$(archived "$h" | wc -l | tr -d ' ')" "$night"
        expect "downloads after night $night" "$(downloads "$h/GT_DWNLD.DBS")" $((24 * night))
    done
    unset LD_PRELOAD
    grep -q "^Cannot flush directory of $h/GT_DWNLD\.DBS\.$" "$work/nightly.log" || fail "the log lacks qxcount's line"
    grep -q "^Cannot flush directory of $h/BULL\.TXT\.$" "$work/nightly.log" || fail "the log lacks qxranks' line"
    grep -q "^qxdb: $h/history/GT_DWNLD-.*\.DBS: written, but its directory could not be flushed: Invalid argument$" \
        "$work/nightly.log" || fail "the log lacks the snapshot's line"
    expect "flag after publishing" "$(flag "$h/GT_DWNLD.DBS")" n
    grep -q 'F0.ZIP' "$h/BULL.TXT" || fail "the bulletin lacks F0.ZIP"
    ;;

history_entries)
    # A directory planted in the history under a snapshot's name is passed
    # over with its warning, never removed; a prune that fails (qxdb's
    # status 1) is told, and the run goes on to publish.
    mkdir "$h/history"
    old=$(date -d '-40 days' +%F)
    mkdir "$h/history/GT_DWNLD-$old.DBS"
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" KEEP_DAILY=1 KEEP_WEEKLY=0 KEEP_MONTHLY=0
    nightly
    expect_success
    [ -d "$h/history/GT_DWNLD-$old.DBS" ] || fail "the planted directory was removed"
    [ -f "$h/history/GT_DWNLD-$(date +%F).DBS" ] || fail "no snapshot was taken"
    grep -q "^qxdb: $h/history/GT_DWNLD-$old\.DBS: not a regular file, passed over$" "$work/nightly.log" ||
        fail "the log lacks the warning"
    expect_logged "published $h/BULL.TXT"

    # A qxdb whose prune fails: status 1 after the snapshot.
    mkdir "$work/bin"
    real=$(cd "$(dirname "$script")/../bin" && pwd)
    ln -s "$real/qxcount" "$real/qxmerge" "$real/qxranks" "$work/bin/"
    printf '#!/bin/sh
"%s" "$@"
echo "qxdb: %s: Operation not permitted" >&2
exit 1
' \
        "$real/qxdb" "$h/history/GT_DWNLD-$old.DBS" >"$work/bin/qxdb"
    chmod +x "$work/bin/qxdb"
    xmit 0 0 'C:\EDITOR.ZIP' >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "BINDIR=$work/bin"
    nightly
    expect "status after a failed prune" "$status" 0
    expect "standard output after a failed prune" "$out" ""
    expect "standard error after a failed prune" "$err" "qxkit-nightly: the snapshot of $h/GT_DWNLD.DBS was taken, but the old snapshots could not all be pruned (status 1: $h/history/GT_DWNLD-$old.DBS: Operation not permitted); the run goes on"
    expect_logged "WARNING: the snapshot of $h/GT_DWNLD.DBS was taken"
    expect_logged "published $h/BULL.TXT"
    grep -q 'EDITOR.ZIP' "$h/BULL.TXT" || fail "the bulletin was not published after the failed prune"
    ;;

command_line)
    # A wrong command line names what is wrong, then shows the usage, with
    # status 2; nothing is read or counted.
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT"
    for case in "--frobnicate|unknown option --frobnicate" "-x|unknown option -x" \
        "tonight|unexpected argument tonight" "-c|option -c needs the configuration file"; do
        arg=${case%%|*}
        "$script" -c "$work/qxkit.conf" $arg >"$work/out" 2>"$work/err"
        expect "status of $arg" "$?" 2
        expect "first line of standard error for $arg" "$(head -n 1 "$work/err")" "qxkit-nightly: ${case#*|}"
        expect "usage after $arg" "$(sed -n 2p "$work/err")" "Usage: qxkit-nightly [--check] [-c FILE]"
        expect "standard output for $arg" "$(cat "$work/out")" ""
    done
    [ ! -e "$h/GT_DWNLD.DBS" ] || fail "counted after a wrong command line"
    ;;

check)
    # --check reads the configuration and looks at what it names, as the run
    # would, and counts, moves, writes and logs nothing.
    mkdir "$h/node2"
    printf '%s\n' "$h" "$h/node2" >"$h/GT_DWNLD.LST"
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "NODE=$h" "NODE=$h/node2" "BULLETIN=$h/BULL.TXT" "REPORT=$work/report.html" \
        PERIOD=week MOVEMENT=yes TOP=25 FORMAT=ansi
    checked() {  # runs the check; sets status, out and err
        "$script" --check -c "$work/qxkit.conf" >"$work/out" 2>"$work/err"
        status=$?
        out=$(cat "$work/out")
        err=$(cat "$work/err")
    }
    checked
    expect "status of a good configuration" "$status" 0
    expect "standard output of a good configuration" "$out" "$work/qxkit.conf: no problem found"
    expect "standard error of a good configuration" "$err" ""
    [ -e "$h/GT_XMIT.LST" ] && [ ! -e "$h/GT_DWNLD.DBS" ] && [ ! -e "$h/old" ] && [ ! -e "$h/history" ] ||
        fail "the check counted or made something"
    [ ! -e "$work/nightly.log" ] || fail "the check wrote the log"

    # Every mistake of the settings at once, each named.
    config "GTPATH=$h" "NODE=$h" "NODE=node2" "BULLETIN=B" PERIOD=fortnight MOVEMENT=maybe TOP=0 \
        FORMAT=html SNAPSHOT=no "REPORT=$work/report.html" STEP_TIMEOUT=soon
    checked
    expect "status of a bad configuration" "$status" 1
    expect "standard output of a bad configuration" "$out" ""
    expect "the problems of a bad configuration" "$err" "qxkit-nightly: $work/qxkit.conf: BULLETIN must be an absolute path, not B
qxkit-nightly: $work/qxkit.conf: NODE must be an absolute path, not node2
qxkit-nightly: $work/qxkit.conf: STEP_TIMEOUT must be a number of seconds, or of minutes, hours or days with m, h or d after it, not 'soon'
qxkit-nightly: $work/qxkit.conf: PERIOD must be Nd (1 to 3650000 days), week, month or since:YYYY-MM-DD, not fortnight
qxkit-nightly: $work/qxkit.conf: MOVEMENT must be yes or no, not maybe
qxkit-nightly: $work/qxkit.conf: TOP must be a number of files from 1 to 1000, not 0
qxkit-nightly: $work/qxkit.conf: FORMAT must be cp437, ansi, pipe, ctrl-a, pcboard or wildcat, not html
qxkit-nightly: $work/qxkit.conf: PERIOD needs SNAPSHOT=yes: a period is counted from the snapshots
qxkit-nightly: $work/qxkit.conf: REPORT needs SNAPSHOT=yes: the report is made from the snapshots"
    # Lines that are no settings are named first, all of them.
    config "GTPATH=$h" "BULLETIN" "PERIODE=week" "NODE"
    checked
    expect "status with lines that are no settings" "$status" 1
    expect "the lines that are no settings" "$err" "qxkit-nightly: $work/qxkit.conf:3: not NAME=value: BULLETIN
qxkit-nightly: $work/qxkit.conf:4: unknown setting PERIODE
qxkit-nightly: $work/qxkit.conf:5: not NAME=value: NODE"

    # What the settings name: a node that is not there, a node list that
    # does not agree, places the run could not write.
    mkdir "$work/locked"
    chmod 555 "$work/locked"
    printf '%s\n' "$h" "$h/node2" "$h/node4" >"$h/GT_DWNLD.LST"
    config "GTPATH=$h" "NODE=$h" "NODE=$h/node2" "NODE=$h/node3" "BULLETIN=$work/locked/BULL.TXT" \
        "REPORT=$work/locked/report.html" "LOG=$work/locked/nightly.log"
    checked
    expect "status with wrong places" "$status" 1
    want=''
    wanted() { want="$want${want:+$nl}qxkit-nightly: $*"; }
    # root may write where it likes: to it only what is not there is wrong.
    [ "$(id -u)" = 0 ] || wanted "cannot write the log $work/locked/nightly.log"
    wanted "the node directory $h/node3 does not exist"
    wanted "the node list $h/GT_DWNLD.LST lacks the NODE $h/node3; the node list $h/GT_DWNLD.LST names $h/node4, which no NODE line of $work/qxkit.conf names; nothing was counted"
    if [ "$(id -u)" != 0 ]; then
        wanted "cannot write the bulletin $work/locked/BULL.TXT"
        wanted "cannot write the report $work/locked/report.html"
    fi
    expect "the wrong places" "$err" "$want"
    [ -e "$h/GT_XMIT.LST" ] && [ ! -e "$h/GT_DWNLD.DBS" ] || fail "the check counted"
    ;;

bulletin_configuration)
    # Each setting of the bulletin is checked before anything is counted, by
    # the run as by --check.
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    : >"$work/top.tpl"
    bad() {  # bad MESSAGE SETTING...: refused, with the host and a bulletin set
        want=$1
        shift
        refused "$work/qxkit.conf: $want" "GTPATH=$h" "BULLETIN=$h/B" "$@"
    }
    for value in 0d 3650001d d '7 d' -7d since:2027-02-29 since:27-01-01 since: Week; do
        bad "PERIOD must be Nd (1 to 3650000 days), week, month or since:YYYY-MM-DD, not $value" "PERIOD=$value"
    done
    bad "MOVEMENT must be yes or no, not on" MOVEMENT=on
    for value in 0 1001 ten; do
        bad "TOP must be a number of files from 1 to 1000, not $value" "TOP=$value"
    done
    bad "FORMAT must be cp437, ansi, pipe, ctrl-a, pcboard or wildcat, not utf8" FORMAT=utf8
    bad "FORMAT and TEMPLATE cannot both be set: the template is the bulletin's form" \
        FORMAT=pipe "TEMPLATE=$work/top.tpl"
    bad "PERIOD needs SNAPSHOT=yes: a period is counted from the snapshots" PERIOD=7d SNAPSHOT=no
    bad "MOVEMENT=yes needs SNAPSHOT=yes: the moves are told from the snapshots" MOVEMENT=yes SNAPSHOT=no
    bad "REPORT needs SNAPSHOT=yes: the report is made from the snapshots" "REPORT=$work/r.html" SNAPSHOT=no
    # What qxdb takes passes: the days with leading zeros, the last day of
    # a leap February, the longest period.
    for good in PERIOD=007d PERIOD=since:2024-02-29 PERIOD=3650000d PERIOD=month TOP=1000 TOP=01 MOVEMENT=no; do
        config "GTPATH=$h" "BULLETIN=$h/B" "$good"
        "$script" --check -c "$work/qxkit.conf" >/dev/null 2>"$work/err" || fail "$good refused: $(cat "$work/err")"
    done
    ;;

period_week)
    # PERIOD=week: the bulletin is this week's list, from the snapshot taken
    # last before this Monday; MOVEMENT, TOP and FORMAT go to qxdb top too.
    mkdir "$h/history"
    monday=$(date -d "-$(($(date +%u) - 1)) days" +%F)
    sunday=$(date -d "$monday -1 day" +%F)
    { xmit 0 0 'C:\CHESS.ZIP'; xmit 0 0 'C:\CHESS.ZIP'; xmit 0 0 'C:\CHESS.ZIP'; xmit 0 0 'C:\EDITOR.ZIP'; } \
        >"$h/GT_XMIT.LST"
    (GTPATH=$h "$(dirname "$script")/../bin/qxcount" >/dev/null) || fail "the count of last week"
    cp "$h/GT_DWNLD.DBS" "$h/history/GT_DWNLD-$sunday.DBS"
    { xmit 0 0 'C:\TETRIS.ZIP'; xmit 0 0 'C:\TETRIS.ZIP'; xmit 0 0 'C:\CHESS.ZIP'; } >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "BOARD=THE BOARD" PERIOD=week MOVEMENT=yes TOP=5
    nightly
    expect_success
    expect_logged "publishing the node bulletin $h/BULL.TXT in cp437, period week, with movement"
    expect "flag after publishing" "$(flag "$h/GT_DWNLD.DBS")" n
    # The page is qxdb top's of this week, byte for byte, in code page 437.
    GTPATH=$h "$(dirname "$script")/../bin/qxdb" top --period week --movement --top 5 --name "THE BOARD" \
        --format cp437 >"$work/week"
    cmp -s "$work/week" "$h/BULL.TXT" || fail "the bulletin is not qxdb top's page of this week"
    grep -q '5 Most Wanted Downloads, this week' "$h/BULL.TXT" || fail "the bulletin is not this week's"
    grep -q 'TETRIS.ZIP *. *2 ' "$h/BULL.TXT" || fail "the bulletin lacks this week's TETRIS.ZIP"
    grep -q 'CHESS.ZIP *. *1 ' "$h/BULL.TXT" || fail "the bulletin does not count CHESS.ZIP's week"
    ! grep -q 'EDITOR.ZIP' "$h/BULL.TXT" || fail "the bulletin lists EDITOR.ZIP, not downloaded this week"
    grep -q 'Period Dl= *3' "$h/BULL.TXT" || fail "the bulletin's period total is not this week's 3"
    [ "$(tail -c 2 "$h/BULL.TXT" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "the bulletin is not in CR LF lines"

    # Another night, another form and length: the colour codes of Mystic.
    xmit 0 0 'C:\EDITOR.ZIP' >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" PERIOD=week TOP=1 FORMAT=pipe
    nightly
    expect_success
    GTPATH=$h "$(dirname "$script")/../bin/qxdb" top --period week --top 1 --format pipe >"$work/week"
    cmp -s "$work/week" "$h/BULL.TXT" || fail "the pipe bulletin is not qxdb top's"
    grep -q '|1[0-5]' "$h/BULL.TXT" || fail "the bulletin has no pipe codes"
    grep -q 'TETRIS.ZIP' "$h/BULL.TXT" && ! grep -q 'CHESS.ZIP' "$h/BULL.TXT" || fail "TOP=1 did not keep one row"
    ;;

user_cannot_read)
    # As root with USER=: a configuration root can read and the user cannot
    # is named as such, by the run and by the check; the check looks at
    # the places with the user's rights.
    if [ "$(id -u)" != 0 ] || ! id -u nobody >/dev/null 2>&1; then
        echo "skipped: the runs as root need root and the user nobody"
        exit 0
    fi
    chown nobody "$h"
    xmit 0 0 'C:\CHESS.ZIP' >"$h/GT_XMIT.LST"
    chown nobody "$h/GT_XMIT.LST"
    mkdir "$work/www"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "USER=nobody" "REPORT=$work/www/report.html"
    chmod 600 "$work/qxkit.conf"
    nightly
    expect "status when USER cannot read the configuration" "$status" 1
    expect "standard error when USER cannot read the configuration" "$err" \
        "qxkit-nightly: $work/qxkit.conf: USER nobody cannot read this configuration, which the run reads again as nobody"
    [ ! -e "$h/GT_DWNLD.DBS" ] || fail "counted when USER cannot read the configuration"
    "$script" --check -c "$work/qxkit.conf" >"$work/out" 2>"$work/err"
    expect "status of the check" "$?" 1
    expect "standard error of the check" "$(cat "$work/err")" \
        "qxkit-nightly: $work/qxkit.conf: USER nobody cannot read this configuration, which the run reads again as nobody"
    chmod 644 "$work/qxkit.conf"
    "$script" --check -c "$work/qxkit.conf" >"$work/out" 2>"$work/err"
    expect "status of the check as nobody" "$?" 1
    expect "standard error of the check as nobody" "$(cat "$work/err")" \
        "qxkit-nightly: cannot write the report $work/www/report.html"
    chown nobody "$work/www"
    "$script" --check -c "$work/qxkit.conf" >"$work/out" 2>"$work/err"
    expect "status of the good check as nobody" "$?" 0
    expect "output of the good check as nobody" "$(cat "$work/out")" "$work/qxkit.conf: no problem found"
    [ ! -e "$h/GT_DWNLD.DBS" ] || fail "counted by the check"
    ;;

log_rotation)
    # The two rotations as logrotate reads them: root's of the default log
    # (/etc/logrotate.d/qxkit), and the one the systemd service runs as the
    # board's user over the per-user logs, which their owner rotates.
    command -v logrotate >/dev/null ||
        { echo "skipped: logrotate is not installed (tests/run_all.sh installs it as root)"; exit 0; }
    source=$(cd "$(dirname "$0")/../nightly" && pwd)
    mkdir "$work/logs"
    owner=$(id -un)
    if [ "$owner" = root ] && id -u nobody >/dev/null 2>&1; then
        owner=nobody  # the service's user, as systemd makes it the directory's owner
    fi
    as_owner() {
        if [ "$owner" = "$(id -un)" ]; then
            "$@"
        else
            setpriv --reuid="$owner" --regid="$(id -g "$owner")" --init-groups -- "$@"
        fi
    }
    printf 'night 1\n' >"$work/logs/bbs.log"
    printf 'night 1\n' >"$work/logs/sysop.log"
    chown -R "$owner" "$work/logs"
    sed "s|/var/log/qxkit-nightly/|$work/logs/|" "$source/qxkit-nightly-users.logrotate" >"$work/users.logrotate"
    grep -q "^$work/logs/\*\.log {" "$work/users.logrotate" || fail "the per-user rotation names no /var/log/qxkit-nightly/*.log"
    state=$work/logs/logrotate.status
    as_owner logrotate -d -f --state "$state" "$work/users.logrotate" >"$work/out" 2>&1 ||
        fail "logrotate -d of the per-user rotation: $(cat "$work/out")"
    ! grep -qi 'error' "$work/out" || fail "logrotate -d finds fault with the per-user rotation: $(cat "$work/out")"
    for user in bbs sysop; do
        grep -q "^rotating log $work/logs/$user.log" "$work/out" || fail "logrotate -d would not rotate $user.log"
    done
    # Rotated by the owner: the log goes aside, the next run makes a new one
    # (nocreate), the month before is compressed, the state is no log.
    as_owner logrotate -f --state "$state" "$work/users.logrotate" >"$work/out" 2>&1 ||
        fail "the per-user rotation: $(cat "$work/out")"
    expect "the rotated log" "$(cat "$work/logs/bbs.log.1" 2>/dev/null)" "night 1"
    [ ! -e "$work/logs/bbs.log" ] || fail "the rotation made a new log"
    printf 'night 2\n' >"$work/logs/bbs.log"
    chown "$owner" "$work/logs/bbs.log"
    as_owner logrotate -f --state "$state" "$work/users.logrotate" >"$work/out" 2>&1 ||
        fail "the second per-user rotation: $(cat "$work/out")"
    expect "the log of the month before" "$(gzip -dc "$work/logs/bbs.log.2.gz" 2>/dev/null)" "night 1"
    expect "the last month's log" "$(cat "$work/logs/bbs.log.1" 2>/dev/null)" "night 2"
    expect "owner of the rotated logs" "$(stat -c %U "$work/logs/bbs.log.1" "$work/logs/bbs.log.2.gz" | sort -u)" "$owner"
    [ -f "$state" ] && [ ! -e "$state.1" ] || fail "the rotation's state was rotated, or not kept"

    # Root's rotation of the default log.
    printf 'night 1\n' >"$work/nightly.log"
    sed "s|^/var/log/qxkit-nightly\.log |$work/nightly.log |" "$source/qxkit.logrotate" >"$work/root.logrotate"
    grep -q "^$work/nightly.log {" "$work/root.logrotate" || fail "the rotation names no /var/log/qxkit-nightly.log"
    logrotate -d -f --state "$work/root.status" "$work/root.logrotate" >"$work/out" 2>&1 ||
        fail "logrotate -d of the default log's rotation: $(cat "$work/out")"
    ! grep -qi 'error' "$work/out" || fail "logrotate -d finds fault with the default log's rotation: $(cat "$work/out")"
    grep -q "^rotating log $work/nightly.log" "$work/out" || fail "logrotate -d would not rotate the default log"
    ;;

sources)
    # Two boards' logs counted into the one database of a single node,
    # beside its transfer list; the next night counts only what was added,
    # and the logs stay where they are.
    mkdir "$work/sbbs" "$work/mystic"
    printf 'D- downloaded CHESS.ZIP (1,000 bytes) from GAMES A\r\nD! X attempted to download GO.ZIP\r\n' \
        >"$work/sbbs/010427.LOG"
    printf 'Jan 04 2027 01:05 Downloaded: CHESS.ZIP\nJan 04 2027 01:06 Downloaded: EDITOR.ZIP\n' \
        >"$work/mystic/node1.log"
    xmit 0 0 'C:\FILES\TETRIS.ZIP' >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "SOURCE=synchronet:$work/sbbs" "SOURCE = mystic:$work/mystic/node*.log"
    nightly
    expect_success
    expect "downloads" "$(downloads "$h/GT_DWNLD.DBS")" 4
    grep -q 'CHESS.ZIP     .     2 ' "$h/BULL.TXT" || fail "the bulletin does not add up both boards' downloads"
    grep -q 'TETRIS.ZIP' "$h/BULL.TXT" || fail "the bulletin lacks the transfer list's download"
    expect_logged "$h: counting the synchronet logs $work/sbbs"
    expect_logged "$h: counted the mystic logs"
    grep -q 'node1.log: 2 lines read: 2 downloads counted' "$work/nightly.log" || fail "the log lacks qxdb count's lines"
    [ -e "$h/GT_DWNLD.DBS.pos" ] || fail "no positions beside the database"
    printf 'Jan 05 2027 09:00 Downloaded: CHESS.ZIP\n' >>"$work/mystic/node1.log"
    nightly
    expect_success
    expect "downloads after the second night" "$(downloads "$h/GT_DWNLD.DBS")" 5
    grep -q 'CHESS.ZIP     .     3 ' "$h/BULL.TXT" || fail "the second night's bulletin lacks the new download"
    { [ -e "$work/sbbs/010427.LOG" ] && [ -e "$work/mystic/node1.log" ]; } || fail "a log was moved"
    ;;

sources_configuration)
    # Each SOURCE line is checked before anything is counted.
    refused "$work/qxkit.conf: SOURCE must be KIND:PATTERN, KIND synchronet, mystic, enigma, wwiv, renegade or xmit, not 'pcboard:$work'" \
        "GTPATH=$h" "BULLETIN=$h/B" "SOURCE=pcboard:$work"
    refused "$work/qxkit.conf: SOURCE must be an absolute path, not logs" "GTPATH=$h" "BULLETIN=$h/B" "SOURCE=mystic:logs"
    refused "the directory of the logs of SOURCE=mystic:$work/none/node1.log does not exist" \
        "GTPATH=$h" "BULLETIN=$h/B" "SOURCE=mystic:$work/none/node1.log"
    mkdir "$h/node2"
    printf '%s\n' "$h" "$h/node2" >"$h/GT_DWNLD.LST"
    refused "$work/qxkit.conf: SOURCE=mystic:$work comes before every NODE line: put it after its node's" \
        "GTPATH=$h" "BULLETIN=$h/B" "SOURCE=mystic:$work" "NODE=$h" "NODE=$h/node2"
    rm "$h/GT_DWNLD.LST"
    # A directory of no log yet is a warning, and the run goes on.
    mkdir "$work/wwiv"
    xmit 0 0 'C:\FILES\CHESS.ZIP' >"$h/GT_XMIT.LST"
    config "GTPATH=$h" "BULLETIN=$h/BULL.TXT" "SOURCE=wwiv:$work/wwiv"
    nightly
    expect "status with no log yet" "$status" 0
    expect "standard error with no log yet" "$err" \
        "qxkit-nightly: the wwiv logs $work/wwiv are none yet (qxdb count found no log); the run goes on"
    grep -q 'CHESS.ZIP' "$h/BULL.TXT" || fail "nothing was published beside a source of no log"
    # A count that fails stops the run, and changes nothing of the logs'.
    printf '   Downloaded '"'"'GO.ZIP'"'"'.\n' >"$work/wwiv/270104.log"
    echo 'not positions' >"$h/GT_DWNLD.DBS.pos"
    cp "$h/GT_DWNLD.DBS" "$work/before"
    nightly
    expect "status of a failed count" "$status" 1
    expect "standard error of a failed count" "$err" \
        "qxkit-nightly: counting the wwiv logs $work/wwiv failed (status 2: $h/GT_DWNLD.DBS.pos: not a positions file of the kit (line 1)); nothing of them was counted, the next run counts them"
    cmp -s "$work/before" "$h/GT_DWNLD.DBS" || fail "the failed count changed the database"
    ;;

*)
    fail "no case $case_name"
    ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed; the log:"; cat "$work/nightly.log" 2>/dev/null; exit 1; }

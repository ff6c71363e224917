#!/bin/sh
# Runs the built qxkit-nightly on scratch hosts, which it counts with the
# programs built beside it, and checks what it leaves: the databases, the
# moved and the kept transfer lists, the bulletin, the log, its output and
# its status.
#   nightly_test.sh SCRIPT CASE
set -u
LC_ALL=C
export LC_ALL
script=$1
case_name=$2
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect() {  # expect WHAT GOT WANT
    [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/qxnightly.XXXXXX")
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
    ln -s "$real/qxmerge" "$real/qxranks" "$work/bin/"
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
    check() {  # check MESSAGE CONFIG-LINE...
        want=$1
        shift
        config "$@"
        nightly
        expect "status for '$*'" "$status" 1
        expect "standard error for '$*'" "$err" "qxkit-nightly: $want"
        [ ! -e "$h/GT_DWNLD.DBS" ] || fail "counted with '$*'"
    }
    check "$work/qxkit.conf: BULLETIN is not set" "GTPATH=$h"
    check "$work/qxkit.conf: GTPATH must be an absolute path, not bbs" "GTPATH=bbs" "BULLETIN=$h/B"
    check "$work/qxkit.conf:4: unknown setting GTPATHS" "GTPATH=$h" "BULLETIN=$h/B" "GTPATHS=$h"
    check "$work/qxkit.conf:2: not NAME=value: GTPATH" "GTPATH" "BULLETIN=$h/B"
    check "$work/qxkit.conf: PUBLISH=totals needs NODE lines: totals are merged from nodes" \
        "GTPATH=$h" "BULLETIN=$h/B" "PUBLISH=totals"
    check "$work/qxkit.conf: BOARD is longer than 47 characters" \
        "GTPATH=$h" "BULLETIN=$h/B" "BOARD=$(printf '%048d' 0)"
    check "the node directory $h/node9 does not exist" "GTPATH=$h" "NODE=$h/node9" "BULLETIN=$h/B"
    check "the host directory $work/none does not exist" "GTPATH=$work/none" "BULLETIN=$h/B"
    "$script" -c "$work/none.conf" 2>"$work/err"
    expect "status without a configuration" "$?" 1
    expect "message without a configuration" "$(cat "$work/err")" \
        "qxkit-nightly: cannot read the configuration $work/none.conf"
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
    check() {  # check MESSAGE CONFIG-LINE...
        want=$1
        shift
        config "GTPATH=$h" "BULLETIN=$h/B" "$@"
        nightly
        expect "status for '$*'" "$status" 1
        expect "standard error for '$*'" "$err" "qxkit-nightly: $want"
        [ ! -e "$h/GT_DWNLD.DBS" ] || fail "counted with '$*'"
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
    # Without TEMPLATE qxdb is not needed.
    config "GTPATH=$h" "BULLETIN=$h/B" "BINDIR=$work/bin"
    nightly
    expect_success
    ;;

*)
    fail "no case $case_name"
    ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed; the log:"; cat "$work/nightly.log" 2>/dev/null; exit 1; }

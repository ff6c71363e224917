#!/bin/sh
# The report page in a real browser: a host counted over 21 faked days with
# a snapshot each night but two and edits made on two nights (a merge and a
# count raised by hand), its files described from a file area, its
# report page checked by tidy (no error, no warning), rendered by headless
# Chromium in a phone's window (420 pixels) and a desktop's (1280), in the
# reader's light and dark colours, and what the browser made of it held to
# what qxdb top, qxdb history and qxdb diff say of the same database (see
# report_check.py). The screenshots are kept in SHOTS as
# report-WIDTH-SCHEME.png. FAKECLOCK is the library that sets a program's
# clock (tests/fakeclock.cpp), with which each night's snapshot and edits
# are dated that night.
#   report_browser_test.sh BINDIR SHOTS FAKECLOCK
# Exits 77 (skipped) with the reason when Chromium, tidy or python3 is
# missing.
set -u
LC_ALL=C
export LC_ALL
bin=$1
shots=$2
fakeclock=$3
here=$(cd "$(dirname "$0")" && pwd)

for tool in chromium tidy python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed (tests/run_all.sh installs it as root)"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qxreport.XXXXXX")
trap 'rm -rf "$work"' EXIT
h=$work/bbs
mkdir -p "$h/history" "$shots"
export GTPATH=$h

# Night after night some files are fetched more and some less, so that the
# ranks move; the snapshot of each night is taken by qxdb on a clock set to
# that night. Nights 9 and 10 take none, so that one span between two
# snapshots is three days long. OLDCHESS.ZIP, fetched in the first week, is
# merged into CHESS.ZIP on night 14, and EDITOR.ZIP's count is raised by 40
# on night 5: the trends count neither edit, and CHESS.ZIP's carries
# OLDCHESS.ZIP's downloads before the merge.
on_night() {  # on_night NIGHT COMMAND...: qxdb's COMMAND, dated that night
    night_of=$1
    shift
    LD_PRELOAD=$fakeclock QX_TEST_SECONDS=$(date -d "-$night_of days 12:00" +%s) \
        ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "$bin/qxdb" "$@" >/dev/null ||
        { echo "FAIL: qxdb $* on night $night_of"; exit 1; }
}
night=21
while [ $night -ge 0 ]; do
    i=0
    : >"$h/GT_XMIT.LST"
    while [ $i -lt $((20 + (21 - night) * 3)) ]; do
        printf '    123456 0 0 C:\\FILES\\%s.ZIP\r\n' "$(echo CHESS EDITOR TETRIS DOOM PKZIP QMODEM TELIX ARJ LHA GIFVIEW SPACE XWING | cut -d' ' -f$(( (i * i + night * 5) % 12 + 1 )))" >>"$h/GT_XMIT.LST"
        [ $night -lt 15 ] || [ $((i % 4)) -ne 0 ] || printf '    123456 0 0 C:\\FILES\\OLDCHESS.ZIP\r\n' >>"$h/GT_XMIT.LST"
        i=$((i + 1))
    done
    "$bin/qxcount" >/dev/null || { echo "FAIL: qxcount"; exit 1; }
    case $night in
    14) on_night $night rename --merge OLDCHESS.ZIP CHESS.ZIP ;;
    5) on_night $night set EDITOR.ZIP +40 ;;
    esac
    case $night in
    9 | 10) ;;
    *) on_night $night snapshot --keep-daily 100 ;;
    esac
    night=$((night - 1))
done
[ -s "$h/history/GT_DWNLD.DBS.journal" ] || { echo "FAIL: the edits left no journal"; exit 1; }

# The file area: its list describes some files, the FILE_ID.DIZ of their
# archives (stored and deflated, made here) others, and some have neither.
area=$work/files
mkdir -p "$area"
printf 'not read: the list describes it' >"$area/CHESS.ZIP"
printf 'not read: the list describes it' >"$area/TETRIS.ZIP"
printf 'CHESS.ZIP     Chess for two, with a <clock> & an opening book\r\n              | second line\r\nTETRIS.ZIP    Falling blocks\r\n' >"$area/FILES.BBS"
python3 - "$area" <<'EOF_ZIPS' || { echo "FAIL: the test's archives"; exit 1; }
import sys, zipfile
for name, diz, method in [("EDITOR.ZIP", "EDITOR 2.1\r\nA text editor for DOS\r\n", zipfile.ZIP_DEFLATED),
                          ("DOOM.ZIP", "DOOM shareware\r\n", zipfile.ZIP_STORED),
                          ("QMODEM.ZIP", None, zipfile.ZIP_DEFLATED)]:
    with zipfile.ZipFile(f"{sys.argv[1]}/{name}", "w", method) as z:
        z.writestr("README.TXT", "read me\r\n" * 20)
        if diz:
            z.writestr("FILE_ID.DIZ", diz)
EOF_ZIPS

"$bin/qxdb" report --name "THE BOARD" --describe "$area" --output "$work/report.html" ||
    { echo "FAIL: qxdb report"; exit 1; }
"$bin/qxdb" top --movement --describe "$area" --format json >"$work/top.json"
"$bin/qxdb" top --movement --period 7d --describe "$area" --format json >"$work/last7.json"
"$bin/qxdb" top --movement --period 30d --describe "$area" --format json >"$work/last30.json"
"$bin/qxdb" history --format json >"$work/history.json"
# Each file's downloads between each two snapshots, as diff tells them.
mkdir "$work/diffs"
before=
for snap in $(cd "$h/history" && ls GT_DWNLD-*.DBS); do
    day=${snap#GT_DWNLD-}
    day=${day%.DBS}
    [ -z "$before" ] || "$bin/qxdb" diff --format json "$before" "$day" >"$work/diffs/$day.json" ||
        { echo "FAIL: qxdb diff $before $day"; exit 1; }
    before=$day
done

if ! tidy -q -e "$work/report.html" 2>"$work/tidy.txt"; then
    echo "FAIL: tidy finds fault with the report page:"
    cat "$work/tidy.txt"
    exit 1
fi

# Chromium refuses to run as root without its sandbox turned off.
set -- --headless --disable-gpu --hide-scrollbars --disable-dev-shm-usage
[ "$(id -u)" != 0 ] || set -- "$@" --no-sandbox
browse() {  # browse WHAT ARGUMENT...: chromium with the common options
    what=$1
    shift
    chromium "$@" >"$work/browsed" 2>>"$work/chromium.log" ||
        { echo "FAIL: chromium $what"; tail "$work/chromium.log"; exit 1; }
}
browse --dump-dom "$@" --window-size=1280,1000 --dump-dom "file://$work/report.html"
cp "$work/browsed" "$work/dom.html"

# The page in a frame as wide as a phone's or a desktop's window, of an
# outer page of the test's own: a browser window is never narrower than 500
# pixels, a frame may be. The outer page's script (report_measure.js)
# measures the layout: the window and document widths, every table cell,
# the axis' labels, the chart and each trend. Then the screenshots, of
# the whole page in the frame, cut to the frame's width.
cp "$here/report_measure.js" "$work/measure.js"
framed() {  # framed WIDTH HEIGHT SCRIPT: the outer page
    printf '<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>frame</title></head>\n'
    printf '<body style="margin: 0"><iframe id="page" src="report.html" style="display: block; border: 0; width: %spx; height: %spx"></iframe>%s</body></html>\n' \
        "$1" "$2" "$3"
}
checks=
for width in 420 1280; do
    framed "$width" 8000 '<script src="measure.js"></script>' >"$work/measure-$width.html"
    browse "--dump-dom at $width pixels" "$@" --allow-file-access-from-files --window-size="$((width < 500 ? 500 : width)),1000" \
        --dump-dom "file://$work/measure-$width.html"
    sed -n 's|.*<pre id="qx-measure">\(.*\)</pre>.*|\1|p' "$work/browsed" >"$work/measure-$width.json"
    [ -s "$work/measure-$width.json" ] || { echo "FAIL: nothing was measured at $width pixels"; exit 1; }
    tall=$(python3 -c 'import html, json, sys; print(int(json.loads(html.unescape(open(sys.argv[1]).read()))["height"]))' \
        "$work/measure-$width.json")
    framed "$width" "$tall" '' >"$work/shot-$width.html"
    for scheme in light dark; do
        shot=$shots/report-$width-$scheme.png
        dark=
        [ "$scheme" = light ] || dark=--force-dark-mode
        browse "--screenshot at $width pixels, $scheme" "$@" $dark --window-size="$((width < 500 ? 500 : width)),$tall" \
            --screenshot="$work/shot.png" "file://$work/shot-$width.html"
        python3 "$here/report_check.py" --cut "$work/shot.png" "$width" "$shot" ||
            { echo "FAIL: chromium made no screenshot at $width pixels, $scheme"; exit 1; }
        checks="$checks --shot $width:$scheme:$shot"
    done
    checks="$checks --measure $width:$work/measure-$width.json"
done
python3 "$here/report_check.py" --page "$work/report.html" --dom "$work/dom.html" --top "$work/top.json" \
    --last7 "$work/last7.json" --last30 "$work/last30.json" --history "$work/history.json" \
    --diffs "$work/diffs" $checks

#!/bin/sh
# The report page in a real browser: a host counted over 21 faked days with
# a snapshot each night, its files described from a file area, its report
# page checked by tidy (no error, no warning), rendered by headless
# Chromium, and the DOM and the screenshot held to what qxdb top and qxdb
# history say of the same database (see report_check.py). The screenshot is
# kept as SHOT.
#   report_browser_test.sh BINDIR SHOT
# Exits 77 (skipped) with the reason when Chromium, tidy or python3 is
# missing.
set -u
LC_ALL=C
export LC_ALL
bin=$1
shot=$2
here=$(cd "$(dirname "$0")" && pwd)

for tool in chromium tidy python3; do
    command -v $tool >/dev/null || { echo "skipped: $tool is not installed (tests/run_all.sh installs it as root)"; exit 77; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qxreport.XXXXXX")
trap 'rm -rf "$work"' EXIT
h=$work/bbs
mkdir -p "$h/history"
export GTPATH=$h

# Night after night some files are fetched more and some less, so that the
# ranks move; the snapshot of each night is the database of that night,
# named for the day it stands for.
night=21
while [ $night -ge 0 ]; do
    i=0
    : >"$h/GT_XMIT.LST"
    while [ $i -lt $((20 + (21 - night) * 3)) ]; do
        printf '    123456 0 0 C:\\FILES\\%s.ZIP\r\n' "$(echo CHESS EDITOR TETRIS DOOM PKZIP QMODEM TELIX ARJ LHA GIFVIEW SPACE XWING | cut -d' ' -f$(( (i * i + night * 5) % 12 + 1 )))" >>"$h/GT_XMIT.LST"
        i=$((i + 1))
    done
    "$bin/qxcount" >/dev/null || { echo "FAIL: qxcount"; exit 1; }
    cp "$h/GT_DWNLD.DBS" "$h/history/GT_DWNLD-$(date -d "-$night days" +%F).DBS"
    night=$((night - 1))
done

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

if ! tidy -q -e "$work/report.html" 2>"$work/tidy.txt"; then
    echo "FAIL: tidy finds fault with the report page:"
    cat "$work/tidy.txt"
    exit 1
fi

# Chromium refuses to run as root without its sandbox turned off.
set -- --headless --disable-gpu --hide-scrollbars --disable-dev-shm-usage --window-size=1000,2200
[ "$(id -u)" != 0 ] || set -- "$@" --no-sandbox
chromium "$@" --dump-dom "file://$work/report.html" >"$work/dom.html" 2>"$work/chromium.log" ||
    { echo "FAIL: chromium --dump-dom"; tail "$work/chromium.log"; exit 1; }
chromium "$@" --screenshot="$shot" "file://$work/report.html" >>"$work/chromium.log" 2>&1 ||
    { echo "FAIL: chromium --screenshot"; tail "$work/chromium.log"; exit 1; }
[ -s "$work/dom.html" ] && [ -s "$shot" ] || { echo "FAIL: chromium gave no DOM or screenshot"; tail "$work/chromium.log"; exit 1; }
python3 "$here/report_check.py" "$work/dom.html" "$shot" "$work/top.json" "$work/last7.json" "$work/last30.json" \
    "$work/history.json"

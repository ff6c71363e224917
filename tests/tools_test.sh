#!/bin/sh
# qxdb's output through the tools sysops use, on a database of names that
# those tools rewrite or misread (tools_check.py holds them):
#   spreadsheet  list's CSV opened and saved by LibreOffice headless as CSV
#                with commas and with semicolons, in UTF-8, UTF-16 and
#                Windows-1252, and through xlsx: each comes back through
#                import byte for byte; a sheet edited comes back through
#                import --update changing only the edited records; an export
#                without its guards, once LibreOffice rewrote it, is refused
#   tsv          list's TSV read by sqlite3's .import and Python's csv in its
#                tab dialect, every name and count as written, and back
#                through import byte for byte
#   markdown     top's Markdown through pandoc (-f markdown, with its smart
#                typography, and -f gfm), cmark-gfm and Python-Markdown: every
#                name and the board's line read as they are
#   html         top's HTML: the text of each name's cell is the name
#   tools_test.sh BINDIR CASE WORK
# Exits 77 (skipped) with the reason when a tool is missing.
set -u
LC_ALL=C.UTF-8
export LC_ALL
bin=$1
case=$2
work=$3/$case
here=$(cd "$(dirname "$0")" && pwd)
check="$here/tools_check.py"
# The board's name of the pages: spaces to keep, quotes and dashes that
# smart typography would turn.
board='  THE "BOARD" -- ...'

skip() {
    echo "skipped: $1 (tests/run_all.sh installs it as root)"
    exit 77
}
fail() {
    echo "FAIL: $*"
    exit 1
}
command -v python3 >/dev/null || skip "python3 is not installed"

rm -rf "$work"
mkdir -p "$work"
db=$work/GT_DWNLD.DBS
python3 "$check" db "$db" || fail "writing the database"
qxdb() { "$bin/qxdb" --db "$db" "$@"; }

# import FILE [OPTION]...: FILE into a copy of the database, which must then
# be the database byte for byte.
import_back() {
    file=$1
    shift
    cp "$db" "$work/copy.dbs"
    python3 "$check" db "$work/other.dbs"
    "$bin/qxdb" --db "$work/copy.dbs" import --no-backup "$file" "$@" >"$work/import.out" 2>&1 ||
        fail "import $file: $(cat "$work/import.out")"
    cmp -s "$work/copy.dbs" "$db" || fail "import $file did not give back the database byte for byte"
    echo "$file: back through import byte for byte"
}

case $case in
spreadsheet)
    command -v soffice >/dev/null || skip "LibreOffice (libreoffice-calc-nogui) is not installed"
    # One profile of its own for every run, made by the first.
    profile="-env:UserInstallation=file://$work/profile"
    # convert OPTIONS FORMAT OUTDIR FILE...: LibreOffice reads each FILE (CSV
    # as UTF-8 with commas, or xlsx) and writes it in FORMAT.
    convert() {
        options=$1 format=$2 out=$3
        shift 3
        soffice "$profile" --headless --infilter="CSV:44,34,76,1" --convert-to "$format" --outdir "$out" "$@" \
            >>"$work/soffice.log" 2>&1 || fail "soffice --convert-to $format: $(tail -5 "$work/soffice.log")"
        for file; do
            name=$(basename "$file")
            [ -s "$out/${name%.*}.${format%%:*}" ] || fail "soffice wrote no ${format%%:*} of $file ($options)"
        done
    }
    qxdb list --sort stored --format csv >"$work/files.csv" || fail "qxdb list --format csv"
    # The same sheet edited: two counts, a date, then the export of old,
    # which guarded only formulas.
    python3 "$check" edit "$work/files.csv" "$work/edited.csv" "00.50=300@1993-05-06" "CHESS.ZIP=999@1993-05-05"
    python3 "$check" unguard "$work/files.csv" "$work/old.csv"

    csv='csv:Text - txt - csv (StarCalc)'
    convert "commas, UTF-8" "$csv:44,34,76,1" "$work/comma" "$work/files.csv"
    convert "semicolons" "$csv:59,34,76,1" "$work/semicolon" "$work/files.csv"
    convert "UTF-16" "$csv:44,34,65535,1" "$work/utf16" "$work/files.csv"
    convert "Windows-1252" "$csv:44,34,1,1" "$work/cp1252" "$work/files.csv"
    convert "xlsx" xlsx "$work/xlsx" "$work/files.csv" "$work/edited.csv" "$work/old.csv"
    convert "xlsx to CSV" "$csv:44,34,76,1" "$work/back" "$work/xlsx/files.xlsx" "$work/xlsx/edited.xlsx" \
        "$work/xlsx/old.xlsx"

    grep -q "^1,\"'0012\"," "$work/comma/files.csv" || fail "LibreOffice did not keep the guarded 0012 as text"
    grep -q ";" "$work/semicolon/files.csv" || fail "no semicolons in $work/semicolon/files.csv"
    import_back "$work/comma/files.csv"
    import_back "$work/semicolon/files.csv"
    import_back "$work/utf16/files.csv"
    import_back "$work/cp1252/files.csv" --encoding cp1252
    import_back "$work/back/files.csv"

    # The edited sheet changes the two records and nothing else.
    python3 "$check" db "$work/edited.dbs" "00.50=300@1993-05-06" "CHESS.ZIP=999@1993-05-05"
    cp "$db" "$work/copy.dbs"
    "$bin/qxdb" --db "$work/copy.dbs" import --update --no-backup "$work/back/edited.csv" >"$work/update.out" 2>&1 ||
        fail "import --update: $(cat "$work/update.out")"
    cmp -s "$work/copy.dbs" "$work/edited.dbs" || fail "import --update changed more than the edited records"
    [ "$(grep -c '^set ' "$work/update.out")" = 2 ] || fail "import --update told: $(cat "$work/update.out")"
    echo "an edited sheet through xlsx: import --update changed the two edited records alone"

    # What LibreOffice made of the names an old export left bare (0012 as
    # 12, beside a 12; 00.50 as 0.5) would rename records: refused, naming
    # the line.
    cp "$db" "$work/copy.dbs"
    if "$bin/qxdb" --db "$work/copy.dbs" import --no-backup "$work/back/old.csv" >"$work/old.out" 2>&1; then
        fail "an unguarded sheet that LibreOffice rewrote was imported: $(cat "$work/old.out")"
    fi
    grep -q "old.csv:[0-9]*: name '.*' \(is what a spreadsheet may make of '.*', another record's name\|is already on line\)" \
        "$work/old.out" || fail "the rewritten sheet was refused with: $(cat "$work/old.out")"
    cmp -s "$work/copy.dbs" "$db" || fail "the refused import changed the database"
    echo "an unguarded sheet that LibreOffice rewrote: refused, $(sed 's/.*old.csv:/line /' "$work/old.out")"
    ;;
tsv)
    command -v sqlite3 >/dev/null || skip "sqlite3 is not installed"
    qxdb list --sort stored --format tsv >"$work/files.tsv" || fail "qxdb list --format tsv"
    sqlite3 "$work/files.db" ".mode tabs" ".import $work/files.tsv files" || fail "sqlite3 .import"
    sqlite3 -json "$work/files.db" "select * from files" >"$work/sqlite.json" || fail "sqlite3 select"
    python3 "$check" sqlite "$work/sqlite.json" || exit 1
    python3 "$check" tsv "$work/files.tsv" || exit 1
    import_back "$work/files.tsv"
    cp "$work/files.tsv" "$work/files.txt"
    import_back "$work/files.txt" --format tsv
    ;;
markdown)
    command -v pandoc >/dev/null || skip "pandoc is not installed"
    command -v cmark-gfm >/dev/null || skip "cmark-gfm is not installed"
    py=
    for candidate in python3 /usr/bin/python3; do
        if "$candidate" -c 'import markdown' 2>/dev/null; then
            py=$candidate
            break
        fi
    done
    [ -n "$py" ] || skip "Python-Markdown (python3-markdown) is not installed"
    qxdb top --top 100 --name "$board" --format markdown >"$work/top.md" || fail "qxdb top --format markdown"
    pandoc -f markdown -t html "$work/top.md" >"$work/pandoc.html" || fail "pandoc -f markdown"
    pandoc -f gfm -t html "$work/top.md" >"$work/pandoc-gfm.html" || fail "pandoc -f gfm"
    cmark-gfm -e table -e autolink -e strikethrough "$work/top.md" >"$work/cmark-gfm.html" || fail "cmark-gfm"
    "$py" -m markdown -x tables "$work/top.md" >"$work/python-markdown.html" || fail "python -m markdown"
    for page in pandoc pandoc-gfm cmark-gfm python-markdown; do
        python3 "$check" markdown "$work/$page.html" "$board" || exit 1
    done
    ;;
html)
    qxdb top --top 100 --name "$board" --format html >"$work/top.html" || fail "qxdb top --format html"
    python3 "$check" html "$work/top.html" "$board" || exit 1
    ;;
*)
    fail "no such case: $case"
    ;;
esac

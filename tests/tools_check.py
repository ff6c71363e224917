"""What the tools sysops use make of qxdb's output (see tools_test.sh).

    tools_check.py db FILE [EDIT]...   write the database of the names below;
                                       EDIT is NAME=COUNT@YYYY-MM-DD
    tools_check.py markdown HTML BOARD the names and the board's line of a
                                       page rendered from top's Markdown
    tools_check.py html HTML BOARD     the same of top's own HTML page
    tools_check.py tsv FILE            list's TSV read by Python's csv module
    tools_check.py sqlite JSON         list's TSV as sqlite3 imported it
    tools_check.py edit CSV OUT EDIT...    a sheet with counts and dates edited
    tools_check.py unguard CSV OUT     a sheet without the guards of its names,
                                       as an export of old wrote it
Each check exits 1, saying what differs, when the tool did not read the names
as they are.
"""
import csv
import html.parser
import json
import struct
import sys

# Names that spreadsheets rewrite, that Markdown readers take for markup or
# typography, that TSV readers misread, and letters of code page 437 that
# Windows-1252 has too. Each with its own count, so that top's order is known.
NAMES = [
    "0012", "12", "00.50", "1E10", "false", "TRUE", "12/25", "1-2", "MAR1", "12:30", "(12)", "50%", "$5",
    "1.5", "-5", "+1", "=SUM(A1)", "#N/A", " LEAD.ZIP", "A  B.ZIP", '"QUOTE".ZIP', "'APOS.ZIP", "DON'T.ZIP",
    "<!--X.ZIP", "-->Y.ZIP", "A...B.ZIP", "A--B.ZIP", "@SYSOP@.ZIP", "|04RED.ZIP", "*STAR*.ZIP", "_U_.ZIP",
    "A\\B,C", "[X](Y)", "`TICK`", "~S~.ZIP", "^P^.ZIP", "$M$.ZIP", ":SMILE:", "A;B.ZIP", "CAF\x82.ZIP",
    "\x90T\x81.ZIP", "\x9c5.ZIP", "CHESS.ZIP",
]
DATE = b"05/04/1993"


def shown(name):
    """A stored name (code page 437) as the kit shows it in UTF-8."""
    return name.encode("latin-1").decode("cp437")


def records(edits):
    recs = []
    for i, name in enumerate(NAMES):
        count, date = 100 + len(NAMES) - i, DATE
        for edit in edits:
            which, value = edit.split("=")
            if which == name:
                count = int(value.split("@")[0])
                iso = value.split("@")[1]
                date = (iso[5:7] + "/" + iso[8:10] + "/" + iso[0:4]).encode()
        recs.append((name, count, date))
    return recs


def write_db(path, edits):
    out = b"04/01/1993" + b"05/06/1993" + struct.pack("<II", 100000, 7) + b"y"
    for name, count, date in records(edits):
        out += name.encode("latin-1").ljust(12, b" ") + struct.pack("<h", count) + date
    open(path, "wb").write(out)


def fail(what):
    print("FAIL: " + what)
    sys.exit(1)


class Cells(html.parser.HTMLParser):
    """The text of each row's cells, and of each paragraph."""

    def __init__(self):
        super().__init__()
        self.rows, self.paragraphs, self.styles = [], [], []
        self.cell = self.para = None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.rows.append([])
        elif tag == "td":
            self.cell = ""
            self.styles.append(dict(attrs).get("style", ""))
        elif tag == "p":
            self.para = ""

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.rows[-1].append(self.cell)
            self.cell = None
        elif tag == "p" and self.para is not None:
            self.paragraphs.append(self.para)
            self.para = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data
        if self.para is not None:
            self.para += data


def check_page(path, kind, board):
    page = Cells()
    page.feed(open(path, encoding="utf-8").read())
    names = [row[1] for row in page.rows if len(row) >= 4]
    want = [shown(n) for n in NAMES]
    if names != want:
        bad = [(w, n) for w, n in zip(want, names) if w != n] or [(len(want), len(names))]
        fail(f"{path}: the names read differ, as (wanted, read): {bad}")
    if "From " + board not in page.paragraphs:
        fail(f"{path}: no paragraph 'From {board}' in {page.paragraphs}")
    if kind == "html":
        name_styles = [s for s in page.styles if "white-space" in s]
        if len(name_styles) != len(NAMES) or "\u00a0" in open(path, encoding="utf-8").read():
            fail(f"{path}: names kept by no-break spaces, or cells without their style")
    print(f"{path}: {len(names)} names and the board's line as they are")


def unguarded(field):
    """A field of list's CSV or TSV without the ' that guards a name."""
    return field[1:] if field.startswith("'") else field


def check_rows(path, rows):
    want = [(shown(n), str(c)) for n, c, _ in records([])]
    got = [(unguarded(r["name"]), str(r["count"])) for r in rows]
    if got != want:
        bad = [(w, g) for w, g in zip(want, got) if w != g] or [(len(want), len(got))]
        fail(f"{path}: the rows read differ, as (wanted, read): {bad}")
    print(f"{path}: {len(got)} rows, every name and count as written")


def main():
    what, args = sys.argv[1], sys.argv[2:]
    if what == "db":
        write_db(args[0], args[1:])
    elif what in ("markdown", "html"):
        check_page(args[0], what, args[1])
    elif what == "tsv":
        with open(args[0], encoding="utf-8", newline="") as f:
            check_rows(args[0], list(csv.DictReader(f, dialect="excel-tab")))
    elif what == "sqlite":
        check_rows(args[0], json.load(open(args[0], encoding="utf-8")))
    elif what in ("edit", "unguard"):
        with open(args[0], encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        for row in rows[1:]:
            if what == "unguard":
                row[1] = unguarded(row[1])
            for edit in args[2:]:
                name, value = edit.split("=")
                if unguarded(row[1]) == shown(name):
                    row[2], row[3] = value.split("@")
        with open(args[1], "w", encoding="utf-8", newline="") as f:
            csv.writer(f, lineterminator="\r\n").writerows(rows)
    else:
        fail("no such check: " + what)


if __name__ == "__main__":
    main()

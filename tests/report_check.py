#!/usr/bin/env python3
"""Checks the report page as Chromium rendered it.

    report_check.py --page PAGE.html --dom DOM.html --top TOP.json --last7 LAST7.json
        --last30 LAST30.json --history HISTORY.json --diffs DIR
        [--shot WIDTH:SCHEME:SHOT.png]... [--measure WIDTH:MEASURE.json]...

PAGE.html is the page qxdb wrote, DOM.html the document as the browser built
it (--dump-dom), the json files what qxdb top (with --movement, and --period
7d and 30d) and qxdb history say of the same database, DIR the documents of
qxdb diff between each two snapshots (DAY.json for the snapshot of DAY and
the one before it). Each SHOT.png is a screenshot of the page in a window
WIDTH pixels wide in the light or the dark colours, each MEASURE.json what
report_measure.js found of its layout at that width.

The page holds no script and fetches nothing. Every table of the page must
hold the rows of its top, with a bar each as wide as its count makes it,
and a trend of the file's downloads between the snapshots as diff tells
them (edits not counted, a merged name's downloads carried), in the DOM
and on the screen; the chart must have a column for each
span between two snapshots, as wide as its days and as high as its
downloads per day, and an axis labelled at regular dates where they fall.
At each width the document is no wider than the window and every cell of
every table lies inside it, uncut. Exits 1 with a line per failure.
"""

import argparse
import html
import html.parser
import json
import os
import re
import struct
import sys
import zlib
from datetime import date

failures = []


def fail(text):
    failures.append(text)


class Dom(html.parser.HTMLParser):
    """The sections of the page: each table's rows as lists of cells, with
    the style of the bar in a row and the description under its name (its
    lines apart), and the chart's columns."""

    def __init__(self):
        super().__init__()
        self.sections = {}
        self.section = None
        self.row = None
        self.cell = None
        self.desc = None  # the lines of a description being read
        self.columns = []  # (title, style of its bar, style of the column)
        self.title = None  # the text of a trend's title, as it is read

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "section":
            self.section = attrs.get("id")
            self.sections[self.section] = []
        elif tag == "tr" and self.section:
            self.row = {"cells": [], "bar": None, "description": None}
        elif tag == "span" and attrs.get("class") == "desc" and self.cell is not None:
            self.desc = [""]
        elif tag == "br" and self.desc is not None:
            self.desc.append("")
        elif tag == "td" and self.row is not None:
            self.cell = ""
        elif tag == "div" and attrs.get("class") == "col":
            self.columns.append([attrs.get("title"), None, attrs.get("style")])
        elif tag == "svg" and attrs.get("class") == "trend" and self.row is not None:
            self.row["trend"] = {"viewbox": attrs.get("viewbox"), "title": "", "path": None}
        elif tag == "title" and self.row is not None and "trend" in self.row:
            self.title = ""
        elif tag == "path" and self.row is not None and "trend" in self.row:
            self.row["trend"]["path"] = attrs.get("d")
        elif tag == "div" and attrs.get("class") == "bar":
            if self.row is not None:
                self.row["bar"] = attrs.get("style")
            elif self.columns:
                self.columns[-1][1] = attrs.get("style")

    def handle_endtag(self, tag):
        if tag == "title" and self.title is not None:
            self.row["trend"]["title"] = self.title
            self.title = None
        elif tag == "span" and self.desc is not None:
            self.row["description"] = "\n".join(self.desc)
            self.desc = None
        elif tag == "td" and self.row is not None and self.cell is not None:
            self.row["cells"].append(self.cell.strip())
            self.cell = None
        elif tag == "tr" and self.row is not None:
            if self.row["cells"]:
                self.sections[self.section].append(self.row)
            self.row = None
        elif tag == "section":
            self.section = None

    def handle_data(self, data):
        if self.title is not None:
            self.title += data
        elif self.desc is not None:
            self.desc[-1] += data
        elif self.cell is not None:
            self.cell += data


def png_pixels(path):
    """Width, height and rows of (r, g, b) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                sys.exit(f"{path}: not 8-bit RGB or RGBA")
            bpp = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, bpp)])
        prev = line
    return width, height, rows


def write_png(path, width, rows):
    """An 8-bit RGB PNG of rows of (r, g, b), each cut to width."""
    raw = b"".join(b"\0" + bytes(v for pixel in row[:width] for v in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def boxes(rows, colour):
    """The solid boxes of one colour, top to bottom: (x, y, width, height)."""
    runs = []
    for y, row in enumerate(rows):
        x = 0
        while x < len(row):
            if row[x] == colour:
                start = x
                while x < len(row) and row[x] == colour:
                    x += 1
                runs.append((y, start, x - start))
            else:
                x += 1
    found = []
    for y, x, w in runs:
        for box in found:
            if box[0] == x and box[2] == w and box[1] + box[3] == y:
                box[3] += 1
                break
        else:
            found.append([x, y, w, 1])
    return found


RANKINGS = ["all-time", "last-7-days", "last-30-days"]


def day_of(text):
    return date.fromisoformat(text).toordinal()


def check_self_contained(page):
    """No script, nothing that a browser would fetch."""
    for mark in ("<script", "<link", "<iframe", "<img", "<object", "<embed", " src=", " href=", "url(", "@import"):
        if mark in page.lower():
            fail(f"the page holds {mark!r}: it must be one file that fetches nothing")


def check_tables(dom, tops):
    """The rows of top, each bar's width its share of the largest, and the
    description under its name as top gives it; the counts of the bars,
    table by table."""
    bar_counts = {}
    described = set()
    for section, top in zip(RANKINGS, tops):
        rows = dom.sections.get(section)
        if rows is None:
            fail(f"no section {section}")
            continue
        want = top["files"]
        if len(rows) != len(want):
            fail(f"{section}: {len(rows)} rows, top has {len(want)}")
        arrows = {"up": "\u25b2 {}", "down": "\u25bc {}", "same": "=", "new": "new"}
        largest = max([f["count"] for f in want] + [0])
        counts = []
        for row, f in zip(rows, want):
            rank, move, name, count, last, _ = row["cells"]
            wanted = [str(f["rank"]), arrows[f["movement"]].format(f["places"]), f["name"], str(f["count"]),
                      f["last_download"]]
            if [rank, move, name, count, last] != wanted:
                fail(f"{section}: row {[rank, move, name, count, last]}, top has {wanted}")
            if row["description"] != f.get("description"):
                fail(f"{section}: {name} is described as {row['description']!r}, top has {f.get('description')!r}")
            if f.get("description"):
                described.add(name)
            share = f"width: {100.0 * f['count'] / largest:.1f}%" if largest else "width: 0.0%"
            if (row["bar"] or "").replace(" ", "") != share.replace(" ", ""):
                fail(f"{section}: {name}'s bar is '{row['bar']}', not '{share}'")
            counts.append(f["count"])
        bar_counts[section] = counts
    if len(described) < 2:
        fail(f"only {sorted(described)} are described: the test's areas describe more")
    return bar_counts


def carried(name, history, diffs):
    """For each span between two snapshots, oldest first, the names of its
    newer snapshot whose downloads the file named name today carries: its
    own, and before a merge or a rename into it (which diff tells among
    the edits of the span) the name it came from as well; a name that an
    edit took away belonged to another file before it."""
    names = {name}
    spans = []
    for snap in reversed(history[1:]):
        spans.append(set(names))
        for edit in reversed(diffs[snap["date"]]["edits"]):
            if edit["edit"] in ("merge", "rename") and len(edit["names"]) == 2:
                old, new = edit["names"]
                took = new in names
                names.discard(old)
                if edit["edit"] == "rename":
                    names.discard(new)
                if took:
                    names.add(old)
    return list(reversed(spans))


def check_trends(dom, history, diffs):
    """Each row's trend: the file's downloads between each two snapshots as
    diff tells them (what an edit moved is none of them, and a name merged
    into the file brings its own), in its title, and drawn as a step a span
    wide and as high as its downloads per day against the file's busiest
    span. The test's edits must be among them: a trend that counts an edit
    would differ from the counts' difference by what it moved."""
    first = day_of(history[0]["date"])
    span = day_of(history[-1]["date"]) - first
    checked = 0
    edited = set()
    for section in RANKINGS:
        for row in dom.sections.get(section, []):
            name = row["cells"][2]
            trend = row.get("trend")
            if trend is None:
                fail(f"{section}: {name} has no trend")
                continue
            if trend["viewbox"] != f"0 0 {span} 100":
                fail(f"{section}: {name}'s trend spans '{trend['viewbox']}', not the {span} days of the snapshots")
            want = []
            for before, snap, names in zip(history, history[1:], carried(name, history, diffs)):
                files = diffs[snap["date"]]["files"]
                got = {f["name"]: f["downloads"] for f in files if f["downloads"] is not None}
                for f in files:
                    if f["change"] == "edited" and f["name"] in names and f["downloads"] is not None:
                        edited.add(f["name"])
                        if f["downloads"] == f["new"] - (f["old"] or 0):
                            fail(f"diff of {snap['date']} counts what an edit moved as {f['name']}'s downloads")
                want.append((snap["date"], sum(got.get(n, 0) for n in names),
                             day_of(snap["date"]) - day_of(before["date"])))
            told = "Downloads between the snapshots: " + ", ".join(f"{d}: {n}" for d, n, _ in want)
            if trend["title"] != told:
                fail(f"{section}: {name}'s trend says '{trend['title']}', diff says '{told}'")
            steps = re.findall(r"V(\d+) H(\d+)", trend["path"] or "")
            rates = [(n + days // 2) // days for _, n, days in want]
            busiest = max(rates + [1])
            if len(steps) != len(want):
                fail(f"{section}: {name}'s trend has {len(steps)} steps for {len(want)} spans")
                continue
            for (height, x), (day, _, _), rate in zip(steps, want, rates):
                if int(x) != day_of(day) - first:
                    fail(f"{section}: {name}'s step of {day} ends at {x}, not {day_of(day) - first}")
                if abs((100 - int(height)) - 100 * rate / busiest) > 1:
                    fail(f"{section}: {name}'s step of {day} is {100 - int(height)} high for {rate} of {busiest}")
            checked += 1
    for name in ("CHESS.ZIP", "EDITOR.ZIP"):
        if name not in edited:
            fail(f"no trend of the page crosses the test's edit of {name}")
    return checked


def check_chart(dom, history):
    """A column for each span between two snapshots, as wide as its days,
    titled with its downloads per day; the numbers below it."""
    if len(dom.columns) != len(history) - 1:
        fail(f"the chart has {len(dom.columns)} columns for {len(history)} snapshots")
    numbers = dom.sections.get("per-day", [])
    if len(numbers) != len(history) - 1:
        fail(f"the chart's numbers have {len(numbers)} rows for {len(history)} snapshots")
    values = []
    for row, before, snap in zip(numbers, history, history[1:]):
        day, days, downloads, each = row["cells"]
        span = day_of(snap["date"]) - day_of(before["date"])
        if day != snap["date"] or int(downloads) != snap["since"] or int(days) != span:
            fail(f"the chart's numbers say {row['cells']}, history says {snap}")
        if int(each) != (snap["since"] + span // 2) // span:
            fail(f"the chart says {each} per day for {snap['since']} in {span} days")
        values.append(int(each))
    for (title, _, style), value, before, snap in zip(dom.columns, values, history, history[1:]):
        if title != f"{snap['date']}: {value}":
            fail(f"a column of the chart is titled '{title}', not '{snap['date']}: {value}'")
        span = day_of(snap["date"]) - day_of(before["date"])
        if (style or "").replace(" ", "") != f"flex-grow:{span}":
            fail(f"the column of {snap['date']} grows as '{style}', not by its {span} days")
    return values


def regular(days):
    """Whether the days are at one step: of days, or of whole months from
    the first of a month."""
    if len(days) < 2:
        return True
    steps = {b - a for a, b in zip(days, days[1:])}
    if len(steps) == 1:
        return True
    dates = [date.fromordinal(d) for d in days]
    months = {(b.year * 12 + b.month) - (a.year * 12 + a.month) for a, b in zip(dates, dates[1:])}
    return all(d.day == 1 for d in dates) and len(months) == 1


def check_layout(width, found, history):
    """At one width: nothing wider than the window, no cell outside it or
    cut; the axis' labels inside it, apart, at regular dates, each at its
    day's place along the chart; the columns as wide as their days."""
    at = f"at {width} pixels"
    if found["window"] != width:
        fail(f"{at}: the window is {found['window']} pixels wide")
    if found["document"] > found["window"]:
        fail(f"{at}: the document is {found['document']} pixels wide, wider than the window")
    for cell in found["cells"]:
        where = f"{at}: {cell['section']}'s cell {cell['column']} of row {cell['row']}"
        if cell["left"] < -0.5 or cell["right"] > found["window"] + 0.5:
            fail(f"{where} lies from {cell['left']:.1f} to {cell['right']:.1f}, outside the window")
        if cell["cut"]:
            fail(f"{where} is cut: what it holds is wider than it")
    chart = found["chart"]
    first = day_of(history[0]["date"])
    span = day_of(history[-1]["date"]) - first
    if chart is None:
        fail(f"{at}: no chart")
        return
    if chart["left"] < -0.5 or chart["right"] > found["window"] + 0.5:
        fail(f"{at}: the chart lies outside the window")
    wide = chart["right"] - chart["left"]
    for column, before, snap in zip(found["columns"], history, history[1:]):
        days = day_of(snap["date"]) - day_of(before["date"])
        if abs((column["right"] - column["left"]) - wide * days / span) > 1.5:
            fail(f"{at}: the column of {snap['date']} is {column['right'] - column['left']:.1f} pixels wide"
                 f" for {days} of {span} days")
    labels = found["labels"]
    shown = [label for label in labels if label["shown"]]
    if len(labels) < 3 or len(shown) < 2:
        fail(f"{at}: the axis has {len(labels)} labels, {len(shown)} shown")
    days = [day_of(label["date"]) for label in labels]
    if days != sorted(days) or not regular(days) or any(d < first or d > first + span for d in days):
        fail(f"{at}: the axis is labelled at {[label['date'] for label in labels]}")
    for label in shown:
        tick = chart["left"] + wide * (day_of(label["date"]) - first) / span
        place = {"start": label["left"], "end": label["right"]}.get(label["anchor"],
                                                                      (label["left"] + label["right"]) / 2)
        if abs(place - tick) > 1.5:
            fail(f"{at}: the label {label['date']} stands at {place:.1f}, its day at {tick:.1f}")
        if label["left"] < -0.5 or label["right"] > found["window"] + 0.5:
            fail(f"{at}: the label {label['date']} lies outside the window")
    for a, b in zip(shown, shown[1:]):
        if a["right"] + 4 > b["left"]:
            fail(f"{at}: the labels {a['date']} and {b['date']} touch")
    for trend in found["trends"]:
        if trend["right"] - trend["left"] < 20 or trend["right"] > found["window"] + 0.5:
            fail(f"{at}: {trend['section']}'s trend of {trend['name']} lies from {trend['left']:.1f}"
                 f" to {trend['right']:.1f}")


# The colours of the page's bars, the chart's columns and its background, in
# the light and the dark scheme.
COLOURS = {
    "light": {"bar": (31, 111, 178), "column": (217, 130, 43), "back": (255, 255, 255)},
    "dark": {"bar": (90, 169, 230), "column": (240, 160, 75), "back": (21, 23, 28)},
}


def check_shot(width, scheme, shot, bar_counts, values, found):
    """On the screen: the background of the scheme, the bars of the tables
    in its colour, each in its row's cell (as laid out at that width), as
    long as their counts make them, the chart's columns as high."""
    at = f"the screenshot at {width} pixels, {scheme},"
    colours = COLOURS[scheme]
    shot_width, height, pixels = png_pixels(shot)
    if shot_width != width:
        fail(f"{at} is {shot_width} pixels wide")
    if pixels[1][1] != colours["back"]:
        fail(f"{at} has the background {pixels[1][1]}, not {colours['back']}")
    bars = boxes(pixels, colours["bar"])
    flat = [c for counts in bar_counts.values() for c in counts if c > 0]
    if len(bars) != len(flat):
        fail(f"{at} shows {len(bars)} bars for {len(flat)} rows with downloads")
    # Each bar in the cell of its row: the last of the row, a table's first
    # row its heading.
    cells = {(c["section"], c["row"]): c for c in found["cells"] if c["section"] in bar_counts}
    for section, counts in bar_counts.items():
        shown = []
        for row, count in enumerate(counts, start=1):
            cell = cells.get((section, row))
            inside = [b for b in bars if cell and cell["left"] - 1 <= b[0] <= cell["right"]
                      and cell["top"] - 1 <= b[1] <= cell["bottom"]]
            if len(inside) != (1 if count > 0 else 0):
                fail(f"{at}: row {row} of {section} shows {len(inside)} bars for {count} downloads")
            shown += [(box, count) for box in inside]
        if not shown:
            continue
        full, largest = shown[0][0][2], shown[0][1]
        if full < width * 0.12:
            fail(f"{at}: the longest bar of {section} is {full} pixels wide")
        for box, count in shown:
            if abs(box[2] - full * count / largest) > 2:
                fail(f"{at}: a bar of {box[2]} pixels for {count} of {largest} ({full} pixels) in {section}")
    columns = sorted(boxes(pixels, colours["column"]), key=lambda b: b[0])
    if len(columns) != len([v for v in values if v > 0]):
        fail(f"{at} shows {len(columns)} columns for {len(values)} spans")
    elif columns:
        tallest = max(box[3] for box in columns)
        bottom = {box[1] + box[3] for box in columns}
        if len(bottom) != 1:
            fail(f"{at}: the chart's columns do not stand on one line: {sorted(bottom)}")
        for box, value in zip(columns, [v for v in values if v > 0]):
            if abs(box[3] - tallest * value / max(values)) > 2:
                fail(f"{at}: a column of {box[3]} pixels for {value} of {max(values)} ({tallest} pixels)")
    return len(bars), len(columns)


def main():
    if sys.argv[1:2] == ["--cut"]:
        # report_check.py --cut SHOT.png WIDTH OUT.png: the screenshot of a
        # frame cut to the frame's width.
        _, shot, width, out = sys.argv[1:]
        _, _, pixels = png_pixels(shot)
        write_png(out, int(width), pixels)
        return
    parser = argparse.ArgumentParser()
    for name in ("page", "dom", "top", "last7", "last30", "history", "diffs"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--shot", action="append", default=[])
    parser.add_argument("--measure", action="append", default=[])
    args = parser.parse_args()
    tops = [json.load(open(f)) for f in (args.top, args.last7, args.last30)]
    history = json.load(open(args.history))["snapshots"]
    diffs = {name[:-5]: json.load(open(os.path.join(args.diffs, name))) for name in os.listdir(args.diffs)}
    dom = Dom()
    dom.feed(open(args.dom, encoding="utf-8").read())

    check_self_contained(open(args.page, encoding="utf-8").read())
    bar_counts = check_tables(dom, tops)
    trends = check_trends(dom, history, diffs)
    values = check_chart(dom, history)
    layouts = {}
    for measure in args.measure:
        width, path = measure.split(":", 1)
        layouts[int(width)] = json.loads(html.unescape(open(path, encoding="utf-8").read()))
        check_layout(int(width), layouts[int(width)], history)
    shown = []
    for shot in args.shot:
        width, scheme, path = shot.split(":", 2)
        if int(width) not in layouts:
            sys.exit(f"{path}: no layout measured at {width} pixels")
        bars, columns = check_shot(int(width), scheme, path, bar_counts, values, layouts[int(width)])
        shown.append(f"{width} {scheme}: {bars} bars, {columns} columns")

    for text in failures:
        print("FAIL:", text)
    print(f"{len(dom.sections)} sections, {trends} trends, {len(args.measure)} layouts checked; " + "; ".join(shown))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Checks the report page as Chromium rendered it.

    report_check.py DOM.html SHOT.png TOP.json LAST7.json LAST30.json HISTORY.json

DOM.html is the document as the browser built it (--dump-dom), SHOT.png its
screenshot, the json files what qxdb top (with --movement, and --period 7d
and 30d) and qxdb history say of the same database. Every table of the page
must hold the rows of its top, with a bar each as wide as its count makes
it, in the DOM and on the screen, and under each name the description top
gives it; the chart must have a column for each day between two snapshots,
as high as its downloads per day make it.
Exits 1 with a line per failure.
"""

import html.parser
import json
import struct
import sys
import zlib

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
        self.columns = []  # (title, style of its bar)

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
            self.columns.append([attrs.get("title"), None])
        elif tag == "div" and attrs.get("class") == "bar":
            if self.row is not None:
                self.row["bar"] = attrs.get("style")
            elif self.columns:
                self.columns[-1][1] = attrs.get("style")

    def handle_endtag(self, tag):
        if tag == "span" and self.desc is not None:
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
        if self.desc is not None:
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


def main():
    dom_file, shot, *jsons = sys.argv[1:]
    tops = [json.load(open(f)) for f in jsons[:3]]
    history = json.load(open(jsons[3]))["snapshots"]
    dom = Dom()
    dom.feed(open(dom_file, encoding="utf-8").read())

    # The tables: the rows of top, each bar's width its share of the largest,
    # and its description.
    bar_counts = []
    described = set()
    for section, top in zip(["all-time", "last-7-days", "last-30-days"], tops):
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
        bar_counts.append(counts)

    if len(described) < 2:
        fail(f"only {sorted(described)} are described: the test's areas describe more")

    # The chart: a column for each snapshot after the first.
    if len(dom.columns) != len(history) - 1:
        fail(f"the chart has {len(dom.columns)} columns for {len(history)} snapshots")
    numbers = dom.sections.get("per-day", [])
    if len(numbers) != len(history) - 1:
        fail(f"the chart's numbers have {len(numbers)} rows for {len(history)} snapshots")
    values = []
    for row, snap in zip(numbers, history[1:]):
        date, days, downloads, each = row["cells"]
        if date != snap["date"] or int(downloads) != snap["since"]:
            fail(f"the chart's numbers say {row['cells']}, history says {snap}")
        values.append(int(each))
    for (title, style), value, snap in zip(dom.columns, values, history[1:]):
        if title != f"{snap['date']}: {value}":
            fail(f"a column of the chart is titled '{title}', not '{snap['date']}: {value}'")

    # On the screen: the bars of the tables in their colour, as long as
    # their counts make them, and the chart's columns as high.
    width, height, pixels = png_pixels(shot)
    bars = sorted(boxes(pixels, (31, 111, 178)), key=lambda b: b[1])
    flat = [c for counts in bar_counts for c in counts if c > 0]
    if len(bars) != len(flat):
        fail(f"the screenshot shows {len(bars)} bars for {len(flat)} rows with downloads")
    else:
        at = 0
        for counts in bar_counts:
            shown = [b for b in bars[at:at + len(counts)]]
            at += len(counts)
            if not shown:
                continue
            full = shown[0][2]
            if full < 100:
                fail(f"the longest bar of a table is {full} pixels wide")
            for box, count in zip(shown, counts):
                if abs(box[2] - full * count / counts[0]) > 2:
                    fail(f"a bar of {box[2]} pixels for {count} of {counts[0]} ({full} pixels)")
    columns = sorted(boxes(pixels, (217, 130, 43)), key=lambda b: b[0])
    if len(columns) != len([v for v in values if v > 0]):
        fail(f"the screenshot shows {len(columns)} columns for {len(values)} days")
    elif columns:
        tallest = max(box[3] for box in columns)
        bottom = {box[1] + box[3] for box in columns}
        if len(bottom) != 1:
            fail(f"the chart's columns do not stand on one line: {sorted(bottom)}")
        for box, value in zip(columns, [v for v in values if v > 0]):
            if abs(box[3] - tallest * value / max(values)) > 2:
                fail(f"a column of {box[3]} pixels for {value} of {max(values)} ({tallest} pixels)")

    for text in failures:
        print("FAIL:", text)
    print(f"{len(dom.sections)} sections, {len(bars)} bars, {len(columns)} columns checked")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

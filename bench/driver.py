#!/usr/bin/env python3
"""Times the kit's programs against the tools a sysop would use instead.

    driver.py BINDIR SCRATCH [RUNS]

Makes the workloads with BINDIR/qxbenchgen in SCRATCH, runs every command
RUNS times (at least 5) through BINDIR/qxbenchrun, and prints a Markdown table of median wall times and
peak memory (the largest ru_maxrss of the runs, any process of a pipeline),
then one line per target saying met or not met. Program output goes to
/dev/null; every database a program changes is copied fresh before each run,
outside the timed part.
"""

import os
import shutil
import statistics
import subprocess
import sys

SEED = 1993
NAMES = 100_000
LIST_SIZES = [250_000, 500_000, 1_000_000, 2_000_000]
DB_SIZES = [0, 1_000, 10_000, 100_000, 1_000_000]
NODE_COUNTS = [2, 8, 32]
NODE_RECORDS = 100_000

HERE = os.path.dirname(os.path.abspath(__file__))
ENV = dict(os.environ, LC_ALL="C")  # the same collation for every tool
ENV.pop("GTPATH", None)


def kilo(n):
    """250000 as 250k, 2000000 as 2M."""
    if n >= 1_000_000:
        return f"{n // 1_000_000}M"
    if n >= 1000:
        return f"{n // 1000}k"
    return str(n)


class Bench:
    def __init__(self, bindir, scratch, runs):
        self.bindir = bindir
        self.scratch = scratch
        self.runs = runs
        self.rows = []        # (program, workload, median s, peak KiB, ratios text)
        self.results = {}     # key -> (median s, peak KiB)
        self.skipped = []

    def bin(self, name):
        return os.path.join(self.bindir, name)

    def has(self, name):
        if os.access(self.bin(name), os.X_OK):
            return True
        print(f"{name}: skipped, {self.bin(name)} is not built", flush=True)
        self.skipped.append(name)
        return False

    def path(self, *parts):
        return os.path.join(self.scratch, *parts)

    def gen(self, *args):
        subprocess.run([self.bin("qxbenchgen"), *map(str, args)], check=True)

    def measure(self, key, argv, setup=None, cwd=None, env=None, stdin=None):
        """Runs argv self.runs times; returns (median wall s, peak KiB)."""
        report = self.path("report.txt")
        walls, peak = [], 0
        for _ in range(self.runs):
            if setup:
                setup()
            with open(stdin or os.devnull, "rb") as fin, open(os.devnull, "wb") as out:
                subprocess.run([self.bin("qxbenchrun"), report, *argv], stdin=fin, stdout=out,
                               cwd=cwd, env=env or ENV, check=True)
            with open(report) as f:
                secs, kib, status = f.read().split()
            if int(status) != 0:
                sys.exit(f"{key}: {' '.join(argv)} exited with {status}")
            walls.append(float(secs))
            peak = max(peak, int(kib))
        result = (statistics.median(walls), peak)
        self.results[key] = result
        return result

    def row(self, program, workload, key, refs=()):
        secs, peak = self.results[key]
        ratios = [f"{secs / self.results[r][0]:.2f} x {label}" for label, r in refs if r in self.results]
        self.rows.append((program, workload, secs, peak, ", ".join(ratios)))
        print(f"  {program:<8} {workload:<34} {secs:8.4f} s {peak / 1024:8.1f} MiB  {', '.join(ratios)}",
              flush=True)

    # The tools a sysop has: the cost of reading, and two ways of counting.
    def tools(self, tag, listfile):
        awk = os.path.join(HERE, "count.awk")
        self.measure(f"wc {tag}", ["wc", "-l"], stdin=listfile)
        self.measure(f"cat {tag}", ["cat", listfile])
        self.measure(f"awk {tag}", ["awk", "-f", awk, listfile])
        self.measure(f"sort {tag}", ["sh", "-c", 'sort "$1" | uniq -c | sort -rn | head -10', "sh", listfile])
        self.row("wc -l", f"{tag} lines", f"wc {tag}")
        self.row("cat", f"{tag} lines > /dev/null", f"cat {tag}")
        self.row("awk", f"{tag} lines, count bare names", f"awk {tag}")
        self.row("sort", f"{tag} lines, sort|uniq -c|sort -rn|head", f"sort {tag}")

    def count(self, tag, listfile, dbfile, label):
        host = self.path(f"count-{tag}-{label}")
        os.makedirs(host, exist_ok=True)
        shutil.copyfile(listfile, os.path.join(host, "GT_XMIT.LST"))
        target = os.path.join(host, "GT_DWNLD.DBS")
        key = f"qxcount {tag} {label}"
        self.measure(key, [self.bin("qxcount")], setup=lambda: shutil.copyfile(dbfile, target),
                     env=dict(ENV, GTPATH=host))
        refs = [(f"wc -l", f"wc {tag}"), ("cat", f"cat {tag}"), ("awk", f"awk {tag}"),
                ("sort", f"sort {tag}")]
        self.row("qxcount", f"{tag} lines into {label} records", key, refs)
        os.remove(os.path.join(host, "GT_XMIT.LST"))

    def run_count(self):
        if not self.has("qxcount"):
            return
        print("qxcount", flush=True)
        lists = {}
        for n in LIST_SIZES:
            lists[n] = self.path(f"xmit-{kilo(n)}.lst")
            self.gen("xmit", lists[n], n, NAMES, SEED)
        dbs = {}
        for n in DB_SIZES:
            dbs[n] = self.path(f"db-{kilo(n)}.dbs")
            self.gen("db", dbs[n], n, SEED + 1)
        for n in LIST_SIZES:
            self.tools(kilo(n), lists[n])
            self.count(kilo(n), lists[n], dbs[0], "0")
        for n in DB_SIZES[1:]:
            self.count("1M", lists[1_000_000], dbs[n], kilo(n))

    def run_ranks(self):
        if not self.has("qxranks"):
            return
        print("qxranks", flush=True)
        for n in [0, 1_000, 100_000, 1_000_000]:
            dbfile = self.path(f"ranks-{kilo(n)}.dbs")
            self.gen("db", dbfile, n, SEED + 2)
            host = self.path(f"ranks-{kilo(n)}")
            os.makedirs(host, exist_ok=True)
            target = os.path.join(host, "GT_DWNLD.DBS")
            self.measure(f"cat db {kilo(n)}", ["cat", dbfile])
            self.measure(f"qxranks {kilo(n)}", [self.bin("qxranks"), "BULL.TXT"], cwd=host,
                         setup=lambda: shutil.copyfile(dbfile, target), env=dict(ENV, GTPATH=host))
            self.row("cat", f"database of {kilo(n)} records", f"cat db {kilo(n)}")
            self.row("qxranks", f"database of {kilo(n)} records", f"qxranks {kilo(n)}",
                     [("cat", f"cat db {kilo(n)}"), ("empty", "qxranks 0")])

    def run_merge(self):
        if not self.has("qxmerge"):
            return
        print("qxmerge", flush=True)
        for n in NODE_COUNTS:
            host = self.path(f"merge-{n}")
            self.gen("host", host, n, NODE_RECORDS, SEED + 3)
            nodes = [os.path.join(host, f"node{i + 1:02d}", "GT_DWNLD.DBS") for i in range(n)]
            self.measure(f"cat nodes {n}", ["cat", *nodes])
            self.measure(f"qxmerge {n}", [self.bin("qxmerge")], env=dict(ENV, GTPATH=host))
            self.row("cat", f"{n} node databases", f"cat nodes {n}")
            self.row("qxmerge", f"{n} nodes of {kilo(NODE_RECORDS)} records", f"qxmerge {n}",
                     [("cat", f"cat nodes {n}"), ("8 nodes", "qxmerge 8")])

    def run_qxdb(self):
        if not self.has("qxdb"):
            return
        print("qxdb", flush=True)
        dbfile = self.path("qxdb-1M.dbs")
        self.gen("db", dbfile, 1_000_000, SEED + 4)
        self.measure("cat db qxdb", ["cat", dbfile])
        self.row("cat", "database of 1M records", "cat db qxdb")
        commands = [
            ("info", ["info"]),
            ("check", ["check"]),
            ("top", ["top"]),
            ("top 1000", ["top", "--top", "1000", "--format", "html"]),
            ("list top 100", ["list", "--top", "100", "--sort", "date"]),
            ("list all", ["list", "--format", "csv"]),
        ]
        for label, args in commands:
            key = f"qxdb {label}"
            self.measure(key, [self.bin("qxdb"), "--db", dbfile, *args])
            self.row("qxdb", f"{' '.join(args)}, 1M records", key, [("cat", "cat db qxdb")])
        # An edit: read, remove a record in 1000, write the whole file back.
        target = self.path("qxdb-edit.dbs")
        self.measure("qxdb remove", [self.bin("qxdb"), "--db", target, "remove", "*000.*"],
                     setup=lambda: shutil.copyfile(dbfile, target))
        self.row("qxdb", "remove '*000.*', 1M records", "qxdb remove", [("cat", "cat db qxdb")])

    def table(self):
        lines = ["| program | workload | median s | peak MiB | ratios |", "|---|---|---:|---:|---|"]
        for program, workload, secs, peak, ratios in self.rows:
            cells = [program, workload, f"{secs:.4f}", f"{peak / 1024:.1f}", ratios]
            lines.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
        return "\n".join(lines)

    def target(self, text, keys, check):
        if any(k not in self.results for k in keys):
            return f"- skipped: {text} (not measured)"
        ok, figures = check(*(self.results[k] for k in keys))
        return f"- {'met' if ok else 'NOT MET'}: {text}: {figures}"

    def targets(self):
        def ratio(limit):
            def check(a, b):
                r = a[0] / b[0]
                return r <= limit, f"{a[0]:.4f} s / {b[0]:.4f} s = {r:.2f} (limit {limit})"
            return check

        def memory(a, b):
            d = (a[1] - b[1]) / 1024
            return d <= 1.0, f"{a[1] / 1024:.2f} MiB - {b[1] / 1024:.2f} MiB = {d:.2f} MiB (limit 1)"

        out = []
        for label in ["0", "100k"]:
            out.append(self.target(f"qxcount 1M lines into {label} records at most 0.3 x awk",
                                   [f"qxcount 1M {label}", "awk 1M"], ratio(0.3)))
            out.append(self.target(f"qxcount 1M lines into {label} records at most 10 x wc -l",
                                   [f"qxcount 1M {label}", "wc 1M"], ratio(10)))
        out.append(self.target("qxcount 2M lines at most 2.2 x 1M lines",
                               ["qxcount 2M 0", "qxcount 1M 0"], ratio(2.2)))
        out.append(self.target("qxcount 1M lines against 1M records at most 2 x against 1k records",
                               ["qxcount 1M 1M", "qxcount 1M 1k"], ratio(2)))
        out.append(self.target("qxranks on 1M records at most 3 x cat of that database",
                               ["qxranks 1M", "cat db 1M"], ratio(3)))
        out.append(self.target("qxranks peak memory on 1M records within 1 MiB of an empty database's",
                               ["qxranks 1M", "qxranks 0"], memory))
        out.append(self.target("qxmerge 32 nodes at most 4.5 x 8 nodes",
                               ["qxmerge 32", "qxmerge 8"], ratio(4.5)))

        def seconds(limit):
            def check(a):
                return a[0] <= limit, f"{a[0]:.4f} s (limit {limit} s)"
            return check

        for label in ["info", "check", "top", "top 1000", "list top 100"]:
            out.append(self.target(f"qxdb {label} on 1M records well under a second",
                                   [f"qxdb {label}"], seconds(0.5)))
        out.append(self.target("qxdb top 1000 peak memory on 1M records within 1 MiB of qxranks' on an empty database",
                               ["qxdb top 1000", "qxranks 0"], memory))
        return "\n".join(out)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    runs = max(5, int(sys.argv[3])) if len(sys.argv) == 4 else 5
    bench = Bench(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), runs)
    bench.run_count()
    bench.run_ranks()
    bench.run_merge()
    bench.run_qxdb()
    print()
    print(f"Median of {runs} runs; peak memory is the largest of the runs.")
    print()
    print(bench.table())
    print()
    print("Targets:")
    print(bench.targets())


if __name__ == "__main__":
    main()

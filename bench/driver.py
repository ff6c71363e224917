#!/usr/bin/env python3
"""Times the kit's programs against the tools a sysop would use instead.

    driver.py BINDIR SCRATCH [RUNS [REPORT]]

Makes the workloads with BINDIR/qxbenchgen in SCRATCH and runs every command
RUNS times (at least 5) through BINDIR/qxbenchrun, in rounds: each round runs
every command of a section (qxcount, qxranks, qxmerge, qxdb, qxdb count)
once, the peers (wc, cat, mawk, sort, sqlite3) among them, so that a busy
moment of the machine falls on all of them alike. A peer that is not installed has its rows
and targets skipped. Prints a Markdown table of
median wall times and peak memory (the largest ru_maxrss of the runs, any
process of a pipeline), then one line per target saying met or not met; with
REPORT, also writes all of that, with the date and the machine, to that file.
Program output goes to /dev/null; every database a program changes is copied
fresh before each run, outside the timed part. With QX_BENCH_PASSES=N the
whole benchmark runs N times over, and the report gives the last run's table
and every run's targets, to show that they hold from run to run.

With QX_BENCH_BASE set to the programs' directory of another build (an older
commit's, say), each of the kit's commands also runs with that build's
program, beside it in the same rounds, and its row tells the ratio to it
("x base"): a change's cost measured side by side, not against figures taken
on another day.
"""

import datetime
import io
import os
import platform
import shutil
import statistics
import subprocess
import sys
import zipfile

SEED = 1993
NAMES = 100_000
LIST_SIZES = [250_000, 500_000, 1_000_000, 2_000_000]
DB_SIZES = [0, 1_000, 10_000, 100_000, 1_000_000]
RANKS_SIZES = [0, 1_000, 100_000, 1_000_000]
NODE_COUNTS = [2, 8, 32]
NODE_RECORDS = 100_000
LOG_KINDS = ["synchronet", "mystic", "enigma", "wwiv", "renegade", "xmit"]
LOG_LINES = 1_000_000
PAIRED_NODES = 32  # a host whose nodes share names only pairwise
MIB = 1024 * 1024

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


class Job:
    """One command to time: argv run from cwd with env, stdin from a file,
    setup called before each run; base: whether the base build's program
    can run it too."""

    def __init__(self, key, argv, setup=None, cwd=None, env=None, stdin=None, base=True):
        self.key, self.argv, self.setup = key, argv, setup
        self.cwd, self.env, self.stdin = cwd, env or ENV, stdin
        self.base = base


class Bench:
    def __init__(self, bindir, scratch, runs, base=None):
        self.bindir = bindir
        self.base = base      # another build's programs, run beside these
        self.scratch = scratch
        self.runs = runs
        self.rows = []        # (program, workload, median s, peak KiB, ratios text)
        self.results = {}     # key -> (median s, peak KiB)
        self.sizes = {}       # key -> size in bytes of the database, where memory is weighed against it
        self.floors = {}      # key -> the keys whose medians add up to that floor
        self.skipped = []

    def bin(self, name):
        return os.path.join(self.bindir, name)

    def has(self, name):
        if os.access(self.bin(name), os.X_OK):
            return True
        print(f"{name}: skipped, {self.bin(name)} is not built", flush=True)
        self.skipped.append(name)
        return False

    def peer(self, name):
        """Whether the peer tool name is installed."""
        if shutil.which(name, path=ENV.get("PATH")):
            return True
        print(f"{name}: not installed, its rows are skipped", flush=True)
        self.skipped.append(name)
        return False

    def path(self, *parts):
        return os.path.join(self.scratch, *parts)

    def gen(self, *args):
        subprocess.run([self.bin("qxbenchgen"), *map(str, args)], check=True)

    def once(self, job):
        """Runs job once; returns (wall s, peak KiB)."""
        report = self.path("report.txt")
        if job.setup:
            job.setup()
        with open(job.stdin or os.devnull, "rb") as fin, open(os.devnull, "wb") as out:
            subprocess.run([self.bin("qxbenchrun"), report, *job.argv], stdin=fin, stdout=out,
                           cwd=job.cwd, env=job.env, check=True)
        with open(report) as f:
            secs, kib, status = f.read().split()
        if int(status) != 0:
            sys.exit(f"{job.key}: {' '.join(job.argv)} exited with {status}")
        return float(secs), int(kib)

    def twin(self, job):
        """The job with the base build's program in place of ours, or None
        when there is no base or the job runs no program of the kit."""
        prog = job.argv[0]
        if not self.base or not job.base or os.path.dirname(prog) != self.bindir:
            return None
        argv = [os.path.join(self.base, os.path.basename(prog)), *job.argv[1:]]
        return Job(job.key + " @base", argv, job.setup, job.cwd, job.env, job.stdin)

    def measure(self, section, jobs, rows):
        """Runs the jobs in self.runs rounds of one run each, keeps the median
        wall time and the peak memory of each, then adds the rows (the
        arguments of row) to the table. Each job of the kit's runs beside its
        twin of the base build, when there is one."""
        pairs = [(job, self.twin(job)) for job in jobs]
        jobs = [each for pair in pairs for each in pair if each]
        walls = {job.key: [] for job in jobs}
        peaks = {job.key: 0 for job in jobs}
        for n in range(self.runs):
            print(f"{section}: round {n + 1} of {self.runs}", flush=True)
            # A twin runs after its job in one round and before it in the
            # next: on a virtual machine a run right after one that freed
            # much memory gets its memory sooner, which favours neither so.
            for pair in pairs:
                for job in (pair if n % 2 == 0 else pair[::-1]):
                    if job:
                        secs, kib = self.once(job)
                        walls[job.key].append(secs)
                        peaks[job.key] = max(peaks[job.key], kib)
        for job in jobs:
            self.results[job.key] = (statistics.median(walls[job.key]), peaks[job.key])
        for key, parts in self.floors.items():
            if key not in self.results and all(p in self.results for p in parts):
                self.results[key] = (sum(self.results[p][0] for p in parts),
                                     max(self.results[p][1] for p in parts))
        for args in rows:
            self.row(*args)

    def durable_copy(self, key, source):
        """A job copying source to a file of the scratch directory and
        flushing it to the disk: the least that writing a file of its size
        durably costs."""
        target = self.path(f"copy-{os.path.basename(source)}")
        return Job(key, ["dd", f"if={source}", f"of={target}", "bs=1M", "conv=fsync", "status=none"])

    def row(self, program, workload, key, refs=()):
        if key not in self.results:
            return
        secs, peak = self.results[key]
        ratios = [f"{secs / self.results[r][0]:.2f} x {label}" for label, r in refs if r in self.results]
        if key in self.sizes:
            ratios.append(f"peak {peak * 1024 / self.sizes[key]:.2f} x the database's size")
        if key + " @base" in self.results:
            ratios.append(f"{secs / self.results[key + ' @base'][0]:.2f} x base")
        self.rows.append((program, workload, secs, peak, ", ".join(ratios)))

    def run_count(self):
        if not self.has("qxcount"):
            return
        lists = {}
        for n in LIST_SIZES:
            lists[n] = self.path(f"xmit-{kilo(n)}.lst")
            self.gen("xmit", lists[n], n, NAMES, SEED)
        dbs = {}
        for n in DB_SIZES:
            dbs[n] = self.path(f"db-{kilo(n)}.dbs")
            self.gen("db", dbs[n], n, SEED + 1)

        jobs, rows = [], []
        awk = os.path.join(HERE, "count.awk")
        mawk = self.peer("mawk")
        for n in LIST_SIZES:
            # The tools a sysop has: the cost of reading, and two ways of counting.
            tag, listfile = kilo(n), lists[n]
            jobs += [Job(f"wc {tag}", ["wc", "-l"], stdin=listfile),
                     Job(f"cat {tag}", ["cat", listfile]),
                     Job(f"sort {tag}", ["sh", "-c", 'sort "$1" | uniq -c | sort -rn | head -10', "sh",
                                         listfile])]
            rows += [("wc -l", f"{tag} lines", f"wc {tag}", ()),
                     ("cat", f"{tag} lines > /dev/null", f"cat {tag}", ()),
                     ("sort", f"{tag} lines, sort|uniq -c|sort -rn|head", f"sort {tag}", ())]
            if mawk:
                jobs.append(Job(f"mawk {tag}", ["mawk", "-f", awk, listfile]))
                rows.append(("mawk", f"{tag} lines, count bare names", f"mawk {tag}", ()))
            jobs.append(self.count_job(tag, listfile, dbs[0], "0"))
            rows.append(self.count_row(tag, "0"))
        for n in DB_SIZES[1:]:
            jobs.append(self.count_job("1M", lists[1_000_000], dbs[n], kilo(n)))
            rows.append(self.count_row("1M", kilo(n)))
        self.sizes["qxcount 1M 1M"] = os.path.getsize(dbs[1_000_000])
        # The floors of counting: reading the list and writing durably a
        # database of every name it can bring (100k); and, for a large
        # database, the run into a small one and writing the large one durably.
        jobs += [self.durable_copy("dd db 100k", dbs[100_000]), self.durable_copy("dd db 1M", dbs[1_000_000])]
        self.floors["floor count 1M"] = ["wc 1M", "dd db 100k"]
        self.floors["floor count 1M 1M"] = ["qxcount 1M 1k", "dd db 1M"]
        rows += [("dd conv=fsync", "durable copy of a database of 100k records (2.4 MB)", "dd db 100k", ()),
                 ("floor", "wc -l of 1M lines + that copy", "floor count 1M", ()),
                 ("dd conv=fsync", "durable copy of a database of 1M records (24 MB)", "dd db 1M", ()),
                 ("floor", "qxcount 1M lines into 1k records + that copy", "floor count 1M 1M", ())]
        self.measure("qxcount", jobs, rows)

    def count_job(self, tag, listfile, dbfile, label):
        host = self.path(f"count-{tag}-{label}")
        os.makedirs(host, exist_ok=True)
        os.link(listfile, os.path.join(host, "GT_XMIT.LST"))  # only read: one copy serves every host
        target = os.path.join(host, "GT_DWNLD.DBS")
        return Job(f"qxcount {tag} {label}", [self.bin("qxcount")],
                   setup=lambda: shutil.copyfile(dbfile, target), env=dict(ENV, GTPATH=host))

    def count_row(self, tag, label):
        refs = [("wc -l", f"wc {tag}"), ("cat", f"cat {tag}"), ("mawk", f"mawk {tag}"), ("sort", f"sort {tag}")]
        floor = {"1M 0": "floor count 1M", "1M 100k": "floor count 1M", "1M 1M": "floor count 1M 1M"}
        if f"{tag} {label}" in floor:
            refs.append(("floor", floor[f"{tag} {label}"]))
        return ("qxcount", f"{tag} lines into {label} records", f"qxcount {tag} {label}", refs)

    def run_ranks(self):
        if not self.has("qxranks"):
            return
        jobs, rows = [], []
        for n in RANKS_SIZES:
            dbfile = self.path(f"ranks-{kilo(n)}.dbs")
            self.gen("db", dbfile, n, SEED + 2)
            host = self.path(f"ranks-{kilo(n)}")
            os.makedirs(host, exist_ok=True)
            target = os.path.join(host, "GT_DWNLD.DBS")
            fresh = lambda dbfile=dbfile, target=target: shutil.copyfile(dbfile, target)
            # cat reads the very file qxranks reads, copied fresh the same way.
            jobs += [Job(f"cat db {kilo(n)}", ["cat", target], setup=fresh),
                     Job(f"qxranks {kilo(n)}", [self.bin("qxranks"), "BULL.TXT"], cwd=host, setup=fresh,
                         env=dict(ENV, GTPATH=host))]
            rows += [("cat", f"database of {kilo(n)} records", f"cat db {kilo(n)}", ()),
                     ("qxranks", f"database of {kilo(n)} records", f"qxranks {kilo(n)}",
                      [("cat", f"cat db {kilo(n)}"), ("empty", "qxranks 0")])]
        self.measure("qxranks", jobs, rows)

    def run_merge(self):
        if not self.has("qxmerge"):
            return
        jobs, rows = [], []
        for n in NODE_COUNTS:
            host = self.path(f"merge-{n}")
            self.gen("host", host, n, NODE_RECORDS, SEED + 3)
            nodes = [os.path.join(host, f"node{i + 1:02d}", "GT_DWNLD.DBS") for i in range(n)]
            jobs += [Job(f"cat nodes {n}", ["cat", *nodes]),
                     Job(f"qxmerge {n}", [self.bin("qxmerge")], env=dict(ENV, GTPATH=host))]
            rows += [("cat", f"{n} node databases", f"cat nodes {n}", ()),
                     ("qxmerge", f"{n} nodes of {kilo(NODE_RECORDS)} records", f"qxmerge {n}",
                      [("cat", f"cat nodes {n}"), ("8 nodes", "qxmerge 8")])]
        more, extra = self.paired_merge()
        self.measure("qxmerge", jobs + more, rows + extra)

    # A board whose nodes carry different files: each name on one node or
    # two, some 1.65 million names in the totals. Its floor is reading the
    # nodes' files and writing a file of the totals' size durably.
    def paired_merge(self):
        n = PAIRED_NODES
        host = self.path(f"merge-pairs-{n}")
        self.gen("pairs", host, n, NODE_RECORDS, SEED + 8)
        nodes = [os.path.join(host, f"node{i + 1:02d}", "GT_DWNLD.DBS") for i in range(n)]
        names = (n + 1) * (NODE_RECORDS // 2)
        totals = self.path(f"totals-{kilo(names)}.dbs")
        self.gen("db", totals, names, SEED + 9)
        self.floors[f"floor merge pairs {n}"] = [f"cat pairs {n}", "dd totals"]
        jobs = [Job(f"cat pairs {n}", ["cat", *nodes]),
                self.durable_copy("dd totals", totals),
                Job(f"qxmerge pairs {n}", [self.bin("qxmerge")], env=dict(ENV, GTPATH=host))]
        size = os.path.getsize(totals) / 1e6
        rows = [("cat", f"{n} node databases sharing names pairwise", f"cat pairs {n}", ()),
                ("dd conv=fsync", f"durable copy of a file of the totals' size ({size:.1f} MB)", "dd totals", ()),
                ("floor", "cat of those nodes + that copy", f"floor merge pairs {n}", ()),
                ("qxmerge", f"{n} nodes of {kilo(NODE_RECORDS)} records sharing names pairwise, "
                 f"{names / 1e6:.2f}M names", f"qxmerge pairs {n}", [("floor", f"floor merge pairs {n}")])]
        return jobs, rows

    def run_qxdb(self):
        if not self.has("qxdb"):
            return
        dbfile = self.path("qxdb-1M.dbs")
        self.gen("db", dbfile, 1_000_000, SEED + 4)
        jobs = [Job("cat db qxdb", ["cat", dbfile])]
        rows = [("cat", "database of 1M records", "cat db qxdb", ())]
        commands = [
            ("info", ["info"]),
            ("check", ["check"]),
            ("top", ["top"]),
            ("top 1000", ["top", "--top", "1000", "--format", "html"]),
            ("list top 100", ["list", "--top", "100", "--sort", "date"]),
            ("list all", ["list", "--format", "csv"]),
        ]
        for label, args in commands:
            jobs.append(Job(f"qxdb {label}", [self.bin("qxdb"), "--db", dbfile, *args]))
            # A row's ratio to a peer shows only when the peer was measured.
            refs = [("cat", "cat db qxdb")] + ([("sqlite3", "sqlite3 list")] if label == "list all" else [])
            rows.append(("qxdb", f"{' '.join(args)}, 1M records", f"qxdb {label}", refs))
        # The same page of an empty database: what the program itself takes,
        # beside which the page of a large one should take little more.
        emptydb = self.path("qxdb-0.dbs")
        self.gen("db", emptydb, 0, SEED + 4)
        jobs.append(Job("qxdb top 1000 empty", [self.bin("qxdb"), "--db", emptydb, "top", "--top", "1000",
                                                  "--format", "html"]))
        rows.append(("qxdb", "top --top 1000 --format html, 0 records", "qxdb top 1000 empty", ()))
        # An edit: read, remove a record in 1000, write the whole file back.
        target = self.path("qxdb-edit.dbs")
        jobs.append(Job("qxdb remove", [self.bin("qxdb"), "--db", target, "remove", "*000.*"],
                        setup=lambda: shutil.copyfile(dbfile, target)))
        rows.append(("qxdb", "remove '*000.*', 1M records", "qxdb remove", [("cat", "cat db qxdb")]))

        # The round trip of the manual: the records listed in stored order as
        # CSV, imported back over a fresh copy of the database.
        csvfile = self.path("qxdb-1M.csv")
        with open(csvfile, "wb") as out:
            subprocess.run([self.bin("qxdb"), "--db", dbfile, "list", "--sort", "stored", "--format", "csv"],
                           stdout=out, env=ENV, check=True)
        importdb = self.path("qxdb-import.dbs")
        jobs.append(Job("qxdb import", [self.bin("qxdb"), "--db", importdb, "import", csvfile],
                        setup=lambda: shutil.copyfile(dbfile, importdb)))
        rows.append(("qxdb", "import of a CSV of 1M rows", "qxdb import", [("sqlite3", "sqlite3 import")]))
        self.sizes["qxdb import"] = os.path.getsize(dbfile)

        # sqlite3's shell on the same rows: the list as a table with typed
        # columns, made once outside the timed part, selected in the order of
        # list (by count, highest first) as CSV with a header line; and the
        # same CSV file imported into a fresh database, the table made from
        # its header line.
        if self.peer("sqlite3"):
            listdb = self.path("list.sqlite")
            subprocess.run(["sqlite3", listdb,
                            "CREATE TABLE files(rank INTEGER, name TEXT, count INTEGER, last_download TEXT)",
                            f".import --csv --skip 1 {csvfile} files"], env=ENV, check=True)
            jobs.append(Job("sqlite3 list", ["sqlite3", "-csv", "-header", listdb,
                                             "SELECT name, count, last_download FROM files ORDER BY count DESC"]))
            rows.append(("sqlite3", "select of 1M rows by count as CSV", "sqlite3 list", ()))
            freshdb = self.path("import.sqlite")
            jobs.append(Job("sqlite3 import", ["sqlite3", freshdb, f".import --csv {csvfile} files"],
                            setup=lambda: os.path.exists(freshdb) and os.remove(freshdb)))
            rows.append(("sqlite3", ".import of a CSV of 1M rows", "sqlite3 import", ()))
        self.measure("qxdb", jobs, rows)

    # The history of a database: qxdb diff and top --period over a night's
    # downloads (a transfer list of 10k lines counted into a copy of a
    # database of 1M records), against qxdb top on the same database.
    def run_history(self):
        if not self.has("qxdb") or not self.has("qxcount"):
            return
        host = self.path("history")
        os.makedirs(os.path.join(host, "history"), exist_ok=True)
        snapshot = os.path.join(host, "history", "GT_DWNLD-1993-04-20.DBS")
        self.gen("db", snapshot, 1_000_000, SEED + 5)
        night = self.path("history-night.lst")
        self.gen("xmit", night, 10_000, NAMES, SEED + 6)
        current = os.path.join(host, "GT_DWNLD.DBS")
        shutil.copyfile(snapshot, current)
        shutil.copyfile(night, os.path.join(host, "GT_XMIT.LST"))
        subprocess.run([self.bin("qxcount")], env=dict(ENV, GTPATH=host), stdout=subprocess.DEVNULL, check=True)
        qxdb = [self.bin("qxdb"), "--db", current]
        jobs = [Job("qxdb top history", [*qxdb, "top"]),
                Job("qxdb diff", [*qxdb, "diff", snapshot]),
                Job("qxdb top period", [*qxdb, "top", "--period", "7d"])]
        rows = [("qxdb", "top, 1M records", "qxdb top history", ()),
                ("qxdb", "diff against a snapshot a night older, 1M records", "qxdb diff",
                 [("top", "qxdb top history")]),
                ("qxdb", "top --period 7d, 1M records and a snapshot", "qxdb top period",
                 [("top", "qxdb top history")])]
        self.measure("qxdb history", jobs, rows)

    # The files' descriptions: the top ten of a board of 10,000 archives in
    # 100 file areas, each area's FILES.BBS describing every other file and
    # each archive holding a FILE_ID.DIZ, against qxdb top alone.
    def run_describe(self):
        if not self.has("qxdb") or not self.has("qxcount"):
            return
        import random
        rng = random.Random(SEED + 7)
        board = self.path("describe")
        host = os.path.join(board, "host")
        os.makedirs(host, exist_ok=True)
        areas, lines = [], []
        for a in range(100):
            area = os.path.join(board, f"area{a:02d}")
            os.makedirs(area, exist_ok=True)
            areas.append(area)
            listing = []
            for f in range(100):
                name = f"A{a:02d}F{f:03d}.ZIP"
                data = io.BytesIO()
                with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
                    z.writestr("PROGRAM.EXE", bytes(rng.getrandbits(8) for _ in range(256)))
                    z.writestr("FILE_ID.DIZ", f"{name} - program {a}.{f}\r\nfor DOS, freeware\r\n")
                with open(os.path.join(area, name), "wb") as out:
                    out.write(data.getvalue())
                if f % 2 == 0:
                    listing.append(f"{name:<12}  program {a}.{f}, as the area lists it\r\n")
                lines += [f"    123456 0 0 C:\\FILES\\{name}\r\n"] * rng.randint(1, 30)
            with open(os.path.join(area, "FILES.BBS"), "w") as out:
                out.writelines(listing)
        rng.shuffle(lines)
        with open(os.path.join(host, "GT_XMIT.LST"), "w") as out:
            out.writelines(lines)
        subprocess.run([self.bin("qxcount")], env=dict(ENV, GTPATH=host), stdout=subprocess.DEVNULL, check=True)
        qxdb = [self.bin("qxdb"), "--db", os.path.join(host, "GT_DWNLD.DBS"), "top"]
        described = [arg for area in areas for arg in ("--describe", area)]
        jobs = [Job("qxdb top areas", qxdb), Job("qxdb top described", [*qxdb, *described])]
        rows = [("qxdb", "top, 10k records", "qxdb top areas", ()),
                ("qxdb", "top --describe of 100 areas of 100 archives, 10k records", "qxdb top described",
                 [("top", "qxdb top areas")])]
        # As root every lookup walks its path a directory at a time under the
        # rule for symbolic links (see qxdb(1), RUNNING AS ROOT); the board's
        # user, whom the nightly job runs as, looks a file up in one call.
        # Run as root, the benchmark runs both again as a user of no rights
        # (qxbenchrun becomes the user), and the target is theirs.
        self.describe_keys = ("qxdb top described", "qxdb top areas")
        if os.geteuid() == 0:
            os.chmod(self.scratch, 0o755)
            user = dict(ENV, QX_BENCH_USER="65534")
            jobs += [Job("qxdb top areas user", qxdb, env=user),
                     Job("qxdb top described user", [*qxdb, *described], env=user)]
            rows += [("qxdb", "top, 10k records, as a user", "qxdb top areas user", ()),
                     ("qxdb", "top --describe of 100 areas of 100 archives, 10k records, as a user",
                      "qxdb top described user", [("top", "qxdb top areas user")])]
            self.describe_keys = ("qxdb top described user", "qxdb top areas user")
        self.measure("qxdb describe", jobs, rows)

    # qxdb count of each board's log of 1M lines, about one in ten a
    # download of one of 100k names (the transfer list's: nine in ten), a
    # first count into a new database and a second one over the same log,
    # which finds nothing new; against mawk counting the same downloads'
    # names into an array.
    def run_logs(self):
        if not self.has("qxdb"):
            return
        mawk = self.peer("mawk")
        awk = os.path.join(HERE, "logcount.awk")
        # A base build older than count has none to run beside.
        base = False
        if self.base:
            base = subprocess.run([os.path.join(self.base, "qxdb"), "count", "--help"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL).returncode == 0
        jobs, rows = [], []
        for kind in LOG_KINDS:
            log = self.path(f"{kind}.log")
            if kind == "xmit":
                self.gen("xmit", log, LOG_LINES, NAMES, SEED + 7)
            else:
                self.gen("log", kind, log, LOG_LINES, NAMES, SEED + 7)
            first, again = self.path(f"count-{kind}.dbs"), self.path(f"again-{kind}.dbs")
            counted = self.path(f"counted-{kind}.dbs")

            def fresh(db=first):
                for f in (db, db + ".pos"):
                    if os.path.exists(f):
                        os.remove(f)

            def counted_before(db=again, counted=counted):
                shutil.copyfile(counted, db)
                shutil.copyfile(counted + ".pos", db + ".pos")

            # What a first count leaves, the database and its positions, kept
            # for the second count to start from.
            fresh(counted)
            subprocess.run([self.bin("qxdb"), "--db", counted, "count", "--from", kind, log],
                           stdout=subprocess.DEVNULL, env=ENV, check=True)
            jobs += [Job(f"count {kind}", [self.bin("qxdb"), "--db", first, "count", "--from", kind, log],
                         setup=fresh, base=base),
                     Job(f"count {kind} again", [self.bin("qxdb"), "--db", again, "count", "--from", kind, log],
                         setup=counted_before, base=base)]
            refs = [("mawk", f"mawk {kind}")]
            if mawk:
                jobs.append(Job(f"mawk {kind}", ["mawk", "-v", f"kind={kind}", "-f", awk, log]))
                rows.append(("mawk", f"{kind} log of 1M lines, count the downloads' names", f"mawk {kind}", ()))
            rows += [("qxdb", f"count --from {kind}, 1M lines, first count", f"count {kind}", refs),
                     ("qxdb", f"count --from {kind}, 1M lines, nothing new", f"count {kind} again", refs)]
        self.measure("qxdb count", jobs, rows)

    def log_targets(self, ratio):
        out = []
        for kind in LOG_KINDS:
            out.append(self.target(f"qxdb count --from {kind}, 1M lines, at most 0.2 x mawk",
                                   [f"count {kind}", f"mawk {kind}"], ratio(0.2)))
            out.append(self.target(f"qxdb count --from {kind} again, nothing new, at most 0.05 x mawk",
                                   [f"count {kind} again", f"mawk {kind}"], ratio(0.05)))
        return out

    def history_targets(self, ratio):
        return [self.target(f"qxdb {label} on 1M records at most 3 x qxdb top",
                            [key, "qxdb top history"], ratio(3))
                for label, key in [("diff", "qxdb diff"), ("top --period", "qxdb top period")]]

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

        def within(key, times, what):
            """Peak memory at most times the size of key's file (what it is) + 16 MiB."""
            def check(a):
                size = self.sizes[key] / MIB
                limit = times * size + 16
                return (a[1] / 1024 <= limit,
                        f"{a[1] / 1024:.2f} MiB for {what} of {size:.2f} MiB (limit {limit:.2f} MiB)")
            return check

        out = []
        for label in ["0", "100k"]:
            out.append(self.target(f"qxcount 1M lines into {label} records at most 5 x wc -l",
                                   [f"qxcount 1M {label}", "wc 1M"], ratio(5)))
            out.append(self.target(f"qxcount 1M lines into {label} records at most 0.2 x mawk",
                                   [f"qxcount 1M {label}", "mawk 1M"], ratio(0.2)))
        out.append(self.target("qxcount 2M lines at most 2.2 x 1M lines",
                               ["qxcount 2M 0", "qxcount 1M 0"], ratio(2.2)))
        out.append(self.target("qxcount 1M lines against 1M records at most 2 x against 1k records",
                               ["qxcount 1M 1M", "qxcount 1M 1k"], ratio(2)))
        out.append(self.target("qxcount 1M lines into 0 records at most 2 x wc -l of the list + a durable "
                               "copy of a 2.4 MB database", ["qxcount 1M 0", "floor count 1M"], ratio(2)))
        out.append(self.target("qxcount 1M lines into 100k records at most 2 x wc -l of the list + a durable "
                               "copy of the 2.4 MB database it writes", ["qxcount 1M 100k", "floor count 1M"],
                               ratio(2)))
        out.append(self.target("qxcount 1M lines into 1M records at most 1.1 x the run into 1k records + a "
                               "durable copy of the 24 MB database", ["qxcount 1M 1M", "floor count 1M 1M"],
                               ratio(1.1)))
        out.append(self.target("qxcount peak memory on 1M records at most 1.5 x the database's size + 16 MiB",
                               ["qxcount 1M 1M"], within("qxcount 1M 1M", 1.5, "a file")))
        out.append(self.target("qxranks on 1M records at most 2 x cat of that database",
                               ["qxranks 1M", "cat db 1M"], ratio(2)))
        out.append(self.target("qxranks peak memory on 1M records within 1 MiB of an empty database's",
                               ["qxranks 1M", "qxranks 0"], memory))
        out.append(self.target("qxmerge 32 nodes at most 10 x cat of the 32 node databases",
                               ["qxmerge 32", "cat nodes 32"], ratio(10)))
        out.append(self.target("qxmerge 32 nodes at most 4.5 x 8 nodes",
                               ["qxmerge 32", "qxmerge 8"], ratio(4.5)))
        out.append(self.target(f"qxmerge {PAIRED_NODES} nodes sharing names pairwise at most 2.5 x cat of the "
                               "nodes + a durable copy of the totals",
                               [f"qxmerge pairs {PAIRED_NODES}", f"floor merge pairs {PAIRED_NODES}"], ratio(2.5)))

        def seconds(limit):
            def check(a):
                return a[0] <= limit, f"{a[0]:.4f} s (limit {limit} s)"
            return check

        for label in ["info", "check", "top", "top 1000", "list top 100"]:
            out.append(self.target(f"qxdb {label} on 1M records well under a second",
                                   [f"qxdb {label}"], seconds(0.5)))
        out.append(self.target("qxdb top 1000 peak memory on 1M records within 1 MiB of the same on an empty database",
                               ["qxdb top 1000", "qxdb top 1000 empty"], memory))
        out += self.history_targets(ratio)
        if hasattr(self, "describe_keys"):
            out.append(self.target("qxdb top --describe of 100 areas of 100 archives at most 2 x qxdb top"
                                   + (" (as a user)" if self.describe_keys[0].endswith("user") else ""),
                                   list(self.describe_keys), ratio(2)))
        out += self.log_targets(ratio)
        out.append(self.target("qxdb list --format csv of 1M records at most 0.5 x sqlite3 -csv selecting them by count",
                               ["qxdb list all", "sqlite3 list"], ratio(0.5)))
        out.append(self.target("qxdb import of a CSV of 1M rows at most 0.5 x sqlite3 .import of it",
                               ["qxdb import", "sqlite3 import"], ratio(0.5)))
        out.append(self.target("qxdb import peak memory at most 2 x the database's size + 16 MiB",
                               ["qxdb import"], within("qxdb import", 2, "a database")))
        return "\n".join(out)


def first_line(argv):
    try:
        return subprocess.run(argv, capture_output=True, text=True).stdout.splitlines()[0]
    except (OSError, IndexError):
        return "unknown"


def machine(bindir, scratch):
    """One line on what the figures were taken on."""
    cpu = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        mem = int(f.readline().split()[1]) / 1048576
    system = "unknown system"
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    system = line.split("=", 1)[1].strip().strip('"')
    cache, compiler, build = {}, "unknown compiler", "unknown build type"
    cachefile = os.path.join(os.path.dirname(bindir), "CMakeCache.txt")
    if os.path.exists(cachefile):
        with open(cachefile) as f:
            for line in f:
                name, _, value = line.strip().partition("=")
                cache[name.split(":")[0]] = value
        compiler = first_line([cache.get("CMAKE_CXX_COMPILER", "c++"), "--version"])
        build = cache.get("CMAKE_BUILD_TYPE") or build
    fs = first_line(["stat", "-f", "-c", "%T", scratch])
    load = os.getloadavg()[0]  # other work on the machine makes the figures vary
    return (f"{os.cpu_count()} cores, {cpu}, {mem:.0f} GiB, {system}, kernel {platform.release()}, "
            f"{compiler}, {build} build, scratch directory on {fs}, load average {load:.1f} at the start")


def run_pass(bindir, scratch, runs, base):
    """The whole benchmark once, in scratch; the Bench with its figures."""
    bench = Bench(bindir, scratch, runs, base)
    bench.run_count()
    bench.run_ranks()
    bench.run_merge()
    bench.run_qxdb()
    bench.run_history()
    bench.run_describe()
    bench.run_logs()
    return bench


def main():
    if len(sys.argv) not in (3, 4, 5):
        sys.exit(__doc__)
    runs = max(5, int(sys.argv[3])) if len(sys.argv) >= 4 else 5
    passes = max(1, int(os.environ.get("QX_BENCH_PASSES", "1")))
    bindir, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    base = os.environ.get("QX_BENCH_BASE")
    base = os.path.abspath(base) if base else None
    started = datetime.datetime.now(datetime.timezone.utc)
    where = machine(bindir, scratch)
    benches = []
    for n in range(passes):
        if passes == 1:
            benches.append(run_pass(bindir, scratch, runs, base))
            continue
        # Each pass makes its workloads afresh in a directory of its own,
        # removed after it; the users the describe rows run as go through.
        print(f"pass {n + 1} of {passes}", flush=True)
        os.chmod(scratch, 0o755)
        where_n = os.path.join(scratch, f"pass{n + 1}")
        os.makedirs(where_n)
        benches.append(run_pass(bindir, where_n, runs, base))
        shutil.rmtree(where_n)
    bench = benches[-1]
    minutes = (datetime.datetime.now(datetime.timezone.utc) - started).total_seconds() / 60
    lines = [
        f"Taken {started:%Y-%m-%d %H:%M} UTC in {minutes:.1f} minutes, on {where}.",
        "",
        f"Median of {runs} runs, in rounds of every command of a program's section; peak memory is the "
        "largest of the runs." + (f" Each of the kit's commands ran beside the same command of the build in "
                                  f"{bench.base}, in the same rounds (x base)." if bench.base else "")
        + (f" The whole benchmark ran {passes} times over; the table is the last run's." if passes > 1 else ""),
        "",
        bench.table(),
        "",
        "Targets:",
        "",
        bench.targets(),
    ]
    if passes > 1:
        lines += ["", f"Targets of each of the {passes} runs:"]
        for n, each in enumerate(benches):
            lines += ["", f"Run {n + 1}:", "", each.targets()]
    report = "\n".join(lines)
    print()
    print(report)
    if len(sys.argv) == 5:
        with open(sys.argv[4], "w") as f:
            f.write("# Benchmark results\n\nWritten by `bench/run.sh`; see the README's Benchmarks section for "
                    "what is measured and how.\n\n" + report + "\n")


if __name__ == "__main__":
    main()

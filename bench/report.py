#!/usr/bin/env python3
"""The tables of bench/run.sh: every figure into the results file, and the summary table of
README.md and the table of ratios against their goals to standard output. Also writes go.dat, the
`ravo go` medians that the plot is drawn from, into the results directory.

Usage: report.py RESULTS WORK SIZES ROUNDS RUNS RESULTS_FILE DATE MACHINE LOAD_START LOAD_QUIET
       LOAD_BUSY LOAD_END
"""
import json
import statistics
import sys

(results, work, sizes, rounds, runs, results_file, date, machine, load_start, load_quiet,
 load_busy, load_end) = sys.argv[1:13]
sizes = [int(n) for n in sizes.split()]
rounds = int(rounds)

# The commands of a size: their label and the floor that their ratio is taken against.
reading = [("nothing", "do-nothing program", None), ("floor", "floor", "nothing"),
           ("floor_changing", "changing floor", "nothing"),
           ("floor_read", "floor that reads", "nothing"),
           ("go", "`ravo go NAME`", "floor"), ("travel", "`ravo NAME`", "floor"),
           ("path", "`ravo path NAME`", "floor"), ("list", "`ravo list`", "floor"),
           ("list_json", "`ravo list --json`", "floor"), ("zoxide", "`zoxide query`", "floor")]
changing = [("set", "`ravo set NAME DIR`", "floor_changing"),
            ("push", "`ravo push DIR`", "floor_changing"),
            ("mark", "`ravo mark DIR`", "floor_changing")]
labels = {name: label for name, label, _ in reading + changing}
floors = {name: floor for name, _, floor in reading + changing}


def medians(condition, kind, n):
    """The median of every command over all rounds, in seconds, by command name."""
    times = {}
    for round in range(1, rounds + 1):
        with open(f"{results}/{condition}.{kind}.{n}.{round}.json") as f:
            for r in json.load(f)["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
    return {name: statistics.median(t) for name, t in times.items()}


class Run:
    """The medians of one size on one disk: the runs that change nothing and those that change the
    store, each with the do-nothing program and the floors timed beside them."""

    def __init__(self, condition, n):
        self.reading = medians(condition, "reading", n)
        self.changing = medians(condition, "changing", n)

    def of(self, name):
        """The hyperfine run that timed `name`."""
        return self.changing if name in ("set", "push", "mark") else self.reading

    def __getitem__(self, name):
        return self.of(name)[name]

    def get(self, name):
        return self.of(name).get(name)

    def __contains__(self, name):
        return name in self.of(name)

    def to(self, name, other):
        """The median of `name` divided by that of `other` timed in the same run."""
        run = self.of(name)
        return ratio(run.get(name), run.get(other))


quiet = {n: Run("quiet", n) for n in sizes}
busy = {n: Run("busy", n) for n in sizes}
store_bytes = {n: int(open(f"{work}/n{n}/bytes").read()) for n in sizes}
memory = {}
for n in sizes:
    memory[n] = {}
    for line in open(f"{results}/memory.{n}"):
        words = line.split()
        if len(words) == 3:
            memory[n][words[0]] = (int(words[1]), int(words[2]))


def ms(seconds):
    return f"{seconds * 1000:.2f} ms" if seconds else "–"


def ratio(a, b):
    return f"{a / b:.2f}×" if a and b else "–"


def size(n):
    return f"{n:,}"


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


out = []
# The summary of README.md: a row per command, a column per size.
summary = [
    "| command | " + " | ".join(f"{size(n)} locations" for n in sizes) + " |",
    "|---|" + "---:|" * len(sizes),
]
for name in ("nothing", "floor", "go", "travel", "path", "list", "list_json", "push", "zoxide"):
    cells = []
    for n in sizes:
        t = quiet[n]
        own = t.get(name)
        if own is None:
            cells.append("–")
        elif name == "nothing":
            cells.append(ms(own))
        elif name in ("floor", "zoxide"):
            cells.append(f"{ms(own)} · {t.to(name, 'nothing')}")
        else:
            zoxide = ratio(own, t.get("zoxide")) if name != "push" else "–"
            cells.append(f"{ms(own)} · {t.to(name, 'nothing')} · {t.to(name, floors[name])}"
                         f" · {zoxide}")
    label = labels[name] + (" (changes the store; its floor changes it too)" if name == "push"
                            else "")
    summary.append(f"| {label} | " + " | ".join(cells) + " |")

# The ratios that have goals, on a quiet and on a busy disk.
middle = 1000 if 1000 in sizes else sizes[len(sizes) // 2]
largest = max(sizes)
goals = [
    f"| disk | {size(middle)}: `go` / do-nothing | {size(middle)}: `go` / floor "
    f"| {size(middle)}: `go` / `path` | {size(largest)}: `go` / floor "
    f"| {size(largest)}: `list` / floor | {size(largest)}: `list --json` peak RSS / store file |",
    "|---|---:|---:|---:|---:|---:|---:|",
    "| goal | ≤ 1.30× | ≤ 1.10× (≤ 1.30× busy) | ≤ 1.10× | ≤ 2.00× | ≤ 8.00× | < 2.00× |",
]
for condition, t in (("quiet", quiet), ("busy", busy)):
    rss = "–"
    if condition == "quiet" and "list_json" in memory[largest]:
        kib, faults = memory[largest]["list_json"]
        rss = (f"{ratio(kib * 1024, store_bytes[largest])} ({mib(kib)}, {faults:,} page faults; "
               f"store {mib(store_bytes[largest] / 1024)})")
    m, big = t[middle], t[largest]
    goals.append(f"| {condition} | {m.to('go', 'nothing')} | {m.to('go', 'floor')} "
                 f"| {m.to('go', 'path')} | {big.to('go', 'floor')} "
                 f"| {big.to('list', 'floor')} | {rss} |")

# Every figure, by size: medians on both disks with their ratios, and memory.
full = []
for n in sizes:
    full.append(f"### {size(n)} locations ({store_bytes[n] / 1024:,.0f} KiB store file)\n")
    full.append("| command | quiet disk | ÷ do-nothing | ÷ its floor | ÷ zoxide | busy disk "
                "| ÷ do-nothing | ÷ its floor | peak RSS | page faults |")
    full.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, label, floor in reading + changing:
        q, b = quiet[n], busy[n]
        if name not in q:
            continue
        kib, faults = memory[n].get(name, (0, 0))
        zoxide = ratio(q[name], q.get("zoxide")) if floor and name not in ("set", "push", "mark") \
            else "–"
        # A floor's own floor is the do-nothing program, in the column before.
        own_floor = floor not in (None, "nothing")
        full.append(
            f"| {label} | {ms(q[name])} | {q.to(name, 'nothing') if floor else '–'} "
            f"| {q.to(name, floor) if own_floor else '–'} | {zoxide} | {ms(b.get(name))} "
            f"| {b.to(name, 'nothing') if floor else '–'} "
            f"| {b.to(name, floor) if own_floor else '–'} "
            f"| {mib(kib) if kib else '–'} | {f'{faults:,}' if kib else '–'} |")
    full.append("")

# The store benchmarks against RapidJSON, and the location hash.
bench = {}
index_ms = {}
for row in json.load(open(f"{results}/store_bench.json"))["benchmarks"]:
    if row.get("aggregate_name") != "median":
        continue
    if "bytes_per_second" in row:
        bench[row["run_name"]] = row["bytes_per_second"] / 1e6
    if row["run_name"].startswith("index_"):
        index_ms[row["run_name"]] = row["real_time"]
store = ["| locations | measure | ravo | RapidJSON | ravo ÷ RapidJSON |", "|---|---|---:|---:|---:|"]
for n in sizes:
    for ours, theirs, label in [("ravo_parse", "rapidjson_parse", "read, MB/s"),
                                ("ravo_compact", "rapidjson_compact", "compact text, MB/s"),
                                ("ravo_pretty", "rapidjson_pretty", "indented text, MB/s")]:
        a, b = bench.get(f"{ours}/{n}"), bench.get(f"{theirs}/{n}")
        if a is not None and b is not None:
            store.append(f"| {size(n)} | {label} | {a:,.0f} | {b:,.0f} | {ratio(a, b)} |")
hashes = ["| names | `ravo path NAME` | completion name list | index, keyed | index, unkeyed |",
          "|---|---:|---:|---:|---:|"]
for kind in ("ordinary", "crafted"):
    cells = []
    for case in ("path", "names"):
        times = []
        for round in range(1, rounds + 1):
            for r in json.load(open(f"{results}/hash-{kind}-{case}.{round}.json"))["results"]:
                times.extend(r["times"])
        cells.append(ms(statistics.median(times)))
    for key in ("keyed", "unkeyed"):
        value = index_ms.get(f"index_{kind}_{key}")
        cells.append(f"{value:.2f} ms" if value is not None else "–")
    hash_bytes = int(open(f"{results}/hash-{kind}.bytes").read())
    hashes.append(f"| 40,000 {kind} ({hash_bytes / 1024:,.0f} KiB) | " + " | ".join(cells) + " |")

conditions = (f"Measured {date} by `bench/run.sh` on {machine}. Load average {load_start} at the "
              f"start, {load_quiet} after the quiet-disk runs, {load_busy} after the busy-disk "
              f"runs and {load_end} at the end. {rounds} rounds of {runs} hyperfine runs per "
              f"command and size; medians over all rounds.")

with open(results_file, "w") as f:
    f.write(f"""# Benchmark results

Written by `bench/run.sh`; README.md shows the summary. {conditions}

Every command of a size is timed in the same hyperfine run as the do-nothing program
(`bench/nothing.c`), the floors (`bench/floor_unchanged.c` for runs that change nothing,
`bench/floor.c` for runs that change the store, mapped, and the same reading the store into
memory) and `zoxide query`, so that each ratio compares runs made under the same conditions. The
runs that change the store start from the same store every time (it is copied back before each
run, untimed) and are timed beside the do-nothing program and the changing floor. A busy disk is
a background loop writing files of 8 MiB with `fsync`.

## Ratios and their goals

{chr(10).join(goals)}

## Whole runs

{chr(10).join(full)}
## Store reader and writers against RapidJSON

Google Benchmark, median of 5 repetitions, bytes per CPU second.

{chr(10).join(store)}

## The location hash

The names of `bench/crafted_store.cpp` all fall into the first sixty-fourth of the slots under
the unkeyed hash; each run keys the hash with random bits, under which they index as fast as
ordinary names. Whole runs (hyperfine medians) and the indexing alone (Google Benchmark).

{chr(10).join(hashes)}
""")

with open(f"{results}/go.dat", "w") as f:
    f.write("# locations ravo_go nothing floor zoxide (milliseconds)\n")
    for n in sizes:
        t = quiet[n]
        f.write(f"{n} " + " ".join(f"{t.get(k) * 1000:.3f}" if t.get(k) else "NaN"
                                   for k in ("go", "nothing", "floor", "zoxide")) + "\n")

print("Summary (README.md): median of a whole run on a quiet disk, then its ratio to the "
      "do-nothing program, to its floor and to `zoxide query`\n")
print("\n".join(summary))
print(f"\n{conditions}\n")
print("\n".join(goals))

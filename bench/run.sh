#!/usr/bin/env bash
# Benchmark driver: builds ravo, the three floor programs and the store benchmarks, times whole
# runs against the floors and zoxide with hyperfine, times `ravo go` while another program keeps
# the disk busy with fsynced writes, measures peak memory, times loads of 40,000 names crafted
# against the unkeyed location hash next to as many ordinary ones, runs the in-process benchmarks
# and prints one markdown table.
#
# Needs: cmake, ninja-build, g++, python3, hyperfine, time (/usr/bin/time), libbenchmark-dev,
# rapidjson-dev; zoxide is optional. Everything runs under a throwaway HOME.
#
# Environment: RAVO_BENCH_BUILD (build directory, default build/bench), RAVO_BENCH_SIZES
# (default "10 1000 100000"), RAVO_BENCH_ROUNDS (default 3) and RAVO_BENCH_RUNS (hyperfine runs
# per command and round, default 20), RAVO_BENCH_PLOT (the picture of the `ravo go` times that
# gnuplot draws, default bench/go.png; gnuplot is optional too), RAVO_BENCH_BUSY_SECONDS (the most
# that the busy-disk writer runs, default 120).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RAVO_BENCH_BUILD:-$repo/build/bench}
sizes=${RAVO_BENCH_SIZES:-"10 1000 100000"}
rounds=${RAVO_BENCH_ROUNDS:-3}
runs=${RAVO_BENCH_RUNS:-20}
plot=${RAVO_BENCH_PLOT:-$repo/bench/go.png}
busy_seconds=${RAVO_BENCH_BUSY_SECONDS:-120}

for tool in cmake ninja python3 hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing" >&2; exit 1; }
done

echo "Building in $build" >&2
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAVO_BENCH=ON \
  -DRAVO_BUILD_TESTS=OFF >&2
cmake --build "$build" --target ravo ravo_floor ravo_floor_mapped ravo_floor_unchanged \
  ravo_store_bench ravo_crafted_store >&2
ravo=$build/ravo
floor=$build/bench/ravo_floor
floor_mapped=$build/bench/ravo_floor_mapped
floor_unchanged=$build/bench/ravo_floor_unchanged
store_bench=$build/bench/ravo_store_bench
crafted_store=$build/bench/ravo_crafted_store

zoxide=$(command -v zoxide || true)

work=$(mktemp -d "${TMPDIR:-/tmp}/ravo-bench.XXXXXX")
busy_pid=
# Stops the busy-disk writer, if it still runs, and removes the throwaway files.
cleanup() {
  if [[ -n $busy_pid ]]; then
    kill "$busy_pid" 2>/dev/null || true
    wait "$busy_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The project directories that the stores and zoxide's database name. zoxide only takes paths
# that exist, and 100,000 directories are slow to make and to delete on a busy disk, so the tree
# is kept in the build directory and made once.
largest=0
for n in $sizes; do
  if ((n > largest)); then
    largest=$n
  fi
done
tree=$build/data/tree
if [[ ! -f $tree.$largest.done ]]; then
  echo "Making $largest project directories under $tree" >&2
  python3 - "$tree" "$largest" <<'EOF'
import os, sys
tree, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    os.makedirs(f"{tree}/g{i % 1000:03d}/project-{i:06d}", exist_ok=True)
EOF
  touch "$tree.$largest.done"
fi

# One throwaway HOME per size: a store of N locations, a mark and a 50-entry stack, and a
# zoxide database of the same N directories.
for n in $sizes; do
  home=$work/n$n/home
  mkdir -p "$home" "$work/n$n/zoxide"
  python3 - "$tree" "$n" "$home/.ravo.json" "$work/n$n/z" <<'EOF'
import json, sys, time
tree, count, store_path, z_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
path = lambda i: f"{tree}/g{i % 1000:03d}/project-{i:06d}"
store = {
    "locations": {f"loc-{i:06d}": path(i) for i in range(count)},
    "mark": path(count // 2),
    "stack": [path(i * 7 % count) for i in range(50)],
}
with open(store_path, "w", encoding="utf-8") as f:
    json.dump(store, f, ensure_ascii=False, separators=(",", ":"))
now = int(time.time())
with open(z_path, "w", encoding="utf-8") as f:
    f.writelines(f"{path(i)}|{1 + i % 10}|{now}\n" for i in range(count))
EOF
  if [[ -n $zoxide ]]; then
    HOME=$home _ZO_DATA_DIR=$work/n$n/zoxide "$zoxide" import "$work/n$n/z" >/dev/null
  fi
done

# Prints the peak resident set size in KiB of running "$@" under the size's HOME, the median of
# three runs.
peak_rss() {
  local n=$1
  shift
  for _ in 1 2 3; do
    HOME=$work/n$n/home _ZO_DATA_DIR=$work/n$n/zoxide /usr/bin/time -v "$@" 2>&1 >/dev/null |
      awk -F': ' '/Maximum resident set size/ { print $2 }'
  done | sort -n | sed -n 2p
}

# The command lines of one case at one size: ravo_command and zoxide_args.
set_case() {
  local n=$1 case=$2
  local target=$((n / 2))
  local name dir keyword
  name=$(printf 'loc-%06d' "$target")
  dir=$(printf '%s/g%03d/project-%06d' "$tree" $((target % 1000)) "$target")
  keyword=$(printf 'project-%06d' "$target")
  case $case in
    go) ravo_command=("$ravo" go "$name") zoxide_args=(query "$keyword") ;;
    list) ravo_command=("$ravo" list) zoxide_args=(query --list) ;;
    path) ravo_command=("$ravo" path "$name") zoxide_args=(query "$keyword") ;;
    set) ravo_command=("$ravo" set "$name" "$dir") zoxide_args=(query "$keyword") ;;
    travel) ravo_command=("$ravo" "$name") zoxide_args=(query "$keyword") ;;
  esac
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
cases="go travel path list set"
results=$work/results
mkdir -p "$results"
# hyperfine runs each command's runs back to back, so a change in the machine's load between
# them would skew the ratios. Several short rounds over all cases spread such changes over all
# commands; the medians are taken over the runs of all rounds.
for round in $(seq "$rounds"); do
  for n in $sizes; do
    for case in $cases; do
      set_case "$n" "$case"
      commands=("${ravo_command[*]}" "$floor" "$floor_mapped" "$floor_unchanged")
      [[ -n $zoxide ]] && commands+=("$zoxide ${zoxide_args[*]}")
      echo "hyperfine round $round: $n locations, ${ravo_command[*]#"$build"/}" >&2
      HOME=$work/n$n/home _ZO_DATA_DIR=$work/n$n/zoxide hyperfine -N --warmup 3 --runs "$runs" \
        --export-json "$results/$case.$n.$round.json" "${commands[@]}" >/dev/null \
        2>"$results/hyperfine.log" || { cat "$results/hyperfine.log" >&2; exit 1; }
    done
  done
done

# A busy disk: `ravo go` at 1,000 locations (or the largest size below that) while a background
# writer keeps the disk busy with fsynced writes of 8 MiB, against the floors in the same
# conditions. The writer stops after busy_seconds at the latest, and at the end of this section.
busy_n=
for n in $sizes; do
  if [[ -z $busy_n ]] || ((n <= 1000)); then
    busy_n=$n
  fi
done
(
  end=$((SECONDS + busy_seconds))
  while ((SECONDS < end)); do
    dd if=/dev/zero of="$work/busy" bs=1M count=8 conv=fsync status=none
  done
) &
busy_pid=$!
sleep 1
set_case "$busy_n" go
echo "hyperfine: $busy_n locations, ${ravo_command[*]#"$build"/} on a busy disk" >&2
HOME=$work/n$busy_n/home hyperfine -N --warmup 3 --runs "$((runs * rounds))" \
  --export-json "$results/busy.json" "${ravo_command[*]}" "$floor_mapped" "$floor_unchanged" \
  >/dev/null 2>"$results/hyperfine.log" || { cat "$results/hyperfine.log" >&2; exit 1; }
kill "$busy_pid" 2>/dev/null || true
wait "$busy_pid" 2>/dev/null || true
busy_pid=
rm -f "$work/busy"

# The location hash: a store of 40,000 names made to share one run of slots under the unkeyed
# hash, and one of as many ordinary names. Each run loads the whole store, so a lookup (`ravo path`)
# and the name list that every TAB asks for show what the names cost.
hash_count=40000
for kind in ordinary crafted; do
  mkdir -p "$work/hash-$kind"
  "$crafted_store" "$kind" "$hash_count" "$work/hash-$kind/.ravo.json"
  stat -c %s "$work/hash-$kind/.ravo.json" >"$results/hash-$kind.bytes"
done
for round in $(seq "$rounds"); do
  for kind in ordinary crafted; do
    home=$work/hash-$kind
    name=$(HOME=$home RAVO_COMPLETE_LOCATIONS=1 "$ravo" | sed -n 1p)
    echo "hyperfine round $round: $hash_count $kind names" >&2
    HOME=$home hyperfine -N --warmup 3 --runs "$runs" --export-json "$results/hash-$kind-path.$round.json" \
      "$ravo path $name" >/dev/null 2>"$results/hyperfine.log" || { cat "$results/hyperfine.log" >&2; exit 1; }
    HOME=$home RAVO_COMPLETE_LOCATIONS=1 hyperfine -N --warmup 3 --runs "$runs" \
      --export-json "$results/hash-$kind-names.$round.json" "$ravo" >/dev/null \
      2>"$results/hyperfine.log" || { cat "$results/hyperfine.log" >&2; exit 1; }
  done
done

for n in $sizes; do
  for case in $cases; do
    set_case "$n" "$case"
    {
      echo "ravo $(peak_rss "$n" "${ravo_command[@]}")"
      echo "floor $(peak_rss "$n" "$floor")"
      echo "floor_mapped $(peak_rss "$n" "$floor_mapped")"
      echo "floor_unchanged $(peak_rss "$n" "$floor_unchanged")"
      if [[ -n $zoxide ]]; then
        echo "zoxide $(peak_rss "$n" "$zoxide" "${zoxide_args[@]}")"
      fi
    } >"$results/$case.$n.rss"
  done
  stat -c %s "$work/n$n/home/.ravo.json" >"$results/store.$n.bytes"
done

echo "load average after the whole-process runs: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
echo "Google Benchmark: store reader and writers" >&2
"$store_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 --benchmark_format=json --benchmark_out="$results/store_bench.json" \
  --benchmark_out_format=json >/dev/null

python3 - "$results" "$sizes" "$rounds" "$busy_n" <<'EOF'
import json, statistics, sys
results, sizes, rounds = sys.argv[1], [int(n) for n in sys.argv[2].split()], int(sys.argv[3])
busy_n = int(sys.argv[4])
cases = [("go", "`ravo go NAME`"), ("travel", "`ravo NAME`"), ("path", "`ravo path NAME`"),
         ("list", "`ravo list`"), ("set", "`ravo set NAME DIR`")]

def ms(seconds):
    return f"{seconds * 1000:.2f} ms"

def ratio(a, b):
    return f"{a / b:.2f}×" if a and b else "–"

def mib(kib):
    return f"{kib / 1024:.1f} MiB" if kib else "–"

def size(n):
    return f"{n:,}"

bench = {}
for row in json.load(open(f"{results}/store_bench.json"))["benchmarks"]:
    if row.get("aggregate_name") == "median" and "bytes_per_second" in row:
        bench[row["run_name"]] = row["bytes_per_second"] / 1e6

print("| locations (store file) | measure | ravo | floor | floor, mapped | floor, unchanged "
      "| zoxide / RapidJSON | ravo/floor | ravo/floor, mapped | ravo/floor, unchanged "
      "| ravo/zoxide, ravo/RapidJSON "
      "| peak RSS ravo / floor / floor, mapped / floor, unchanged / zoxide |")
print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
go_rows = []
for n in sizes:
    store_bytes = int(open(f"{results}/store.{n}.bytes").read())
    where = f"{size(n)} ({store_bytes / 1024:,.0f} KiB)"
    for case, label in cases:
        times = {}
        for round in range(1, rounds + 1):
            for r in json.load(open(f"{results}/{case}.{n}.{round}.json"))["results"]:
                times.setdefault(r["command"], []).extend(r["times"])
        median = lambda match: next((statistics.median(t) for c, t in times.items() if match(c)),
                                    None)
        ravo = median(lambda c: "/ravo " in c)
        floor = median(lambda c: c.endswith("/ravo_floor"))
        floor_mapped = median(lambda c: c.endswith("/ravo_floor_mapped"))
        floor_unchanged = median(lambda c: c.endswith("/ravo_floor_unchanged"))
        peer = median(lambda c: "zoxide" in c)
        rss = dict(line.split() if len(line.split()) == 2 else (line.split()[0], "0")
                   for line in open(f"{results}/{case}.{n}.rss"))
        memory = " / ".join(mib(int(rss.get(k, 0)))
                            for k in ("ravo", "floor", "floor_mapped", "floor_unchanged",
                                      "zoxide"))
        if case == "go":
            go_rows.append((n, ravo, floor, floor_mapped, floor_unchanged, peer))
        print(f"| {where} | {label} | {ms(ravo)} | {ms(floor)} | {ms(floor_mapped)} "
              f"| {ms(floor_unchanged)} | {ms(peer) if peer else '–'} | {ratio(ravo, floor)} "
              f"| {ratio(ravo, floor_mapped)} | {ratio(ravo, floor_unchanged)} "
              f"| {ratio(ravo, peer)} | {memory} |")
    for ours, theirs, label in [("ravo_parse", "rapidjson_parse", "parse_store, MB/s"),
                                ("ravo_compact", "rapidjson_compact", "format_store_compact, MB/s"),
                                ("ravo_pretty", "rapidjson_pretty", "format_store_pretty, MB/s")]:
        a, b = bench.get(f"{ours}/{n}"), bench.get(f"{theirs}/{n}")
        if a is None or b is None:
            continue
        print(f"| {where} | {label} | {a:,.0f} | – | – | – | {b:,.0f} | – | – | – "
              f"| {ratio(a, b)} | – |")
    if n == busy_n:
        busy = {}
        for r in json.load(open(f"{results}/busy.json"))["results"]:
            busy[r["command"]] = statistics.median(r["times"])
        ravo = next(t for c, t in busy.items() if "/ravo " in c)
        floor_mapped = next(t for c, t in busy.items() if c.endswith("/ravo_floor_mapped"))
        floor_unchanged = next(t for c, t in busy.items() if c.endswith("/ravo_floor_unchanged"))
        print(f"| {where}, disk busy with fsynced writes | `ravo go NAME` | {ms(ravo)} | – "
              f"| {ms(floor_mapped)} | {ms(floor_unchanged)} | – | – "
              f"| {ratio(ravo, floor_mapped)} | {ratio(ravo, floor_unchanged)} | – | – |")

# The location hash: whole runs on 40,000 crafted and ordinary names, then the in-process indexing
# of the same names with the process's key and without one (milliseconds per table).
index_ms = {}
for row in json.load(open(f"{results}/store_bench.json"))["benchmarks"]:
    if row.get("aggregate_name") == "median" and row["run_name"].startswith("index_"):
        index_ms[row["run_name"]] = row["real_time"]
for kind in ("ordinary", "crafted"):
    store_bytes = int(open(f"{results}/hash-{kind}.bytes").read())
    where = f"40,000 {kind} names ({store_bytes / 1024:,.0f} KiB)"
    for case, label in [("path", "`ravo path NAME`"), ("names", "completion name list")]:
        times = []
        for round in range(1, rounds + 1):
            for r in json.load(open(f"{results}/hash-{kind}-{case}.{round}.json"))["results"]:
                times.extend(r["times"])
        print(f"| {where} | {label} | {ms(statistics.median(times))} | – | – | – | – | – | – | – "
              f"| – | – |")
    for key, label in [("keyed", "index, keyed hash"), ("unkeyed", "index, unkeyed hash")]:
        value = index_ms.get(f"index_{kind}_{key}")
        if value is not None:
            print(f"| {where} | {label} | {value:.2f} ms | – | – | – | – | – | – | – | – | – |")

# The `ravo go` medians for the plot, in milliseconds; NaN where zoxide was not measured.
with open(f"{results}/go.dat", "w") as out:
    out.write("# locations ravo floor floor_mapped floor_unchanged zoxide\n")
    for n, *times in go_rows:
        out.write(f"{n} " + " ".join(f"{t * 1000:.3f}" if t else "NaN" for t in times) + "\n")
EOF

# The same medians as a picture: time against the number of locations, both on log scales.
if command -v gnuplot >/dev/null; then
  # zoxide's line only when zoxide was measured.
  zoxide_line=''
  if grep -v '^#' "$results/go.dat" | grep -qv 'NaN$'; then
    zoxide_line=', "" using 1:6 with linespoints title "zoxide query"'
  fi
  gnuplot <<EOF
set terminal pngcairo size 800,500 font ",10"
set output "$plot"
set title "ravo go NAME: median time of a whole run"
set xlabel "stored locations"
set ylabel "milliseconds"
set logscale xy
set key top left
set grid
plot "$results/go.dat" using 1:2 with linespoints lw 2 title "ravo", \\
  "" using 1:3 with linespoints title "floor", \\
  "" using 1:4 with linespoints title "floor, mapped", \\
  "" using 1:5 with linespoints title "floor, unchanged"$zoxide_line
EOF
  echo "Plot of the ravo go times: $plot" >&2
else
  echo "gnuplot is missing: no plot" >&2
fi

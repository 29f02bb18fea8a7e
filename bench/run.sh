#!/usr/bin/env bash
# Benchmark driver: builds ravo, the do-nothing program, the floor programs and the store
# benchmarks; times whole runs of ravo against them and zoxide with hyperfine, on a quiet disk
# and while another program keeps the disk busy with fsynced writes; measures peak memory and
# page faults; times loads of 40,000 names crafted against the unkeyed location hash next to as
# many ordinary ones; runs the in-process store benchmarks. Writes every figure to
# bench/results.md and prints the summary table of README.md and the table of ratios.
#
# Needs: cmake, ninja-build, g++, python3, hyperfine, time (/usr/bin/time), libbenchmark-dev,
# rapidjson-dev; zoxide and gnuplot are optional. Everything runs under a throwaway HOME.
#
# Environment: RAVO_BENCH_BUILD (build directory, default build/bench), RAVO_BENCH_JOBS (parallel
# build jobs, default 6), RAVO_BENCH_SIZES (default "10 1000 100000"), RAVO_BENCH_ROUNDS (default
# 3) and RAVO_BENCH_RUNS (hyperfine runs per command and round, default 20), RAVO_BENCH_CPUS
# (CPUs to pin the timed runs to, as taskset takes them, such as "2,3"; default none),
# RAVO_BENCH_RESULTS (the file of all figures, default bench/results.md), RAVO_BENCH_PLOT (the
# picture of the `ravo go` times, default bench/go.png), RAVO_BENCH_BUSY_SECONDS (the most that
# the busy-disk writer runs, default 300).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RAVO_BENCH_BUILD:-$repo/build/bench}
jobs=${RAVO_BENCH_JOBS:-6}
sizes=${RAVO_BENCH_SIZES:-"10 1000 100000"}
rounds=${RAVO_BENCH_ROUNDS:-3}
runs=${RAVO_BENCH_RUNS:-20}
cpus=${RAVO_BENCH_CPUS:-}
results_file=${RAVO_BENCH_RESULTS:-$repo/bench/results.md}
plot=${RAVO_BENCH_PLOT:-$repo/bench/go.png}
busy_seconds=${RAVO_BENCH_BUSY_SECONDS:-300}

for tool in cmake ninja python3 hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing" >&2; exit 1; }
done
pin=()
if [[ -n $cpus ]]; then
  command -v taskset >/dev/null || { echo "bench/run.sh: taskset is missing" >&2; exit 1; }
  pin=(taskset -c "$cpus")
fi

echo "Building in $build" >&2
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAVO_BENCH=ON \
  -DRAVO_BUILD_TESTS=OFF >&2
cmake --build "$build" -j "$jobs" --target ravo ravo_nothing ravo_floor ravo_floor_mapped \
  ravo_floor_unchanged ravo_store_bench ravo_crafted_store >&2
ravo=$build/ravo
nothing=$build/bench/ravo_nothing
floor=$build/bench/ravo_floor_unchanged
floor_changing=$build/bench/ravo_floor_mapped
floor_read=$build/bench/ravo_floor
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

# One throwaway HOME per size: a store of N locations, a mark and a 50-entry stack (and a copy
# to put back before each run that changes it), and a zoxide database of the same directories.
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
  cp "$home/.ravo.json" "$work/n$n/store"
  stat -c %s "$home/.ravo.json" >"$work/n$n/bytes"
  if [[ -n $zoxide ]]; then
    HOME=$home _ZO_DATA_DIR=$work/n$n/zoxide "$zoxide" import "$work/n$n/z" >/dev/null
  fi
done

results=$work/results
mkdir -p "$results"
# The names, arguments and command lines of the runs at size $1: the location and directory that
# they travel to lie in the middle of the store.
set_commands() {
  local n=$1
  local target=$((n / 2))
  name=$(printf 'loc-%06d' "$target")
  dir=$(printf '%s/g%03d/project-%06d' "$tree" $((target % 1000)) "$target")
  keyword=$(printf 'project-%06d' "$target")
  # Runs that change nothing: name and command line.
  reading=(
    nothing "$nothing"
    floor "$floor"
    floor_changing "$floor_changing"
    floor_read "$floor_read"
    go "$ravo go $name"
    travel "$ravo $name"
    path "$ravo path $name"
    list "$ravo list"
    list_json "$ravo list --json"
  )
  if [[ -n $zoxide ]]; then
    reading+=(zoxide "$zoxide query $keyword")
  fi
  # Runs that change the store, each from the same store (put back before every run); the
  # store's mark is the directory in the middle, so the mark moves to the tree.
  changing=(
    nothing "$nothing"
    floor_changing "$floor_changing"
    set "$ravo set new-name $dir"
    push "$ravo push $dir"
    mark "$ravo mark $tree"
  )
}

# Times the named commands "$@" (name, command line, name, ...) with hyperfine under the HOME of
# size $1 into the file $2; $3, when not empty, is run before every timed run.
time_commands() {
  local n=$1 out=$2 prepare=$3
  shift 3
  local args=()
  while (($#)); do
    args+=(--command-name "$1" "$2")
    shift 2
  done
  local extra=()
  if [[ -n $prepare ]]; then
    extra=(--prepare "$prepare")
  fi
  HOME=$work/n$n/home _ZO_DATA_DIR=$work/n$n/zoxide "${pin[@]}" hyperfine -N --warmup 3 \
    --runs "$runs" "${extra[@]}" --export-json "$out" "${args[@]}" >/dev/null \
    2>"$results/hyperfine.log" || { cat "$results/hyperfine.log" >&2; exit 1; }
}

# Every size, round after round, so that a change in the machine's load falls on all of them;
# all commands of a size in one hyperfine run, so that their ratios share its conditions.
# $1 names the condition: quiet or busy.
time_all_sizes() {
  local condition=$1
  for round in $(seq "$rounds"); do
    for n in $sizes; do
      set_commands "$n"
      echo "hyperfine, $condition disk, round $round: $n locations" >&2
      time_commands "$n" "$results/$condition.reading.$n.$round.json" "" "${reading[@]}"
      time_commands "$n" "$results/$condition.changing.$n.$round.json" \
        "cp $work/n$n/store $work/n$n/home/.ravo.json" "${changing[@]}"
      cp "$work/n$n/store" "$work/n$n/home/.ravo.json"
    done
  done
}

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
echo "load average at start: $load_start" >&2
time_all_sizes quiet
load_quiet=$(cut -d' ' -f1-3 /proc/loadavg)

# The same runs while a background writer keeps the disk busy with fsynced writes of 8 MiB. The
# writer stops after busy_seconds at the latest, and at the end of this part.
(
  end=$((SECONDS + busy_seconds))
  while ((SECONDS < end)); do
    dd if=/dev/zero of="$work/busy" bs=1M count=8 conv=fsync status=none
  done
) &
busy_pid=$!
sleep 1
time_all_sizes busy
kill "$busy_pid" 2>/dev/null || true
wait "$busy_pid" 2>/dev/null || true
busy_pid=
rm -f "$work/busy"
load_busy=$(cut -d' ' -f1-3 /proc/loadavg)

# Peak memory and page faults of one run (the median of three by peak memory), as
# "KIB FAULTS", under the HOME of size $1.
memory_of() {
  local n=$1
  shift
  for _ in 1 2 3; do
    HOME=$work/n$n/home _ZO_DATA_DIR=$work/n$n/zoxide /usr/bin/time -f '%M %R' "$@" \
      2>&1 >/dev/null | tail -n 1
  done | sort -n | sed -n 2p
}
for n in $sizes; do
  set_commands "$n"
  for ((i = 0; i < ${#reading[@]}; i += 2)); do
    read -r -a words <<<"${reading[i + 1]}"
    echo "${reading[i]} $(memory_of "$n" "${words[@]}")"
  done >"$results/memory.$n"
done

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
    hash_name=$(HOME=$home RAVO_COMPLETE_LOCATIONS=1 "$ravo" | sed -n 1p)
    echo "hyperfine round $round: $hash_count $kind names" >&2
    HOME=$home "${pin[@]}" hyperfine -N --warmup 3 --runs "$runs" \
      --export-json "$results/hash-$kind-path.$round.json" "$ravo path $hash_name" >/dev/null \
      2>"$results/hyperfine.log" || { cat "$results/hyperfine.log" >&2; exit 1; }
    HOME=$home RAVO_COMPLETE_LOCATIONS=1 "${pin[@]}" hyperfine -N --warmup 3 --runs "$runs" \
      --export-json "$results/hash-$kind-names.$round.json" "$ravo" >/dev/null \
      2>"$results/hyperfine.log" || { cat "$results/hyperfine.log" >&2; exit 1; }
  done
done

echo "Google Benchmark: store reader and writers" >&2
"${pin[@]}" "$store_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 --benchmark_format=json --benchmark_out="$results/store_bench.json" \
  --benchmark_out_format=json >/dev/null
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

machine="$(nproc) CPUs ($(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)), Linux $(uname -r)"
machine+=", $(. /etc/os-release && echo "$PRETTY_NAME"), $(df -T "$work" | awk 'NR == 2 { print $2 }')"
if [[ -n $cpus ]]; then
  machine+=", timed runs pinned to CPUs $cpus"
fi
python3 "$repo/bench/report.py" "$results" "$work" "$sizes" "$rounds" "$runs" "$results_file" \
  "$(date +%Y-%m-%d)" "$machine" "$load_start" "$load_quiet" "$load_busy" "$load_end"

# The `ravo go` medians as a picture: time against the number of locations, both on log scales.
if command -v gnuplot >/dev/null; then
  # zoxide's line only when zoxide was measured.
  zoxide_line=''
  if grep -v '^#' "$results/go.dat" | grep -qv 'NaN$'; then
    zoxide_line=', "" using 1:5 with linespoints title "zoxide query"'
  fi
  gnuplot <<EOF
set terminal pngcairo size 800,500 font ",10"
set output "$plot"
set title "ravo go NAME: median time of a whole run, quiet disk"
set xlabel "stored locations"
set ylabel "milliseconds"
set logscale xy
set key top left
set grid
plot "$results/go.dat" using 1:2 with linespoints lw 2 title "ravo go", \\
  "" using 1:3 with linespoints title "do-nothing program", \\
  "" using 1:4 with linespoints title "floor"$zoxide_line
EOF
  echo "Plot of the ravo go times: $plot" >&2
else
  echo "gnuplot is missing: no plot" >&2
fi
echo "All figures: $results_file" >&2

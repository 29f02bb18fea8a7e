#!/usr/bin/env bash
# Coverage-guided fuzzing of the fuzz targets with AFL++ in gcc-plugin mode. Not run by CI.
#
#   fuzz/run_afl.sh build                      an instrumented binary per target
#   fuzz/run_afl.sh run SECONDS TARGET...      fuzz each TARGET for SECONDS, all at once, niced
#   fuzz/run_afl.sh stats TARGET...            executions, paths and crashes from fuzzer_stats
#   fuzz/run_afl.sh cmin TARGET...             minimise corpus + queue into fuzz/corpus/TARGET
#
# Targets: store_reader store_roundtrip parser command_file. Needs the Debian packages afl++ and
# gcc-12-plugin-dev. AFL_WORK (default build/afl) holds the binaries and the fuzzer output;
# AFL_SCRATCH (default /dev/shm) the targets' scratch files.
set -euo pipefail
cd "$(dirname "$0")/.."

work=${AFL_WORK:-build/afl}
all_targets=(store_reader store_roundtrip parser command_file)
# Other work shares the machine: no CPU pinning, no frequency checks, no screen.
export AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1 AFL_NO_AFFINITY=1

# The dictionary of a target, when it has one.
dict_args() {
  case "$1" in
    store_reader) echo "-x fuzz/dict/store.dict" ;;
    parser) echo "-x fuzz/dict/parser.dict" ;;
    command_file) echo "-x fuzz/dict/command_file.dict" ;;
  esac
}

# Debian's AFL++ plugins refuse the installed gcc when its configure line differs from the one
# they were built with (a rebuilt gcc of the same version): wrap each in a plugin that presents
# the expected line, and point afl-g++-fast at the wrappers through AFL_PATH.
shim_plugins() {
  local plugin_dir
  plugin_dir=$(gcc -print-file-name=plugin)
  if echo 'int main() { return 0; }' | AFL_QUIET=1 afl-gcc-fast -x c - -o /dev/null >/dev/null 2>&1; then
    return
  fi
  local path="$work/afl-path"
  mkdir -p "$path"
  local file
  for file in /usr/lib/afl/*; do
    ln -sf "$file" "$path/$(basename "$file")"
  done
  for file in /usr/lib/afl/afl-gcc-*pass.so; do
    local configure
    configure=$(strings "$file" | grep -m1 '^\.\./src/configure ')
    rm -f "$path/$(basename "$file")"
    g++ -shared -fPIC -O1 -fno-rtti -I"$plugin_dir/include" \
      -DAFL_REAL_PLUGIN="\"$file\"" -DAFL_PLUGIN_CONFIGURE="R\"~($configure)~\"" \
      fuzz/afl_plugin_shim.cpp -o "$path/$(basename "$file")" -ldl
  done
  export AFL_PATH="$PWD/$path"
  echo "AFL++ plugins wrapped for this gcc in $path"
}

# Compiles ravo's sources and the fuzz support once, then links each target. (No cmplog build:
# gcc 12 crashes in AFL++'s comparison-logging pass on nearly every C++ file here, so the
# dictionaries in fuzz/dict stand in for it.)
build() {
  shim_plugins
  local flags=(-std=c++23 -O2 -g -Isrc -Ifuzz)
  local obj="$work/obj"
  mkdir -p "$obj" "$work/bin"
  local objects=() source
  for source in $(find src -name '*.cpp' ! -path src/main/main.cpp | sort) \
    fuzz/fuzz_support.cpp fuzz/shell_word.cpp; do
    local object
    object="$obj/$(echo "$source" | tr / _).o"
    # Any newer header may change what the source compiles to.
    if [[ ! -e $object || $source -nt $object ||
      -n $(find src fuzz -name '*.hpp' -newer "$object" -print -quit) ]]; then
      AFL_QUIET=1 afl-g++-fast "${flags[@]}" -c "$source" -o "$object"
    fi
    objects+=("$object")
  done
  # An archive, as in the CMake build, so that only what a target uses is linked.
  rm -f "$obj/libravo.a"
  ar rcs "$obj/libravo.a" "${objects[@]}"
  local target
  for target in "${all_targets[@]}"; do
    AFL_QUIET=1 afl-g++-fast "${flags[@]}" "fuzz/${target}_fuzz.cpp" fuzz/afl_main.cpp \
      "$obj/libravo.a" -o "$work/bin/$target"
  done
  echo "built: $(ls "$work/bin" | tr '\n' ' ')"
}

# Fuzzes each target for the given seconds, one afl-fuzz per target, in parallel and niced.
run() {
  local seconds=$1
  shift
  local target pids=()
  for target in "$@"; do
    # The store target saves a file (with fsync) per input: keep scratch files in memory.
    local scratch="${AFL_SCRATCH:-/dev/shm}/ravo-afl-$target"
    mkdir -p "$work/out" "$scratch"
    # shellcheck disable=SC2046
    TMPDIR="$scratch" nice -n 10 afl-fuzz -V "$seconds" -i "fuzz/corpus/$target" \
      -o "$work/out/$target" $(dict_args "$target") -- "$work/bin/$target" >"$work/out/$target.log" 2>&1 &
    pids+=($!)
  done
  local pid status=0
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
  stats "$@"
  return $status
}

# The main figures of each target's last run.
stats() {
  local target
  for target in "$@"; do
    local file="$work/out/$target/default/fuzzer_stats"
    echo "== $target"
    grep -E '^(run_time|execs_done|execs_per_sec|corpus_count|saved_crashes|saved_hangs|bitmap_cvg)' "$file"
    ls "$work/out/$target/default/crashes" 2>/dev/null | grep -v README || true
  done
}

# Minimises the checked-in corpus together with the fuzzer's queue and puts the result back.
# Hand-written seeds (seed-*) are kept as they are, whatever coverage they add.
cmin() {
  local target
  for target in "$@"; do
    local dir="fuzz/corpus/$target" merged="$work/cmin/$target-in" minimised="$work/cmin/$target-out"
    rm -rf "$merged" "$minimised"
    mkdir -p "$merged"
    find "$dir" -type f ! -name 'seed-*' -exec cp {} "$merged/" \;
    cp "$work/out/$target/default/queue"/id:* "$merged/" 2>/dev/null || true
    # Edges only (-e), not their hit counts: a corpus of a few hundred files at most.
    afl-cmin -e -i "$merged" -o "$minimised" -- "$work/bin/$target"
    find "$dir" -type f ! -name 'seed-*' -delete
    # Names from the content's hash: stable across runs and free of the queue's colons.
    local file
    for file in "$minimised"/*; do
      cp "$file" "$dir/$(sha1sum "$file" | cut -c1-16)"
    done
    echo "$target: $(find "$dir" -type f | wc -l) files"
  done
}

command=${1:-}
shift || true
case "$command" in
  build) build ;;
  run) run "$@" ;;
  stats) stats "$@" ;;
  cmin) cmin "$@" ;;
  *)
    sed -n '2,10p' "$0" >&2
    exit 2
    ;;
esac

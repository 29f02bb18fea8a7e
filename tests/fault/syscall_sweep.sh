#!/usr/bin/env bash
# Makes every system call of ravo fail, one at a time, and checks that nothing is lost.
#
#   tests/fault/syscall_sweep.sh RAVO_BINARY
#
# For each command below, run on a store of 200 locations (and `set` with no store yet), a clean
# run under strace lists the system calls the run makes. Then each call from the start of main on
# is made to fail once in its own run: with EIO, calls that write also with ENOSPC, and calls that
# open or look up a path also with EACCES. Left out are the static C runtime's start-up before
# main (a failure there ends the process before any of ravo runs), brk (the kernel reports a
# failed brk by returning the old break, never an error number, and the C library takes an
# injected error number for a new break) and the calls that cannot fail (geteuid, getpid...).
#
# A failed call may send the run along another path: the calls between the part that matches the
# clean run's start and the part that matches its end. For each EIO fault, each call of that
# recovery path (up to k_recovery_calls of them; not the final report on standard error, which
# has nowhere else to go) fails in a further run together with the first fault.
#
# After every run it checks:
#   - the run ended with status 0, 1 or 101, by itself (no signal) and within k_timeout seconds;
#   - the store holds byte for byte either the old text or the clean run's new one;
#   - the home holds nothing but the store, its lock file and the command file, or else a
#     temporary file together with the lock file's mark, which the next save then removes;
#   - status 0: the clean run's store, output and command file;
#   - status 1: a failure reported on standard error, or else the store saved and the last line
#     of standard error naming an injected error (lost output);
#   - status 101: the last line of standard error is a fatal report naming an injected error;
#   - a command file holds the clean run's move, or nothing when a travel failure was reported;
#   - a clean `list --json` afterwards shows what the file holds.
# A failure that a command reports on standard error and returns from (a travel that could not
# be made, a directory that could not be examined) must end with status 1. `set` and `mark`
# report a path that could not be examined with their fixed reason text, not the system's error:
# such fatal reports are counted apart rather than as problems.
#
# Prints the counts (runs, faults injected, problems) and each problem; exits 1 when there is any
# problem, 125 when strace is missing or cannot trace here. SWEEP_JOBS sets the number of runs at
# a time (default 2); SWEEP_ONLY=NAME runs one command of the list below.
set -uo pipefail
shopt -s nullglob dotglob

readonly k_timeout=20
readonly k_recovery_calls=6
readonly k_locations=200

ravo=${1:?usage: syscall_sweep.sh RAVO_BINARY}
ravo=$(realpath "$ravo")
jobs=${SWEEP_JOBS:-2}

source "$(dirname "$0")/../tools.sh"
need_tools strace
if ! strace -f -qq -o /dev/null true 2>/dev/null; then
  echo "strace cannot trace processes here" >&2
  exit 125
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ravo-sweep.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
dirs=$scratch/dirs
mkdir -p "$dirs"/site{1..200}

# The store every command but the first starts from: 200 locations, a mark and a stack.
base_store='{"locations":{'
for ((i = 1; i <= k_locations; i++)); do
  ((i > 1)) && base_store+=','
  base_store+="\"site$i\":\"$dirs/site$i\""
done
base_store+="},\"mark\":\"$dirs/site7\",\"stack\":[\"$dirs/site1\",\"$dirs/site2\",\"$dirs/site3\"]}"

# Each command: a name, whether a store exists before the run, the working directory, and the
# arguments.
scenarios=(
  "set-no-store|none|$dirs/site9|set first $dirs/site9"
  "set|store|$dirs/site9|set newname $dirs/site9"
  "go|store|$dirs/site9|go site42"
  "path|store|$dirs/site9|path site42"
  "forget|store|$dirs/site9|forget site5"
  "mark|store|$dirs/site11|mark"
  "recall|store|$dirs/site9|recall"
  "push|store|$dirs/site9|push site42"
  "pop|store|$dirs/site9|pop"
  "list|store|$dirs/site9|list"
  "list-json|store|$dirs/site9|list --json"
)

# The errors a call is made to fail with; nothing for the calls that are left out.
errnos_for() {
  case $1 in
    brk | exit_group | geteuid | getuid | getegid | getgid | getpid | getppid | gettid) ;;
    write | pwrite64 | writev | pwritev | fsync | fdatasync | ftruncate) echo "EIO ENOSPC" ;;
    open | openat | newfstatat | statx | stat | lstat | unlink | rename | mkdir) echo "EIO EACCES" ;;
    *) echo "EIO" ;;
  esac
}

errno_number() {
  case $1 in
    EIO) echo 5 ;;
    EACCES) echo 13 ;;
    ENOSPC) echo 28 ;;
  esac
}

# Reads a whole file into the variable named $2 ("" when the file is missing), without a fork.
slurp() {
  local -n slurp_into=$2
  slurp_into=""
  [[ -e $1 ]] || return 0
  # shellcheck disable=SC2034 # slurp_into names the caller's variable.
  IFS= read -r -d '' slurp_into <"$1" || true
}

# The calls of a trace log, one per call, into the array named $2: the name, with ":2" added for
# a write to standard error.
trace_calls() {
  local -n trace_into=$2
  trace_into=()
  local _pid rest
  while read -r _pid rest; do
    [[ $rest == +++* || $rest == ---* ]] && continue
    if [[ $rest == "write(2,"* ]]; then
      trace_into+=("write:2")
    else
      trace_into+=("${rest%%(*}")
    fi
  done <"$1"
}

# One worker: runs the commands whose index modulo the number of jobs is $1.
worker() {
  local slot=$1
  local runs=0 faults=0 problems=0 fixed_reason=0 excluded=0
  local work=$scratch/w$slot
  mkdir -p "$work"
  local problem_log=$work/problems
  local home homes=0 inject_text="" injected=""

  # A fresh home for each run, made a hundred at a time to save a process per run.
  new_home() {
    if ((homes % 100 == 0)); then
      rm -rf "$work/homes"
      mkdir -p "$work"/homes/{0..99}
    fi
    home=$work/homes/$((homes++ % 100))
    if [[ $has_store == store ]]; then
      printf '%s' "$base_store" >"$home/.ravo.json"
    fi
  }

  problem() {
    ((problems++))
    printf '%s [%s]: %s\n' "$label" "$inject_text" "$1" >>"$problem_log"
  }

  # Runs the command with the strace arguments in "$@" in a fresh home, then checks the outcome.
  # $injected holds the numbers of the injected errors.
  faulted_run() {
    inject_text="$*"
    new_home
    ((runs++))
    HOME=$home timeout -s KILL "$k_timeout" strace -f -qq -o "$work/trace" "$@" \
      "$ravo" "${args[@]}" >"$work/out" 2>"$work/err"
    check_outcome $?
  }

  check_outcome() {
    local status=$1
    local out err store cmd lock
    slurp "$work/out" out
    slurp "$work/err" err
    slurp "$home/.ravo.json" store
    slurp "$home/.ravocmd" cmd
    slurp "$home/.ravo.json.lock" lock
    if ((status == 137)); then
      problem "killed after ${k_timeout}s"
    elif ((status != 0 && status != 1 && status != 101)); then
      problem "status $status; stderr: ${err:0:300}"
    fi
    local which=""
    if [[ -e $home/.ravo.json && $store == "$clean_store" ]]; then
      which=new
    elif [[ $has_store == store && -e $home/.ravo.json && $store == "$base_store" ]]; then
      which=old
    elif [[ $has_store == none && ! -e $home/.ravo.json ]]; then
      which=old
    else
      problem "store is neither the old nor the new one (status $status): ${store:0:120}"
    fi
    # Nothing else in the home, but a temporary file with the mark that sends the next save
    # looking for it.
    local entry name temp=""
    for entry in "$home"/*; do
      name=${entry##*/}
      case $name in
        .ravo.json | .ravo.json.lock | .ravocmd) ;;
        .ravo.json.*.tmp) temp=$entry ;;
        *) problem "left in the home: $name" ;;
      esac
    done
    if [[ -n $temp && $lock != $'saving\n' ]]; then
      problem "temporary file ${temp##*/} left without the lock file's mark"
    fi
    local last_line=${err%$'\n'}
    last_line=${last_line##*$'\n'}
    local names_injected=0 code
    for code in $injected; do
      [[ $last_line == *": Os { code: $code, kind: "*' }' ]] && names_injected=1
    done
    # A failure that a command reports on standard error and returns from (a travel that could
    # not be made, a location whose directory could not be examined).
    local reported=0
    [[ $'\n'$err == *$'\n'"ERROR: "* && $err != "$clean_err" &&
      $last_line != "ERROR: Could not write to standard output!: "* ]] && reported=1
    case $status in
      0)
        if ((reported)); then
          problem "a failure reported on standard error, but status 0: ${err:0:200}"
        elif [[ $which != new || $out != "$clean_out" || $err != "$clean_err" ||
          $cmd != "$clean_cmd" ]]; then
          problem "status 0 but not the clean run's outcome; stdout: ${out:0:100}; stderr: ${err:0:200}"
        fi
        ;;
      1)
        if ((!reported)); then
          [[ $which == new ]] || problem "status 1 without the store saved"
          ((names_injected)) || problem "status 1 with stderr: ${err:0:300}"
        fi
        ;;
      101)
        if ((!names_injected)); then
          if [[ $last_line == "Could not resolve path!: \""*'!"' ]]; then
            ((fixed_reason++))
          else
            problem "fatal report does not name the injected error: ${err:0:300}"
          fi
        fi
        ;;
    esac
    local travel_failed=0
    [[ $err == *"ERROR: Failed to write to '"* || $err == *"is a non-existent path!"* ]] &&
      travel_failed=1
    if [[ -n $cmd && $cmd != "$clean_cmd" ]]; then
      problem "command file holds another move: $cmd"
    elif [[ -n $cmd ]] && ((travel_failed)); then
      problem "travel failure reported, but the command file holds the move"
    fi
    # A later clean run: it reads the file as it is, and removes a temporary file left behind
    # once the file is old enough not to be a starting run's.
    if [[ -n $temp ]]; then
      touch -d @1000000000 "$temp"
    fi
    local listed
    HOME=$home "$ravo" list --json >"$work/listed" 2>/dev/null
    slurp "$work/listed" listed
    if [[ $which == new && $listed != "$clean_listing_new" ]] ||
      [[ $which == old && $listed != "$clean_listing_old" ]]; then
      problem "a clean list --json afterwards shows another store"
    fi
    if [[ -n $temp && -e $temp ]]; then
      problem "the next save left the temporary file ${temp##*/}"
    fi
  }

  local index=0 scenario
  for scenario in "${scenarios[@]}"; do
    ((index++ % jobs == slot)) || continue
    local label has_store cwd argline
    IFS='|' read -r label has_store cwd argline <<<"$scenario"
    [[ -z ${SWEEP_ONLY:-} || $label == "$SWEEP_ONLY" ]] || continue
    local -a args
    read -r -a args <<<"$argline"
    cd "$cwd" || exit 1

    # The clean run, and what a clean list --json shows before and after it.
    local clean_out clean_err clean_store clean_cmd clean_listing_old clean_listing_new
    new_home
    HOME=$home "$ravo" list --json >"$work/listed" 2>/dev/null
    slurp "$work/listed" clean_listing_old
    new_home
    HOME=$home strace -f -qq -o "$work/clean" "$ravo" "${args[@]}" >"$work/out" 2>"$work/err"
    slurp "$work/out" clean_out
    slurp "$work/err" clean_err
    slurp "$home/.ravo.json" clean_store
    slurp "$home/.ravocmd" clean_cmd
    HOME=$home "$ravo" list --json >"$work/listed" 2>/dev/null
    slurp "$work/listed" clean_listing_new
    local -a clean
    trace_calls "$work/clean" clean

    # Calls from the first one of main on: ravo sets its signal dispositions first.
    local start=0
    while [[ ${clean[start]} != rt_sigaction ]]; do
      ((start++))
    done

    local -A seen=()
    local i
    for ((i = 0; i < ${#clean[@]}; i++)); do
      local call=${clean[i]%:2}
      seen[$call]=$((${seen[$call]:-0} + 1))
      local when=${seen[$call]} errno
      local errnos
      errnos=$(errnos_for "$call")
      if ((i < start)) || [[ -z $errnos ]]; then
        ((excluded++))
        continue
      fi
      for errno in $errnos; do
        injected=$(errno_number "$errno")
        ((faults++))
        faulted_run -e "inject=$call:error=$errno:when=$when"
        [[ $errno == EIO ]] || continue

        # The recovery path: what lies between the part that matches the clean run's start (up
        # to the failed call) and the part that matches its end.
        local -a calls
        trace_calls "$work/trace" calls
        local tail=0
        while ((tail < ${#calls[@]} - i - 1 && tail < ${#clean[@]} - i - 1)) &&
          [[ ${calls[${#calls[@]} - 1 - tail]} == "${clean[${#clean[@]} - 1 - tail]}" ]]; do
          ((tail++))
        done
        local -A counts=()
        local m
        for ((m = 0; m <= i; m++)); do
          counts[${calls[m]%:2}]=$((${counts[${calls[m]%:2}]:-0} + 1))
        done
        local taken=0
        for ((m = i + 1; m < ${#calls[@]} - tail && taken < k_recovery_calls; m++)); do
          local second=${calls[m]%:2}
          counts[$second]=$((${counts[$second]:-0} + 1))
          [[ ${calls[m]} == write:2 || -z $(errnos_for "$second") ]] && continue
          ((taken++, faults += 2))
          local second_when=${counts[$second]}
          if [[ $second == "$call" ]]; then
            faulted_run -e "inject=$call:error=EIO:when=$when..$second_when+$((second_when - when))"
          else
            faulted_run -e "inject=$call:error=EIO:when=$when" \
              -e "inject=$second:error=EIO:when=$second_when"
          fi
        done
      done
    done
  done
  echo "$runs $faults $problems $fixed_reason $excluded" >"$work/counts"
}

started=$SECONDS
for ((slot = 0; slot < jobs; slot++)); do
  worker "$slot" &
done
wait

runs=0 faults=0 problems=0 fixed_reason=0 excluded=0
for ((slot = 0; slot < jobs; slot++)); do
  read -r r f p x e <"$scratch/w$slot/counts"
  ((runs += r, faults += f, problems += p, fixed_reason += x, excluded += e))
  [[ -s $scratch/w$slot/problems ]] && cat "$scratch/w$slot/problems"
done
echo "commands: ${#scenarios[@]}; runs: $runs; faults injected: $faults; problems: $problems"
echo "calls left out: $excluded"
echo "fatal reports that give set's or mark's fixed reason instead of the error: $fixed_reason"
echo "time: $((SECONDS - started)) s"
((problems == 0))

#!/usr/bin/env bash
# Kills ravo at every system call of a run, on both ways of saving, and checks that nothing is
# lost or left behind.
#
#   tests/fault/kill_sweep.sh RAVO_BINARY
#
# Each command below runs on a store of 200 locations (and `set` with no store yet) in one of two
# homes. In a home of the user's own the save writes a temporary file and renames it over the
# store. In a home of root's that allows no new file, with a store and a lock file of nobody's,
# nobody's run rewrites the store in place after keeping a copy of the new text in the lock file
# (these run only when the sweep runs as root). A clean run under strace lists the calls the run
# makes. Then each call from the start of main on gets SIGKILL as it is entered, in a run of its
# own; and each call from the one that holds signals back for the save to the one that lets them
# through again gets SIGTERM.
#
# After every run it checks:
#   - the run ended by the signal it was sent, within k_timeout seconds;
#   - the home holds nothing but the store, its lock file, the command file and temporary files;
#   - a TERM while the save held signals back: the run ended only after the save, with the clean
#     run's new store, an empty lock file and no temporary file;
#   - the next run, `list --json`, ends with 0 and shows the old or the new store, and afterwards
#     the store file holds exactly the old or the new text and the lock file is empty;
#   - the run after that, which changes the store, leaves no temporary file behind.
#
# Prints the counts (runs, signals sent, problems) and each problem; exits 1 when there is any
# problem, 125 when strace is missing or cannot trace here. SWEEP_JOBS sets the number of runs at
# a time (default 2); SWEEP_ONLY=NAME runs one command of the list below.
set -uo pipefail
shopt -s nullglob dotglob

readonly k_timeout=20
readonly k_nobody=65534

# shellcheck source=tests/fault/sweep_common.sh
source "$(dirname "$0")/sweep_common.sh"

# Each command: a name, the home (own: the temporary-file save; closed: the in-place rewrite),
# whether a store exists before the run, the working directory, and the arguments.
scenarios=(
  "set-no-store|own|none|$dirs/site9|set first $dirs/site9"
  "set|own|store|$dirs/site9|set newname $dirs/site9"
  "forget|own|store|$dirs/site9|forget site5"
  "push|own|store|$dirs/site9|push site42"
  "go|own|store|$dirs/site9|go site42"
  "set-in-place|closed|store|$dirs/site9|set newname $dirs/site9"
  "forget-in-place|closed|store|$dirs/site9|forget site5"
  "pop-in-place|closed|store|$dirs/site9|pop"
)
if ((EUID != 0)); then
  echo "not root: the in-place commands are left out"
fi

# One worker: runs the commands whose index modulo the number of jobs is $1.
worker() {
  local slot=$1
  local runs=0 problems=0
  local work=$scratch/w$slot
  mkdir -p "$work"
  chmod 0755 "$work"
  local problem_log=$work/problems
  local home homes=0 label="" sent=""

  # A fresh home for each run, with the store (and, for a closed home, an empty lock file) of
  # the user who runs the command.
  new_home() {
    home=$work/homes/$((homes++))
    mkdir -p "$home"
    if [[ $has_store == store ]]; then
      printf '%s' "$base_store" >"$home/.ravo.json"
    fi
    if [[ $kind == closed ]]; then
      : >"$home/.ravo.json.lock"
      chown "$k_nobody:$k_nobody" "$home"/.ravo.json*
      chmod 0555 "$home"
    fi
    # Old homes go a hundred at a time, to save a process per run.
    if ((homes % 100 == 0)); then
      find "$work/homes" -mindepth 1 -maxdepth 1 ! -path "$home" -exec rm -rf {} +
    fi
  }

  problem() {
    ((problems++))
    printf '%s [%s]: %s\n' "$label" "$sent" "$1" >>"$problem_log"
  }

  # Runs ravo as the scenario's user: through strace with the arguments in "$@", or, with none,
  # directly.
  as_user() {
    if [[ $kind == closed ]]; then
      setpriv --reuid="$k_nobody" --regid="$k_nobody" --clear-groups "$@"
    else
      "$@"
    fi
  }

  # Sends the signal named by $1 as call $2 is entered for the $3th time, then checks.
  signalled_run() {
    local signal=$1 call=$2 when=$3 in_save=$4
    sent="$signal at $call #$when"
    new_home
    ((runs++))
    local -a user=()
    [[ $kind == closed ]] && user=(-u nobody)
    local started=$SECONDS status
    # The group's own standard error takes the shell's note that the run was killed.
    {
      HOME=$home timeout -s KILL "$k_timeout" strace -f -qq -o /dev/null "${user[@]}" \
        -e "inject=$call:signal=$signal:when=$when" "$ravo" "${args[@]}" >"$work/out" 2>"$work/err"
      status=$?
    } 2>/dev/null
    if ((SECONDS - started >= k_timeout)); then
      problem "still running after ${k_timeout}s"
    fi
    local expected=137
    [[ $signal == TERM ]] && expected=143
    ((status == expected)) || problem "status $status"

    local store lock entry name temps=()
    slurp "$home/.ravo.json" store
    slurp "$home/.ravo.json.lock" lock
    for entry in "$home"/*; do
      name=${entry##*/}
      case $name in
        .ravo.json | .ravo.json.lock | .ravocmd) ;;
        .ravo.json.*.tmp) temps+=("$entry") ;;
        *) problem "left in the home: $name" ;;
      esac
    done
    if ((in_save)); then
      [[ $store == "$clean_store" ]] || problem "a TERM during the save, and not the new store"
      [[ -z $lock ]] || problem "a TERM during the save, and the lock file holds ${#lock} bytes"
      ((${#temps[@]} == 0)) || problem "a TERM during the save, and a temporary file left"
    fi

    # The next run reads the old or the new store, finishing a rewrite that was cut short.
    HOME=$home as_user "$ravo" list --json >"$work/listed" 2>"$work/err"
    status=$?
    local listed
    slurp "$work/listed" listed
    slurp "$home/.ravo.json" store
    slurp "$home/.ravo.json.lock" lock
    if ((status != 0)); then
      problem "the next run ended with $status: $(head -c 200 "$work/err")"
    elif [[ $listed != "$clean_listing_old" && $listed != "$clean_listing_new" ]]; then
      problem "the next run shows neither the old nor the new store"
    fi
    if [[ $store != "$clean_store" && $store != "$old_text" ]]; then
      problem "after the next run the store file is neither the old nor the new one: ${store:0:80}"
    fi
    [[ -z $lock ]] || problem "after the next run the lock file holds ${#lock} bytes"

    # The run after it changes the store, and removes what a save cut short left.
    HOME=$home as_user "$ravo" set sweep-probe / >/dev/null 2>"$work/err" ||
      problem "a changing run afterwards failed: $(head -c 200 "$work/err")"
    for entry in "$home"/.ravo.json.*.tmp; do
      problem "a temporary file outlived the next changing run: ${entry##*/}"
    done
  }

  local index=0 scenario
  for scenario in "${scenarios[@]}"; do
    ((index++ % jobs == slot)) || continue
    local kind has_store cwd argline
    IFS='|' read -r label kind has_store cwd argline <<<"$scenario"
    [[ -z ${SWEEP_ONLY:-} || $label == "$SWEEP_ONLY" ]] || continue
    [[ $kind == closed ]] && ((EUID != 0)) && continue
    local -a args
    read -r -a args <<<"$argline"
    cd "$cwd" || exit 1

    # The clean run, and what a clean list --json shows before and after it.
    local clean_store clean_listing_old clean_listing_new
    # The old store as the next run leaves it: without a store it saves a new, empty one.
    local old_text=$base_store
    [[ $has_store == none ]] && old_text='{"locations":{},"mark":null,"stack":[]}'
    new_home
    HOME=$home as_user "$ravo" list --json >"$work/listed" 2>/dev/null
    slurp "$work/listed" clean_listing_old
    new_home
    local -a user=()
    [[ $kind == closed ]] && user=(-u nobody)
    HOME=$home strace -f -qq "${user[@]}" -o "$work/clean" "$ravo" "${args[@]}" >/dev/null 2>&1
    slurp "$home/.ravo.json" clean_store
    HOME=$home as_user "$ravo" list --json >"$work/listed" 2>/dev/null
    slurp "$work/listed" clean_listing_new
    local -a clean lines
    trace_calls "$work/clean" clean lines
    local start
    start=$(main_start clean)

    # The calls during which the save holds signals back: after the call that blocks them, up
    # to the one that lets them through.
    local held_from=-1 held_to=-1 i
    for ((i = start; i < ${#clean[@]}; i++)); do
      if [[ ${lines[i]} == "rt_sigprocmask(SIG_BLOCK, [HUP INT TERM]"* ]] && ((held_from < 0)); then
        held_from=$((i + 1))
      elif [[ ${clean[i]} == rt_sigprocmask ]] && ((held_from >= 0 && held_to < 0)); then
        held_to=$i
      fi
    done

    local -A seen=()
    for ((i = 0; i < ${#clean[@]}; i++)); do
      local call=${clean[i]%:2}
      seen[$call]=$((${seen[$call]:-0} + 1))
      ((i >= start)) || continue
      # The kernel takes nothing from a process after exit_group has begun.
      [[ $call == exit_group ]] && continue
      signalled_run KILL "$call" "${seen[$call]}" 0
      if ((held_from >= 0 && i >= held_from && i <= held_to)); then
        signalled_run TERM "$call" "${seen[$call]}" 1
      fi
    done
  done
  echo "$runs $problems" >"$work/counts"
}

started=$SECONDS
for ((slot = 0; slot < jobs; slot++)); do
  worker "$slot" &
done
wait

runs=0 problems=0
for ((slot = 0; slot < jobs; slot++)); do
  read -r r p <"$scratch/w$slot/counts"
  ((runs += r, problems += p))
  [[ -s $scratch/w$slot/problems ]] && cat "$scratch/w$slot/problems"
done
echo "commands: ${#scenarios[@]}; signalled runs: $runs; problems: $problems"
echo "time: $((SECONDS - started)) s"
((problems == 0))

# What the system-call sweeps share, sourced by each: the check for strace, the scratch directory
# with the 200 directories that the base store names, and the readers of files and trace logs.
#
# Sets ravo (the absolute path of the binary in $1), jobs (SWEEP_JOBS, default 2), scratch, dirs
# and base_store; exits 125 when strace is missing or cannot trace here.

readonly k_locations=200

ravo=${1:?usage: $0 RAVO_BINARY}
ravo=$(realpath "$ravo")
jobs=${SWEEP_JOBS:-2}

source "$(dirname "${BASH_SOURCE[0]}")/../tools.sh"
need_tools strace
if ! strace -f -qq -o /dev/null true 2>/dev/null; then
  echo "strace cannot trace processes here" >&2
  exit 125
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ravo-sweep.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Other users (nobody, in the in-place runs) reach the directories too.
chmod 0755 "$scratch"
dirs=$scratch/dirs
mkdir -p "$dirs"/site{1..200}

# The store every command but the first starts from: 200 locations, a mark and a stack.
base_store='{"locations":{'
for ((i = 1; i <= k_locations; i++)); do
  ((i > 1)) && base_store+=','
  base_store+="\"site$i\":\"$dirs/site$i\""
done
base_store+="},\"mark\":\"$dirs/site7\",\"stack\":[\"$dirs/site1\",\"$dirs/site2\",\"$dirs/site3\"]}"

# Reads a whole file into the variable named $2 ("" when the file is missing), without a fork.
slurp() {
  local -n slurp_into=$2
  slurp_into=""
  [[ -e $1 ]] || return 0
  # shellcheck disable=SC2034 # slurp_into names the caller's variable.
  IFS= read -r -d '' slurp_into <"$1" || true
}

# The calls of a trace log, one per call, into the array named $2: the name, with ":2" added for
# a write to standard error. With a third argument, the array it names gets each call's line.
trace_calls() {
  local -n trace_into=$2
  trace_into=()
  if (($# > 2)); then
    local -n lines_into=$3
    lines_into=()
  fi
  local _pid rest
  while read -r _pid rest; do
    [[ $rest == +++* || $rest == ---* ]] && continue
    if [[ $rest == "write(2,"* ]]; then
      trace_into+=("write:2")
    else
      trace_into+=("${rest%%(*}")
    fi
    (($# > 2)) && lines_into+=("$rest")
  done <"$1"
}

# The index in the array named $1 of the first call that main makes: ravo makes sure of its
# standard descriptors, or sets its signal dispositions, first.
main_start() {
  local -n calls_of=$1
  local start=0
  while [[ ${calls_of[start]} != poll && ${calls_of[start]} != rt_sigaction ]]; do
    ((start++))
  done
  echo "$start"
}

#!/usr/bin/env bash
# Start-up benchmark of the shell functions: what the start-up line of README.md adds to each
# shell's start (the shell running its one line against the same shell running nothing), and
# what one `ravo go` through the function costs beyond running the binary itself. The functions
# are the ones that `cmake --install` writes, into a throwaway prefix; the shells start without
# their own start-up files (bash --norc, zsh -f, fish --no-config, elvish -norc) and run the
# line with -c, as a script, so that no terminal is needed. elvish's rc.elv would also load the
# completion script, which only an interactive shell does.
#
# Needs: hyperfine, python3, cmake and a release build (`cmake --build --preset release`).
#
# Environment: RAVO_BENCH_BUILD (the build directory, default build/release), RAVO_BENCH_SHELLS
# (default "bash zsh fish elvish dash mksh ksh busybox"; missing shells are left out),
# RAVO_BENCH_ROUNDS (default 3) and RAVO_BENCH_RUNS (hyperfine runs per command and round,
# default 40), RAVO_BENCH_OTHER (a directory of other functions, shell/ravo.* of another
# checkout, timed beside the installed ones).
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${RAVO_BENCH_BUILD:-$repo/build/release}
shells=${RAVO_BENCH_SHELLS:-"bash zsh fish elvish dash mksh ksh busybox"}
rounds=${RAVO_BENCH_ROUNDS:-3}
runs=${RAVO_BENCH_RUNS:-40}
other=${RAVO_BENCH_OTHER:-}

for tool in cmake hyperfine python3; do
  command -v "$tool" >/dev/null || { echo "bench/startup.sh: $tool is missing" >&2; exit 1; }
done
if [[ ! -x $build/ravo ]]; then
  echo "bench/startup.sh: no ravo in $build; build it first" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ravo-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# As the package build installs (every file), with its own list of installed files and record,
# so that the build directory's install_manifest.txt stays the developer's.
cmake --install "$build" --prefix "$prefix" --component Unspecified >/dev/null
data=$prefix/share/ravo
bin=$prefix/bin/ravo
home=$work/home
mkdir -p "$home" "$work/target" "$work/away" "$work/tmp"
mkdir -m 700 "$work/run"
HOME=$home "$bin" set t "$work/target" >/dev/null
if [[ -n $other ]]; then
  # The other functions with the install's placeholders filled in as the install would.
  mkdir -p "$work/other"
  for extension in bash zsh fish elv sh; do
    sed -e "s|@RAVO_BIN@|$bin|g" -e "s|@RAVO_DATADIR@|$prefix/share|g" \
      -e "s|@RAVO_ZSH_COMPLETION_DIR@|$prefix/share/zsh/site-functions|g" \
      "$other/ravo.$extension" >"$work/other/init.$extension"
  done
fi

# The commands of one shell, one per line: the bare shell, the shell with its start-up line
# (and with the other functions' line), then one `ravo go` through the function and one of the
# binary alone, each after the line. Prints nothing for a shell that is not installed.
commands() {
  local shell=$1 dir=$2 run nothing line go bare_go ext
  case $shell in
    bash) run='bash --norc --noprofile -c' nothing=: ext=bash ;;
    zsh) run='zsh -f -c' nothing=: ext=zsh ;;
    fish) run='fish --no-config -c' nothing=true ext=fish ;;
    elvish) run='elvish -norc -c' nothing=nop ext=elv ;;
    dash | mksh | ksh) run="$shell -c" nothing=: ext=sh ;;
    busybox) run='busybox sh -c' nothing=: ext=sh ;;
  esac
  command -v "${run%% *}" >/dev/null || return 0
  # The README's lines, which load the file only while it is there (elvish's takes ravo~ out of
  # the evaluated code, which a -c script cannot see otherwise).
  case $shell in
    bash | zsh) line="if [ -r $dir/init.$ext ]; then source $dir/init.$ext; fi" ;;
    fish) line="if test -r $dir/init.fish; source $dir/init.fish; end" ;;
    elvish) line="var ravo~ = \$nil; eval (try { slurp < $dir/init.elv } catch { put '' }) &on-end={|ns| set ravo~ = \$ns[ravo~] }" ;;
    *) line="if [ -r $dir/init.sh ]; then . $dir/init.sh; fi" ;;
  esac
  case $1 in
    elvish) go="cd $work/away; ravo go t > /dev/null" bare_go="cd $work/away; $bin go t > /dev/null" ;;
    *) go="cd $work/away; ravo go t >/dev/null" bare_go="cd $work/away; $bin go t >/dev/null" ;;
  esac
  printf '%s\n' "$run '$nothing'" "$run '$line'" "$run '$line; $go'" "$run '$line; $bare_go'"
}

results=$work/results
mkdir -p "$results"
for shell in $shells; do
  mapfile -t mine < <(commands "$shell" "$data")
  ((${#mine[@]} > 0)) || continue
  list=("${mine[@]}")
  if [[ -n $other ]]; then
    mapfile -t theirs < <(commands "$shell" "$work/other")
    list+=("${theirs[1]}" "${theirs[2]}")
  fi
  for round in $(seq "$rounds"); do
    echo "== $shell, round $round of $rounds" >&2
    env -i "PATH=$PATH" "HOME=$home" "LANG=C.UTF-8" "XDG_RUNTIME_DIR=$work/run" \
      "TMPDIR=$work/tmp" hyperfine -N --warmup 5 --runs "$runs" --style basic \
      --export-json "$results/$shell.$round.json" "${list[@]}" >&2
  done
done

python3 - "$results" "$shells" "$([[ -n $other ]] && echo yes || echo no)" <<'EOF'
import json, pathlib, statistics, sys
results, shells, other = pathlib.Path(sys.argv[1]), sys.argv[2].split(), sys.argv[3] == "yes"
head = ["shell", "without the line", "with the line", "added at start-up",
        "`ravo go` through the function", "the binary alone (~/.ravocmd)", "added per call"]
if other:
    head += ["with the other line", "added by it", "`ravo go` through the other"]
print("| " + " | ".join(head) + " |")
print("|" + "---|" * 1 + "---:|" * (len(head) - 1))
for shell in shells:
    times = {}
    for path in sorted(results.glob(f"{shell}.*.json")):
        for i, result in enumerate(json.loads(path.read_text())["results"]):
            times.setdefault(i, []).extend(result["times"])
    if not times:
        continue
    med = {i: statistics.median(t) * 1000 for i, t in times.items()}
    row = [shell] + [f"{med[i]:.2f} ms" for i in (0, 1)] + [f"{med[1] - med[0]:+.2f} ms"]
    row += [f"{med[i]:.2f} ms" for i in (2, 3)] + [f"{med[2] - med[3]:+.2f} ms"]
    if other:
        row += [f"{med[4]:.2f} ms", f"{med[4] - med[0]:+.2f} ms", f"{med[5]:.2f} ms"]
    print("| " + " | ".join(row) + " |")
EOF

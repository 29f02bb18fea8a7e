#!/usr/bin/env bash
# The shell wrappers in real shells: a fresh shell without user configuration loads the wrapper
# and travels to a table of hostile directory names, once plainly and once with a hostile set-up
# (set -u, CDPATH decoys, a `cd` alias and function, and no usable runtime or temporary
# directory). Checks the shell's own working directory after each step, that no name ever runs
# as code, and that the shell leaves nothing behind in its runtime and temporary directories.
#
# Usage: wrapper_test.sh SHELL RAVO_BINARY SOURCE_DIR
#   SHELL names a file of tests/shell/shells/ (tests/shell/shell.sh), which gives the
#   interpreter, the function and the script of checks in its language (its wrapper_checks, which
#   this test writes to a file in its temporary directory). Exits 125 when that shell is not
#   installed.
set -euo pipefail

source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/shell.sh"
start_shell_test "$@"
run=("${shell_run[@]}")

# Resolved physically, so that the shells' logical working directories compare equal to it.
root=$(mktemp -d "${TMPDIR:-/tmp}/ravo-wrapper-$shell.XXXXXX")
root=$(cd "$root" && pwd -P)
trap 'chmod -R u+w "$root" 2>/dev/null; rm -rf "$root"' EXIT
check=$root/check.$shell_function
wrapper_checks "$root" >"$check"
wrapper=$(function_file "$source_dir" "$ravo_bin" "$root") || exit 1

# The adversarial names: each must be reached as exactly this directory, and none may run.
names=(
  'with space'
  "it's"
  'say "hi"'
  'back\slash'
  'trailing\'
  '$(touch PWNED)'
  '`touch PWNED`'
  'a; touch PWNED'
  '#hash'
  '*'
  $'line\nbreak'
  $'trailing newline\n'
  $'tab\there'
  '-dash'
  '-'
  '+1'
  '~tilde'
  '=ls'
  '{a,b}'
  'ünïcødé ✓ 目录'
  "x\\'; touch PWNED; echo \\'"
  "''"
  'plain'
)

home=$root/home
base=$root/t
away=$root/away
cdpath=$root/cdpath
mkdir -p "$home" "$base" "$away" "$cdpath" "$root/gone" "$root/going"
env_vars=(
  "PATH=$PATH"
  "HOME=$home"
  "LANG=C.UTF-8"
  "TERM=dumb"
  "RAVO_BIN=$ravo_bin"
  "RAVO_T_WRAPPER=$wrapper"
  "RAVO_T_AWAY=$away"
  "RAVO_T_BASE=$base"
  "RAVO_T_CDPATH=$cdpath"
  "RAVO_T_GONE=$root/gone"
  "RAVO_T_GOING=$root/going"
  "RAVO_T_COUNT=${#names[@]}"
)
for i in "${!names[@]}"; do
  name=${names[$i]}
  mkdir -- "$base/$name"
  # A decoy of the same name on CDPATH: a relative move that consults CDPATH lands there.
  mkdir -- "$cdpath/$name"
  env_vars+=("RAVO_T_$i=$base/$name" "RAVO_N_$i=$name")
done

# A stand-in binary that travels with the real one and then removes the target, as a directory
# may go between the binary's run and the shell's cd.
going=$root/going-ravo
printf '#!/bin/sh\n"$RAVO_T_REAL_BIN" "$@"\ns=$?\nrmdir -- "$RAVO_T_GOING"\nexit "$s"\n' >"$going"
chmod +x "$going"
env_vars+=("RAVO_T_REAL_BIN=$ravo_bin" "RAVO_T_GOING_BIN=$going")

# Moves that ravo never hands over: the wrapper must refuse each without running any of it. A
# stand-in binary writes the file named by RAVO_T_FAKE where the function has the binary write
# its move (through the descriptor itself, as the binary does, when that is /dev/fd/3) and exits
# 0.
fake=$root/fake-ravo
cat >"$fake" <<'EOF'
#!/bin/sh
if [ "$RAVO_COMMAND_FILE" = /dev/fd/3 ]; then
  cat -- "$RAVO_T_FAKE" >&3
else
  cat -- "$RAVO_T_FAKE" >"$RAVO_COMMAND_FILE"
fi
EOF
chmod +x "$fake"
bad=(
  $'cd $(touch PWNED)\n\n'
  $'cd `touch PWNED`\n\n'
  $'cd \'a\'b\'\n\n'
  $'cd \'unterminated\n\n'
  $'cd a;touch PWNED\n\n'
  $'touch PWNED\n\n'
  $'cd /\ntouch PWNED\n\n'
  $'cd /\n\ntouch PWNED\n'
  $'cd \'x\'\\\'\'; touch PWNED; echo \'\\\'\'\n\n'
  $'cd \'/\'"\'"\'\n\n'
  $'cd /\n'
  $'cd  /\n\n'
  $'cd \n\n'
  # An empty target names no directory (fish would take `cd ''` for `cd /`).
  $'cd \'\'\n\n'
  # A bare quote inside the quotes: a lax reading would land in the existing directory "it's".
  "cd '$base/it's'"$'\n\n'
  # A space outside quotes, which ravo always quotes: a lax reading would land in "with space".
  "cd $base/with space"$'\n\n'
)
# NUL bytes (written as \x01, since bash cannot hold a NUL in a string), which a lax reading
# drops or stops at, landing in "plain" or "with space". Some shells (bash, dash, mksh and
# busybox) drop them from a command substitution before the function sees the text, so only the
# binary (which never writes one) keeps them out there; the other shells refuse them.
if ((!shell_drops_nul)); then
  bad+=(
    "cd $base/pl"$'\x01'"ain"$'\n\n'
    "cd '$base/with"$'\x01'" space'"$'\n\n'
    "cd $base/plain"$'\x01\n\n'
  )
fi
# For a shell that takes the move as a link (RAVO_MOVE_LINK): a stand-in that puts what
# RAVO_T_FAKE_KIND names there instead of a link to a directory, and exits 0.
link_fake=$root/link-fake-ravo
cat >"$link_fake" <<'EOF'
#!/bin/sh
mkdir -m 700 -p -- "${RAVO_MOVE_LINK%/*}"
case $RAVO_T_FAKE_KIND in
  file) : >"$RAVO_MOVE_LINK" ;;
  dangling-link) ln -s -- "$RAVO_T_BASE/no such directory" "$RAVO_MOVE_LINK" ;;
  link-to-file) ln -s -- "$RAVO_T_FILE" "$RAVO_MOVE_LINK" ;;
esac
EOF
chmod +x "$link_fake"
: >"$root/a-file"
env_vars+=("RAVO_T_LINK_FAKE_BIN=$link_fake" "RAVO_T_FILE=$root/a-file")
env_vars+=("RAVO_T_FAKE_BIN=$fake" "RAVO_T_BAD_COUNT=${#bad[@]}")
for k in "${!bad[@]}"; do
  printf '%s' "${bad[$k]}" | tr '\001' '\000' >"$root/bad-$k"
  env_vars+=("RAVO_T_BAD_$k=$root/bad-$k")
done
# One well-formed file through the same stand-in, so the refusals above cannot pass by accident.
quoted=${names[1]//\'/\'\\\'\'}
printf "cd '%s'\n\n" "$base/$quoted" >"$root/good"
env_vars+=("RAVO_T_GOOD=$root/good" "RAVO_T_GOOD_DIR=$base/${names[1]}")

status=0
home_copy "$home" "$wrapper"
for mode in table hostile; do
  echo "== $shell, $mode"
  rm -f "$home/.ravo.json" "$home/.ravocmd"
  rmdir "$root/gone" "$root/going" 2>/dev/null || true
  mkdir -p "$root/gone" "$root/going"
  log=$root/log-$mode
  # The function needs no directory: in the table run the runtime and temporary directories
  # are one private directory, which must stay empty; in the hostile run neither exists.
  runtime=$root/runtime-$mode
  mkdir -m 700 "$runtime"
  if [[ $mode == table ]]; then
    mode_vars=("XDG_RUNTIME_DIR=$runtime" "TMPDIR=$runtime")
  else
    mode_vars=("XDG_RUNTIME_DIR=$root/no-such-dir" "TMPDIR=$root/no-such-dir")
  fi
  # The shell starts in the away directory, with nothing of this environment but the above.
  if (cd "$away" && env -i "${env_vars[@]}" "${mode_vars[@]}" "RAVO_T_RUNTIME=$runtime" \
    "${run[@]}" "$check" "$mode") >"$log" 2>&1; then
    :
  else
    status=1
  fi
  cat "$log"
  if ! grep -q '^# completed [0-9]* checks$' "$log"; then
    echo "not ok - the $mode run stopped before its end"
    status=1
  fi
  left=$( (find "$runtime" -mindepth 1 -print
    find "$home" -mindepth 1 -maxdepth 1 -name '*ravo*' ! -name .ravo.json ! -name .ravo.json.lock \
      -print) | sort)
  if [[ -n $left ]]; then
    echo "not ok - the shell left behind: $left"
    status=1
  fi
  if grep -q '^# an earlier exit trap is set$' "$log" &&
    ! grep -q '^# the earlier exit trap ran$' "$log"; then
    echo "not ok - the exit trap that the shell had before the wrapper did not run"
    status=1
  fi
  if grep -q '^not ok' "$log"; then
    status=1
  fi
  pwned=$(find "$root" -name PWNED -print 2>/dev/null || true)
  if [[ -n $pwned ]]; then
    echo "not ok - a directory name or command file ran as code: $pwned"
    status=1
  fi
done
exit "$status"

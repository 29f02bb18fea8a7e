#!/usr/bin/env bash
# The README's install, run first, and its uninstall, run last, around every test that installs
# the build (ctest's fixture "readme_install"): the uninstall must still remove what the install
# put in place once the rest of the suite has run, and so must every test leave the build
# directory's record of the last install (install_manifest.txt, install_prefix.txt and
# install_directories.txt) as it found it. The home is a throwaway one whose path holds spaces, a
# quote and non-ASCII letters, as a home directory may.
#
#   setup      puts the developer's own record aside (in STATE), runs the README's install
#              command into the throwaway ~/.local, and writes a script of shell-complete for
#              every shell into ~/.local/share/ravo, which the uninstall must keep
#   man        in every shell the README's start-up line succeeds and prints nothing, and after
#              it man finds ravo(1) with PATH and MANPATH as a new user has them; exits 125
#              when man or a shell is missing
#   uninstall  runs the README's uninstall command and checks that it removed every file and
#              every directory that the install created and nothing else, that the start-up
#              lines now do nothing in every shell, then puts the developer's record back
#
# Usage: readme_install.sh setup|man|uninstall BUILD_DIR SOURCE_DIR STATE_DIR
set -uo pipefail
source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/shell.sh"

if (($# != 4)); then
  echo "usage: $0 setup|man|uninstall BUILD_DIR SOURCE_DIR STATE_DIR" >&2
  exit 2
fi
step=$1
build_dir=$(cd "$2" && pwd -P)
source_dir=$(cd "$3" && pwd -P)
state=$4
records=(install_manifest.txt install_prefix.txt install_directories.txt)
home="$state/u 2/it's hömé"
local_dir=$home/.local

# The developer's record goes to $state/saved, and comes back from there.
restore_records() {
  local record
  for record in "${records[@]}"; do
    if [[ -e $state/saved/$record ]]; then
      cp -p "$state/saved/$record" "$build_dir/$record"
    else
      rm -f "$build_dir/$record"
    fi
  done
}

# A README command (from one of its command lines), with build/release replaced by the build
# directory under test.
readme_command() {
  local line
  line=$(sed -n "s/^    .*\\($1\\).*\$/\\1/p" "$source_dir/README.md" | head -n 1)
  if [[ -z $line ]]; then
    echo "README.md has no line '$1'" >&2
    return 1
  fi
  printf '%s\n' "${line//build\/release/\"\$1\"}"
}

# The start-up line of a shell from the README's set-up table.
readme_line() {
  # A "|" in a table's cell is written "\|".
  sed -n "s/^| $1 | .* | \`\\(.*\\)\` |\$/\\1/p" "$source_dir/README.md" | sed 's/\\|/|/g'
}

# Runs a shell as a new user would start it: a home, the usual PATH, no MANPATH.
fresh() {
  env -i "PATH=/usr/local/bin:/usr/bin:/bin" "HOME=$home" "LANG=C.UTF-8" "TERM=dumb" "$@"
}

# The shells (tests/shell/shells/), and how each runs LINE and then COMMAND, as
# `run SHELL LINE COMMAND` does.
mapfile -t shells < <(shells_in man)
run() {
  load_shell "$1"
  local cache=()
  [[ -z $shell_cache_variable ]] || cache=("$shell_cache_variable=$home/.shell-cache")
  # Not indented: in a shell whose lines are Python, indentation is code.
  fresh "${cache[@]}" "${shell_run[@]}" -c "$2
$3"
}
# The start-up line of SHELL from the README.
line_of() {
  load_shell "$1"
  readme_line "$shell_readme_row"
}

case $step in
  setup)
    mkdir -p "$state"
    # A stash left by a run that stopped before its uninstall is the developer's record.
    if [[ -d $state/saved ]]; then
      restore_records
    fi
    rm -rf "$state"
    mkdir -p "$state/saved" "$local_dir/bin"
    for record in "${records[@]}"; do
      if [[ -e $build_dir/$record ]]; then
        cp -p "$build_dir/$record" "$state/saved/"
      fi
    done
    # Another program's file in a directory that was there before the install.
    : >"$local_dir/bin/other-program"
    install_line=$(readme_command 'cmake --install build\/release --prefix ~\/.local') || exit 1
    out=$(HOME=$home bash -c "$install_line" bash "$build_dir" 2>&1)
    report "the README's install command" $? "$(tail -5 <<<"$out")"
    cp "$build_dir/install_manifest.txt" "$state/manifest.installed"
    [[ $(grep -c "" "$state/manifest.installed") -ge 12 ]]
    report "the install lists what it put in place" $?
    mapfile -t completion < <(completion_shells "$local_dir/bin/ravo")
    ((${#completion[@]} > 0)) || exit 1
    for shell in "${completion[@]}"; do
      (cd "$home" && fresh "$local_dir/bin/ravo" shell-complete --shell "$shell" >/dev/null)
      report "shell-complete --shell $shell writes into ~/.local/share/ravo" $?
    done
    find "$local_dir/share/ravo" -maxdepth 1 -type f ! -name 'init.*' | sort >"$state/scripts"
    [[ $(grep -c "" "$state/scripts") == "${#completion[@]}" ]]
    report "${#completion[@]} scripts of shell-complete beside the functions" $? \
      "$(cat "$state/scripts")"
    ;;

  man)
    need_tools man
    for shell in "${shells[@]}"; do
      load_shell "$shell"
      need_tools "${shell_run[0]}"
    done
    page=$local_dir/share/man/man1/ravo.1
    for shell in "${shells[@]}"; do
      line=$(line_of "$shell")
      out=$(run "$shell" "$line" '' 2>&1)
      report "$shell: '$line' succeeds and prints nothing" "$([[ $? == 0 && -z $out ]]; echo $?)" \
        "$out"
      out=$(run "$shell" "$line" 'man -w ravo' 2>&1)
      [[ $out == "$page" ]]
      report "$shell: after '$line', man finds ravo(1)" $? "$out"
    done
    ;;

  uninstall)
    if [[ ! -d $state/saved ]]; then
      echo "no install of readme_install.sh setup to remove"
      exit 1
    fi
    uninstall_line=$(readme_command 'cmake --build build\/release --target uninstall') || exit 1
    out=$(bash -c "$uninstall_line" bash "$build_dir" 2>&1)
    report "the README's uninstall command, after the rest of the suite" $? "$(tail -5 <<<"$out")"
    left=()
    while IFS= read -r file; do
      if [[ -e $file || -L $file ]]; then
        left+=("$file")
      fi
    done <"$state/manifest.installed"
    ((${#left[@]} == 0))
    report "the uninstall removes every file that the install put in place" $? "${left[*]}"
    # What stays: the other program's file and the scripts of shell-complete, in the directories
    # that hold them; every directory that the install created and left empty is gone.
    expected=$( (printf '%s\n' "$local_dir/bin" "$local_dir/bin/other-program" "$local_dir/share" \
      "$local_dir/share/ravo"
      cat "$state/scripts") | sort)
    found=$(find "$local_dir" -mindepth 1 | sort)
    [[ $found == "$expected" ]]
    report "the uninstall leaves only the other program's file and the scripts of shell-complete" \
      $? "$(diff <(echo "$expected") <(echo "$found") | grep '^[<>]' | tr '\n' ' ')"
    # Each shell's start-up line does nothing now that its file is gone.
    for shell in "${shells[@]}"; do
      load_shell "$shell"
      has_tool "${shell_run[0]}" || continue
      line=$(line_of "$shell")
      out=$(run "$shell" "$line" 'echo "after the line"' 2>&1)
      [[ $out == "after the line" ]]
      report "$shell: '$line' does nothing once the file is gone" $? "$out"
    done
    restore_records
    rm -rf "$state"
    ;;

  *)
    echo "usage: $0 setup|man|uninstall BUILD_DIR SOURCE_DIR STATE_DIR" >&2
    exit 2
    ;;
esac
((failures == 0))

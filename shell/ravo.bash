# ravo for bash: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.bashrc:
#
#   source /usr/local/share/ravo/init.bash
#
# The binary writes each move into a command file as one line, `cd WORD`, where WORD is either a
# bare path or a path in POSIX single quotes with each quote written as '\''. The file is read
# here rather than sourced, so neither CDPATH, nor `set -u`, nor a `cd` alias or function of the
# user's can change where the shell lands. RAVO_BIN, when set, names the binary to run instead of
# the installed one.
#
# Each shell has a command file of its own, so that shells running ravo at the same moment never
# take each other's move: it lies in a private directory that loading this file makes (in
# $XDG_RUNTIME_DIR, or else in the temporary directory) and that the shell's exit removes, and
# the binary learns its path from RAVO_COMMAND_FILE. The binary replaces the file on every run,
# so a directory, not the file alone, keeps it out of other users' reach.

# The installed binary; the install step fills in its path.
__ravo_installed_bin='@RAVO_BIN@'

# Empties the command file $1 and moves the shell to the directory that it named. Fails with 1
# when the file is not a command that ravo writes, or with the status of a failed cd.
__ravo_apply_command_file() {
  local content='' word='' inner='' target='' quote="'\\''"
  # The file holds no NUL byte, so read takes all of it, trailing line feeds included; it
  # reports end of file with status 1.
  IFS= read -r -d '' content <"$1" || true
  # Emptied by the shell itself, where removing it would start a process on every move.
  : >|"$1"
  if [[ $content != 'cd '*$'\n\n' ]]; then
    printf 'ravo: ignoring an unexpected %s\n' "$1" >&2
    return 1
  fi
  word=${content#cd }
  word=${word%$'\n\n'}
  if [[ ${#word} -ge 2 && $word == \'*\' ]]; then
    inner=${word:1:${#word}-2}
    # Inside the quotes a quote can only appear as the four characters '\''.
    if [[ ${inner//"$quote"/} == *\'* ]]; then
      printf 'ravo: ignoring an unexpected %s\n' "$1" >&2
      return 1
    fi
    target=${inner//"$quote"/\'}
  elif [[ -n $word && $word != *[!A-Za-z0-9_@%+=:,./-]* ]]; then
    target=$word
  else
    printf 'ravo: ignoring an unexpected %s\n' "$1" >&2
    return 1
  fi
  # "./" keeps a relative target relative to the working directory: cd would search CDPATH first.
  if [[ $target != /* ]]; then
    target=./$target
  fi
  builtin cd -- "$target"
}

# Makes this shell's directory for its command file, in $XDG_RUNTIME_DIR when that is set and
# usable, else in the temporary directory. mktemp makes it with mode 0700 under a name that
# nobody can take first.
__ravo_make_command_dir() {
  local base='' dir=''
  for base in ${XDG_RUNTIME_DIR:+"$XDG_RUNTIME_DIR"} "${TMPDIR:-/tmp}"; do
    if dir=$(command mktemp -d -- "$base/ravo.XXXXXXXXXX" 2>/dev/null) && [[ -n $dir ]]; then
      if [[ $dir != /* ]]; then
        dir=$PWD/$dir
      fi
      __ravo_command_dir=$dir
      return 0
    fi
  done
  __ravo_command_dir=''
  printf 'ravo: cannot make a directory for the command file in %s: this shell will not move\n' \
    "${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR or }${TMPDIR:-/tmp}" >&2
  return 1
}

# Whether this shell's directory is still its own: a cleaner of temporary files may have
# removed it, and someone else may have made one of that name since.
__ravo_command_dir_ok() {
  [[ -n ${__ravo_command_dir-} && -d $__ravo_command_dir && ! -L $__ravo_command_dir &&
    -O $__ravo_command_dir ]]
}

__ravo_remove_command_dir() {
  if __ravo_command_dir_ok; then
    command rm -rf -- "$__ravo_command_dir"
  fi
}

function ravo {
  local __ravo_bin=${RAVO_BIN:-$__ravo_installed_bin}
  local __ravo_file=''
  local __ravo_status=0
  if ! __ravo_command_dir_ok && ! __ravo_make_command_dir; then
    command "$__ravo_bin" "$@"
    return
  fi
  __ravo_file=$__ravo_command_dir/command
  # A move that an interrupted call left is not this call's: help, version and usage errors end
  # before the binary itself would remove it.
  if [[ -s $__ravo_file ]]; then
    : >|"$__ravo_file"
  fi
  RAVO_COMMAND_FILE=$__ravo_file command "$__ravo_bin" "$@" || __ravo_status=$?
  if [[ -s $__ravo_file ]]; then
    __ravo_apply_command_file "$__ravo_file" || {
      local __ravo_cd_status=$?
      # The binary's own failure says more than the failed move.
      if ((__ravo_status == 0)); then
        __ravo_status=$__ravo_cd_status
      fi
    }
  fi
  return "$__ravo_status"
}

# Loaded again (a re-read ~/.bashrc), the shell keeps the directory that it has.
if ! __ravo_command_dir_ok; then
  __ravo_make_command_dir
fi
# The directory goes when the shell exits, before whatever the shell's exit trap already did.
__ravo_exit_trap=$(trap -p EXIT)
if [[ $__ravo_exit_trap != *__ravo_remove_command_dir* ]]; then
  __ravo_exit_trap=${__ravo_exit_trap#'trap -- '}
  __ravo_exit_trap=${__ravo_exit_trap%' EXIT'}
  eval "__ravo_exit_trap=${__ravo_exit_trap:-''}"
  trap -- "__ravo_remove_command_dir${__ravo_exit_trap:+
$__ravo_exit_trap}" EXIT
fi
unset __ravo_exit_trap

# Completion for ravo, unless bash-completion has already loaded it.
if ! complete -p ravo >/dev/null 2>&1 &&
  [[ -r '@RAVO_DATADIR@/bash-completion/completions/ravo' ]]; then
  source '@RAVO_DATADIR@/bash-completion/completions/ravo' || true
fi

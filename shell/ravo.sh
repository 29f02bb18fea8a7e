# ravo for POSIX sh (dash, mksh, ksh, busybox sh): the `ravo` command runs the ravo binary, then
# moves this shell to the directory that the binary travelled to. Load it from the start-up file
# of an interactive shell (the file named by ENV, such as ~/.shrc; ~/.mkshrc for mksh):
#
#   . /usr/local/share/ravo/init.sh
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
#
# POSIX sh has no local variables (ksh gives none to functions of this form), so the functions
# keep their state in variables named __ravo_*.

# The installed binary; the install step fills in its path.
__ravo_installed_bin='@RAVO_BIN@'

# Empties the command file $1 and moves the shell to the directory that it named. Fails with 1
# when the file is not a command that ravo writes, or with the status of a failed cd.
__ravo_apply_command_file() {
  __ravo_nl='
'
  # Line by line, trailing line feeds included: the last read stops at the end of the file and
  # leaves what follows the last line feed, if anything, in __ravo_line.
  __ravo_content=''
  __ravo_line=''
  while IFS= read -r __ravo_line; do
    __ravo_content=$__ravo_content$__ravo_line$__ravo_nl
    __ravo_line=''
  done <"$1"
  __ravo_content=$__ravo_content$__ravo_line
  # Emptied by the shell itself, where removing it would start a process on every move. The
  # braces matter in ksh 93u+m: a builtin's own redirection, in a function whose output is
  # redirected inside $(...), loses the output of the commands after it there.
  { :; } >|"$1"
  case $__ravo_content in
    "cd "*"$__ravo_nl$__ravo_nl") ;;
    *)
      printf 'ravo: ignoring an unexpected %s\n' "$1" >&2
      return 1
      ;;
  esac
  __ravo_word=${__ravo_content#cd }
  __ravo_word=${__ravo_word%"$__ravo_nl$__ravo_nl"}
  __ravo_target=''
  case $__ravo_word in
    "'"*"'")
      if [ "$__ravo_word" = "'" ]; then
        printf 'ravo: ignoring an unexpected %s\n' "$1" >&2
        return 1
      fi
      __ravo_rest=${__ravo_word#"'"}
      __ravo_rest=${__ravo_rest%"'"}
      # Inside the quotes a quote can only appear as the four characters '\'', which stand for
      # one quote.
      while :; do
        case $__ravo_rest in
          *"'"*) ;;
          *) break ;;
        esac
        __ravo_target=$__ravo_target${__ravo_rest%%"'"*}
        __ravo_rest=${__ravo_rest#*"'"}
        case $__ravo_rest in
          "\\''"*) ;;
          *)
            printf 'ravo: ignoring an unexpected %s\n' "$1" >&2
            return 1
            ;;
        esac
        __ravo_target=$__ravo_target"'"
        __ravo_rest=${__ravo_rest#"\\''"}
      done
      __ravo_target=$__ravo_target$__ravo_rest
      ;;
    '' | *[!ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-]*)
      # Letters spelled out: a range such as A-Z may take in other letters in some locales.
      printf 'ravo: ignoring an unexpected %s\n' "$1" >&2
      return 1
      ;;
    *)
      __ravo_target=$__ravo_word
      ;;
  esac
  # "./" keeps a relative target relative to the working directory: cd would search CDPATH first.
  case $__ravo_target in
    /*) ;;
    *) __ravo_target=./$__ravo_target ;;
  esac
  # `command` passes over a cd function; the backslash keeps an alias named command unexpanded,
  # and cd is no alias when it is not the first word.
  \command cd -- "$__ravo_target"
}

# Makes this shell's directory for its command file, in $XDG_RUNTIME_DIR when that is set and
# usable, else in the temporary directory. mktemp makes it with mode 0700 under a name that
# nobody can take first.
__ravo_make_command_dir() {
  __ravo_command_dir=''
  for __ravo_base in ${XDG_RUNTIME_DIR:+"$XDG_RUNTIME_DIR"} "${TMPDIR:-/tmp}"; do
    if __ravo_dir=$(\command mktemp -d -- "$__ravo_base/ravo.XXXXXXXXXX" 2>/dev/null) &&
      [ -n "$__ravo_dir" ]; then
      case $__ravo_dir in
        /*) ;;
        *) __ravo_dir=$PWD/$__ravo_dir ;;
      esac
      __ravo_command_dir=$__ravo_dir
      return 0
    fi
  done
  printf 'ravo: cannot make a directory for the command file in %s: this shell will not move\n' \
    "${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR or }${TMPDIR:-/tmp}" >&2
  return 1
}

# Whether this shell's directory is still its own: a cleaner of temporary files may have
# removed it, and someone else may have made one of that name since.
__ravo_command_dir_ok() {
  [ -n "${__ravo_command_dir-}" ] && [ -d "$__ravo_command_dir" ] &&
    [ ! -L "$__ravo_command_dir" ] && [ -O "$__ravo_command_dir" ]
}

__ravo_remove_command_dir() {
  if __ravo_command_dir_ok; then
    \command rm -rf -- "$__ravo_command_dir"
  fi
}

ravo() {
  __ravo_bin=${RAVO_BIN:-$__ravo_installed_bin}
  __ravo_status=0
  if ! __ravo_command_dir_ok && ! __ravo_make_command_dir; then
    \command "$__ravo_bin" "$@"
    return
  fi
  __ravo_file=$__ravo_command_dir/command
  # A move that an interrupted call left is not this call's: help, version and usage errors end
  # before the binary itself would remove it.
  if [ -s "$__ravo_file" ]; then
    { :; } >|"$__ravo_file"
  fi
  RAVO_COMMAND_FILE=$__ravo_file \command "$__ravo_bin" "$@" || __ravo_status=$?
  if [ -s "$__ravo_file" ]; then
    # The binary's own failure says more than the failed move.
    __ravo_apply_command_file "$__ravo_file" || {
      __ravo_cd_status=$?
      if [ "$__ravo_status" -eq 0 ]; then
        __ravo_status=$__ravo_cd_status
      fi
    }
  fi
  return "$__ravo_status"
}

# Loaded again (a re-read start-up file), the shell keeps the directory that it has.
if ! __ravo_command_dir_ok; then
  __ravo_make_command_dir
fi

# The directory goes when the shell exits, before whatever the shell's exit trap already did.
# Only dash and mksh cannot show their traps to a command substitution, so `trap` writes them
# into the directory; each line it prints is a `trap -- ACTION CONDITION` command that this
# shell reads back, run here with the prefix replaced so that only the EXIT action is kept.
__ravo_trap_seen() {
  case $2 in
    EXIT | 0) __ravo_exit_trap=$1 ;;
  esac
}
if __ravo_command_dir_ok; then
  __ravo_exit_trap=''
  trap >"$__ravo_command_dir/traps"
  eval "$(\command sed 's/^trap -- /__ravo_trap_seen /' "$__ravo_command_dir/traps")"
  \command rm -f -- "$__ravo_command_dir/traps"
  case $__ravo_exit_trap in
    *__ravo_remove_command_dir*) ;;
    *)
      trap "__ravo_remove_command_dir${__ravo_exit_trap:+
$__ravo_exit_trap}" EXIT
      ;;
  esac
  unset __ravo_exit_trap
fi

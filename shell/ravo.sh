# ravo for POSIX sh (dash, mksh, ksh, busybox sh): the `ravo` command runs the ravo binary, then
# moves this shell to the directory that the binary travelled to. Load it from the start-up file
# of an interactive shell (the file named by ENV, such as ~/.shrc; ~/.mkshrc for mksh):
#
#   @RAVO_LOAD_LINE@
#
# The binary hands each move over as one line, `cd WORD`, and an empty line, where WORD is either
# a bare path or a path in POSIX single quotes with each quote written as '\''. The move comes
# through a pipe, never a file: RAVO_COMMAND_FILE=/dev/fd/3, for the binary alone, has it written
# to descriptor 3, the pipe of a command substitution (ksh93 gives it a file that has no name),
# while the binary's own output goes to the function's standard output through descriptor 4.
# With nothing on disk, no other user can replace, plant or read anything on the way, shells
# never take each other's move, nothing is left behind however the shell ends, and loading this
# file starts no process. The move is read here rather than run, so neither CDPATH, nor `set -u`,
# nor a `cd` alias or function of the user's can change where the shell lands. RAVO_BIN, when
# set, names the binary to run instead of the installed one.
#
# POSIX sh has no local variables (ksh gives none to functions of this form), so the functions
# keep their state in variables named __ravo_*.

# The installed binary; the install step fills in its path.
__ravo_installed_bin='@RAVO_BIN@'

# Sets __ravo_target to the directory that the move $1 names. Fails when $1 is not a move that
# ravo writes.
__ravo_read_move() {
  __ravo_nl='
'
  __ravo_target=''
  case $1 in
    "cd "*"$__ravo_nl$__ravo_nl") ;;
    *) return 1 ;;
  esac
  __ravo_word=${1#cd }
  __ravo_word=${__ravo_word%"$__ravo_nl$__ravo_nl"}
  case $__ravo_word in
    # At least one character between the quotes: an empty pair names no directory.
    "'"?*"'")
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
          *) return 1 ;;
        esac
        __ravo_target=$__ravo_target"'"
        __ravo_rest=${__ravo_rest#"\\''"}
      done
      __ravo_target=$__ravo_target$__ravo_rest
      ;;
    '' | *[!ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-]*)
      # Letters spelled out: a range such as A-Z may take in other letters in some locales.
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
}

ravo() {
  __ravo_bin=${RAVO_BIN:-$__ravo_installed_bin}
  __ravo_cd_status=0
  # The binary's exit status follows the move in the same pipe: a command substitution drops
  # the line feeds that end the move, and the status after them shows that it came whole. The
  # && and || keep `set -e` from cutting the substitution short.
  {
    __ravo_out=$(RAVO_COMMAND_FILE=/dev/fd/3 \command "$__ravo_bin" "$@" 3>&1 1>&4 4>&- &&
      \command printf 0 || \command printf '%s' "$?")
  } 4>&1 || return
  __ravo_nl='
'
  __ravo_status=${__ravo_out##*"$__ravo_nl"}
  __ravo_out=${__ravo_out%"$__ravo_status"}
  case $__ravo_status in
    '' | *[!0123456789]*)
      printf 'ravo: not moving: %s handed over no move that ravo writes\n' "$__ravo_bin" >&2
      return 1
      ;;
  esac
  if [ -z "$__ravo_out" ]; then
    return "$__ravo_status"
  fi
  if ! __ravo_read_move "$__ravo_out"; then
    printf 'ravo: not moving: %s handed over no move that ravo writes\n' "$__ravo_bin" >&2
    # The binary's own failure says more than the refused move.
    if [ "$__ravo_status" -eq 0 ]; then
      __ravo_status=1
    fi
    return "$__ravo_status"
  fi
  # `command` passes over a cd function; the backslash keeps an alias named command unexpanded,
  # and cd is no alias when it is not the first word.
  \command cd -- "$__ravo_target" || __ravo_cd_status=$?
  if [ "$__ravo_status" -eq 0 ]; then
    __ravo_status=$__ravo_cd_status
  fi
  return "$__ravo_status"
}

# @RAVO_INSTALL_PART@
# What an install adds to the function: the manual page that it put in place (these shells have
# no completion of a command's arguments).

# man looks for pages beside the directories of PATH, which need not hold this install's bin: the
# manual page's directory goes first in MANPATH, whose empty last entry keeps man's own search
# path after it.
if [ -d '@RAVO_MANDIR@' ]; then
  case :${MANPATH-}: in
    *:'@RAVO_MANDIR@':*) ;;
    *)
      MANPATH='@RAVO_MANDIR@':${MANPATH-}
      export MANPATH
      ;;
  esac
fi

# ravo for bash: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.bashrc:
#
#   @RAVO_LOAD_LINE@
#
# The binary hands each move over as one line, `cd WORD`, and an empty line, where WORD is either
# a bare path or a path in POSIX single quotes with each quote written as '\''. The move comes
# through a pipe, never a file: RAVO_COMMAND_FILE=/dev/fd/3, for the binary alone, has it written
# to descriptor 3, the pipe of a command substitution, while the binary's own output goes to the
# function's standard output through descriptor 4. With nothing on disk, no other user can
# replace, plant or read anything on the way, shells never take each other's move, nothing is
# left behind however the shell ends, and loading this file starts no process. The move is read
# here rather than run, so neither CDPATH, nor `set -u`, nor a `cd` alias or function of the
# user's can change where the shell lands. RAVO_BIN, when set, names the binary to run instead
# of the installed one.

# The installed binary; the install step fills in its path.
__ravo_installed_bin='@RAVO_BIN@'

# Sets __ravo_target to the directory that the move $1 names. Fails when $1 is not a move that
# ravo writes.
__ravo_read_move() {
  local word='' inner='' quote="'\\''"
  __ravo_target=''
  if [[ $1 != 'cd '*$'\n\n' ]]; then
    return 1
  fi
  word=${1#cd }
  word=${word%$'\n\n'}
  if [[ ${#word} -ge 3 && $word == \'*\' ]]; then
    inner=${word:1:${#word}-2}
    # Inside the quotes a quote can only appear as the four characters '\''.
    if [[ ${inner//"$quote"/} == *\'* ]]; then
      return 1
    fi
    __ravo_target=${inner//"$quote"/\'}
  elif [[ -n $word && $word != *[!A-Za-z0-9_@%+=:,./-]* ]]; then
    __ravo_target=$word
  else
    return 1
  fi
  # "./" keeps a relative target relative to the working directory: cd would search CDPATH first.
  if [[ $__ravo_target != /* ]]; then
    __ravo_target=./$__ravo_target
  fi
}

function ravo {
  local __ravo_bin=${RAVO_BIN:-$__ravo_installed_bin}
  local __ravo_out='' __ravo_status='' __ravo_target='' __ravo_cd_status=0
  # The binary's exit status follows the move in the same pipe: a command substitution drops
  # the line feeds that end the move, and the status after them shows that it came whole. The
  # && and || keep `set -e` and an ERR trap from cutting the substitution short.
  {
    __ravo_out=$(RAVO_COMMAND_FILE=/dev/fd/3 command "$__ravo_bin" "$@" 3>&1 1>&4 4>&- &&
      builtin printf 0 || builtin printf '%s' "$?")
  } 4>&1 || return
  __ravo_status=${__ravo_out##*$'\n'}
  __ravo_out=${__ravo_out%"$__ravo_status"}
  if [[ -z $__ravo_status || $__ravo_status == *[!0-9]* ]]; then
    printf 'ravo: not moving: %s handed over no move that ravo writes\n' "$__ravo_bin" >&2
    return 1
  fi
  if [[ -z $__ravo_out ]]; then
    return "$__ravo_status"
  fi
  if ! __ravo_read_move "$__ravo_out"; then
    printf 'ravo: not moving: %s handed over no move that ravo writes\n' "$__ravo_bin" >&2
    # The binary's own failure says more than the refused move.
    if ((__ravo_status == 0)); then
      __ravo_status=1
    fi
    return "$__ravo_status"
  fi
  builtin cd -- "$__ravo_target" || __ravo_cd_status=$?
  if ((__ravo_status == 0)); then
    __ravo_status=$__ravo_cd_status
  fi
  return "$__ravo_status"
}

# @RAVO_INSTALL_PART@
# What an install adds to the function: the completion and the manual page that it put in place.
# The script that `ravo shell-complete` writes holds its own completion here instead.

# Completion for ravo, unless bash-completion has already loaded it.
if ! complete -p ravo >/dev/null 2>&1 &&
  [[ -r '@RAVO_DATADIR@/bash-completion/completions/ravo' ]]; then
  source '@RAVO_DATADIR@/bash-completion/completions/ravo' || true
fi

# man looks for pages beside the directories of PATH, which need not hold this install's bin: the
# manual page's directory goes first in MANPATH, whose empty last entry keeps man's own search
# path after it.
if [[ -d '@RAVO_MANDIR@' && :${MANPATH-}: != *:'@RAVO_MANDIR@':* ]]; then
  export MANPATH='@RAVO_MANDIR@':${MANPATH-}
fi

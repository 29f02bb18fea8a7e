# ravo for zsh: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.zshrc:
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
typeset -g __ravo_installed_bin='@RAVO_BIN@'

# Runs the binary with the arguments given and sets __ravo_status to its exit status and REPLY
# to the directory of the move that it handed over, or to '' when it made none. Fails, saying
# so, when what it handed over is not a move that ravo writes.
function __ravo_run {
  # The user's options (ksh arrays, unset checks, glob flavours) stay outside this function.
  emulate -L zsh
  local bin="${RAVO_BIN:-$__ravo_installed_bin}" out='' word='' inner='' quote="'\\''"
  REPLY=''
  # The binary's exit status follows the move in the same pipe: a command substitution drops
  # the line feeds that end the move, and the status after them shows that it came whole. The
  # && and || keep err_exit and an ERR trap from cutting the substitution short.
  {
    out=$(RAVO_COMMAND_FILE=/dev/fd/3 command "$bin" "$@" 3>&1 1>&4 4>&- &&
      builtin printf 0 || builtin printf '%s' "$?")
  } 4>&1 || {
    __ravo_status=$?
    return 0
  }
  __ravo_status=${out##*$'\n'}
  out=${out%"$__ravo_status"}
  if [[ $__ravo_status != <-> ]]; then
    __ravo_status=1
  elif [[ -z $out ]]; then
    return 0
  elif [[ $out == 'cd '*$'\n\n' && $out != *$'\0'* ]]; then
    word=${out#cd }
    word=${word%$'\n\n'}
    if [[ ${#word} -ge 3 && $word == \'*\' ]]; then
      inner=${word[2,-2]}
      # Inside the quotes a quote can only appear as the four characters '\''.
      if [[ ${inner//$quote/} != *\'* ]]; then
        REPLY=${inner//$quote/\'}
      fi
    elif [[ -n $word && $word != *[^A-Za-z0-9_@%+=:,./-]* ]]; then
      REPLY=$word
    fi
  fi
  if [[ -z $REPLY ]]; then
    print -ru2 -- "ravo: not moving: $bin handed over no move that ravo writes"
    return 1
  fi
  # "./" keeps a relative target relative to the working directory: cd would search cdpath
  # first, and take a name like "-2" for a directory stack entry.
  if [[ $REPLY != /* ]]; then
    REPLY=./$REPLY
  fi
}

function ravo {
  local __ravo_status=0
  local REPLY=''
  if ! __ravo_run "$@"; then
    # The binary's own failure says more than the refused move.
    if ((__ravo_status == 0)); then
      __ravo_status=1
    fi
    return $__ravo_status
  fi
  # The cd runs here, outside the emulation above, so that the user's cd options (auto_pushd,
  # chase_links) and chpwd hooks apply as for any other cd.
  if [[ -n $REPLY ]]; then
    builtin cd -- "$REPLY" || {
      local __ravo_cd_status=$?
      if ((__ravo_status == 0)); then
        __ravo_status=$__ravo_cd_status
      fi
    }
  fi
  return $__ravo_status
}

# Registers the completion function _ravo for ravo: at once when zsh's completion system is
# loaded, else, in an interactive shell, at its first prompt, once the start-up files have run
# (which may load it after this line).
function __ravo_complete {
  emulate -L zsh
  if (( ${+functions[compdef]} )); then
    compdef _ravo ravo
  elif [[ -o interactive ]]; then
    typeset -ga precmd_functions
    if (( ! ${precmd_functions[(Ie)__ravo_complete_at_prompt]} )); then
      precmd_functions+=(__ravo_complete_at_prompt)
    fi
  fi
}

# Runs once, at the first prompt: registers _ravo, or says that completion needs zsh's
# completion system, since zsh offers no completion at all without it.
function __ravo_complete_at_prompt {
  emulate -L zsh
  precmd_functions=(${precmd_functions:#__ravo_complete_at_prompt})
  if (( ${+functions[compdef]} )); then
    compdef _ravo ravo
  else
    print -ru2 -- "ravo: zsh's completion system is not loaded, so ravo has no completion;" \
      "add 'autoload -Uz compinit && compinit' to your .zshrc"
  fi
}

# @RAVO_INSTALL_PART@
# What an install adds to the function: the completion and the manual page that it put in place.
# The script that `ravo shell-complete` writes holds its own completion here instead.

# Completion for ravo: the directory of _ravo joins fpath, so that compinit finds it when it runs
# later, and the function is registered.
() {
  emulate -L zsh
  local dir='@RAVO_ZSH_COMPLETION_DIR@'
  if [[ ! -r $dir/_ravo ]]; then
    return 0
  fi
  if (( ! ${fpath[(Ie)$dir]} )); then
    fpath+=("$dir")
  fi
  if (( ! ${+functions[_ravo]} )); then
    autoload -Uz _ravo
  fi
  __ravo_complete
}

# man looks for pages beside the directories of PATH, which need not hold this install's bin: the
# manual page's directory goes first in MANPATH, whose empty last entry keeps man's own search
# path after it.
if [[ -d '@RAVO_MANDIR@' && :${MANPATH-}: != *:'@RAVO_MANDIR@':* ]]; then
  export MANPATH='@RAVO_MANDIR@':${MANPATH-}
fi

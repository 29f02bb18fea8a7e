# ravo for zsh: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.zshrc:
#
#   source /usr/local/share/ravo/init.zsh
#
# The binary writes each move into ~/.ravocmd as one line, `cd WORD`, where WORD is either a bare
# path or a path in POSIX single quotes with each quote written as '\''. The file is read here
# rather than sourced, so neither CDPATH, nor `set -u`, nor a `cd` alias or function of the user's
# can change where the shell lands. RAVO_BIN, when set, names the binary to run instead of the
# installed one.

# The installed binary; the install step fills in its path.
typeset -g __ravo_installed_bin='@RAVO_BIN@'

# Removes the command file $1 and sets REPLY to the directory that it named. Fails when the file
# is not a command that ravo writes.
function __ravo_read_command_file {
  # The user's options (ksh arrays, unset checks, glob flavours) stay outside this function.
  emulate -L zsh
  local content='' word='' inner='' quote="'\\''"
  # The file holds no NUL byte, so read takes all of it, trailing line feeds included; it
  # reports end of file with status 1.
  IFS= read -r -d '' content <"$1" || true
  command rm -f -- "$1"
  if [[ $content != 'cd '*$'\n\n' ]]; then
    print -ru2 -- "ravo: ignoring an unexpected $1"
    return 1
  fi
  word=${content#cd }
  word=${word%$'\n\n'}
  if [[ ${#word} -ge 2 && $word == \'*\' ]]; then
    inner=${word[2,-2]}
    # Inside the quotes a quote can only appear as the four characters '\''.
    if [[ ${inner//$quote/} == *\'* ]]; then
      print -ru2 -- "ravo: ignoring an unexpected $1"
      return 1
    fi
    REPLY=${inner//$quote/\'}
  elif [[ -n $word && $word != *[^A-Za-z0-9_@%+=:,./-]* ]]; then
    REPLY=$word
  else
    print -ru2 -- "ravo: ignoring an unexpected $1"
    return 1
  fi
  # "./" keeps a relative target relative to the working directory: cd would search cdpath
  # first, and take a name like "-2" for a directory stack entry.
  if [[ $REPLY != /* ]]; then
    REPLY=./$REPLY
  fi
}

function ravo {
  local __ravo_file=~/.ravocmd
  local __ravo_status=0
  local REPLY=''
  # A file left by an earlier run is not this run's move: help, version and usage errors end
  # before the binary itself would remove it.
  if [[ -f $__ravo_file ]]; then
    command rm -f -- "$__ravo_file"
  fi
  command "${RAVO_BIN:-$__ravo_installed_bin}" "$@" || __ravo_status=$?
  if [[ -f $__ravo_file ]]; then
    # The cd runs here, outside the emulation above, so that the user's cd options (auto_pushd,
    # chase_links) and chpwd hooks apply as for any other cd.
    if __ravo_read_command_file "$__ravo_file"; then
      builtin cd -- "$REPLY" || {
        local __ravo_cd_status=$?
        if ((__ravo_status == 0)); then
          __ravo_status=$__ravo_cd_status
        fi
      }
    elif ((__ravo_status == 0)); then
      __ravo_status=1
    fi
  fi
  return $__ravo_status
}

# Completion for ravo: the directory of _ravo joins fpath, so compinit finds it when it runs
# later; when compinit has already run, the function is registered here.
() {
  emulate -L zsh
  local dir='@RAVO_DATADIR@/zsh/site-functions'
  if [[ ! -r $dir/_ravo ]]; then
    return 0
  fi
  if (( ! ${fpath[(Ie)$dir]} )); then
    fpath+=("$dir")
  fi
  if (( ${+functions[compdef]} )); then
    autoload -Uz _ravo && compdef _ravo ravo
  fi
}

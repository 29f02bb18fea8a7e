# ravo for zsh: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.zshrc:
#
#   source /usr/local/share/ravo/init.zsh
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
typeset -g __ravo_installed_bin='@RAVO_BIN@'

# Empties the command file $1 and sets REPLY to the directory that it named. Fails when the file
# is not a command that ravo writes.
function __ravo_read_command_file {
  # The user's options (ksh arrays, unset checks, glob flavours) stay outside this function.
  emulate -L zsh
  local content='' word='' inner='' quote="'\\''"
  # The file holds no NUL byte, so read takes all of it, trailing line feeds included; it
  # reports end of file with status 1.
  IFS= read -r -d '' content <"$1" || true
  # Emptied by the shell itself, where removing it would start a process on every move.
  : >|"$1"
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

# Makes this shell's directory for its command file, in $XDG_RUNTIME_DIR when that is set and
# usable, else in the temporary directory. mktemp makes it with mode 0700 under a name that
# nobody can take first.
function __ravo_make_command_dir {
  emulate -L zsh
  local base='' dir=''
  for base in ${XDG_RUNTIME_DIR:+"$XDG_RUNTIME_DIR"} "${TMPDIR:-/tmp}"; do
    if dir=$(command mktemp -d -- "$base/ravo.XXXXXXXXXX" 2>/dev/null) && [[ -n $dir ]]; then
      if [[ $dir != /* ]]; then
        dir=$PWD/$dir
      fi
      typeset -g __ravo_command_dir=$dir
      return 0
    fi
  done
  typeset -g __ravo_command_dir=''
  print -ru2 -- "ravo: cannot make a directory for the command file in" \
    "${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR or }${TMPDIR:-/tmp}: this shell will not move"
  return 1
}

# Whether this shell's directory is still its own: a cleaner of temporary files may have
# removed it, and someone else may have made one of that name since.
function __ravo_command_dir_ok {
  emulate -L zsh
  [[ -n ${__ravo_command_dir-} && -d $__ravo_command_dir && ! -L $__ravo_command_dir &&
    -O $__ravo_command_dir ]]
}

function __ravo_remove_command_dir {
  emulate -L zsh
  if __ravo_command_dir_ok; then
    command rm -rf -- "$__ravo_command_dir"
  fi
}

function ravo {
  # Quoted: with the user's glob_subst even an assignment would expand what a value holds.
  local __ravo_bin="${RAVO_BIN:-$__ravo_installed_bin}"
  local __ravo_file=''
  local __ravo_status=0
  local REPLY=''
  if ! __ravo_command_dir_ok && ! __ravo_make_command_dir; then
    command "$__ravo_bin" "$@"
    return
  fi
  __ravo_file="$__ravo_command_dir/command"
  # A move that an interrupted call left is not this call's: help, version and usage errors end
  # before the binary itself would remove it.
  if [[ -s $__ravo_file ]]; then
    : >|"$__ravo_file"
  fi
  RAVO_COMMAND_FILE="$__ravo_file" command "$__ravo_bin" "$@" || __ravo_status=$?
  if [[ -s $__ravo_file ]]; then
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

# Loaded again (a re-read ~/.zshrc), the shell keeps the directory that it has; the directory
# goes when the shell exits.
() {
  emulate -L zsh
  if ! __ravo_command_dir_ok; then
    __ravo_make_command_dir
  fi
  typeset -ga zshexit_functions
  if (( ! ${zshexit_functions[(Ie)__ravo_remove_command_dir]} )); then
    zshexit_functions+=(__ravo_remove_command_dir)
  fi
}

# Completion for ravo: the directory of _ravo joins fpath, so compinit finds it when it runs
# later; when compinit has already run, the function is registered here. An interactive shell
# whose start-up files never run compinit is told so once, at its first prompt, since zsh offers
# no completion at all without it.
() {
  emulate -L zsh
  local dir='@RAVO_ZSH_COMPLETION_DIR@'
  if [[ ! -r $dir/_ravo ]]; then
    return 0
  fi
  if (( ! ${fpath[(Ie)$dir]} )); then
    fpath+=("$dir")
  fi
  if (( ${+functions[compdef]} )); then
    autoload -Uz _ravo && compdef _ravo ravo
  elif [[ -o interactive ]]; then
    typeset -ga precmd_functions
    if (( ! ${precmd_functions[(Ie)__ravo_completion_note]} )); then
      precmd_functions+=(__ravo_completion_note)
    fi
  fi
}

function __ravo_completion_note {
  emulate -L zsh
  precmd_functions=(${precmd_functions:#__ravo_completion_note})
  if (( ! ${+functions[compdef]} )); then
    print -ru2 -- "ravo: zsh's completion system is not loaded, so ravo has no completion;" \
      "add 'autoload -Uz compinit && compinit' to your .zshrc"
  fi
}

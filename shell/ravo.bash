# ravo for bash: the `ravo` command runs the ravo binary, then moves this shell to the directory
# that the binary travelled to. Load it from ~/.bashrc:
#
#   source /usr/local/share/ravo/init.bash
#
# The binary writes each move into ~/.ravocmd as one line, `cd WORD`, where WORD is either a bare
# path or a path in POSIX single quotes with each quote written as '\''. The file is read here
# rather than sourced, so neither CDPATH, nor `set -u`, nor a `cd` alias or function of the user's
# can change where the shell lands. RAVO_BIN, when set, names the binary to run instead of the
# installed one.

# The installed binary; the install step fills in its path.
__ravo_installed_bin='@RAVO_BIN@'

# Removes the command file $1 and moves the shell to the directory that it named. Fails with 1
# when the file is not a command that ravo writes, or with the status of a failed cd.
__ravo_apply_command_file() {
  local content='' word='' inner='' target='' quote="'\\''"
  # The file holds no NUL byte, so read takes all of it, trailing line feeds included; it
  # reports end of file with status 1.
  IFS= read -r -d '' content <"$1" || true
  command rm -f -- "$1"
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

function ravo {
  local __ravo_file=~/.ravocmd
  local __ravo_status=0
  # A file left by an earlier run is not this run's move: help, version and usage errors end
  # before the binary itself would remove it.
  if [[ -f $__ravo_file ]]; then
    command rm -f -- "$__ravo_file"
  fi
  command "${RAVO_BIN:-$__ravo_installed_bin}" "$@" || __ravo_status=$?
  if [[ -f $__ravo_file ]]; then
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

# Completion for ravo, unless bash-completion has already loaded it.
if ! complete -p ravo >/dev/null 2>&1 &&
  [[ -r '@RAVO_DATADIR@/bash-completion/completions/ravo' ]]; then
  source '@RAVO_DATADIR@/bash-completion/completions/ravo' || true
fi

# bash, loading shell/ravo.bash (the snippets it shares with zsh: shared/bash_zsh.sh).
# test tiers: wrapper concurrent attack lifecycle empty_home advice completion readme man init_header
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_run=(bash --norc --noprofile)
shell_function=bash
shell_drops_nul=1
source "$shell_files_dir/shared/bash_zsh.sh"

# advice_test.sh: travel, say where the shell is and whether the completion is there ("loaded",
# split so that the echo of typed input does not match).
shell_advice_check='ravo proj >/dev/null; echo "pwd:${PWD}:end"; complete -p ravo >/dev/null && echo load""ed'
advice_cases() {
  try "the line for '$1'" "$2" true LINE "$shell_advice_check"
}

# install_test.sh: the README's start-up line, alone and with shell-complete's script loaded.
readme_checks() {
  local line out
  line=$(readme_line bash)
  # The names come from the installed binary, which is not on PATH.
  out=$(fresh bash --norc --noprofile -c "$line
    ravo set proj \"\$T\" >/dev/null && ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] &&
    complete -p ravo && COMP_WORDS=(ravo go pr) COMP_CWORD=2 && _ravo ravo pr go &&
    [[ \${COMPREPLY[*]} == proj ]]" 2>&1)
  report "bash: '$line' travels and completes names" $? "$out"
  out=$(fresh "C=${completion_script[bash]}" bash --norc --noprofile -c "$line
    source \"\$C\" && ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] && complete -p ravo" 2>&1)
  report "bash: with shell-complete's script loaded too, ravo travels and completes" $? "$out"
}

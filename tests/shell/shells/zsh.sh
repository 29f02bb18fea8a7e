# zsh, loading shell/ravo.zsh (the snippets it shares with bash: shared/bash_zsh.sh).
# test tiers: wrapper concurrent attack lifecycle empty_home advice completion readme man init_header
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_run=(zsh -f)
shell_function=zsh
source "$shell_files_dir/shared/bash_zsh.sh"

# advice_test.sh: travel, say where the shell is and whether the completion is there ("loaded",
# split so that the echo of typed input does not match). The line is pasted after compinit.
shell_advice_check='ravo proj >/dev/null; echo "pwd:${PWD}:end"; (( $+_comps[ravo] )) && echo load""ed'
advice_cases() {
  try "the line for '$1' after compinit" "$2" \
    'autoload -Uz compinit && compinit -u -D' true LINE "$shell_advice_check"
}

# advice_test.sh: the line before compinit registers the completion at the first prompt, after
# the start-up files; without compinit ever, it says once that completion needs it.
advice_more() {
  local out line result check=$shell_advice_check
  out=$(fresh "$ravo" shell-complete --shell zsh --dir "$root" 2>&1)
  line=$(sed -n 's/^   \(source .*\)$/\1/p' <<<"$out")
  printf '%s\n' "$line" 'autoload -Uz compinit && compinit -u -D' >"$home/.zshrc"
  result=$(printf '%s\n' "$check" 'exit' | fresh timeout 60 script -qec 'zsh -i' /dev/null 2>&1)
  if grep -qF "pwd:$target:end" <<<"$result" && grep -q loaded <<<"$result"; then
    echo "ok - zsh: the line before compinit in .zshrc travels and completes"
  else
    echo "not ok - zsh: the line before compinit in .zshrc"
    tr -cd '[:print:]\n' <<<"$result" | tail -5
    failures=$((failures + 1))
  fi
  printf '%s\n' "$line" >"$home/.zshrc"
  result=$(printf '%s\n' "$check" 'echo second' 'exit' |
    fresh timeout 60 script -qec 'zsh -i' /dev/null 2>&1)
  if grep -qF "pwd:$target:end" <<<"$result" &&
    [[ $(grep -c "zsh's completion system is not loaded" <<<"$result") == 1 ]]; then
    echo "ok - zsh: the line without compinit travels and says once that completion needs it"
  else
    echo "not ok - zsh: the line without compinit"
    tr -cd '[:print:]\n' <<<"$result" | tail -5
    failures=$((failures + 1))
  fi
  rm -f "$home/.zshrc" "$home"/.zcompdump*
}

# install_test.sh: the README's start-up line before and after compinit, with shell-complete's
# script loaded too, and in an interactive zsh with and without compinit.
readme_checks() {
  local line out note
  line=$(readme_line zsh)
  # Loaded before compinit runs, and after it.
  out=$(fresh zsh -f -c "$line
    autoload -Uz compinit && compinit -u -D
    ravo set proj \"\$T\" >/dev/null && ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] &&
    [[ \${_comps[ravo]-} == _ravo ]]" 2>&1)
  report "zsh: '$line' before compinit travels and completes" $? "$out"
  out=$(fresh zsh -f -c "autoload -Uz compinit && compinit -u -D
    $line
    ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] && [[ \${_comps[ravo]-} == _ravo ]]" 2>&1)
  report "zsh: '$line' after compinit travels and completes" $? "$out"
  out=$(fresh "C=${completion_script[zsh]}" zsh -f -c "$line
    autoload -Uz compinit && compinit -u -D
    source \"\$C\" && ravo proj >/dev/null && [[ \$PWD == \"\$T\" ]] &&
    [[ \${_comps[ravo]-} == _ravo ]]" 2>&1)
  report "zsh: with shell-complete's script loaded too, ravo travels and completes" $? "$out"

  # An interactive zsh whose .zshrc holds the line alone has no completion system: the user is
  # told once, at the first prompt, and not again. With compinit after the line, nothing is said.
  note="zsh's completion system is not loaded"
  printf '%s\n' "$line" >"$home/.zshrc"
  out=$(printf '%s\n' 'ravo set proj "$T" >/dev/null' 'echo result:$PWD' 'exit' |
    fresh timeout 60 script -qec 'zsh -i' /dev/null 2>&1 || true)
  [[ $(grep -c "$note" <<<"$out") == 1 ]] && grep -q 'result:' <<<"$out"
  report "zsh: '$line' without compinit says once that completion needs it" $? \
    "$(tr -cd '[:print:]\n' <<<"$out" | tail -5)"
  printf '%s\n' "$line" 'autoload -Uz compinit && compinit' >"$home/.zshrc"
  out=$(printf '%s\n' 'echo result:${_comps[ravo]-none}' 'exit' |
    fresh timeout 60 script -qec 'zsh -i' /dev/null 2>&1 || true)
  ! grep -q "$note" <<<"$out" && grep -q 'result:_ravo' <<<"$out"
  report "zsh: '$line' then compinit in .zshrc completes and says nothing" $? \
    "$(tr -cd '[:print:]\n' <<<"$out" | tail -5)"
  rm -f "$home/.zshrc" "$home"/.zcompdump*
}

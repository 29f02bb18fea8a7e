# zsh, loading shell/ravo.zsh (the snippets it shares with bash: shared/bash_zsh.sh).
# test tiers: wrapper concurrent attack lifecycle empty_home advice completion readme man init_header
# slow tiers: advice completion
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

# completion_test.sh: completion in a real zsh. The cases have an interactive `zsh -f` (no start-up
# files) run on a pseudo-terminal made by zpty, load compinit and the generated script, and get
# each command line typed followed by TAB. Its compadd is wrapped so that every match zsh accepts
# for the word at the cursor is reported; for the quoting case the line as completed is reported
# instead (completion_common.sh makes the home and the script, and gives add_case, check_cases and
# next_round).

# zsh_case LABEL EXPECTED MODE TYPED: MODE is "matches" (what zsh offers) or "line" (the line
# after the completion was inserted); TYPED is what the user types before TAB.
zsh_case() {
  add_case "$1" "$2" "$3 $4"
}

# What run_cases hands to zsh: starts the interactive shell, prepares it, then types each case.
zsh_completion_driver() {
  cat <<'ZSH'
zmodload zsh/zpty || exit 1
script_file=$1
shift
zpty -b ravo_pty zsh -f -i || exit 1
# Commands for the shell under test (comments are not allowed in an interactive zsh); its
# output is read back until "@@ready". compinit -D reads no dump file and writes none.
zpty -w ravo_pty "PS1='' PS2='' RPS1='' PROMPT_EOL_MARK=''
unsetopt auto_list auto_menu list_beep beep
autoload -Uz compinit && compinit -u -D
source ${(q)script_file}
[[ -z \$RAVO_T_STYLES ]] || source \$RAVO_T_STYLES
compadd() {
  if (( \${@[(I)-[OAD]*]} )); then
    builtin compadd \"\$@\"
    return
  fi
  local -a ravo_hits
  builtin compadd -O ravo_hits \"\$@\"
  local ravo_hit
  for ravo_hit in \"\${ravo_hits[@]}\"; do
    print -r -- \"@@hit \$ravo_hit\" >&2
  done
  builtin compadd \"\$@\"
}
ravo-report() {
  print -r -- \"@@line \$BUFFER\" >&2
  print -r -- '@@end' >&2
  BUFFER=''
}
zle -N ravo-report
bindkey '^X^R' ravo-report
print -r -- '@@''ready'"
zpty -r ravo_pty output '*@@ready*' || exit 1
cr=$'\r'
nl=$'\n'
index=0
for input in "$@"; do
  mode=${input%% *}
  typed=${input#* }
  if [[ $mode == headings ]]; then
    # The list that zsh shows (list-choices, ^D), with the headings of its groups.
    zpty -w -n ravo_pty "$typed"$'\C-d'
  else
    zpty -w -n ravo_pty "$typed"$'\t'
  fi
  zpty -w -n ravo_pty $'\C-x\C-r'
  zpty -r ravo_pty output '*@@end*' || exit 1
  print -r -- "@@case $index"
  # Redraws start with a carriage return: each starts a line of its own here.
  for line in "${(@f)${output//$cr/$nl}}"; do
    case $mode:$line in
      (matches:*@@hit\ *) print -r -- "${line#*@@hit }" ;;
      (line:*@@line\ *) print -r -- "${line#*@@line }" ;;
      (headings:*Completing\ *) print -r -- "Completing ${line#*Completing }" ;;
    esac
  done
  index=$((index + 1))
done
zpty -d ravo_pty
ZSH
}

# Types every case into one fresh zsh and prints what it offered.
run_cases() {
  timeout 30 "${shell_run[@]}" -c "$(zsh_completion_driver)" zsh "$script_file" \
    "${case_inputs[@]}" 2>&1
}

# Debian's recommended completion styles (/etc/zsh/newuser.zshrc.recommended).
zsh_debian_styles() {
  cat <<'ZSH'
zstyle ':completion:*' auto-description 'specify: %d'
zstyle ':completion:*' completer _expand _complete _correct _approximate
zstyle ':completion:*' format 'Completing %d'
zstyle ':completion:*' group-name ''
zstyle ':completion:*' menu select=2
zstyle ':completion:*' list-colors ''
zstyle ':completion:*' matcher-list '' 'm:{a-z}={A-Z}' 'm:{a-zA-Z}={A-Za-z}' 'r:|[._-]=* r:|=* l:|=*'
zstyle ':completion:*' menu select=long
zstyle ':completion:*' use-compctl false
zstyle ':completion:*' verbose true
ZSH
}

# The cases, in three rounds: the second with RAVO_BIN set, the third with Debian's styles.
completion_cases() {
  # The program's own argument takes a location or a directory, never a name that begins with "-".
  zsh_case "ravo <TAB>" "$commands_offered"$'\n'"$names_raw"$'\nalpha\nalps' matches "ravo "
  zsh_case "ravo -<TAB>" "$root_options" matches "ravo -"
  zsh_case "ravo pop -<TAB>" "$pop_options" matches "ravo pop -"
  zsh_case "ravo list -<TAB>" $'--json\n-h\n--help' matches "ravo list -"
  zsh_case "ravo shell-complete --shell <TAB>" "$shells" matches "ravo shell-complete --shell "
  zsh_case "ravo shell-complete --shell=<TAB>" "$shells" matches "ravo shell-complete --shell="
  zsh_case "ravo set x al<TAB> (directories only)" $'alpha\nalps' matches "ravo set x al"
  zsh_case "ravo mark al<TAB>" $'alpha\nalps' matches "ravo mark al"
  zsh_case "ravo shell-complete -d al<TAB>" $'alpha\nalps' matches "ravo shell-complete -d al"
  zsh_case "ravo help <TAB>" "$command_names" matches "ravo help "
  zsh_case "ravo go my<TAB>" $'my place\n'"$odd_name" matches "ravo go my"
  zsh_case "ravo go my\\ <TAB> inserts one quoted word" 'ravo go my\ place ' line 'ravo go my\ '
  zsh_case "ravo forget my\\'<TAB> inserts one quoted word" \
    'ravo forget my\'\''quote\ \$HOME ' line "ravo forget my\\'"
  zsh_case "ravo -l goto p<TAB> (hidden flag and alias understood)" "proj" matches "ravo -l goto p"
  zsh_case "ravo push al<TAB> (directories too)" $'alpha\nalps' matches "ravo push al"
  zsh_case "ravo al<TAB> (directories too)" $'alpha\nalps' matches "ravo al"
  zsh_case "ravo go al<TAB> (names only)" "" matches "ravo go al"
  # A name that begins with "-" goes in after "--", unless the line has one already.
  zsh_case "ravo go -d<TAB> inserts -- -dash" 'ravo go -- -dash ' line 'ravo go -d'
  zsh_case "ravo push -- -<TAB> inserts -dash" 'ravo push -- -dash ' line 'ravo push -- -'
  zsh_case "ravo -d<TAB> (no -dash for the program's own argument)" "" matches "ravo -d"
  # With no argument left, _arguments offers the options instead.
  zsh_case "ravo go proj <TAB> (one name only)" $'-h\n--help' matches "ravo go proj "
  zsh_case "ravo go f<TAB> (never a name from the ravo on PATH)" "" matches "ravo go f"

  check_cases "$(run_cases)"
  next_round $?
  zsh_case "ravo go v<TAB> (RAVO_BIN names the binary)" "via-ravo-bin" matches "ravo go v"
  check_cases "$(run_cases)"
  next_round $?

  # Debian's recommended completion styles (/etc/zsh/newuser.zshrc.recommended) list the matches
  # in a group per tag, each under its "Completing ..." heading: the directories come once, under
  # one heading.
  zsh_debian_styles >"$root/styles.zsh"
  export RAVO_T_STYLES=$root/styles.zsh
  headings=$'Completing location name\nCompleting directory'
  zsh_case "ravo push <TAB> with Debian's styles" "$headings" headings "ravo push "
  zsh_case "ravo <TAB> with Debian's styles" "$headings"$'\nCompleting command' headings "ravo "
  styled=$(run_cases)
  twice=$(awk '/^@@case /{ c = $2; delete seen; next } seen[$0]++ { print "case " c ": " $0 }' \
    <<<"$styled")
  if [[ -n $twice ]]; then
    echo "FAIL zsh: a heading twice with Debian's styles:"
    sed 's/^/     /' <<<"$twice"
  fi
  check_cases "$styled" && [[ -z $twice ]]
}

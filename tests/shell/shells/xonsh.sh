# xonsh, loading shell/ravo.xsh; its completion comes with the installed init.xsh.
# test tiers: wrapper concurrent attack lifecycle completion readme man init_header
# slow tiers: concurrent attack lifecycle completion
# shellcheck disable=SC2016 # every snippet is expanded by the shell under test
shell_run=(xonsh --no-rc)
shell_function=xsh
shell_completion_in_function=1
# xonsh keeps a cache of the code it ran in its data directory, ~/.local/share/xonsh.
shell_cache_variable=XONSH_DATA_DIR

# concurrent_test.sh: load the function, wait for the common start, travel RUNS times.
shell_concurrent_loop='import os, time
source $W
while not os.path.exists($START):
    time.sleep(0.01)
wrong = 0
for i in range(int($RUNS)):
    cd $AWAY
    ![ravo go $LOC >/dev/null]
    if $PWD != $TARGET or os.getcwd() != $TARGET:
        wrong += 1
print(f"wrong {wrong} of {$RUNS}")'

# attack_test.sh: the attacks this function is put to, and its one travel.
shell_attacks=(empty redirect)
shell_attack_travel='source $W
cd $AWAY
st = ![ravo go t].returncode
print(f"status {st} in {$PWD}")'

# lifecycle_test.sh: a command that does nothing, the function loaded twice, and a travel that
# ends the shell as END says.
shell_nothing=pass
shell_load_twice=$'source $W\nsource $W'
shell_travel_then_end='import os, signal
cd $AWAY
st = ![ravo go t >/dev/null].returncode
with open($LANDED, "w") as landed:
    print(f"{st}:{$PWD}", file=landed)
if $END == "exec":
    exec true
elif $END == "hup":
    os.kill(os.getpid(), signal.SIGHUP)
elif $END == "kill":
    os.kill(os.getpid(), signal.SIGKILL)'

# install_test.sh: the README's start-up line in ~/.xonshrc, which an interactive xonsh reads;
# the completion comes with the function.
readme_checks() {
  local line out
  line=$(readme_line xonsh)
  printf '%s\n' "$line" >"$home/.xonshrc"
  out=$(fresh xonsh -i -c 'ravo set proj $T >/dev/null
ravo proj >/dev/null
from xonsh.completer import Completer
offered = {str(c).strip() for c in Completer().complete_line("ravo go pr")[0]}
print("result:", $PWD == $T, offered)' 2>&1)
  grep -qF "result: True {'proj'}" <<<"$out"
  report "xonsh: '$line' in .xonshrc travels and completes" $? "$out"
  rm -f "$home/.xonshrc"
}

# install_test.sh: the header line of the installed function, run as it stands.
init_header_check() {
  local line out
  has_tool "${shell_run[0]}" || return 0
  line=$(header_line xsh)
  out=$(cd / && fresh "${shell_run[@]}" -c "$line
ravo proj >/dev/null
assert \$PWD == \$T" 2>&1)
  report "xonsh: the header's line of init.xsh loads it" $? "$line: $out"
}

# wrapper_test.sh: the wrapper checks, a xonsh script that the test writes to a file and runs in a
# xonsh without user configuration, with table|hostile as its argument (the targets come in
# RAVO_T_* variables). It prints one "ok" or "not ok" line per check and "# completed N checks" at
# the end.
wrapper_checks() {
  cat <<'XONSH'
import os
import sys

mode = $ARGS[1]
checks = 0
failures = 0


def report(desc, passed, detail=""):
    global checks, failures
    checks += 1
    if passed:
        print(f"ok {checks} - {desc}")
    else:
        failures += 1
        print(f"not ok {checks} - {desc}: {detail}")


def run(*args):
    """Runs the ravo alias with `args` and returns its status; its output goes to the log, as
    xonsh 0.13 may fail on redirected output of a callable alias."""
    return ![ravo @(list(args))].returncode


def expect(desc, want_status, got_status, want_dir):
    """The status of the last ravo call, the shell's working directory, and no command file."""
    problems = []
    if want_status == "nonzero":
        if got_status == 0:
            problems.append(f"status {got_status}, want nonzero")
    elif got_status != want_status:
        problems.append(f"status {got_status}, want {want_status}")
    if $PWD != want_dir or os.getcwd() != want_dir:
        problems.append(f"in {$PWD!r} ({os.getcwd()!r}), want {want_dir!r}")
    if os.path.exists(os.path.join($HOME, ".ravocmd")):
        problems.append("a command file in the home directory")
    report(desc, not problems, "; ".join(problems))


def go_to(directory):
    cd @(directory)


if mode == "hostile":
    $CDPATH = $RAVO_T_CDPATH

    # The user's own cd: the wrapper must not use it.
    def _hijacked_cd(args):
        print("hijacked cd", args, file=sys.stderr)
        return 1

    aliases["cd"] = _hijacked_cd

    def go_to(directory):
        from xonsh.dirstack import cd as real_cd

        real_cd([directory])


source $RAVO_T_WRAPPER
report("the wrapper loads and defines ravo", "ravo" in aliases)
report("loading leaves the runtime directory empty", not os.listdir($RAVO_T_RUNTIME))
source $RAVO_T_WRAPPER
report("loading again leaves it empty too", not os.listdir($RAVO_T_RUNTIME))

away = $RAVO_T_AWAY
base = $RAVO_T_BASE
for i in range(int($RAVO_T_COUNT)):
    target = ${f"RAVO_T_{i}"}
    name = ${f"RAVO_N_{i}"}
    label = repr(name)

    go_to(away)
    expect(f"set n{i} to {label}", 0, run("set", f"n{i}", target), away)
    expect(f"go n{i}: {label}", 0, run("go", f"n{i}"), target)
    go_to(away)
    expect(f"ravo n{i}: {label}", 0, run(f"n{i}"), target)
    go_to(away)
    expect(f"ravo with the path of {label}", 0, run(target), target)
    go_to(away)
    expect(f"push n{i}: {label}", 0, run("push", f"n{i}"), target)
    expect(f"pop back from {label}", 0, run("pop"), away)
    go_to(target)
    expect(f"mark {label}", 0, run("mark"), target)
    go_to(away)
    expect(f"recall {label}", 0, run("recall"), target)

    # Relative targets: resolved against the working directory, never CDPATH, and a leading -
    # or + is no option.
    go_to(base)
    expect(f"set r{i} to relative {label}", 0, run("set", f"r{i}", "--", name), base)
    expect(f"go r{i}: relative {label}", 0, run("go", f"r{i}"), target)
    go_to(base)
    expect(f"push relative {label}", 0, run("push", "--", name), target)
    expect(f"pop back from relative {label}", 0, run("pop"), base)

    # A move is applied once, and only by the call that made it.
    go_to(away)
    expect(f"--version after travelling to {label}", 0, run("--version"), away)

# The command file in the home directory belongs to runs that name none, never to this shell.
go_to(away)
![$RAVO_BIN go n0 >/dev/null]
run("--version")
report("a move in ~/.ravocmd is not applied", $PWD == away)
run("list")
report("nor removed", os.path.isfile(os.path.join($HOME, ".ravocmd")))
os.remove(os.path.join($HOME, ".ravocmd"))

# A failed travel leaves the shell where it was and returns the binary's status.
go_to(away)
expect("set gone", 0, run("set", "gone", $RAVO_T_GONE), away)
os.rmdir($RAVO_T_GONE)
expect("go to a removed directory", 1, run("go", "gone"), away)


def said_by_child(*args, binary=None):
    """The standard error of `ravo ARGS` in a xonsh of its own: xonsh 0.13 can fail on a callable
    alias whose standard error is redirected, so this one is not."""
    import shutil
    import subprocess

    env = dict(os.environ)
    if binary:
        env["RAVO_BIN"] = binary
    code = f"source @($RAVO_T_WRAPPER)\nravo @({list(args)!r})"
    done = subprocess.run(
        [shutil.which("xonsh"), "--no-rc", "-c", code],
        env=env,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
        text=True,
    )
    return done.stderr


report("the removed directory is reported", "non-existent path" in said_by_child("go", "gone"))
# A directory that goes after the binary announced the move: cd fails, says why, and its status
# is the call's.
expect("set going", 0, run("set", "going", $RAVO_T_GOING), away)
saved_bin = $RAVO_BIN
$RAVO_BIN = $RAVO_T_GOING_BIN
expect("a move whose directory went on the way", "nonzero", run("go", "going"), away)
$RAVO_BIN = saved_bin
os.mkdir($RAVO_T_GOING)
said = said_by_child("go", "going", binary=$RAVO_T_GOING_BIN)
report("the failed cd is reported", "ravo: cd: no such file" in said, f"said {said!r}")
expect("go to a name that is no location", 1, run("go", "nosuch"), away)
marker = os.path.join($HOME, "marker")
ravo go nosuch || touch @(marker)
report("ravo go nosuch || touch MARKER", os.path.exists(marker))
os.remove(marker)
ravo go n0 >/dev/null && touch @(marker)
report("ravo go n0 && touch MARKER", os.path.exists(marker))
os.remove(marker)
go_to(away)
expect("a usage error keeps status 2", 2, run("--no-such-flag"), away)
expect("a missing name keeps status 2", 2, run("go"), away)

# Moves that ravo never hands over are refused without running any part of them.
$RAVO_BIN = $RAVO_T_FAKE_BIN
for k in range(int($RAVO_T_BAD_COUNT)):
    $RAVO_T_FAKE = ${f"RAVO_T_BAD_{k}"}
    expect(f"malformed move {k} is refused", "nonzero", run(), away)
$RAVO_T_FAKE = $RAVO_T_GOOD
expect("a well-formed move from the stand-in binary is applied", 0, run(), $RAVO_T_GOOD_DIR)
$RAVO_BIN = saved_bin

print(f"# completed {checks} checks")
sys.exit(1 if failures else 0)
XONSH
}

# completion_test.sh: completion in a real xonsh. The cases have a xonsh without configuration
# files load the function file as the install writes it, completion included, and ask its own
# completion machinery what it offers for each command line, the candidates as xonsh shows them
# (completion_common.sh makes the home and the script, and gives add_case, check_cases and
# next_round).

# xonsh_case LABEL EXPECTED LINE: LINE is the command line up to the cursor, as typed.
xonsh_case() {
  add_case "$1" "$2" "$3"
}

# What run_cases hands to xonsh: each case prints its marker, then the candidates as shown; what
# goes into the line for each must read back as that candidate in a command's argument.
xonsh_completion_driver() {
  cat <<'XONSH'
import sys
from xonsh.completer import Completer

source @(sys.argv[1])
completer = Completer()
for index, line in enumerate(sys.argv[2:]):
    print(f"@@case {index}")
    completions, _ = completer.complete_line(line)
    for completion in completions:
        shown = getattr(completion, "display", None) or str(completion)
        text = str(completion)
        if text != shown:
            read_back = evalx(f"$(printf '%s' {text})")
            if read_back != shown:
                print(f"inserted {text}, which reads back as {read_back!r}, for {shown}")
        print(shown)
XONSH
}

# Completes every case in one fresh xonsh and prints what it offered.
run_cases() {
  xonsh_completion_driver >"$root/driver.xsh"
  timeout 60 "${shell_run[@]}" "$root/driver.xsh" "$script_file" "${case_inputs[@]}" 2>&1
}

# The cases, in two rounds: the second with RAVO_BIN set.
completion_cases() {
  # The program's own argument takes a location or a directory, never a name that begins with "-".
  xonsh_case "ravo <TAB>" "$commands_offered"$'\n'"$names_raw"$'\nalpha/\nalps/' "ravo "
  xonsh_case "ravo -<TAB>" "$root_options" "ravo -"
  xonsh_case "ravo pop -<TAB>" "$pop_options" "ravo pop -"
  xonsh_case "ravo list -<TAB>" $'--json\n-h\n--help' "ravo list -"
  xonsh_case "ravo shell-complete --shell <TAB>" "$shells" "ravo shell-complete --shell "
  xonsh_case "ravo shell-complete --shell=<TAB>" \
    "$(sed 's/^/--shell=/' <<<"$shells")" \
    "ravo shell-complete --shell="
  xonsh_case "ravo set x al<TAB> (directories only)" $'alpha/\nalps/' "ravo set x al"
  xonsh_case "ravo mark al<TAB>" $'alpha/\nalps/' "ravo mark al"
  xonsh_case "ravo shell-complete -d al<TAB>" $'alpha/\nalps/' "ravo shell-complete -d al"
  xonsh_case "ravo set al<TAB> (a new name: nothing)" "" "ravo set al"
  xonsh_case "ravo help <TAB>" "$command_names" "ravo help "
  xonsh_case "ravo go my<TAB>" $'my place\n'"$odd_name" "ravo go my"
  xonsh_case "ravo goto 'my <TAB> (hidden alias understood, in quotes)" "my place" "ravo goto 'my "
  xonsh_case "ravo -l forget p<TAB> (hidden flag understood)" "proj" "ravo -l forget p"
  xonsh_case "ravo go proj <TAB> (one name only)" "" "ravo go proj "
  xonsh_case "ravo push al<TAB> (directories too)" $'alpha/\nalps/' "ravo push al"
  xonsh_case "ravo al<TAB> (directories too)" $'alpha/\nalps/' "ravo al"
  xonsh_case "ravo go al<TAB> (names only)" "" "ravo go al"
  # A name that begins with "-" comes once "--" is on the line, which is offered before it.
  xonsh_case "ravo go -<TAB> offers --" $'-h\n--help\n--' "ravo go -"
  xonsh_case "ravo forget <TAB> offers --" "$names_raw"$'\n--' "ravo forget "
  xonsh_case "ravo go -- -<TAB>" "-dash" "ravo go -- -"
  xonsh_case "ravo -<TAB> (nothing of -dash for the program's own argument)" "$root_options" "ravo -"
  xonsh_case "ravo go f<TAB> (never a name from the ravo on PATH)" "" "ravo go f"

  check_cases "$(run_cases)"
  next_round $?
  xonsh_case "ravo go v<TAB> (RAVO_BIN names the binary)" "via-ravo-bin" "ravo go v"
  check_cases "$(run_cases)"
}

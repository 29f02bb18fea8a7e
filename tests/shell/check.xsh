# Wrapper checks for xonsh, run by wrapper_test.sh in a shell without user configuration.
# Usage: check.xsh table|hostile (the targets come in RAVO_T_* variables). Prints one "ok" or
# "not ok" line per check and "# completed N checks" at the end.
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

# What a test does about a tool that is not installed, sourced by the test scripts (bash). A
# test skips (status 125, which ctest counts as skipped) only where the machine cannot run it;
# a missing Debian package is no such reason where every package is meant to be there: with
# RAVO_TEST_REQUIRE_TOOLS set and not empty, as .ci/run sets it, a missing tool fails the test.

# missing_tool WHAT: ends the test, which needs WHAT, as skipped, or as failed under
# RAVO_TEST_REQUIRE_TOOLS.
missing_tool() {
  if [[ -n ${RAVO_TEST_REQUIRE_TOOLS-} ]]; then
    echo "not ok - $1 is not installed, and RAVO_TEST_REQUIRE_TOOLS asks for every tool" >&2
    exit 1
  fi
  echo "$1 is not installed: skipped"
  exit 125
}

# need_tools TOOL...: ends the test as missing_tool does unless every TOOL is on PATH.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || missing_tool "$tool"
  done
}

# has_tool TOOL: true when TOOL is on PATH, for the part of a test that needs it; under
# RAVO_TEST_REQUIRE_TOOLS a missing TOOL fails the test instead.
has_tool() {
  command -v "$1" >/dev/null && return 0
  if [[ -n ${RAVO_TEST_REQUIRE_TOOLS-} ]]; then
    missing_tool "$1"
  fi
  return 1
}

# need_other_users: ends the test as skipped (status 125) unless it can run commands as other
# users: as root, with setpriv.
need_other_users() {
  need_tools setpriv
  if [[ $(id -u) != 0 ]]; then
    echo "needs root to run as other users: skipped"
    exit 125
  fi
}

# as UID COMMAND...: runs COMMAND as the user and group UID, with no supplementary groups; UID 0
# runs it as it is. UID needs no account.
as() {
  local uid=$1
  shift
  if [[ $uid == 0 ]]; then
    "$@"
  else
    setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@"
  fi
}

# report CHECK STATUS [DETAIL]: prints CHECK as passed when STATUS is 0, else as failed with
# DETAIL, and counts the failures in $failures.
failures=0
report() {
  if [[ $2 == 0 ]]; then
    echo "ok - $1"
  else
    echo "not ok - $1${3:+: $3}"
    failures=$((failures + 1))
  fi
}

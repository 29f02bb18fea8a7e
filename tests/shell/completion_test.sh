#!/usr/bin/env bash
# Completion in a real shell: the shell's completion_cases (tests/shell/shells/SHELL.sh) load the
# generated completion script into a fresh shell with no configuration and an isolated home
# (completion_common.sh makes both), and compare what the shell offers with the expected
# candidates.
#
# Usage: completion_test.sh SHELL RAVO_BINARY
#   SHELL names a file of tests/shell/shells/ (tests/shell/shell.sh) that has this test among its
#   tiers. Exit statuses: 0 passed, 1 failed, 125 skipped (the shell is not installed).

if (($# != 2)); then
  echo "usage: $0 SHELL RAVO_BINARY" >&2
  exit 2
fi
source "$(dirname "$0")/../tools.sh"
source "$(dirname "$0")/shell.sh"
load_shell "$1"
need_shell
need_tools "${shell_tools[@]}"
source "$(dirname "$0")/completion_common.sh" "$2"
completion_cases
